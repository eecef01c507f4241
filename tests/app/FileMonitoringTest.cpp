// The monitor end to end: the real program state, the real watcher on a temporary folder.
#include "alerts/MiniBar.h"
#include "alerts/NotifyPopup.h"
#include "alerts/UndoPrompt.h"
#include "app/Application.h"
#include "hash/FileHasher.h"
#include "log/OperationKind.h"
#include "support/RunningApplication.h"
#include "toolkit/Timing.h"
#include "ui/LogPanel.h"
#include "ui/MainWindow.h"
#include "ui/MonitorControls.h"
#include "ui/SettingsPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <unistd.h>

using namespace eventlog;
using settings::Switch;

namespace {

struct Monitoring : testing_support::RunningApplication {
    using RunningApplication::RunningApplication;
    void start() { startMonitoring(); }
    LogStore& log() { return application.log(); }
    bool waitRows(int n) {
        for (int i = 0; i < 500 && log().rowCount() < n; ++i)
            QTest::qWait(10);
        return log().rowCount() >= n;
    }
    // Places a copy of a system program in the watched folder, starts monitoring, runs the
    // program and waits for its row.
    void startAndRunProgram(QProcess& child) {
        const QString program = watched.file("prog");
        ASSERT_TRUE(QFile::copy("/bin/sleep", program));
        start();
        child.start(program, {"30"});
        ASSERT_TRUE(child.waitForStarted(5000));
        ASSERT_TRUE(waitRows(1));
    }
    // Lets late records arrive, so a test can say that nothing more came.
    void settle() { QTest::qWait(150); }
    std::vector<std::string> row(int r) {
        std::vector<std::string> cells;
        for (int c : {CellKind, CellPath, CellChange, CellExtraInfo})
            cells.push_back(log().cell(r, c));
        return cells;
    }
};

void write(const std::string& path, const std::string& content) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(content.c_str(), f);
    std::fclose(f);
}

} // namespace

TEST(FileMonitoring, DefaultsCreatedRenamedDeleted) {
    Monitoring m;
    m.start();
    write(m.root + "a.txt", "");
    ASSERT_TRUE(m.waitRows(1));
    EXPECT_EQ(m.row(0), (std::vector<std::string>{"创建", m.root + "a.txt", "-", "MD5: 未计算"}));
    EXPECT_FALSE(m.log().cell(0, CellTime).empty());
    ASSERT_EQ(std::rename((m.root + "a.txt").c_str(), (m.root + "b.txt").c_str()), 0);
    ASSERT_TRUE(m.waitRows(2));
    EXPECT_EQ(m.row(1),
              (std::vector<std::string>{"重命名", m.root + "a.txt", m.root + "b.txt", "MD5: 未计算"}));
    ASSERT_EQ(std::remove((m.root + "b.txt").c_str()), 0);
    ASSERT_TRUE(m.waitRows(3));
    EXPECT_EQ(m.row(2), (std::vector<std::string>{"删除", m.root + "b.txt", "-", "-"}));
    m.settle();
    EXPECT_EQ(m.log().rowCount(), 3);
    EXPECT_EQ(m.log().counter(Counter::Total), 3);
    EXPECT_EQ(m.log().counter(Counter::FileCreated), 1);
    EXPECT_EQ(m.log().counter(Counter::FileRenamed), 1);
    EXPECT_EQ(m.log().counter(Counter::FileDeleted), 1);
    EXPECT_EQ(m.application.undoQueue().count(), 0);
}

// As root, each row names the process behind its change in the list's last column: this
// program for what it writes itself, a child for what the child makes.
TEST(FileMonitoring, EachRowNamesTheProcessBehindIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "learning which process made a change needs root (fanotify)";
    Monitoring m;
    m.start();
    write(m.root + "own", "");
    ASSERT_TRUE(m.waitRows(1));
    QProcess child;
    child.start("mknod", {QString::fromStdString(m.root + "fifo"), "p"});
    ASSERT_TRUE(child.waitForStarted(5000));
    const qint64 childPid = child.processId();
    ASSERT_TRUE(child.waitForFinished(5000));
    ASSERT_TRUE(m.waitRows(2));
    const std::string self = std::to_string(::getpid());
    EXPECT_EQ(m.log().cell(0, CellOperatorPid), self);
    EXPECT_EQ(m.log().cell(0, CellOperator),
              self + " " + QCoreApplication::applicationName().left(15).toStdString());
    EXPECT_EQ(m.log().cell(1, CellPath), m.root + "fifo");
    EXPECT_EQ(m.log().cell(1, CellOperatorPid), std::to_string(childPid));
    auto& model = m.application.logPanel()->model();
    model.refresh();
    EXPECT_EQ(model.data(model.index(1, kColumnCount - 1), Qt::DisplayRole).toString().toStdString(),
              m.log().cell(1, CellOperator));
}

