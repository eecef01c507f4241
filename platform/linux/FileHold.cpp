/*
 * Blocks other processes from opening or reading chosen regular files, using a fanotify permission
 * responder that is created on the first hold and kept until destruction. hold opens the file,
 * marks its inode for open and access permission events, and records the descriptor with its
 * device and inode under a new number. release and releaseAll undo that. The responder allows
 * events from this process's pid and denies every other one. m_mutex guards all state, and
 * startResponderLocked expects the caller to hold it.
 */
#include "platform/FileHold.h"

#include "platform/linux/PermissionResponder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

struct FileHold::Held {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

FileHold::FileHold() = default;

FileHold::~FileHold() {
    releaseAll();
    // Marks are flushed and descriptors closed first. The responder is then moved out under the
    // lock and destroyed when this function returns, after the mutex has been released.
    std::unique_ptr<PermissionResponder> responder;
    {
        std::lock_guard lock(m_mutex);
        responder = std::move(m_responder);
    }
}

// Creates the responder only once, so later calls return true at once. EPERM produces a message
// asking for root, and any other failure reports its strerror text.
bool FileHold::startResponderLocked(std::string& error) {
    if (m_responder)
        return true;
    int failure = 0;
    auto events = PermissionResponder::open(0, failure);
    if (!events) {
        error = failure == EPERM ? "禁止读写需要管理员 (root) 权限。"
                                 : std::string("系统不支持禁止读写 (fanotify): ") + std::strerror(failure);
        return false;
    }
    // Every process but this one is refused.
    const pid_t self = ::getpid();
    events->start(
        [self](const PermissionResponder::Event& event) {
            return event.pid == self ? PermissionResponder::Answer::Allow : PermissionResponder::Answer::Deny;
        },
        std::chrono::milliseconds(0));
    m_responder = std::move(events);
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
        // st_mode stays 0 only when fstat failed, so that case reports errno; otherwise the file
        // exists but is not regular.
        result.error = path + ": " + (st.st_mode == 0 ? std::strerror(errno) : "不是普通文件");
        ::close(fd);
        return result;
    }
    // The mark goes on the inode the descriptor names, not on whatever the path names now.
    if (::fanotify_mark(m_responder->group(), FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ACCESS_PERM, fd, nullptr) !=
        0) {
        result.error = path + ": " + std::strerror(errno);
        ::close(fd);
        return result;
    }
    auto held = std::make_unique<Held>();
    held->fd = fd;
    held->device = st.st_dev;
    held->inode = st.st_ino;
    // Numbers come from a counter, so each successful hold gets a fresh number, even when the same
    // file is held twice.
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
    // Two holds share a file when both device and inode match, for example the same path held
    // twice or a hard link to it.
    for (const auto& [other, h] : m_held)
        shared = shared || (other != number && h->device == held.device && h->inode == held.inode);
    // Another hold of the same file keeps the mark.
    if (!shared && m_responder)
        ::fanotify_mark(m_responder->group(), FAN_MARK_REMOVE, FAN_OPEN_PERM | FAN_ACCESS_PERM, held.fd,
                        nullptr);
    ::close(held.fd);
    m_held.erase(it);
    return true;
}

void FileHold::releaseAll() {
    std::lock_guard lock(m_mutex);
    if (m_responder)
        ::fanotify_mark(m_responder->group(), FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
    for (auto& [number, held] : m_held)
        ::close(held->fd);
    m_held.clear();
}

bool FileHold::holds(int number) const {
    std::lock_guard lock(m_mutex);
    return m_held.count(number) != 0;
}

} // namespace platform
