// A logged process ends and a new process is given its id: nothing acts on the newcomer. The id
// is handed out again on purpose inside a PID namespace of the test's own, where this test
// program runs again as the namespace's first process.
#include "log/OperationKind.h"
#include "platform/ProcessHandle.h"
#include "process/ProcessActions.h"
#include "undo/UndoActions.h"
#include "undo/UndoRenameGuard.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace eventlog;
using process::ProcessActions;

namespace {

constexpr const char* kInsideVariable = "QUORVEL_TEST_IN_PID_NAMESPACE";

pid_t startSleep() {
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void endAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Starts a process that is given `pid`, which must be free: the namespace hands out the id after
// the last one it gave, and this test is alone in it.
pid_t startSleepWithId(pid_t pid) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::ofstream("/proc/sys/kernel/ns_last_pid") << pid - 1 << std::flush;
        const pid_t started = startSleep();
        if (started == pid)
            return started;
        endAndReap(started);
    }
    return -1;
}

// Alive and not stopped, read from the system.
bool runsUntouched(pid_t pid) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'T' &&
           text[close + 2] != 't';
}

// How the logged process's handle stands when it ends.
enum class KeptHandle { Open, ClosedBefore, ClosedByTheRegistry };

void actionsRefuseTheNewcomer(KeptHandle kept) {
    LogStore log;
    process::ProcessRegistry registry;
    ProcessActions actions(log, registry);
    undo::UndoRenameGuard guard;
    undo::UndoActions undoActions(log, guard);

    const pid_t logged = startSleep();
    ASSERT_GT(logged, 0);
    const auto handle = platform::ProcessHandle::open(logged);
    ASSERT_NE(handle, nullptr);
    for (int i = 0; i < 500 && handle->executable().find("sleep") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string program = handle->executable();
    const std::string pidText = std::to_string(logged);
    const RowId row =
        log.append(CellTexts{"进程创建", "t", program, "-", "PID: " + pidText, pidText}, StatusImage::Process)
            .id;
    registry.attach(row, handle);
    const undo::UndoEntry offer{program, OperationKind::ProcessCreated, {}, "t", handle, row};

    if (kept == KeptHandle::ClosedBefore)
        handle->close();
    endAndReap(logged);
    if (kept == KeptHandle::ClosedByTheRegistry)
        registry.closeEnded();

    // The same program under the same id: only when the process started tells them apart. The
    // system counts start times in clock ticks; an id handed out again within the tick its
    // first process started in takes the system ages in real life, so the test waits that out.
    const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        if (static_cast<unsigned long long>((now.tv_sec + now.tv_nsec / 1e9) * ticksPerSecond) >
            handle->startTime())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const pid_t newcomer = startSleepWithId(logged);
    ASSERT_EQ(newcomer, logged) << "the namespace did not hand the id out again";
    for (auto action : {&ProcessActions::suspend, &ProcessActions::resume, &ProcessActions::terminate}) {
        EXPECT_FALSE((actions.*action)(row).ok);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(runsUntouched(newcomer));
    }
    EXPECT_FALSE(undoActions.undo(offer).done);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(runsUntouched(newcomer));
    EXPECT_EQ(log.counter(Counter::Suspended), 0);
    EXPECT_EQ(log.counter(Counter::Undone), 0);
    endAndReap(newcomer);
}

} // namespace

TEST(PidReuse, NoProcessActionReachesAProcessGivenALoggedId) {
    if (!qEnvironmentVariableIsSet(kInsideVariable)) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "handing a process id out again needs a PID namespace, which needs root";
        // The same test, run again as the first process of a new PID namespace with its own /proc.
        QProcess inside;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kInsideVariable, "1");
        inside.setProcessEnvironment(env);
        inside.setProcessChannelMode(QProcess::MergedChannels);
        inside.start("unshare", {"--pid", "--fork", "--mount-proc", QCoreApplication::applicationFilePath(),
                                 "--gtest_filter=PidReuse.NoProcessActionReachesAProcessGivenALoggedId"});
        ASSERT_TRUE(inside.waitForStarted(10000));
        ASSERT_TRUE(inside.waitForFinished(60000));
        const QByteArray output = inside.readAll();
        if (output.startsWith("unshare:"))
            GTEST_SKIP() << "no PID namespace can be made here: " << output.toStdString();
        ASSERT_EQ(inside.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(inside.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    for (KeptHandle kept : {KeptHandle::Open, KeptHandle::ClosedBefore, KeptHandle::ClosedByTheRegistry}) {
        SCOPED_TRACE(kept == KeptHandle::Open           ? "handle open"
                     : kept == KeptHandle::ClosedBefore ? "handle closed before the end"
                                                        : "handle closed by the registry");
        actionsRefuseTheNewcomer(kept);
    }
}