TEST(FileMonitoring, ASwitchedOffKindChangesNothing) {
    Monitoring m("[设置]\n删除=假\n创建=假\n");
    write(m.root + "old.txt", "x");
    m.start();
    ASSERT_EQ(std::remove((m.root + "old.txt").c_str()), 0);
    write(m.root + "new.txt", "");
    // A kind still on comes last: its row proves the records before it were handled.
    ASSERT_EQ(std::rename((m.root + "new.txt").c_str(), (m.root + "renamed.txt").c_str()), 0);
    ASSERT_TRUE(m.waitRows(1));
    m.settle();
    EXPECT_EQ(m.log().rowCount(), 1);
    EXPECT_EQ(m.log().cell(0, CellKind), "重命名");
    CounterValues expected{};
    expected[index(Counter::Total)] = 1;
    expected[index(Counter::FileRenamed)] = 1;
    EXPECT_EQ(m.log().counters(), expected);
}

TEST(FileMonitoring, ListedContentIsDeniedOnceItIsWrittenAndCountedPerEntry) {
    Monitoring m("[设置]\n自动拒绝指定文件创建=真\n询问撤销=真\n删除=假\n");
    testing_support::TempDir sample;
    write(QFile::encodeName(sample.path()).toStdString() + "/s", "malicious bytes");
    const std::string md5 = hash::FileHasher::md5(QFile::encodeName(sample.path()).toStdString() + "/s");
    m.application.interceptList().replace({{md5, "one"}, {md5, "twice"}});
    m.start();
    write(m.root + "evil.bin", "malicious bytes"); // created empty, then written and closed
    write(m.root + "fine.bin", "harmless");
    ASSERT_TRUE(m.waitRows(2));
    for (int i = 0; i < 200 && QFileInfo::exists(QString::fromStdString(m.root + "evil.bin")); ++i)
        QTest::qWait(10);
    m.settle();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(m.root + "evil.bin")));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(m.root + "fine.bin")));
    EXPECT_EQ(m.log().counter(Counter::Intercepted), 2);
    // The row that saw the final contents (its creation or its write) carries their MD5.
    bool shown = false;
    for (int r = 0; r < m.log().rowCount(); ++r)
        shown |= m.log().cell(r, CellPath) == m.root + "evil.bin" &&
                 m.log().cell(r, CellExtraInfo) == "MD5: " + md5;
    EXPECT_TRUE(shown);
    // The denied file's undo offer was withdrawn; the harmless one is still offered.
    ASSERT_EQ(m.application.undoQueue().count(), 1);
    EXPECT_EQ(m.application.undoQueue().at(0)->path, m.root + "fine.bin");
}

// One large write is one "修改" row, not one per block: with denial on, the file is hashed for
// that row and once more when its writer closes it, and the row shows the final contents' MD5.
TEST(FileMonitoring, OneLargeWriteIsOneModification) {
    toolkit::Timing timing;
    timing.modifiedRowInterval = std::chrono::hours(1); // however slowly this machine writes
    toolkit::ScopedTiming scoped(timing);
    Monitoring m("[设置]\n自动拒绝指定文件创建=真\n");
    m.application.interceptList().replace({{"00000000000000000000000000000000", "其他"}});
    m.start();
    const std::string big = m.root + "big";
    ASSERT_EQ(QProcess::execute("dd", {"if=/dev/zero", QString::fromStdString("of=" + big), "bs=64K",
                                       "count=256", "status=none"}),
              0);
    const std::string md5 = hash::FileHasher::md5(big);
    const auto rowsOf = [&](const char* kind) {
        int n = 0;
        for (int r = 0; r < m.log().rowCount(); ++r)
            n += m.log().cell(r, CellKind) == kind && m.log().cell(r, CellPath) == big;
        return n;
    };
    const auto lastShowsFinalMd5 = [&] {
        const int last = m.log().rowCount() - 1;
        return last >= 0 && m.log().cell(last, CellExtraInfo) == "MD5: " + md5;
    };
    ASSERT_TRUE(QTest::qWaitFor(lastShowsFinalMd5, 60000));
    m.settle();
    EXPECT_EQ(rowsOf("创建"), 1);
    EXPECT_EQ(rowsOf("修改"), 1);
    EXPECT_EQ(m.log().counter(Counter::FileModified), 1);
    EXPECT_TRUE(lastShowsFinalMd5());
}

