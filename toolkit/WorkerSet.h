#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace toolkit {

// Sleeps for `duration` unless a stop is requested first. Returns false when stopped.
bool sleepUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds duration);

// Owns the program's worker threads. A worker's body receives a stop token and must return
// soon after a stop is requested (sleeping through sleepUnlessStopped, or waking a blocking
// wait by other means). Nothing is ever ended by force: stopAndJoinAll asks every worker to
// stop and waits for each.
class WorkerSet {
public:
    WorkerSet() = default;
    ~WorkerSet();
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    void start(std::string name, std::function<void(std::stop_token)> body);

    // Requests a stop of every worker, then joins them all. Safe to call more than once.
    void stopAndJoinAll();

    // Workers whose body has not returned yet.
    std::size_t running() const;

private:
    struct Worker {
        std::string name;
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void reapFinishedLocked();

    mutable std::mutex m_mutex;
    std::list<Worker> m_workers;
};

} // namespace toolkit
