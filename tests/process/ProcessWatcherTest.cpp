#include "process/ProcessWatcher.h"
#include "hash/FileHasher.h"
#include "log/OperationKind.h"
#include "platform/ProcessEvents.h"
#include "support/TestEnvironment.h"
#include "toolkit/Timing.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace eventlog;
using process::ProcessWatcher;
using settings::Switch;

namespace {

// A copy of the system's sleep program inside a watched folder, and the watcher's world. What
// `beforeBaseline` starts runs before the watcher's first poll and is never reported.
struct Watching {
    explicit Watching(bool notices = true, const std::function<void(Watching&)>& beforeBaseline = {})
        : kernelNotices(notices) {
        program = folder.file("监控/prog");
        QDir().mkpath(folder.file("监控"));
        EXPECT_TRUE(QFile::copy("/bin/sleep", program));
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
            switches.set(settings::switchAt(i), settings::kSwitches[i].whenMissing);
        if (beforeBaseline)
            beforeBaseline(*this);
        EXPECT_TRUE(watcher.pollOnce()); // the baseline
    }
    ~Watching() {
        watcher.stop();
        // Logged processes may be descendants the children leave behind.
        for (int r = 0; r < log.rowCount(); ++r) {
            if (const auto handle = registry.handleOf(log.idAt(r)))
                handle->terminate();
        }
        for (auto* p : children) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }
    QProcess* run(const QString& path, const QStringList& args = {"30"}) {
        auto* p = new QProcess;
        p->start(path, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        children.push_back(p);
        return p;
    }
    // Polls until the log has `rows` rows, or five seconds have passed.
    bool pollUntil(int rows) {
        for (int i = 0; i < 1000 && log.rowCount() < rows; ++i) {
            watcher.pollOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return log.rowCount() >= rows;
    }
    // Goes on polling for a while, so that a row that should not come has the chance to.
    void pollFor(std::chrono::milliseconds span) {
        for (auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
            watcher.pollOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string exe() const { return QFile::encodeName(program).toStdString(); }
    ProcessWatcher::Context context() {
        ProcessWatcher::Context c{log,
                                  switches,
                                  intercepts,
                                  undo,
                                  registry,
                                  [this] { return QFile::encodeName(folder.file("监控")).toStdString(); },
                                  [] { return true; },
                                  {}};
        c.announce.popup = [this](OperationKind, const std::string&, std::int32_t) { ++popups; };
        c.useKernelNotices = kernelNotices;
        return c;
    }

    testing_support::TempDir folder;
    QString program;
    LogStore log;
    settings::Switches switches;
    intercept::InterceptListStore intercepts;
    undo::PendingUndoQueue undo;
    process::ProcessRegistry registry;
    bool kernelNotices;
    std::atomic<int> popups{0};
    ProcessWatcher watcher{context()};
    std::vector<QProcess*> children;
};

} // namespace

TEST(ProcessWatcher, PathFilterIsASubstringIgnoringLatinCase) {
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"/home/u/Watched/prog", "/home/u/watched", true},
        {"/home/u/watched2/prog", "/home/u/watched", true}, // a sibling with the same start
        {"/usr/bin/sleep", "/home/u/watched", false},
        {"", "/home/u/watched", false},
        {"/srv/监控/prog", "/srv/监控", true},
    };
    for (const auto& [program, monitored, passes] : cases)
        EXPECT_EQ(ProcessWatcher::underMonitoredPath(program, monitored), passes) << program;
}

TEST(ProcessWatcher, LogsProgramsFromTheFolderOnly) {
    Watching w;
    w.run("/bin/sleep");
    QProcess* inside = w.run(w.program);
    ASSERT_TRUE(w.pollUntil(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    w.watcher.pollOnce();
    ASSERT_EQ(w.log.rowCount(), 1);
    const std::string pid = std::to_string(inside->processId());
    EXPECT_EQ(w.log.cell(0, CellKind), "进程创建");
    EXPECT_EQ(w.log.cell(0, CellPath), w.exe());
    EXPECT_EQ(w.log.cell(0, CellExtraInfo), "PID: " + pid);
    EXPECT_EQ(w.log.cell(0, CellPid), pid);
    EXPECT_EQ(w.log.image(0), StatusImage::Process);
    EXPECT_EQ(w.log.counter(Counter::ProcessCreated), 1);
    EXPECT_NE(w.registry.handleOf(w.log.idAt(0)), nullptr);
}

TEST(ProcessWatcher, SuspendsAtOnceWhenAsked) {
    Watching w;
    w.switches.set(Switch::AutoSuspend, true);
    w.run(w.program);
    ASSERT_TRUE(w.pollUntil(1));
    EXPECT_EQ(w.log.image(0), StatusImage::ProcessSuspended);
    EXPECT_EQ(w.log.cell(0, CellPausedMark), "已暂停");
    EXPECT_EQ(w.log.counter(Counter::Suspended), 1);
    EXPECT_TRUE(w.registry.handleOf(w.log.idAt(0))->stopped());
}

TEST(ProcessWatcher, ListedProgramsAreEndedAndNotOffered) {
    Watching w;
    w.switches.set(Switch::AutoSuspend, true);
    w.switches.set(Switch::DenyProcess, true);
    w.switches.set(Switch::AskUndo, true);
    const std::string md5 = hash::FileHasher::md5(w.exe());
    w.intercepts.replace({{md5, "不许运行"}});
    QProcess* denied = w.run(w.program);
    ASSERT_TRUE(w.pollUntil(1));
    EXPECT_TRUE(denied->waitForFinished(5000));
    EXPECT_EQ(w.log.image(0), StatusImage::Process);
    EXPECT_EQ(w.log.counter(Counter::Intercepted), 1);
    EXPECT_EQ(w.log.counter(Counter::Suspended), 0);
    EXPECT_EQ(w.log.cell(0, CellPausedMark), "");
    EXPECT_EQ(w.undo.count(), 0);
}

TEST(ProcessWatcher, AProgramReachedThroughAShellIsJudgedAfterItsExec) {
    Watching w;
    w.switches.set(Switch::AskUndo, true);
    // The shell runs first under its own name, then becomes the program.
    w.run("bash", {"-c", QString("sleep 0.02; exec '%1' 30").arg(w.program)});
    ASSERT_TRUE(w.pollUntil(1));
    EXPECT_EQ(w.log.cell(0, CellPath), w.exe());
    ASSERT_EQ(w.undo.count(), 1);
    EXPECT_EQ(w.undo.at(0)->kind, OperationKind::ProcessCreated);
    EXPECT_NE(w.undo.at(0)->process, nullptr);
}

TEST(ProcessWatcher, TheThreadEndsByItselfWhenItsSwitchGoesOff) {
    Watching w;
    w.watcher.start();
    EXPECT_TRUE(w.watcher.running());
    w.switches.set(Switch::ProcessCreate, false);
    for (int i = 0; i < 200 && w.watcher.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(w.watcher.running());
    w.watcher.stop();
}

TEST(ProcessWatcher, OfTwoNewProgramsOnlyTheDeniedOneLosesItsUndoOffer) {
    Watching w;
    // A second program with other contents: bytes after an executable's end do not matter.
    const QString other = w.folder.file("监控/other");
    ASSERT_TRUE(QFile::copy(w.program, other));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("different");
    }
    w.switches.set(Switch::DenyProcess, true);
    w.switches.set(Switch::AskUndo, true);
    w.intercepts.replace({{hash::FileHasher::md5(w.exe()), "denied"}});
    QProcess* denied = w.run(w.program);
    w.run(other);
    ASSERT_TRUE(w.pollUntil(2));
    EXPECT_TRUE(denied->waitForFinished(5000));
    EXPECT_EQ(w.log.counter(Counter::Intercepted), 1);
    ASSERT_EQ(w.undo.count(), 1);
    EXPECT_EQ(w.undo.at(0)->path, QFile::encodeName(other).toStdString());
}

TEST(ProcessWatcher, AProgramStartedWhileStoppedIsReportedAtTheNextStart) {
    Watching w;
    w.watcher.start();
    w.watcher.stop();
    QProcess* started = w.run(w.program);
    w.watcher.start();
    for (int i = 0; i < 200 && w.log.rowCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    w.watcher.stop();
    ASSERT_EQ(w.log.rowCount(), 1);
    EXPECT_EQ(w.log.cell(0, CellPid), std::to_string(started->processId()));
}

TEST(ProcessWatcher, AProcessThatHasEndedIsNotWaitedFor) {
    // Every look for the program of a new process is followed by a long pause here: a poll
    // that kept looking at an ended one would not come back for minutes.
    toolkit::Timing slow = toolkit::timing();
    slow.processLookup = std::chrono::milliseconds(500);
    toolkit::ScopedTiming timing(slow);
    Watching w;
    // Ended but not reaped: its id is listed, it can be opened, its program no longer reads.
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ), 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);

    std::atomic<bool> polled{false};
    std::thread poll([&] {
        w.watcher.pollOnce();
        polled = true;
    });
    const bool back = QTest::qWaitFor([&] { return polled.load(); }, 10000);
    poll.join();
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(back);
    EXPECT_EQ(w.log.rowCount(), 0);
}

// A listed program is ended for what it runs, whatever has become of the file it was started from.
TEST(ProcessWatcher, AListedProgramIsEndedAfterItsFileIsDeletedOrReplaced) {
    const std::pair<const char*, std::function<void(const QString&)>> cases[] = {
        {"deleted", [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); }},
        {"replaced",
         [](const QString& file) {
             testing_support::writeFile(file + ".new", "harmless");
             ASSERT_EQ(std::rename(QFile::encodeName(file + ".new").constData(),
                                   QFile::encodeName(file).constData()),
                       0);
         }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        Watching w;
        w.switches.set(Switch::DenyProcess, true);
        w.intercepts.replace({{hash::FileHasher::md5(w.exe()), "不许运行"}});
        QProcess* listed = w.run(w.program);
        change(w.program);
        ASSERT_TRUE(w.pollUntil(1));
        EXPECT_TRUE(listed->waitForFinished(5000));
        EXPECT_EQ(w.log.counter(Counter::Intercepted), 1);
    }
}

// However long a process runs something else first, the program it finally runs is judged,
// and reported once: found through the kernel's notices of exec where they can be heard, and
// by comparing every process's program now and then where they cannot. Its file being
// deleted afterwards changes the name it shows, not the program it runs.
TEST(ProcessWatcher, AProgramExecutedLateIsReportedOnce) {
    for (const bool notices : {true, false}) {
        SCOPED_TRACE(notices ? "with the kernel's notices" : "polling only");
        Watching w(notices);
        w.switches.set(Switch::AskUndo, true);
        w.watcher.start();
        w.run("bash", {"-c", QString("sleep 0.3; exec '%1' 30").arg(w.program)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.log.rowCount() > 0; }, 5000));
        ASSERT_TRUE(QFile::remove(w.program));
        QTest::qWait(300);
        w.watcher.stop();
        ASSERT_EQ(w.log.rowCount(), 1);
        EXPECT_EQ(w.log.cell(0, CellPath), w.exe());
        EXPECT_EQ(w.undo.count(), 1);
    }
}

// A program in the folder starts a child: a copy of itself until the child's exec. The child
// is reported once, as what it finally runs, and is not stopped before it gets there; a child
// that never execs is reported once the young window is over.
TEST(ProcessWatcher, AChildIsJudgedOnWhatItFinallyRuns) {
    toolkit::Timing wide = toolkit::timing();
    wide.processYoung = std::chrono::milliseconds(1000); // the children below exec well within it
    toolkit::ScopedTiming timing(wide);
    struct Case {
        const char* name;
        const char* child; // run by the shell in a subshell, a fork of itself
        bool autoSuspend;
        bool becomesProgram; // else it stays a copy of the shell
    };
    const Case cases[] = {
        {"exec later", "(sleep 0.2; exec '%1' 30)", false, true},
        {"exec later, suspended", "(sleep 0.2; exec '%1' 30)", true, true},
        {"no exec", "(sleep 3; true)", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess* shell = nullptr;
        QString shellCopy;
        // The shell is running before the first poll, so only its child is new.
        Watching w(true, [&](Watching& w) {
            shellCopy = w.folder.file("监控/sh");
            ASSERT_TRUE(QFile::copy("/bin/bash", shellCopy));
            shell = w.run(shellCopy,
                          {"-c", QString("read go; ") + QString(c.child).arg(w.program) + "; sleep 30"});
        });
        ASSERT_NE(shell, nullptr);
        w.switches.set(Switch::AutoSuspend, c.autoSuspend);
        w.switches.set(Switch::AskUndo, true);
        shell->write("\n");
        ASSERT_TRUE(shell->waitForBytesWritten(5000));
        ASSERT_TRUE(w.pollUntil(1));
        w.pollFor(std::chrono::milliseconds(1200));
        ASSERT_EQ(w.log.rowCount(), 1);
        EXPECT_EQ(w.log.cell(0, CellPath),
                  c.becomesProgram ? w.exe() : QFile::encodeName(shellCopy).toStdString());
        EXPECT_EQ(w.log.counter(Counter::ProcessCreated), 1);
        EXPECT_EQ(w.undo.count(), 1);
        EXPECT_EQ(w.log.cell(0, CellPausedMark), c.autoSuspend ? "已暂停" : "");
    }
}

// A handle kept for a logged process is closed once the process has ended, also while its undo
// offer still holds it: nothing can act on an ended process, and every handle left open would
// bring the program closer to the point where no process can be opened any more.
TEST(ProcessWatcher, HandlesOfEndedProcessesAreClosed) {
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "offered for undo" : "not offered");
        Watching w;
        w.switches.set(Switch::AskUndo, offered);
        const int before = testing_support::openDescriptorCount();
        const std::string exe = w.exe();
        std::vector<pid_t> started;
        for (int i = 0; i < 5; ++i) {
            pid_t pid = 0;
            char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("30"), nullptr};
            ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
            started.push_back(pid);
        }
        ASSERT_TRUE(w.pollUntil(5));
        EXPECT_GE(testing_support::openDescriptorCount(), before + 5);
        for (pid_t pid : started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        w.watcher.pollOnce();
        EXPECT_EQ(testing_support::openDescriptorCount(), before);
    }
}

// As root, a listed program started from the folder never runs: its exec fails in the process
// that tried, which lives on, and the refusal is logged as a denied process. What is allowed is
// still found and logged by the poll.
TEST(ProcessWatcher, AListedProgramIsRefusedBeforeItRuns) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "refusing an exec needs root (fanotify permission events)";
    Watching w;
    w.switches.set(Switch::DenyProcess, true);
    w.switches.set(Switch::AskUndo, true);
    w.switches.set(Switch::Popup, true);
    const std::string md5 = hash::FileHasher::md5(w.exe());
    w.intercepts.replace({{md5, "不许运行"}, {md5, "两次"}});
    w.watcher.start();
    const std::string exe = w.exe();
    const pid_t child = ::fork();
    if (child == 0) {
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("30"), nullptr};
        ::execv(exe.c_str(), argv);
        ::_exit(errno == EPERM ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the exec was not refused";
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.log.rowCount() > 0; }, 5000));
    QTest::qWait(100); // a second row would come now
    w.watcher.stop();
    ASSERT_EQ(w.log.rowCount(), 1);
    EXPECT_EQ(w.log.cell(0, CellKind), "进程创建");
    EXPECT_EQ(w.log.cell(0, CellPath), exe);
    EXPECT_EQ(w.log.cell(0, CellExtraInfo), "PID: " + std::to_string(child) + "（执行前拦截）");
    EXPECT_EQ(w.log.image(0), StatusImage::Process);
    EXPECT_EQ(w.log.counter(Counter::ProcessCreated), 1);
    EXPECT_EQ(w.log.counter(Counter::Intercepted), 2);
    EXPECT_EQ(w.popups.load(), 1);
    EXPECT_EQ(w.undo.count(), 0);
    EXPECT_EQ(w.registry.handleOf(w.log.idAt(0)), nullptr);
}

