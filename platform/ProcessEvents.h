#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The kernel's notices of new and exec'ing processes, as a wake-up for the process watcher.
// With the right to listen (root) every fork and exec on the system is told; without it, the
// execs of programs from the folders of the tree at `folder`. Where neither can be heard
// open() gives null and the watcher polls on its own.
class ProcessEvents {
public:
    virtual ~ProcessEvents() = default;
    static std::unique_ptr<ProcessEvents> open(const std::string& folder);

    // Waits until a process starts or changes its program, wake() is called, or `timeout`
    // passes. True when a notice arrived (or notices were lost, which calls for a look too).
    virtual bool wait(std::chrono::milliseconds timeout) = 0;
    // Ends a wait from another thread.
    virtual void wake() = 0;
    // Moves into `pids` the ids of the processes that changed their program (exec) in the
    // notices the waits have read since the last call. True when notices were lost meanwhile:
    // then any process may have changed its program.
    virtual bool takeExecs(std::vector<int>& pids) = 0;
    // False once some exec may go unheard (a folder that could not be marked): the watcher
    // then polls on its own.
    virtual bool complete() const { return true; }
    // Whether a notice may come while its exec is still under way: the process may show its
    // previous program for a moment after it.
    virtual bool noticesPrecedeExec() const { return false; }
};

} // namespace platform
