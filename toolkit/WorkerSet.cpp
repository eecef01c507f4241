/*
 * Runs named jthreads whose bodies receive a stop token. Each body sets a shared flag when it
 * returns, so start can join finished workers and drop them. stopAndJoinAll takes the whole list,
 * requests a stop of every worker, then joins each.
 */
#include "toolkit/WorkerSet.h"

#include <condition_variable>

namespace toolkit {

bool sleepUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true, so the wait ends only on the timeout or on a stop request. The
    // local mutex exists only because the wait needs a lock.
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

WorkerSet::~WorkerSet() {
    stopAndJoinAll();
}

void WorkerSet::start(std::string name, std::function<void(std::stop_token)> body) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(m_mutex);
    reapFinishedLocked();
    m_workers.push_back(Worker{std::move(name),
                               std::jthread([body = std::move(body), finished](std::stop_token stop) {
                                   body(stop);
                                   finished->store(true);
                               }),
                               finished});
}

void WorkerSet::reapFinishedLocked() {
    m_workers.remove_if([](Worker& w) {
        if (!w.finished->load())
            return false;
        w.thread.join();
        return true;
    });
}

void WorkerSet::stopAndJoinAll() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_mutex);
        // The joins run after the lock is released, so a body that is stopping can still call
        // running or start without blocking.
        workers.swap(m_workers);
    }
    for (auto& w : workers)
        w.thread.request_stop();
    for (auto& w : workers) {
        if (w.thread.joinable())
            w.thread.join();
    }
}

std::size_t WorkerSet::running() const {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& w : m_workers)
        n += w.finished->load() ? 0 : 1;
    return n;
}

} // namespace toolkit
