#pragma once

#include "platform/SequentialFile.h"

#include <memory>
#include <string>

namespace platform {

// An open reference to one process. Whatever it does reaches the process it was opened for
// and never another one that later gets the same id. Closed exactly once: by close() or when
// the last owner lets it go.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;

    // Opens the process `pid`; null when it does not exist or this program may not signal it.
    static std::shared_ptr<ProcessHandle> open(int pid);

    virtual int pid() const = 0;
    // When the process started, in clock ticks since boot; 0 when unknown. Known from the open
    // on, also after close(): two processes that had one id in turn never share it.
    virtual unsigned long long startTime() const = 0;
    virtual bool suspend() = 0;   // stops it where it is
    virtual bool resume() = 0;    // lets a stopped process run on
    virtual bool terminate() = 0; // ends it at once; a stopped process too
    virtual bool running() const = 0;
    // Whether the process is stopped (read from the system; false once it has ended).
    virtual bool stopped() const = 0;
    // The program file the process runs, "" when it cannot be read.
    virtual std::string executable() const = 0;
    // The program file the process runs, opened for reading: the very file, also when its
    // name has since been deleted or given to another file. Null when the process has ended
    // or the file cannot be opened.
    virtual std::unique_ptr<SequentialFile> openExecutable() const = 0;
    virtual void close() = 0;
    virtual bool closed() const = 0;
};

} // namespace platform
