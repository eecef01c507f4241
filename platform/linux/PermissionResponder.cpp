#include "platform/linux/PermissionResponder.h"

#include "platform/linux/FanotifyEvents.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::uint64_t kPermissionEvents = FAN_OPEN_PERM | FAN_ACCESS_PERM | FAN_OPEN_EXEC_PERM;
}

std::unique_ptr<PermissionResponder> PermissionResponder::open(unsigned extraFlags, int& error) {
    const int group =
        ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK | extraFlags, O_RDONLY | O_LARGEFILE);
    if (group < 0) {
        error = errno;
        return nullptr;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        error = errno;
        ::close(group);
        return nullptr;
    }
    return std::unique_ptr<PermissionResponder>(new PermissionResponder(group, wake));
}

PermissionResponder::~PermissionResponder() {
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    // A process forked from this one holds the group open until its exec completes, and an exec
    // may open more than one file (a script, then its interpreter): closing here would not end
    // the group, and the next event would wait for an answer forever. So no event may reach
    // it any more: its marks go first. Then everything deferred or still queued is allowed,
    // until no event has come for a moment (one raised while the marks went may come late).
    ::fanotify_mark(m_group, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
    ::fanotify_mark(m_group, FAN_MARK_FLUSH | FAN_MARK_MOUNT, 0, AT_FDCWD, nullptr);
    ::fanotify_mark(m_group, FAN_MARK_FLUSH | FAN_MARK_FILESYSTEM, 0, AT_FDCWD, nullptr);
    expire(true);
    m_judge = [](const Event&) { return Answer::Allow; };
    for (;;) {
        readEvents();
        pollfd fd{m_group, POLLIN, 0};
        if (::poll(&fd, 1, 20) <= 0)
            break;
    }
    ::close(m_group);
    ::close(m_wake);
}

void PermissionResponder::start(Judge judge, std::chrono::milliseconds deadline) {
    m_judge = std::move(judge);
    m_deadline = deadline;
    m_thread = std::thread([this] { run(); });
}

void PermissionResponder::run() {
    // Every access the group sees waits for this thread, on a busy machine too: it runs ahead
    // of ordinary work (a permission group is root's, who may ask this). It never spins: each
    // turn answers what it has read and goes back to waiting.
    [[maybe_unused]] const int raised = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
    for (;;) {
        pollfd fds[2] = {{m_group, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, expire(false));
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents != 0)
            readEvents();
    }
}

void PermissionResponder::readEvents() {
    alignas(fanotify_event_metadata) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(m_group, buffer, sizeof buffer);
        if (length <= 0) {
            if (length < 0 && errno == EINTR)
                continue;
            return; // EAGAIN: nothing more queued
        }
        linux_fanotify::forEachEvent(buffer, static_cast<std::size_t>(length),
                                     [this](const fanotify_event_metadata& event, const char*) {
            if ((event.mask & kPermissionEvents) == 0 || event.fd < 0) {
                if (event.fd >= 0)
                    ::close(event.fd);
                return;
            }
            const Event e{m_nextId++, event.fd, event.pid, event.mask};
            // Put aside before the judge runs: a deferred answer may come before the judge returns.
            {
                std::lock_guard lock(m_mutex);
                m_pending.emplace(e.id, Pending{e.fd, std::chrono::steady_clock::now() + m_deadline});
            }
            Answer answer = Answer::Allow;
            try {
                answer = m_judge(e);
            } catch (...) {
                answer = Answer::Allow; // an answer is owed whatever went wrong
            }
            if (answer != Answer::Later)
                this->answer(e.id, answer == Answer::Allow);
        });
    }
}

int PermissionResponder::expire(bool all) {
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (all || it->second.deadline <= now) {
            respond(it->second.fd, true);
            it = m_pending.erase(it);
        } else {
            next = std::min(next, it->second.deadline);
            ++it;
        }
    }
    if (next == std::chrono::steady_clock::time_point::max())
        return -1;
    // Rounded up, so the poll never wakes just before the deadline and spins.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::min<long long>(wait, INT_MAX));
}

bool PermissionResponder::answer(std::uint64_t id, bool allow) {
    std::lock_guard lock(m_mutex);
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return false;
    respond(it->second.fd, allow);
    m_pending.erase(it);
    return true;
}

// The descriptor names the event: it closes only after the answer, so its number cannot
// be given to another event before.
void PermissionResponder::respond(int fd, bool allow) {
    fanotify_response response{};
    response.fd = fd;
    response.response = allow ? FAN_ALLOW : FAN_DENY;
    [[maybe_unused]] const ssize_t n = ::write(m_group, &response, sizeof response);
    ::close(fd);
}

} // namespace platform
