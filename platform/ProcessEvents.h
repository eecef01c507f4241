#pragma once

#include <chrono>
#include <memory>
#include <vector>

namespace platform {

// The kernel's notices of new and exec'ing processes, as a wake-up for the process watcher.
// Only available with the right to listen (root); otherwise open() gives null and the
// watcher polls on its own.
class ProcessEvents {
public:
    virtual ~ProcessEvents() = default;
    static std::unique_ptr<ProcessEvents> open();

    // Waits until a process starts or changes its program, wake() is called, or `timeout`
    // passes. True when a notice arrived (or notices were lost, which calls for a look too).
    virtual bool wait(std::chrono::milliseconds timeout) = 0;
    // Ends a wait from another thread.
    virtual void wake() = 0;
    // Moves into `pids` the ids of the processes that changed their program (exec) in the
    // notices the waits have read since the last call. True when notices were lost meanwhile:
    // then any process may have changed its program.
    virtual bool takeExecs(std::vector<int>& pids) = 0;
};

} // namespace platform
