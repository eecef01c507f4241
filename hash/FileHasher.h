#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace platform {
class SequentialFile;
}

namespace hash {

// The MD5 of zero bytes; also what FileHasher::md5 gives for a file it cannot read.
inline constexpr std::string_view kEmptyContentMd5 = "D41D8CD98F00B204E9800998ECF8427E";

// Shown where an MD5 has not been worked out.
inline constexpr std::string_view kNotComputed = "未计算";

// MD5 of files as upper-case hex. A file is read through one buffer of fixed size, so the
// memory a call needs does not grow with the file. Calls share nothing and may run on several
// threads at once.
class FileHasher {
public:
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // The MD5 of the contents of the file at `path` (a byte string, as the system names files).
    // A file that is missing, is not a regular file, cannot be opened or fails to read to its
    // end gives kEmptyContentMd5, never the digest of the part read before the failure. A
    // failure of the digest itself gives "".
    static std::string md5(const std::string& path);
    // The same, called off between two reads once `stop` is requested: none then. `afterRead`
    // is told of every buffer read.
    static std::optional<std::string> md5(const std::string& path, std::stop_token stop,
                                          const std::function<void()>& afterRead = {});
    // The same for a file already open, read from where it stands to its end; a file that is
    // not open, or fails to read, gives kEmptyContentMd5.
    static std::string md5(platform::SequentialFile& file);
    static std::optional<std::string> md5(platform::SequentialFile& file, std::stop_token stop,
                                          const std::function<void()>& afterRead = {});
};

} // namespace hash
