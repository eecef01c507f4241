#include "platform/SequentialFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// O_NONBLOCK keeps the open itself from waiting for the writer of a pipe; O_NOCTTY keeps a
// terminal found at the path from becoming this program's controlling terminal.
SequentialFile::SequentialFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        m_error = errno;
        ::close(fd);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        m_error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return;
    }
    // O_NONBLOCK was for the open only; reads wait as usual and never fail with EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        m_error = errno;
        ::close(fd);
        return;
    }
    // Only advice: a kernel that ignores it still reads correctly, just with less read-ahead.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
}

SequentialFile::~SequentialFile() {
    // Not retried on EINTR: on Linux the descriptor is released even then, and a retry could
    // close a descriptor another thread has just been given.
    if (m_fd >= 0)
        ::close(m_fd);
}

std::ptrdiff_t SequentialFile::read(char* buffer, std::size_t size) {
    if (m_fd < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            m_error = errno;
            return -1;
        }
    }
}

} // namespace platform
