#pragma once

#include "platform/SequentialFile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// What a file was when it was looked at: any write, replacement or truncation changes it.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0; // the inode's change time: also moves on a write that keeps size and mtime
    bool operator==(const FileStamp&) const = default;
};

// Programs judged before their first instruction: every exec of a file on the filesystem of a
// folder waits until this program has answered. A refused exec fails in the process that tried
// with EPERM ("Operation not permitted"); the process itself lives on. Needs the right to use
// fanotify permission events (root).
class ExecGate {
public:
    enum class Verdict { Allow, Deny, Later };
    struct Exec {
        std::uint64_t id = 0; // names the exec in answer()
        int pid = 0;          // the process that execs
        std::string program;  // the program file's name
        FileStamp stamp;
        int fd = -1; // the gate's own descriptor of the file, valid while the judge runs
    };
    // Runs on the answering thread for every exec on the filesystem and must not block: an
    // exec that needs more (a hash) is answered Later, through answer(); one not answered
    // within the deadline is allowed.
    using Judge = std::function<Verdict(const Exec&)>;

    // Null with `error` saying why in a sentence for the user when the gate cannot be opened.
    static std::unique_ptr<ExecGate> open(const std::string& folder, std::chrono::milliseconds deadline,
                                          Judge judge, std::string& error);
    // Allows everything still waiting, then lets every exec through.
    virtual ~ExecGate() = default;

    // The program of the exec being judged, open for reading; called by the judge, the file
    // stays readable after the judgement. Reading it raises no permission event, so it never
    // waits on this gate or on a file hold of this program.
    static std::unique_ptr<SequentialFile> openProgram(const Exec& exec);
    // Answers an exec judged Later; false when it was answered already (the deadline passed).
    virtual bool answer(std::uint64_t id, bool allow) = 0;
};

} // namespace platform
