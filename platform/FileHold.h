#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class PermissionResponder;

// Holds files against reading and opening by every other process: the file's inode is marked
// for open and read permission events, and one responder thread answers each event, denying
// every process but this one. Each hold also keeps a descriptor of this process open on the
// file. Needs the privilege to use fanotify (root). What a hold cannot stop: a descriptor
// another process opened before the hold keeps writing, and the file may still be renamed or
// unlinked.
class FileHold {
public:
    struct Result {
        int number = 0;    // the held file's number, positive; 0 when nothing is held
        std::string error; // why not, when nothing is held
    };

    FileHold();
    // Releases every hold and stops the responder.
    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    Result hold(const std::string& path);
    // Lets go of a held file; false when `number` names none.
    bool release(int number);
    void releaseAll();
    bool holds(int number) const;

private:
    struct Held;
    bool startResponderLocked(std::string& error);

    mutable std::mutex m_mutex;
    std::map<int, std::unique_ptr<Held>> m_held;
    int m_nextNumber = 1;
    std::unique_ptr<PermissionResponder> m_responder;
};

} // namespace platform