// Without root, the execs of programs from the folder wake the poll, whose quiet pause here is
// far longer than the test waits: a program started from the folder, from a folder made after
// the start, and one that an already running shell becomes. Run as another user in a child,
// which reports the first case that failed as its exit status.
TEST(ProcessWatcher, WithoutRootExecsFromTheFolderWakeThePoll) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        toolkit::Timing quiet = toolkit::timing();
        quiet.processPollQuiet = std::chrono::minutes(1);
        toolkit::ScopedTiming timing(quiet);
        Watching w;
        const std::string folder = QFile::encodeName(w.folder.file("监控")).toStdString();
        if (platform::ProcessEvents::open(folder) == nullptr)
            ::_exit(91);
        w.watcher.start();
        std::vector<pid_t> started;
        const auto spawn = [&](std::vector<std::string> args) {
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
                started.push_back(pid);
        };
        const auto rows = [&](int n) {
            for (int i = 0; i < 1000 && w.log.rowCount() < n; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return w.log.rowCount() >= n;
        };
        int failed = 0;
        spawn({w.exe(), "30"});
        if (!rows(1))
            failed = 1;
        const QString later = w.folder.file("监控/新/prog");
        if (failed == 0 && (!QDir().mkpath(w.folder.file("监控/新")) || !QFile::copy(w.program, later)))
            failed = 92;
        if (failed == 0) {
            // Past the close look that follows a new folder: only the folder's own mark can tell.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            spawn({QFile::encodeName(later).toStdString(), "30"});
            if (!rows(2))
                failed = 2;
        }
        if (failed == 0) {
            spawn({"/bin/sh", "-c", "sleep 0.3; exec '" + w.exe() + "' 30"});
            if (!rows(3) || w.log.cell(2, CellPath) != w.exe())
                failed = 3;
        }
        w.watcher.stop();
        for (pid_t pid : started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int failed = WEXITSTATUS(status);
    EXPECT_NE(failed, 91) << "no exec notices without root";
    EXPECT_NE(failed, 1) << "a program from the folder was not found";
    EXPECT_NE(failed, 2) << "a program from a folder made after the start was not found";
    EXPECT_NE(failed, 3) << "a program a running shell became was not found";
    EXPECT_EQ(failed, 0);
}