// A folder moved into the tree is one operation: one "创建" row, one undo offer, one check
// against the intercept list; what it holds is watched but not reported. A folder made in the
// tree and filled at once reports what was written into it, as it was new.
TEST(FileMonitoring, AFolderMovedInIsOneOperation) {
    struct Case {
        const char* name;
        const char* command; // %1 the watched folder, %2 a folder outside holding d/e/f
        int rowsInside;      // "创建" rows for d/e and d/e/f
        int undoOffers;      // for d and what it holds
        bool innerLeft;      // d/e/f, whose contents are listed, is still there
    };
    const Case cases[] = {
        {"moved_in", "mv '%2/d' '%1/d'", 0, 1, true},
        {"created", "mkdir '%1/d' && mkdir '%1/d/e' && cp '%2/d/e/f' '%1/d/e/f'", 2, 2, false},
    };
    for (const Case& c : cases) {
        testing_support::TempDir outside;
        ASSERT_TRUE(QDir().mkpath(outside.file("d/e")));
        testing_support::writeFile(outside.file("d/e/f"), "listed");
        const std::string md5 = hash::FileHasher::md5(QFile::encodeName(outside.file("d/e/f")).toStdString());
        Monitoring m("[设置]\n自动拒绝指定文件创建=真\n询问撤销=真\n删除=假\n修改=假\n");
        m.application.interceptList().replace({{md5, "listed"}});
        m.start();
        ASSERT_EQ(QProcess::execute("sh", {"-c", QString(c.command).arg(m.watched.path(), outside.path())}),
                  0);
        ASSERT_TRUE(m.waitRows(1)) << c.name;
        // Later changes inside are reported wherever the folder came from.
        write(m.root + "d/e/later", "");
        const auto rowFor = [&](const std::string& path) {
            int n = 0;
            for (int r = 0; r < m.log().rowCount(); ++r)
                n += m.log().cell(r, CellKind) == "创建" && m.log().cell(r, CellPath) == path;
            return n;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowFor(m.root + "d/e/later") == 1; }, 5000)) << c.name;
        m.settle();
        EXPECT_EQ(rowFor(m.root + "d"), 1) << c.name;
        EXPECT_EQ(rowFor(m.root + "d/e") + rowFor(m.root + "d/e/f"), c.rowsInside) << c.name;
        int offers = 0;
        for (int i = 0; i < m.application.undoQueue().count(); ++i)
            offers += m.application.undoQueue().at(i)->path != m.root + "d/e/later";
        EXPECT_EQ(offers, c.undoOffers) << c.name;
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(m.root + "d/e/f")), c.innerLeft) << c.name;
        EXPECT_EQ(m.log().counter(Counter::Intercepted), c.innerLeft ? 0 : 1) << c.name;
    }
}

TEST(FileMonitoring, UndoOfARenameIsLoggedButNotOfferedAgain) {
    Monitoring m("[设置]\n询问撤销=真\n");
    write(m.root + "a.txt", "");
    m.start();
    ASSERT_EQ(std::rename((m.root + "a.txt").c_str(), (m.root + "b.txt").c_str()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.application.undoPrompt()->showingEntry(); }, 5000));
    m.application.undoPrompt()->undo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.application.undoPrompt()->undosRunning() == 0; }, 5000));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(m.root + "a.txt")));
    ASSERT_TRUE(m.waitRows(2));
    m.settle();
    EXPECT_EQ(m.row(1),
              (std::vector<std::string>{"重命名", m.root + "b.txt", m.root + "a.txt", "MD5: 未计算"}));
    EXPECT_EQ(m.application.undoQueue().count(), 0);
    EXPECT_FALSE(m.application.undoRenameGuard().armedFor(m.root + "b.txt"));
    EXPECT_EQ(m.log().counter(Counter::Undone), 1);
}

