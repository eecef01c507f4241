/*
 * Waits on a notice descriptor alongside an eventfd that wake() writes, so another thread can cut
 * a wait short. wait() hands reading to drain() and returns its result; takeExecs() then passes on
 * the ids held in m_execs and the lost flag.
 */
#include "platform/linux/ProcessEventSources.h"

#include <cstdint>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace platform {

NoticeSource::~NoticeSource() {
    close(m_fd);
    close(m_wakeFd);
}

bool NoticeSource::wait(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    // A timeout or a poll error gives false.
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0)
        return false;
    // A wake also gives false, even when notices are ready at the same time; those stay queued for
    // the next wait.
    if (fds[1].revents != 0) {
        std::uint64_t n = 0;
        // Reading the eventfd resets its count to zero, so several wakes end only one wait.
        [[maybe_unused]] auto r = read(m_wakeFd, &n, sizeof n);
        return false;
    }
    return drain();
}

void NoticeSource::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(m_wakeFd, &one, sizeof one);
}

bool NoticeSource::takeExecs(std::vector<int>& pids) {
    pids.clear();
    // The swap leaves m_execs empty, so each id is handed over once; the lost flag is cleared as
    // it is returned.
    pids.swap(m_execs);
    return std::exchange(m_lost, false);
}

} // namespace platform
