#include "process/ExecInterceptor.h"
#include "hash/FileHasher.h"
#include "support/TestEnvironment.h"
#include "toolkit/Timing.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using process::ExecInterceptor;
using settings::Switch;
using testing_support::TempDir;

namespace {

// A script in a watched folder that creates the file named by its argument, its first act.
struct Programs {
    Programs() {
        QDir().mkpath(dir.file("监控"));
        write("#!/bin/sh\ntouch \"$1\"\n#a\n");
        for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
            switches.set(settings::switchAt(i), settings::kSwitches[i].whenMissing);
        switches.set(Switch::DenyProcess, true);
    }
    void write(std::string_view text) const {
        testing_support::writeFile(dir.file("监控/prog"), text);
        ::chmod(program().c_str(), 0755);
    }
    std::string program() const { return QFile::encodeName(dir.file("监控/prog")).toStdString(); }
    std::string marker(int n) const {
        return QFile::encodeName(dir.file(QString("ran%1").arg(n))).toStdString();
    }
    std::unique_ptr<ExecInterceptor> open() {
        std::string error;
        auto interceptor = ExecInterceptor::open(
            {switches, intercepts, [this] { return QFile::encodeName(dir.path()).toStdString(); },
             [] { return true; },
             [this](const ExecInterceptor::Refused& r) {
                 std::lock_guard lock(mutex);
                 refused.push_back(r);
             }},
            QFile::encodeName(dir.path()).toStdString(), error);
        EXPECT_NE(interceptor, nullptr) << error;
        return interceptor;
    }
    // Starts the program in a child; wait() gives 0 when it ran, else the error of its exec.
    pid_t start(int n) const {
        const std::string path = program();
        const std::string mark = marker(n);
        const pid_t child = ::fork();
        if (child == 0) {
            char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(mark.c_str()), nullptr};
            ::execv(path.c_str(), argv);
            ::_exit(errno);
        }
        return child;
    }
    static int wait(pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int run(int n) const { return wait(start(n)); }
    bool ran(int n) const { return QFile::exists(QString::fromStdString(marker(n))); }
    std::vector<ExecInterceptor::Refused> refusals() {
        std::lock_guard lock(mutex);
        return refused;
    }

    TempDir dir;
    settings::Switches switches;
    intercept::InterceptListStore intercepts;
    std::mutex mutex;
    std::vector<ExecInterceptor::Refused> refused;
};

bool root() {
    return ::geteuid() == 0;
}

} // namespace

// A listed program is refused before its first act, from the MD5 worked out once for the file as
// it is; a rewrite of the file that keeps its size and modification time is judged anew.
TEST(ExecInterceptor, RefusesListedProgramsAndKnowsAFileUntilItChanges) {
    if (!root())
        GTEST_SKIP() << "refusing an exec needs root (fanotify permission events)";
    toolkit::Timing timing = toolkit::timing();
    timing.execStampSettled = std::chrono::milliseconds(0); // the programs here are written just now
    toolkit::ScopedTiming scoped(timing);
    Programs p;
    const std::string listed = hash::FileHasher::md5(p.program());
    p.intercepts.replace({{listed, "a"}, {"0123456789ABCDEF0123456789ABCDEF", "b"}, {listed, "c"}});
    auto interceptor = p.open();
    ASSERT_NE(interceptor, nullptr);

    for (int n : {1, 2}) {
        const pid_t child = p.start(n);
        EXPECT_EQ(Programs::wait(child), EPERM);
        EXPECT_FALSE(p.ran(n));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return p.refusals().size() == static_cast<std::size_t>(n); }, 5000));
        EXPECT_EQ(p.refusals().back().pid, child);
        EXPECT_EQ(p.refusals().back().program, p.program());
        EXPECT_EQ(p.refusals().back().matches, 2u);
    }
    EXPECT_EQ(interceptor->hashesDone(), 1u); // the second exec was answered from what was known

    // Same size, same modification time, other contents: only the change time tells.
    struct stat before {};
    ASSERT_EQ(::stat(p.program().c_str(), &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // past the clock's granularity
    p.write("#!/bin/sh\ntouch \"$1\"\n#b\n");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.program().c_str(), times, 0), 0);
    EXPECT_EQ(p.run(3), 0);
    EXPECT_TRUE(p.ran(3));
    EXPECT_EQ(interceptor->hashesDone(), 2u);

    // Programs outside the folder and unlisted programs are let through, and so is everything
    // while the switch is off.
    EXPECT_EQ(::system("true"), 0);
    p.write("#!/bin/sh\ntouch \"$1\"\n#a\n");
    p.switches.set(Switch::DenyProcess, false);
    EXPECT_EQ(p.run(4), 0);
    EXPECT_EQ(p.refusals().size(), 2u);
}

// An exec never waits on this program for longer than the judgement may take, nor past its end:
// a program whose hash takes too long runs (the watcher ends it once found), and one still being
// judged when the interceptor goes runs too.
TEST(ExecInterceptor, AnExecIsAllowedWhenItsJudgementTakesTooLongOrEnds) {
    if (!root())
        GTEST_SKIP() << "refusing an exec needs root (fanotify permission events)";
    std::string listed;
    for (const bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "the interceptor ends" : "the hash takes too long");
        toolkit::Timing timing = toolkit::timing();
        timing.execJudgement = std::chrono::milliseconds(ends ? 60000 : 0);
        toolkit::ScopedTiming scoped(timing);
        Programs p;
        // The script ends before its long, sparse tail; hashing the tail takes a while.
        p.write("#!/bin/sh\ntouch \"$1\"\nexit 0\n");
        ASSERT_EQ(::truncate(p.program().c_str(), 256LL << 20), 0);
        if (listed.empty())
            listed = hash::FileHasher::md5(p.program());
        p.intercepts.replace({{listed, "listed"}});
        auto interceptor = p.open();
        ASSERT_NE(interceptor, nullptr);
        const pid_t child = p.start(1);
        if (ends) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(p.ran(1)); // still waiting for its judgement
            interceptor.reset();
        }
        EXPECT_EQ(Programs::wait(child), 0);
        EXPECT_TRUE(p.ran(1));
        interceptor.reset();
        EXPECT_TRUE(p.refusals().empty());
    }
}

TEST(ExecInterceptor, WithoutRootItSaysRootIsNeeded) {
    TempDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            ::_exit(2);
        std::string error;
        const auto gate = platform::ExecGate::open(
            folder, std::chrono::milliseconds(100),
            [](const auto&) { return platform::ExecGate::Verdict::Allow; }, error);
        ::_exit(gate == nullptr && error.find("root") != std::string::npos ? 0 : 1);
    }
    EXPECT_EQ(Programs::wait(child), 0);
}

// Each exec of a program not known yet is hashed, and answered as soon as its hash is done: an
// answer that comes before the exec has been put aside to wait must still count.
TEST(ExecInterceptor, EveryExecOfAListedProgramIsRefusedHoweverFastItsHash) {
    if (!root())
        GTEST_SKIP() << "refusing an exec needs root (fanotify permission events)";
    toolkit::Timing timing = toolkit::timing();
    timing.execStampSettled = std::chrono::hours(1); // never known: every exec is hashed
    toolkit::ScopedTiming scoped(timing);
    Programs p;
    p.intercepts.replace({{hash::FileHasher::md5(p.program()), "listed"}});
    auto interceptor = p.open();
    ASSERT_NE(interceptor, nullptr);
    int ran = 0;
    for (int n = 0; n < 100; ++n)
        ran += p.run(n) == EPERM ? 0 : 1;
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(interceptor->hashesDone(), 100u);
}
