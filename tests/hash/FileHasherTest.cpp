#include "hash/FileHasher.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

using hash::FileHasher;
using hash::kEmptyContentMd5;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

// What the system's own md5sum says about the file, in our upper-case form.
std::string md5sumOf(const QString& path) {
    QProcess md5sum;
    md5sum.start(QStringLiteral("md5sum"), {QStringLiteral("--"), path});
    if (!md5sum.waitForFinished(60'000) || md5sum.exitStatus() != QProcess::NormalExit ||
        md5sum.exitCode() != 0)
        return "md5sum failed: " + md5sum.readAllStandardError().toStdString();
    return md5sum.readAllStandardOutput().left(32).toUpper().toStdString();
}

std::string md5(const QString& path) {
    return FileHasher::md5(QFile::encodeName(path).toStdString());
}

} // namespace

TEST(FileHasher, Rfc1321VectorsAsFiles) {
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    TempDir dir;
    for (const auto& [content, expected] : vectors) {
        const QString path = dir.file(QStringLiteral("vector"));
        writeFile(path, content);
        EXPECT_EQ(md5(path), expected) << '"' << content << '"';
    }
}

// Sizes on both sides of the read buffer's length, where a stream of reads can lose or repeat
// a piece, and one of several MiB.
TEST(FileHasher, AgreesWithMd5sumAtAwkwardSizes) {
    constexpr std::size_t buffer = FileHasher::kBufferSize;
    const std::size_t sizes[] = {
        0, 1, 63, 64, 65, buffer - 1, buffer, buffer + 1, 2 * buffer, 3 * buffer + 17, 6 * 1024 * 1024 + 5,
    };
    TempDir dir;
    for (const std::size_t size : sizes) {
        const QString path = dir.file(QStringLiteral("random-%1.bin").arg(size));
        writeFile(path, randomBytes(size, static_cast<unsigned>(size)));
        const std::string expected = md5sumOf(path);
        ASSERT_EQ(expected.size(), 32u) << expected;
        EXPECT_EQ(md5(path), expected) << size << " bytes";
    }
}

TEST(FileHasher, EmptyFileGivesTheEmptyContentMd5) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("empty"));
    writeFile(path, "");
    EXPECT_EQ(md5(path), kEmptyContentMd5);
    EXPECT_EQ(md5(path), md5sumOf(path));
}

// Each of these opens or reads badly even for root, whose permission bits stop nothing. None
// may hang, crash or give anything but the empty-content MD5.
TEST(FileHasher, UnreadablePathsGiveTheEmptyContentMd5) {
    TempDir dir;
    writeFile(dir.file(QStringLiteral("plain")), "some content");
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("folder"))));
    const std::string fifo = QFile::encodeName(dir.file(QStringLiteral("fifo"))).toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string base = QFile::encodeName(dir.path()).toStdString();
    const std::string paths[] = {
        base + "/missing",
        base + "/plain/below-a-file",
        base + "/folder",
        fifo,             // a pipe nobody writes to: opening it for reading would wait forever
        "/dev/zero",      // a device that never ends
        "/proc/self/mem", // opens, then fails on the first read
        "",
    };
    for (const std::string& path : paths)
        EXPECT_EQ(FileHasher::md5(path), kEmptyContentMd5) << path;
}

// The name reaches the system byte for byte: here bytes that are no UTF-8 at all, around CJK
// characters, which a detour through QString would turn into U+FFFD.
TEST(FileHasher, NamesAreByteStrings) {
    TempDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/下载";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder.c_str())));
    const std::string path = folder + "/样本\xFF\xFE\x80.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out << "abc";
        ASSERT_TRUE(out.good());
    }
    EXPECT_EQ(FileHasher::md5(path), "900150983CD24FB0D6963F7D28E17F72");
    // QTemporaryDir cannot name this file to remove it.
    EXPECT_EQ(std::remove(path.c_str()), 0);

    const QString cjk = QFile::decodeName(folder.c_str()) + QStringLiteral("/监控文件.txt");
    writeFile(cjk, "message digest");
    EXPECT_EQ(md5(cjk), "F96B697D7CB7938D525A2F31AAF161D0");
}

TEST(FileHasher, ThreadsHashingAtOnceEachGetTheirOwnResult) {
    TempDir dir;
    struct Job {
        std::string path;
        std::string expected;
        std::vector<std::string> results;
    };
    std::vector<Job> jobs;
    for (unsigned i = 0; i < 6; ++i) {
        const QString path = dir.file(QStringLiteral("file-%1").arg(i));
        writeFile(path, randomBytes(FileHasher::kBufferSize * (i + 1) + 11 * i, 1000 + i));
        jobs.push_back({QFile::encodeName(path).toStdString(), md5sumOf(path), {}});
    }
    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        threads.emplace_back([&job] {
            for (int round = 0; round < 4; ++round)
                job.results.push_back(FileHasher::md5(job.path));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const Job& job : jobs) {
        ASSERT_EQ(job.expected.size(), 32u) << job.expected;
        for (const std::string& result : job.results)
            EXPECT_EQ(result, job.expected) << job.path;
    }
}

// A hash can be called off between two reads, so that shutting down never waits for a big
// file: a stop asked for before the first read gives no digest, and one that comes while the
// file is being read ends the hash before the file's end.
TEST(FileHasher, AStopEndsTheHashBetweenReads) {
    TempDir dir;
    const QString path = dir.file("big");
    writeFile(path, std::string(8 * FileHasher::kBufferSize, 'q'));
    const std::string local = QFile::encodeName(path).toStdString();

    std::stop_source never;
    EXPECT_EQ(FileHasher::md5(local, never.get_token()), FileHasher::md5(local));

    std::stop_source early;
    early.request_stop();
    EXPECT_EQ(FileHasher::md5(local, early.get_token()), std::nullopt);

    // The stop arrives while the hash runs: checked between reads, it is seen after one buffer.
    std::stop_source late;
    int reads = 0;
    const auto result = FileHasher::md5(local, late.get_token(), [&] {
        if (++reads == 2)
            late.request_stop();
    });
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(reads, 2);
}
