#include "alerts/UndoPrompt.h"
#include "log/OperationKind.h"
#include "platform/FileOperations.h"
#include "support/TestEnvironment.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Timing.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace alerts;
using namespace undo;
using namespace eventlog;
using testing_support::TempDir;

namespace {

toolkit::Timing fast() {
    toolkit::Timing t;
    t.undoSecond = std::chrono::milliseconds(5);
    t.undoIdleTick = std::chrono::milliseconds(5);
    return t;
}

struct Prompt {
    toolkit::ScopedTiming timing{fast()};
    LogStore log;
    undo::UndoRenameGuard guard;
    PendingUndoQueue queue;
    UndoActions actions{log, guard};
    UndoPrompt prompt{queue, actions};

    RowId row(OperationKind kind, const std::string& path) {
        return log.append(CellTexts{kindText(kind), "2014年1月5日", path, "-", "-"}, info(kind).image).id;
    }
    void offer(OperationKind kind, const std::string& path, const std::string& newName = {}) {
        queue.append({path, kind, newName, "2014年1月5日", nullptr, row(kind, path)});
    }
    // Undoes the entry shown and waits for the undo's result to come back.
    void undo() {
        prompt.undo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return prompt.undosRunning() == 0; }, 5000));
    }
    bool waitShowing() {
        for (int i = 0; i < 200 && !prompt.showingEntry(); ++i)
            QTest::qWait(5);
        return prompt.showingEntry();
    }
    QString shownPath() { return prompt.form().被操作文件->text(); }
};

std::string local(const QString& p) {
    return QFile::encodeName(p).toStdString();
}

} // namespace

TEST(UndoPrompt, OffersNewestFirstAndCountsDown) {
    Prompt p;
    EXPECT_FALSE(p.prompt.isVisible());
    p.offer(OperationKind::Created, "/w/1");
    p.offer(OperationKind::Created, "/w/2");
    p.offer(OperationKind::Renamed, "/w/old", "/w/new");
    ASSERT_TRUE(p.waitShowing());
    EXPECT_TRUE(p.prompt.isVisible());
    EXPECT_EQ(p.shownPath(), "/w/old");
    EXPECT_EQ(p.prompt.form().文件被改动->text(), "/w/new");
    EXPECT_EQ(p.prompt.form().处理方法->text(), "重命名文件");
    EXPECT_EQ(p.prompt.form().标签8->text(), "3");
    EXPECT_EQ(p.prompt.form().按钮2->text(), "放弃[15]");

    p.prompt.giveUp();
    EXPECT_EQ(p.shownPath(), "/w/2");
    EXPECT_EQ(p.prompt.secondsLeft(), 15);
    EXPECT_EQ(p.prompt.form().处理方法->text(), "删除文件");
    // Left alone, the countdown gives the rest up one by one and the prompt hides.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.prompt.showingEntry() && p.queue.count() == 0; }, 5000));
    EXPECT_FALSE(p.prompt.isVisible());
    EXPECT_EQ(p.log.counter(Counter::Undone), 0);
}

TEST(UndoPrompt, UndoOfACreatedTreeKeepsWhatALinkPointsTo) {
    Prompt p;
    TempDir dir, outside;
    testing_support::writeFile(outside.file("precious"), "keep me");
    QDir().mkpath(dir.file("made/sub"));
    testing_support::writeFile(dir.file("made/sub/f"), "x");
    ASSERT_TRUE(QFile::link(outside.path(), dir.file("made/link")));
    p.offer(OperationKind::Created, local(dir.file("made")));
    ASSERT_TRUE(p.waitShowing());
    p.prompt.undo();
    // The result comes back through the GUI thread's event loop, never within the click.
    EXPECT_EQ(p.prompt.undosRunning(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.prompt.undosRunning() == 0; }, 5000));
    EXPECT_FALSE(QFileInfo::exists(dir.file("made")));
    EXPECT_EQ(testing_support::readFile(outside.file("precious")), "keep me");
    EXPECT_EQ(p.log.counter(Counter::Undone), 1);

    // A file that is already gone still counts: the undo's end state holds.
    p.offer(OperationKind::Created, local(dir.file("never-there")));
    ASSERT_TRUE(p.waitShowing());
    p.undo();
    EXPECT_EQ(p.log.counter(Counter::Undone), 2);
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
}

TEST(UndoPrompt, RenameBackArmsTheGuardAndRefusesATakenName) {
    Prompt p;
    TempDir dir;
    const std::string oldName = local(dir.file("a.txt")), newName = local(dir.file("b.txt"));
    testing_support::writeFile(dir.file("b.txt"), "content");
    p.offer(OperationKind::Renamed, oldName, newName);
    ASSERT_TRUE(p.waitShowing());
    p.undo();
    EXPECT_EQ(testing_support::readFile(dir.file("a.txt")), "content");
    EXPECT_TRUE(p.guard.armedFor(newName));
    EXPECT_EQ(p.log.counter(Counter::Undone), 1);

    // The old name is taken again: nothing is overwritten, nothing counted, the user is told.
    p.guard.disarm();
    testing_support::writeFile(dir.file("b.txt"), "second");
    p.offer(OperationKind::Renamed, oldName, newName);
    ASSERT_TRUE(p.waitShowing());
    p.undo();
    EXPECT_EQ(testing_support::readFile(dir.file("a.txt")), "content");
    EXPECT_EQ(testing_support::readFile(dir.file("b.txt")), "second");
    EXPECT_EQ(p.log.counter(Counter::Undone), 1);
    EXPECT_FALSE(p.guard.armedFor(newName));
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(QString::fromStdString(oldName)));
}

