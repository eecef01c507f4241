#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// A process as it was when it changed a file: read at once, because it may be gone a moment
// later.
struct ProcessIdentity {
    int pid = 0;
    std::string name;       // its command name; "" when it could not be read
    std::string executable; // its program file; "" when it could not be read
};

// What a process did to a name, as bits: the system merges like changes that one process makes
// to one name before they are read, so one origin may stand for several changes.
enum OriginKind : std::uint8_t {
    OriginCreated = 1,
    OriginDeleted = 2,
    OriginModified = 4,  // contents or attributes
    OriginMovedFrom = 8, // renamed away from this name, or moved out of the tree
    OriginMovedTo = 16,  // renamed to this name, or moved into the tree
};

struct ChangeOrigin {
    std::uint8_t kinds = 0; // OriginKind bits; 0 for a mark of origins the system dropped
    std::string name;       // relative to the root, "/" between levels; byte string as on disk
    std::shared_ptr<const ProcessIdentity> process;
};

// The processes behind the changes of a directory tree. The system reports every change of the
// root's filesystem with the process that made it; what happens outside the tree is dropped at
// the cost of one lookup. Needs the privilege to use fanotify (root) and a kernel that reports
// names and renames (Linux 5.17 or later). Directories of the tree on another filesystem are not
// covered.
class ChangeOrigins {
public:
    virtual ~ChangeOrigins() = default;

    // Starts listening on the filesystem of `root`, a directory; null with `error` set when that
    // cannot be done. The tree's directories are known once scanTree() has run; changes made
    // from now on are reported from then on.
    static std::unique_ptr<ChangeOrigins> open(const std::string& root, std::string& error);

    // Learns the directories of the tree as it is now. Ends early when stopped.
    virtual void scanTree() = 0;
    // Blocks until origins are waiting to be read or stop() is called; false once stopped.
    virtual bool waitReadable() = 0;
    // Waits `time` unless stopped meanwhile; false once stopped.
    virtual bool pause(std::chrono::milliseconds time) = 0;
    // Reads one buffer of what the system has queued and appends the origins of the tree's
    // changes in it, in their order; never blocks. False when nothing was queued. Not to be
    // called from two threads at once.
    virtual bool drain(std::vector<ChangeOrigin>& batch) = 0;
    // Ends a wait in progress and every later one, and a scan; callable from any thread.
    virtual void stop() = 0;
};

} // namespace platform