TEST(FileMonitoring, PopupAndMiniBarFollowTheLatestOperation) {
    Monitoring m("[设置]\n弹窗提示=真\n");
    m.start();
    write(m.root + "shown.txt", "");
    ASSERT_TRUE(m.waitRows(1));
    auto* popup = m.application.notifyPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 5000));
    const auto texts = popup->state().texts();
    EXPECT_EQ(texts.heading, "以下文件被");
    EXPECT_EQ(texts.kindText, "创建");
    EXPECT_EQ(texts.pathText, m.root + "shown.txt");
    EXPECT_EQ(texts.countText, "1");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return m.application.miniBar()->form().标签4->text() ==
                   QString::fromStdString("创建|" + m.root + "shown.txt");
        },
        5000));
    EXPECT_EQ(m.application.miniBar()->form().标签2->text(), "事件数量: 1");
}

TEST(FileMonitoring, AProgramStartedFromTheFolderIsLoggedUntilItsSwitchGoesOff) {
    Monitoring m;
    const QString program = m.watched.file("prog");
    ASSERT_TRUE(QFile::copy("/bin/sleep", program));
    m.start();
    ASSERT_TRUE(m.application.processWatcher()->running());
    QProcess child;
    child.start(program, {"30"});
    ASSERT_TRUE(child.waitForStarted(5000));
    const auto processRows = [&] {
        int n = 0;
        for (int r = 0; r < m.log().rowCount(); ++r)
            n += m.log().cell(r, CellKind) == "进程创建";
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return processRows() == 1; }, 5000));
    EXPECT_EQ(m.log().counter(Counter::ProcessCreated), 1);

    QTest::mouseClick(m.application.mainWindow()->settingsPage().box(Switch::ProcessCreate), Qt::LeftButton);
    EXPECT_FALSE(m.application.processWatcher()->running());
    child.kill();
    child.waitForFinished(5000);
}

// Removing a process's row, or clearing the log, lets go of the handle kept for it.
TEST(FileMonitoring, AProcessRowTakesItsHandleWithIt) {
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "log cleared" : "row removed");
        Monitoring m;
        QProcess child;
        ASSERT_NO_FATAL_FAILURE(m.startAndRunProgram(child));
        ASSERT_EQ(m.log().cell(0, CellKind), "进程创建");
        std::weak_ptr<platform::ProcessHandle> held = m.application.processes().handleOf(m.log().idAt(0));
        ASSERT_FALSE(held.expired());
        auto& model = m.application.logPanel()->model();
        model.refresh();
        if (clear)
            model.clearLog();
        else
            ASSERT_TRUE(model.removeLogRow(0));
        EXPECT_TRUE(held.expired());
        child.kill();
        child.waitForFinished(5000);
    }
}

// What the program stopped runs on after it exits, also when its row is gone; what others
// stopped stays stopped.
TEST(FileMonitoring, ProcessesItStoppedRunOnAfterItExits) {
    struct Case {
        const char* name;
        bool stoppedByUs; // else from outside, with the automatic suspend off
        bool removeRow;
    };
    for (const Case c :
         {Case{"stopped at sight", true, false}, Case{"stopped at sight, row removed", true, true},
          Case{"stopped from outside", false, false}}) {
        SCOPED_TRACE(c.name);
        Monitoring m(c.stoppedByUs ? "[设置]\n自动暂停新创建的进程=真\n" : "");
        QProcess child;
        ASSERT_NO_FATAL_FAILURE(m.startAndRunProgram(child));
        const auto probe = platform::ProcessHandle::open(static_cast<int>(child.processId()));
        ASSERT_NE(probe, nullptr);
        if (!c.stoppedByUs) {
            ASSERT_TRUE(probe->suspend());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe->stopped(); }, 5000));
        if (c.removeRow) {
            m.application.logPanel()->model().refresh();
            ASSERT_TRUE(m.application.logPanel()->model().removeLogRow(0));
        }
        m.application.requestExit();
        ASSERT_TRUE(m.application.hasShutDown());
        if (c.stoppedByUs)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !probe->stopped(); }, 5000));
        else
            EXPECT_TRUE(probe->stopped());
        child.kill();
        child.waitForFinished(5000);
    }
}