TEST(UndoPrompt, ProcessEntriesAreEndedOrLetRun) {
    for (const bool undo : {true, false}) {
        Prompt p;
        QProcess child;
        child.start("sleep", {"60"});
        ASSERT_TRUE(child.waitForStarted(5000));
        auto handle = platform::ProcessHandle::open(static_cast<int>(child.processId()));
        ASSERT_NE(handle, nullptr);
        handle->suspend();
        const RowId row =
            p.log
                .append(CellTexts{"进程创建", "t", handle->executable(), "-", "PID: x", "x", "已暂停"},
                        StatusImage::ProcessSuspended)
                .id;
        p.log.setCounter(Counter::Suspended, 1);
        p.queue.append({handle->executable(), OperationKind::ProcessCreated, {}, "t", handle, row});
        ASSERT_TRUE(p.waitShowing());
        EXPECT_EQ(p.prompt.form().处理方法->text(), "结束进程");
        EXPECT_EQ(p.prompt.form().文件被改动->text(),
                  "-\n附加信息: PID: " + QString::number(child.processId()));
        if (undo) {
            p.undo();
            // Ended although it was stopped (the wait for the undo may have seen it end already).
            EXPECT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(5000));
            EXPECT_EQ(p.log.counter(Counter::Undone), 1);
            EXPECT_EQ(p.log.cellOf(row, CellPausedMark), ""); // an ended process is not paused
            EXPECT_EQ(p.log.counter(Counter::Suspended), 0);
        } else {
            // The entry lets its handle go: with no other holder, it closes.
            const std::weak_ptr<platform::ProcessHandle> held = handle;
            handle.reset();
            p.prompt.giveUp();
            EXPECT_TRUE(held.expired());
            auto probe = platform::ProcessHandle::open(static_cast<int>(child.processId()));
            ASSERT_NE(probe, nullptr);
            for (int i = 0; i < 200 && probe->stopped(); ++i)
                QTest::qWait(5);
            EXPECT_FALSE(probe->stopped());
            EXPECT_EQ(p.log.cellOf(row, CellPausedMark), "");
            EXPECT_EQ(p.log.counter(Counter::Suspended), 0);
            child.kill();
            child.waitForFinished(5000);
        }
        EXPECT_EQ(p.log.image(0), StatusImage::Process);
    }
}

TEST(UndoPrompt, AClickJustBeforeTheEndActsOnTheShownEntryOnly) {
    Prompt p;
    // Seconds long enough that a poll of a millisecond cannot miss the last one.
    toolkit::Timing slower = toolkit::timing();
    slower.undoSecond = std::chrono::milliseconds(30);
    toolkit::ScopedTiming timing(slower);
    TempDir dir;
    testing_support::writeFile(dir.file("first"), "");
    testing_support::writeFile(dir.file("second"), "");
    p.offer(OperationKind::Created, local(dir.file("first")));
    p.offer(OperationKind::Created, local(dir.file("second")));
    ASSERT_TRUE(p.waitShowing());
    for (int i = 0; i < 5000 && p.prompt.secondsLeft() != 1; ++i)
        QTest::qWait(1);
    ASSERT_EQ(p.shownPath().toStdString(), local(dir.file("second")));
    p.undo();
    QTest::qWait(20); // the expiry of the entry just undone must not touch the next one
    EXPECT_FALSE(QFileInfo::exists(dir.file("second")));
    EXPECT_TRUE(QFileInfo::exists(dir.file("first")));
    EXPECT_EQ(p.queue.count(), 1);
}

TEST(FileOperations, RemoveTreeRefusesEmptyAndRoot) {
    for (const char* path : {"", "/", "//", "/.", "/tmp/.."})
        EXPECT_FALSE(platform::FileOperations::removeTree(path)) << path;
    EXPECT_TRUE(QFileInfo::exists("/tmp"));
}

// An entry withdrawn while it is shown (its file was denied after all) leaves the prompt: the
// next one is offered, and with none left the prompt hides.
TEST(UndoPrompt, AWithdrawnEntryLeavesThePrompt) {
    Prompt p;
    // A countdown that cannot end during the test: only the withdrawal moves the prompt on.
    toolkit::Timing slow = toolkit::timing();
    slow.undoSecond = std::chrono::hours(1);
    toolkit::ScopedTiming timing(slow);
    p.offer(OperationKind::Created, "/w/1");
    p.offer(OperationKind::Created, "/w/2");
    ASSERT_TRUE(p.waitShowing());
    ASSERT_EQ(p.shownPath(), "/w/2");
    const auto withdraw = [&p](const std::string& path) {
        std::thread([&p, path] {
            p.queue.removeIf([&](const undo::UndoEntry& e) { return e.path == path; });
        }).join();
    };
    withdraw("/w/2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.shownPath() == "/w/1"; }, 5000));
    EXPECT_EQ(p.prompt.secondsLeft(), 15);
    withdraw("/w/1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.prompt.showingEntry(); }, 5000));
    EXPECT_FALSE(p.prompt.isVisible());
}
