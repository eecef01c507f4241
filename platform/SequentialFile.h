#pragma once

#include <cstddef>
#include <string>

namespace platform {

// A file read once from start to end into the caller's buffer. The path is taken as the byte
// string the kernel sees, so names that are not valid UTF-8 open as well.
//
// Only regular files open. Anything else found at a path (a folder, a pipe, a device) is
// refused at once: a pipe without a writer or a device such as /dev/zero would otherwise
// block the reader or never reach its end.
class SequentialFile {
public:
    explicit SequentialFile(const std::string& path);
    // Takes over `descriptor`, open for reading, and reads on from where it stands.
    struct Adopt {};
    SequentialFile(Adopt, int descriptor) : m_fd(descriptor) {}
    ~SequentialFile();
    SequentialFile(const SequentialFile&) = delete;
    SequentialFile& operator=(const SequentialFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // The system's error number of the failed open or read (EISDIR for a folder, EINVAL for
    // another kind of non-regular file); 0 while nothing has failed.
    int error() const { return m_error; }

    // Reads the next bytes into `buffer`, at most `size`. Returns how many were read, 0 at the
    // end of the file, or -1 when the file is not open or the read failed (see error()).
    std::ptrdiff_t read(char* buffer, std::size_t size);

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace platform
