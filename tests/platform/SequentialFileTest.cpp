/*
 * Tests a read-only file wrapper against the real system. It opens only regular files, reads them
 * in order until it returns 0 at the end, keeps an errno-style error code, and releases its
 * descriptor when destroyed. A helper finds this process's own descriptor for a path by reading
 * the /proc/self/fd links, so the tests can check the descriptor's flags and that it was closed.
 * Paths are passed as raw bytes encoded with QFile::encodeName, which lets names that are not
 * valid UTF-8 be covered too.
 */
#include "platform/SequentialFile.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using platform::SequentialFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

std::string bytePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The descriptor of this process open on `path`, or -1.
int descriptorOf(const std::string& path) {
    // QDir::System keeps links whose targets are not files on disk, such as pipes and sockets,
    // which AllEntries alone would skip.
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System);
    for (const QString& fd : fds) {
        const std::string link = "/proc/self/fd/" + fd.toStdString();
        char target[4096];
        // readlink adds no NUL, so only the first n bytes are compared. A target longer than the
        // buffer is cut short and will not match.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == path)
            return fd.toInt();
    }
    return -1;
}

} // namespace

TEST(SequentialFile, ReadsEveryByteInOrderAndClosesOnDestruction) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 1000; ++i)
        content += static_cast<char>(i * 7 + i / 256);
    const std::string path = bytePath(dir.file(QStringLiteral("data")));
    writeFile(QFile::decodeName(path.c_str()), content);
    {
        SequentialFile file(path);
        ASSERT_TRUE(file.isOpen());
        const int fd = descriptorOf(path);
        ASSERT_GE(fd, 0);
        // Not handed on to programs this one starts.
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);

        std::string read;
        // A 7-byte buffer does not divide 1000 (142 × 7 + 6), so reads cross arbitrary boundaries
        // and the last full read returns only 6 bytes.
        char buffer[7];
        for (std::ptrdiff_t n; (n = file.read(buffer, sizeof buffer)) > 0;)
            read.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(read, content);
        // A read after the end gives 0 again and leaves the error at 0, because end of file is not
        // an error.
        EXPECT_EQ(file.read(buffer, sizeof buffer), 0);
        EXPECT_EQ(file.error(), 0);
    }
    // Once the object has left scope, no descriptor of this process points at the file.
    EXPECT_EQ(descriptorOf(path), -1);
}

TEST(SequentialFile, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    writeFile(dir.file(QStringLiteral("plain")), "x");
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("folder"))));
    const std::string fifo = bytePath(dir.file(QStringLiteral("fifo")));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string base = bytePath(dir.path());
    // Each path is paired with the errno the constructor must record: a missing file, a path
    // through a plain file, a directory, a FIFO and a character device (the last two refused with
    // EINVAL as not regular), and the empty path.
    const std::pair<std::string, int> cases[] = {
        {base + "/missing", ENOENT}, {base + "/plain/child", ENOTDIR},
        {base + "/folder", EISDIR},  {fifo, EINVAL},
        {"/dev/null", EINVAL},       {"", ENOENT},
    };
    for (const auto& [path, error] : cases) {
        SequentialFile file(path);
        EXPECT_FALSE(file.isOpen()) << path;
        EXPECT_EQ(file.error(), error) << path;
        char buffer[4];
        // A file that failed to open reads -1, not 0, so a caller cannot mistake it for an empty
        // file.
        EXPECT_EQ(file.read(buffer, sizeof buffer), -1) << path;
    }
}

TEST(SequentialFile, ReportsAFailedRead) {
    // A regular file for the system, but its first bytes are unmapped memory.
    SequentialFile file("/proc/self/mem");
    ASSERT_TRUE(file.isOpen());
    char buffer[16];
    EXPECT_EQ(file.read(buffer, sizeof buffer), -1);
    EXPECT_EQ(file.error(), EIO);
}

TEST(SequentialFile, OpensNamesThatAreNoUtf8) {
    TempDir dir;
    // The name mixes bytes that are not valid UTF-8 with a CJK character, so it is built as raw
    // bytes and created with open() rather than through Qt.
    const std::string path = bytePath(dir.path()) + "/\xC3\x28名\xFF";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "bytes", 5), 5);
    ::close(fd);
    SequentialFile file(path);
    ASSERT_TRUE(file.isOpen());
    char buffer[16];
    ASSERT_EQ(file.read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string_view(buffer, 5), "bytes");
    // QTemporaryDir cannot name this file to remove it.
    EXPECT_EQ(::unlink(path.c_str()), 0);
}
