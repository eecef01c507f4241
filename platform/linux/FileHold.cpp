#include "platform/FileHold.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct FileHold::Held {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

// Every open or read of a marked inode waits until this thread answers, so it does nothing
// but answer, and answers every event it reads.
struct FileHold::Responder {
    int group = -1;
    int wake = -1;
    std::thread thread;

    ~Responder() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
            thread.join();
        }
        // Closing the group lets every event still unanswered through.
        if (group >= 0)
            ::close(group);
        if (wake >= 0)
            ::close(wake);
    }

    void run() {
        const pid_t self = ::getpid();
        alignas(fanotify_event_metadata) char buffer[8192];
        for (;;) {
            pollfd fds[2] = {{group, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            const ssize_t length = ::read(group, buffer, sizeof buffer);
            if (length <= 0)
                continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            ssize_t left = length;
            while (FAN_EVENT_OK(event, left)) {
                if (event->mask & (FAN_OPEN_PERM | FAN_ACCESS_PERM)) {
                    fanotify_response answer{};
                    answer.fd = event->fd;
                    answer.response = event->pid == self ? FAN_ALLOW : FAN_DENY;
                    [[maybe_unused]] const ssize_t n = ::write(group, &answer, sizeof answer);
                }
                if (event->fd >= 0)
                    ::close(event->fd);
                event = FAN_EVENT_NEXT(event, left);
            }
        }
    }
};

FileHold::FileHold() = default;

FileHold::~FileHold() {
    releaseAll();
    std::unique_ptr<Responder> responder;
    {
        std::lock_guard lock(m_mutex);
        responder = std::move(m_responder);
    }
}

bool FileHold::startResponderLocked(std::string& error) {
    if (m_responder)
        return true;
    auto responder = std::make_unique<Responder>();
    responder->group =
        ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
    if (responder->group < 0) {
        error = errno == EPERM ? "禁止读写需要管理员 (root) 权限。"
                               : std::string("系统不支持禁止读写 (fanotify): ") + std::strerror(errno);
        return false;
    }
    responder->wake = ::eventfd(0, EFD_CLOEXEC);
    if (responder->wake < 0) {
        error = std::strerror(errno);
        return false;
    }
    Responder* r = responder.get();
    responder->thread = std::thread([r] { r->run(); });
    m_responder = std::move(responder);
    return true;
}

FileHold::Result FileHold::hold(const std::string& path) {
    Result result;
    std::lock_guard lock(m_mutex);
    if (!startResponderLocked(result.error))
        return result;
    // Opened before the mark, so this process's own descriptor needs no answer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        result.error = path + ": " + std::strerror(errno);
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = path + ": " + (st.st_mode == 0 ? std::strerror(errno) : "不是普通文件");
        ::close(fd);
        return result;
    }
    // The mark goes on the inode the descriptor names, not on whatever the path names now.
    if (::fanotify_mark(m_responder->group, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ACCESS_PERM, fd, nullptr) !=
        0) {
        result.error = path + ": " + std::strerror(errno);
        ::close(fd);
        return result;
    }
    auto held = std::make_unique<Held>();
    held->fd = fd;
    held->device = st.st_dev;
    held->inode = st.st_ino;
    result.number = m_nextNumber++;
    m_held.emplace(result.number, std::move(held));
    return result;
}

bool FileHold::release(int number) {
    std::lock_guard lock(m_mutex);
    const auto it = m_held.find(number);
    if (it == m_held.end())
        return false;
    const Held& held = *it->second;
    bool shared = false;
    for (const auto& [other, h] : m_held)
        shared = shared || (other != number && h->device == held.device && h->inode == held.inode);
    // Another hold of the same file keeps the mark.
    if (!shared && m_responder)
        ::fanotify_mark(m_responder->group, FAN_MARK_REMOVE, FAN_OPEN_PERM | FAN_ACCESS_PERM, held.fd,
                        nullptr);
    ::close(held.fd);
    m_held.erase(it);
    return true;
}

void FileHold::releaseAll() {
    std::lock_guard lock(m_mutex);
    if (m_responder)
        ::fanotify_mark(m_responder->group, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
    for (auto& [number, held] : m_held)
        ::close(held->fd);
    m_held.clear();
}

bool FileHold::holds(int number) const {
    std::lock_guard lock(m_mutex);
    return m_held.count(number) != 0;
}

} // namespace platform
