#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// A fanotify group of the content class and the one thread that answers its permission events.
// Every access that raises such an event waits until it is answered, so the thread does nothing
// slow: the judge answers at once, or defers the answer to another thread, which must give it
// within the deadline or the responder allows the access then. Whatever is still unanswered
// when the responder ends is allowed before the group closes.
class PermissionResponder {
public:
    enum class Answer { Allow, Deny, Later };
    struct Event {
        std::uint64_t id = 0; // names a deferred event in answer()
        int fd = -1;          // the responder's descriptor of the file, valid while the judge runs
        int pid = 0;          // the process whose access waits
        std::uint64_t mask = 0;
    };
    // Runs on the responder thread for every permission event.
    using Judge = std::function<Answer(const Event&)>;

    // The group, or null with `error` set to the system's error number.
    static std::unique_ptr<PermissionResponder> open(unsigned extraFlags, int& error);
    ~PermissionResponder();
    PermissionResponder(const PermissionResponder&) = delete;
    PermissionResponder& operator=(const PermissionResponder&) = delete;

    int group() const { return m_group; }
    // Starts the thread; once only.
    void start(Judge judge, std::chrono::milliseconds deadline);
    // Gives a deferred event its answer; false when it has been answered already (its deadline
    // passed, or the responder ended).
    bool answer(std::uint64_t id, bool allow);

private:
    struct Pending {
        int fd;
        std::chrono::steady_clock::time_point deadline;
    };
    PermissionResponder(int group, int wake) : m_group(group), m_wake(wake) {}
    void run();
    void readEvents();
    // Allows what is due (everything when `all`); returns the time until the next deadline.
    int expire(bool all);
    void respond(int fd, bool allow);

    const int m_group;
    const int m_wake;
    Judge m_judge;
    std::chrono::milliseconds m_deadline{0};
    std::thread m_thread;
    std::mutex m_mutex; // guards the pending answers, so each is written once, before its fd closes
    std::map<std::uint64_t, Pending> m_pending;
    std::uint64_t m_nextId = 1;
};

} // namespace platform
