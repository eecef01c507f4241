#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The ids of all processes now running (threads are not processes here), from one read of
// the process directory; false when it cannot be read. `ids` is reused, so a poll allocates
// nothing once it has grown.
bool listProcessIds(std::vector<int>& ids);

// The id last given to a new process or thread in this program's view of the system; it moves
// on with every one created, so while it stays the same no process has started. 0 when it
// cannot be read.
int lastProcessId();

// The program file process `pid` runs; "" when it is gone, not readable, or a kernel thread.
std::string executableOfPid(int pid);

// The command name of process `pid` (at most 15 bytes, as the kernel keeps it); "" when it is
// gone or not readable.
std::string nameOfPid(int pid);

// Which file a process runs. It stays the same while the process runs that file, whatever
// becomes of the file's name, and changes when the process execs another file.
struct ExecutableId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid() const { return inode != 0; }
    bool operator==(const ExecutableId&) const = default;
};

// The file process `pid` runs; not valid when it is gone, not readable, or a kernel thread.
ExecutableId executableIdOfPid(int pid);

// The id of the parent of process `pid`; 0 when it is gone or cannot be read.
int parentOfPid(int pid);

// The fields of /proc/PID/stat after the program name (which may hold blanks and parentheses),
// from the state on; empty when the process is gone.
std::string statFieldsOfPid(int pid);

} // namespace platform
