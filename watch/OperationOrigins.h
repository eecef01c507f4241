#pragma once

#include "platform/ChangeOrigins.h"
#include "platform/DirectoryChanges.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace watch {

// Which process made each change the directory watcher reports, while a watch runs: a reader
// thread keeps the system's reports of the processes behind the tree's changes (see
// platform::ChangeOrigins, which needs root) in an OriginTable, and the file handler asks it
// for each record it handles. Without the privilege it knows no process, and nothing else
// changes.
class OperationOrigins {
public:
    using Process = std::shared_ptr<const platform::ProcessIdentity>;

    OperationOrigins();
    // Stops, and waits for the reader threads to end.
    ~OperationOrigins();
    OperationOrigins(const OperationOrigins&) = delete;
    OperationOrigins& operator=(const OperationOrigins&) = delete;

    // Starts learning the processes behind the changes below `root`, the watcher's root (ending
    // in "/"), stopping what ran before. False, with `error` set, when the system cannot tell
    // (no root privilege, an old kernel, a filesystem without file handles). The tree's
    // directories are listed before it returns.
    bool start(const std::string& root, std::string* error = nullptr);
    // Stops without waiting; the reader's thread is joined by joinStopped() or the destructor.
    void stop();
    void joinStopped();
    bool running() const;

    // The process behind the change the watcher reports as `action` on `path` (as the watcher
    // gives it), for the handler, one record at a time in the watcher's order; null when not
    // known. Every record is to be passed, rows or not, so that origins are taken in step; a
    // record of lost changes forgets what is waiting.
    Process take(platform::ChangeAction action, const std::string& path);

private:
    struct Session;
    std::shared_ptr<Session> current() const;
    void reapStopped();

    mutable std::mutex m_mutex; // guards m_current; held only to copy or swap it
    std::shared_ptr<Session> m_current;
    std::vector<std::shared_ptr<Session>> m_stopped; // GUI thread only
};

} // namespace watch
