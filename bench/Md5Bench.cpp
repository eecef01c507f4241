// MD5 of a large file: our streamed hash against the system's md5sum on the same file, both
// reading from the page cache, and the memory our hash adds to the process while it runs.
#include "hash/FileHasher.h"
#include "platform/SequentialFile.h"
#include "support/Figures.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kFileSize = qint64(1) << 30;
constexpr int kRuns = 5;

// splitmix64: random enough that no layer below can compress or skip the data, and fast
// enough that writing the file takes seconds.
bool writeRandomBytes(QFile& file) {
    constexpr std::size_t kChunk = 4 << 20;
    std::vector<std::uint64_t> chunk(kChunk / sizeof(std::uint64_t));
    std::uint64_t state = 0x5EED0F0D05u;
    for (qint64 written = 0; written < kFileSize; written += kChunk) {
        for (std::uint64_t& word : chunk) {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
            word = z ^ (z >> 31);
        }
        if (file.write(reinterpret_cast<const char*>(chunk.data()), kChunk) != qint64(kChunk))
            return false;
    }
    // On disk before the timing starts, so that no write-back competes with the runs.
    return file.flush() && ::fdatasync(file.handle()) == 0;
}

// One pass over the file, so that every run afterwards reads it from the page cache.
qint64 readThrough(const std::string& path) {
    platform::SequentialFile file(path);
    const auto buffer = std::make_unique_for_overwrite<char[]>(1 << 20);
    qint64 total = 0;
    for (std::ptrdiff_t n; (n = file.read(buffer.get(), 1 << 20)) > 0;)
        total += n;
    return total;
}

std::string md5sum(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("md5sum"), {QStringLiteral("--"), path});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().left(32).toUpper().toStdString();
}

double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Peak resident memory of this process in KiB, or -1.
long peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Brings the peak down to what the process holds now, so that a later peak is the highest
// point of what ran in between.
bool resetPeakResident() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_md5: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Removed again when the object goes, on every way out of main.
    QTemporaryFile file(QStringLiteral("/tmp/quorvel-md5-bench-XXXXXX"));
    if (!file.open() || !writeRandomBytes(file))
        return fail("cannot write the 1 GiB test file under /tmp");
    const QString qpath = file.fileName();
    const std::string path = QFile::encodeName(qpath).toStdString();

    // Measured on the first hash of the process, which also pays for starting OpenSSL: the
    // most a hash adds, not what a warmed-up process sees.
    if (!resetPeakResident())
        return fail("cannot reset the peak resident memory (/proc/self/clear_refs)");
    const long before = peakResidentKiB();
    const std::string first = hash::FileHasher::md5(path);
    const long after = peakResidentKiB();
    if (before < 0 || after < 0)
        return fail("cannot read the peak resident memory (/proc/self/status)");

    if (readThrough(path) != kFileSize)
        return fail("cannot read the test file back");

    std::string ours;
    std::string theirs;
    std::vector<double> oursSeconds;
    std::vector<double> theirsSeconds;
    for (int run = 0; run < kRuns; ++run) {
        oursSeconds.push_back(secondsOf([&] { ours = hash::FileHasher::md5(path); }));
        theirsSeconds.push_back(secondsOf([&] { theirs = md5sum(qpath); }));
        if (theirs.size() != 32 || ours != theirs || first != ours)
            return fail(("digests differ: ours " + first + " and " + ours + ", md5sum " + theirs).c_str());
    }

    const double oursMedian = median(oursSeconds);
    const double theirsMedian = median(theirsSeconds);
    const double gib = double(kFileSize) / (1 << 30);
    std::printf("file %s, 1 GiB, MD5 %s\n", path.c_str(), ours.c_str());
    std::printf("FileHasher::md5  median %.3f s (%.2f GiB/s) over %d runs\n", oursMedian, gib / oursMedian,
                kRuns);
    std::printf("md5sum           median %.3f s (%.2f GiB/s) over %d runs\n", theirsMedian,
                gib / theirsMedian, kRuns);
    for (int run = 0; run < kRuns; ++run)
        std::printf("run %d: FileHasher::md5 %.3f s, md5sum %.3f s\n", run + 1, oursSeconds[run],
                    theirsSeconds[run]);
    std::printf("peak resident before %ld KiB, after %ld KiB\n", before, after);
    bench::figure("md5_file.ratio", oursMedian / theirsMedian, "x");
    bench::figure("md5_file.extra_mb", double(after - before) / 1024, "MiB");
    return 0;
}
