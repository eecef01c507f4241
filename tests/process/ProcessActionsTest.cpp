/*
 * Tests suspending, resuming and terminating the process behind a log row, using a real sleep
 * child started with QProcess. The Child fixture opens a ProcessHandle on the child, logs a
 * process-creation row with its program and PID, and attaches the handle to the registry under
 * that row, which is the setup ProcessActions needs to find the process. The tests check the row's
 * paused mark, status image and Suspended counter after each action. They also check that ended or
 * substituted processes are refused with a message and left alone, and that a handle shared with
 * an undo entry stays open for the other user.
 */
#include "process/ProcessActions.h"
#include "log/OperationKind.h"
#include "platform/ProcessHandle.h"
#include "undo/UndoActions.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace eventlog;
using process::ProcessActions;

namespace {

// A real child process to act on, and its process row in a log.
struct Child {
    Child() {
        program.start("sleep", {"60"});
        EXPECT_TRUE(program.waitForStarted(5000));
        pid = static_cast<int>(program.processId());
        handle = platform::ProcessHandle::open(pid);
        EXPECT_NE(handle, nullptr);
        exe = handle->executable();
        // The path cell is what the actions compare the running program against once the handle is
        // closed, as AnIdNowRunningAnotherProgramIsLeftAlone relies on.
        row = log.append(
                     CellTexts{"进程创建", "t", exe, "-", "PID: " + std::to_string(pid), std::to_string(pid)},
                     StatusImage::Process)
                  .id;
        // Attaching the handle lets the actions reach the process through it rather than by
        // opening its id again.
        registry.attach(row, handle);
    }
    // Kills the child whether a test left it stopped or running, so no sleep outlives the test,
    // and waiting reaps it.
    ~Child() {
        program.kill();
        program.waitForFinished(5000);
    }
    void killFromOutside() {
        program.kill();
        EXPECT_TRUE(program.waitForFinished(5000));
    }
    // Waits until the system shows the process stopped (or running) as asked.
    bool waitStopped(bool stopped) {
        // Polls up to 200 times at 5 ms, about one second, because a stop or continue takes effect
        // asynchronously.
        for (int i = 0; i < 200; ++i) {
            if (handle->stopped() == stopped)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    QProcess program;
    int pid = 0;
    std::shared_ptr<platform::ProcessHandle> handle;
    std::string exe;
    LogStore log;
    process::ProcessRegistry registry;
    // Members are initialised in declaration order, so log and registry must stay declared above
    // actions, which is built from them.
    ProcessActions actions{log, registry};
    RowId row = 0;
};

} // namespace

TEST(ProcessActions, SuspendAndResumeTheRowsOwnProcess) {
    Child c;
    ASSERT_TRUE(c.actions.suspend(c.row).ok);
    EXPECT_TRUE(c.waitStopped(true));
    EXPECT_EQ(c.log.cellOf(c.row, CellPausedMark), "已暂停");
    // The fixture's row is the only row in a fresh log, so index 0 is that row.
    EXPECT_EQ(c.log.image(0), StatusImage::ProcessSuspended);
    EXPECT_EQ(c.log.counter(Counter::Suspended), 1);

    ASSERT_TRUE(c.actions.resume(c.row).ok);
    EXPECT_TRUE(c.waitStopped(false));
    EXPECT_EQ(c.log.cellOf(c.row, CellPausedMark), "");
    EXPECT_EQ(c.log.image(0), StatusImage::Process);
    EXPECT_EQ(c.log.counter(Counter::Suspended), 0);
    EXPECT_FALSE(c.handle->closed()); // still the row's, and its undo offer's

    // Without the kept handle, the process is reached again by its id, checked.
    c.handle->close();
    ASSERT_TRUE(c.actions.suspend(c.row).ok);
    // A separate handle opened by the id sees the stop, which confirms that suspend reached the
    // same process without the kept handle.
    auto probe = platform::ProcessHandle::open(c.pid);
    ASSERT_NE(probe, nullptr);
    for (int i = 0; i < 200 && !probe->stopped(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(probe->stopped());
    ASSERT_TRUE(c.actions.resume(c.row).ok);
}

TEST(ProcessActions, TerminateEndsEvenAStoppedProcessAndClearsItsMark) {
    Child c;
    ASSERT_TRUE(c.actions.suspend(c.row).ok);
    // Terminate must succeed on a stopped process and must also clear the paused mark and counter
    // that suspend set.
    ASSERT_TRUE(c.actions.terminate(c.row).ok);
    EXPECT_TRUE(c.program.waitForFinished(5000));
    EXPECT_EQ(c.log.cellOf(c.row, CellPausedMark), "");
    EXPECT_EQ(c.log.counter(Counter::Suspended), 0);
    EXPECT_EQ(c.log.image(0), StatusImage::Process);
}

TEST(ProcessActions, AnEndedProcessChangesNothingAndSaysSo) {
    Child c;
    // The child is killed outside ProcessActions, so the row still looks alive until an action
    // finds the process ended.
    c.program.kill();
    ASSERT_TRUE(c.program.waitForFinished(5000));
    for (auto action : {&ProcessActions::suspend, &ProcessActions::resume, &ProcessActions::terminate}) {
        const auto result = (c.actions.*action)(c.row);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.isEmpty());
    }
    EXPECT_EQ(c.log.cellOf(c.row, CellPausedMark), "");
    EXPECT_EQ(c.log.image(0), StatusImage::Process);
    EXPECT_EQ(c.log.counter(Counter::Suspended), 0);
}

TEST(ProcessActions, AnIdNowRunningAnotherProgramIsLeftAlone) {
    Child c;
    c.handle->close(); // the kept handle is gone: the id must be opened again
    // The path cell now names another program, so the reopened id no longer matches the row and
    // every action must refuse.
    c.log.setCellOf(c.row, CellPath, "/opt/some/other/program");
    const auto result = c.actions.suspend(c.row);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(platform::ProcessHandle::open(c.pid)->stopped());
    EXPECT_EQ(c.log.counter(Counter::Suspended), 0);
    EXPECT_FALSE(c.actions.terminate(c.row).ok);
    // waitForFinished timing out after 100 ms shows that terminate sent nothing to the child.
    EXPECT_FALSE(c.program.waitForFinished(100)); // still running
}

TEST(ProcessActions, OnlyProcessRowsAreActedOn) {
    LogStore log;
    process::ProcessRegistry registry;
    ProcessActions actions(log, registry);
    const auto file = log.append(CellTexts{"创建", "t", "/tmp/x", "-", "-", "1"}, StatusImage::Created).id;
    EXPECT_FALSE(actions.suspend(file).ok);
    // 999 names no row in this one-row log.
    EXPECT_FALSE(actions.terminate(999).ok); // no such row
}

// The row and the process's undo offer share one handle: what one of them does leaves it open
// for the other.
TEST(ProcessActions, TheRowAndItsUndoOfferKeepTheirSharedHandle) {
    {
        SCOPED_TRACE("resumed from the row, then undone");
        Child c;
        undo::UndoRenameGuard guard;
        undo::UndoActions undo(c.log, guard);
        // The undo entry holds the same handle as the registry row, so resuming through the row
        // must not close it before the undo ends the process.
        const undo::UndoEntry entry{c.exe, OperationKind::ProcessCreated, {}, "t", c.handle, c.row};
        ASSERT_TRUE(c.actions.suspend(c.row).ok);
        ASSERT_TRUE(c.actions.resume(c.row).ok);
        EXPECT_TRUE(undo.undo(entry).done);
        EXPECT_TRUE(c.program.waitForFinished(5000));
    }
    {
        SCOPED_TRACE("given up, then ended from the row");
        Child c;
        undo::UndoRenameGuard guard;
        undo::UndoActions undo(c.log, guard);
        // Giving up an undo offer only drops the offer's claim, so the handle must stay open for
        // the row to end the process.
        undo.giveUp({c.exe, OperationKind::ProcessCreated, {}, "t", c.handle, c.row});
        EXPECT_FALSE(c.handle->closed());
        ASSERT_TRUE(c.actions.terminate(c.row).ok);
        EXPECT_TRUE(c.program.waitForFinished(5000));
    }
}

// A process that has ended is not paused any more, however it ended: its row loses the mark
// and its share of `suspended` once this is known.
TEST(ProcessActions, AnEndedProcessIsNoLongerCountedAsPaused) {
    using Act = std::function<void(Child&)>;
    // Each case ends a paused child a different way. The row's mark, counter share and image must
    // be restored however it ended, even when the action that finds the end fails itself.
    const std::pair<const char*, Act> cases[] = {
        {"undone",
         [](Child& c) {
             undo::UndoRenameGuard guard;
             undo::UndoActions undo(c.log, guard);
             EXPECT_TRUE(undo.undo({c.exe, OperationKind::ProcessCreated, {}, "t", c.handle, c.row}).done);
         }},
        {"killed, then 暂停进程",
         [](Child& c) {
             c.killFromOutside();
             c.actions.suspend(c.row);
         }},
        {"killed, then 恢复进程",
         [](Child& c) {
             c.killFromOutside();
             c.actions.resume(c.row);
         }},
        {"killed, then 结束进程",
         [](Child& c) {
             c.killFromOutside();
             c.actions.terminate(c.row);
         }},
    };
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        Child c;
        // Every case starts from a freshly paused child with the counter at 1, so the drop to 0
        // comes from the act alone.
        ASSERT_TRUE(c.actions.suspend(c.row).ok);
        ASSERT_EQ(c.log.counter(Counter::Suspended), 1);
        act(c);
        EXPECT_EQ(c.log.cellOf(c.row, CellPausedMark), "");
        EXPECT_EQ(c.log.counter(Counter::Suspended), 0);
        EXPECT_EQ(c.log.image(0), StatusImage::Process);
    }
}
