#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What happened to a name in a watched tree.
enum class ChangeAction : int {
    Lost = 0,          // the system dropped changes (its queue overflowed); the name is empty
    Added = 1,         // created, or moved into the tree (a directory moved in is one record)
    Removed = 2,       // deleted, or moved out of the tree
    Modified = 3,      // contents or attributes changed
    RenamedOld = 4,    // old name of a rename inside the tree; RenamedNew follows at once
    RenamedNew = 5,    // new name of that rename
    WrittenClosed = 6, // a writer closed the file it wrote (a notice, not a change of its own)
    Marker = 7,        // placed by mark(); the name is the marker's number in decimal
};

struct ChangeRecord {
    ChangeAction action;
    std::string name;     // relative to the root, "/" between levels; byte string as on disk
    bool movedIn = false; // Added: moved in from outside the tree, with what it holds
};

// Changes of a whole directory tree, subdirectories that appear later included, delivered as
// batches in the order the system reported them. One reader at a time. What a directory created
// in the tree already holds when it is first listed is reported as added; what a directory
// moved into the tree holds is watched but not reported.
class DirectoryChanges {
public:
    virtual ~DirectoryChanges() = default;

    // Opens `root` (which must be a directory) for change notification; null with `error`
    // set when that fails. Every directory of the tree is watched when it returns.
    static std::unique_ptr<DirectoryChanges> open(const std::string& root, std::string& error);

    // Blocks until changes arrive or stop() is called. Appends the records to `batch`; returns
    // false once stopped or once the root is gone (after delivering what came before).
    virtual bool wait(std::vector<ChangeRecord>& batch) = 0;

    // Ends a wait in progress and every later one; callable from any thread.
    virtual void stop() = 0;

    // Places a Marker record in the stream after every change the system has queued so far
    // (possibly after some later ones too, never before an earlier one); any thread. Returns
    // its number, which rises with every call.
    virtual std::uint64_t mark() = 0;

    // Problems met since the last call.
    struct Report {
        bool rootGone = false;        // deleted, moved away or unmounted: nothing more comes
        bool eventsLost = false;      // the system's queue overflowed: some changes are missing
        int unwatchedDirectories = 0; // left unwatched by the watch limit or permissions
    };
    virtual Report takeReport() = 0;
};

} // namespace platform
