// The processes behind a tree's changes, as the kernel reports them: real folders changed by
// real child processes. Every command of the scripts below is a process of its own, so the
// name of the process tells which step made a change.
#include "platform/ChangeOrigins.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

struct Seen {
    int kinds;
    std::string name;
    int pid;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "(" << s.kinds << ", " << s.name << ", " << s.pid << ")";
}

// Runs a script in `dir` while reading the origins, until nothing more comes for a while. The
// origins of one process on one name are gathered into one entry, in the order they first
// came, since the kernel may report a process's like changes apart or merged.
std::vector<Seen> runAndRead(ChangeOrigins& origins, const QString& dir, const QString& script,
                             bool* lost = nullptr) {
    QProcess sh;
    sh.setWorkingDirectory(dir);
    sh.start("/bin/sh", {"-e", "-c", script});
    EXPECT_TRUE(sh.waitForStarted(5000));
    std::vector<ChangeOrigin> batch;
    for (int quiet = 0; quiet < 20 || sh.state() != QProcess::NotRunning;) {
        if (origins.drain(batch)) {
            quiet = 0;
        } else {
            ++quiet;
            sh.waitForFinished(10);
        }
    }
    EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    std::vector<Seen> seen;
    std::map<std::pair<std::string, int>, std::size_t> at;
    for (const ChangeOrigin& o : batch) {
        if (o.kinds == 0) {
            if (lost)
                *lost = true;
            continue;
        }
        const int pid = o.process ? o.process->pid : 0;
        const auto [it, added] = at.try_emplace({o.name, pid}, seen.size());
        if (added)
            seen.push_back({0, o.name, pid});
        seen[it->second].kinds |= o.kinds;
    }
    return seen;
}

// A script that runs each command in a process of its own whose id it notes, in order, in
// `pids` (beside the tree).
QString stepByStep(const std::vector<QString>& commands) {
    QString script;
    for (const QString& command : commands)
        script += "sh -c 'echo $$ >> pids; exec " + command + "'\n";
    return script;
}

std::vector<int> notedPids(const testing_support::TempDir& dir) {
    std::vector<int> pids;
    for (const QByteArray& line : testing_support::readFile(dir.file("pids")).split('\n')) {
        if (!line.isEmpty())
            pids.push_back(line.toInt());
    }
    return pids;
}

// Origins of the tree at `root`, its directories learnt; null, with the reason told as a failure,
// when they cannot be had.
std::unique_ptr<ChangeOrigins> scanned(const QString& root) {
    std::string error;
    auto origins = ChangeOrigins::open(QFile::encodeName(root).toStdString(), error);
    EXPECT_TRUE(origins) << error;
    if (origins)
        origins->scanTree();
    return origins;
}

constexpr int C = OriginCreated, D = OriginDeleted, M = OriginModified, From = OriginMovedFrom,
              To = OriginMovedTo;

} // namespace

TEST(ChangeOrigins, EachChangeOfTheTreeNamesTheProcessThatMadeIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "learning which process made a change needs root (fanotify)";
    testing_support::TempDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("tree/old/deep") && QDir(dir.path()).mkpath("outside/m/sub"));
    const auto origins = scanned(dir.file("tree"));
    ASSERT_TRUE(origins);
    const auto seen =
        runAndRead(*origins, dir.path(),
                   stepByStep({"mkdir tree/d",
                               "mknod tree/d/f p",        // in a directory made after the scan
                               "mv tree/d tree/e",        // renamed: what is in it is named anew
                               "mknod tree/e/g p",        //
                               "mknod tree/old/deep/h p", // in a directory known from the scan
                               "mknod outside/x p",       // outside: nothing
                               "mv outside/m tree/m",     // moved in, with what it holds
                               "mknod tree/m/sub/y p",    //
                               "mv tree/e outside/e",     // moved out: what is in it is outside
                               "mknod outside/e/z p",     //
                               "rm tree/m/sub/y",         //
                               "chmod 600 tree/old/deep/h", "mv tree/old/deep/h tree/old/deep/i"}));
    const std::vector<int> pid = notedPids(dir);
    ASSERT_EQ(pid.size(), 13u);
    const std::vector<Seen> expected = {
        {C, "d", pid[0]},
        {C, "d/f", pid[1]},
        {From, "d", pid[2]},
        {To, "e", pid[2]},
        {C, "e/g", pid[3]},
        {C, "old/deep/h", pid[4]},
        {To, "m", pid[6]},
        {C, "m/sub/y", pid[7]},
        {From, "e", pid[8]},
        {D, "m/sub/y", pid[10]},
        {M, "old/deep/h", pid[11]},
        {From, "old/deep/h", pid[12]},
        {To, "old/deep/i", pid[12]},
    };
    EXPECT_EQ(seen, expected);
}

TEST(ChangeOrigins, TheProcessIsReadWhileItRuns) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "learning which process made a change needs root (fanotify)";
    testing_support::TempDir dir;
    const auto origins = scanned(dir.path());
    ASSERT_TRUE(origins);
    QProcess sh;
    sh.start("/bin/sh", {"-c", ": > \"$0\"/made; sleep 2", dir.path()});
    ASSERT_TRUE(sh.waitForStarted(5000));
    std::vector<ChangeOrigin> batch;
    for (int i = 0; i < 200 && batch.empty(); ++i) {
        if (!origins->drain(batch))
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(batch.size(), 1u);
    ASSERT_TRUE(batch[0].process);
    EXPECT_EQ(batch[0].process->pid, sh.processId());
    EXPECT_EQ(batch[0].process->name, "sh");
    EXPECT_EQ(QString::fromStdString(batch[0].process->executable), QFileInfo("/bin/sh").canonicalFilePath());
    sh.kill();
    sh.waitForFinished();
}

// More changes than the kernel queues by default (16384) pile up unread, as in a burst that
// keeps the reader from its turn: none of their origins is lost.
TEST(ChangeOrigins, ABurstLeftUnreadLosesNoOrigin) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "learning which process made a change needs root (fanotify)";
    testing_support::TempDir dir;
    const auto origins = scanned(dir.path());
    ASSERT_TRUE(origins);
    QProcess sh;
    sh.setWorkingDirectory(dir.path());
    sh.start("/bin/sh", {"-c", "i=0; while [ $i -lt 20000 ]; do : > f$i; i=$((i+1)); done"});
    ASSERT_TRUE(sh.waitForFinished(60000));
    bool lost = false;
    const auto seen = runAndRead(*origins, dir.path(), "true", &lost);
    EXPECT_FALSE(lost);
    EXPECT_EQ(seen.size(), 20000u);
}

TEST(ChangeOrigins, WithoutRootItSaysSo) {
    const auto saysSo = [] {
        std::string error;
        return !ChangeOrigins::open("/tmp", error) && error.find("root") != std::string::npos;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(saysSo());
        return;
    }
    // As root, the same is asked by a child that gave its rights up.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(saysSo() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
