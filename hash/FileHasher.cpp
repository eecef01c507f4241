/*
 * Works out MD5 of files through a single buffer. The path overloads open a SequentialFile and
 * delegate, and every overload ends in the one taking a file, a stop token and a read callback.
 * That overload feeds each read into a Digest and turns a failed read into the empty-content
 * digest.
 */
#include "hash/FileHasher.h"

#include "hash/Digest.h"
#include "platform/SequentialFile.h"

#include <memory>

namespace hash {

std::string FileHasher::md5(const std::string& path) {
    platform::SequentialFile file(path);
    return md5(file);
}

std::optional<std::string> FileHasher::md5(const std::string& path, std::stop_token stop,
                                           const std::function<void()>& afterRead) {
    platform::SequentialFile file(path);
    return md5(file, stop, afterRead);
}

std::string FileHasher::md5(platform::SequentialFile& file) {
    // A default stop token can never be requested, so the optional always holds a value here.
    return *md5(file, std::stop_token());
}

std::optional<std::string> FileHasher::md5(platform::SequentialFile& file, std::stop_token stop,
                                           const std::function<void()>& afterRead) {
    const std::string unreadable(kEmptyContentMd5);
    if (!file.isOpen())
        return unreadable;
    Digest digest(kMd5);
    // Left uninitialised: every byte hashed has just been read into it.
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    for (;;) {
        // Checked before each read, so a stop takes effect only between reads.
        if (stop.stop_requested())
            return std::nullopt;
        const std::ptrdiff_t n = file.read(buffer.get(), kBufferSize);
        // Called after every read, including a failing one and the final read of zero bytes.
        if (afterRead)
            afterRead();
        if (n < 0)
            return unreadable;
        if (n == 0)
            break;
        digest.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    }
    // "" when the digest itself failed: that is no statement about the file's contents.
    return digest.finishHex();
}

} // namespace hash
