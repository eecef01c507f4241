/*
 * Tests the log list's context-menu actions against a fully started app::Application: rows go
 * straight into its LogStore, are selected in the list by their stable RowId, and menu actions are
 * triggered on them. Message boxes and shell requests are checked through the records kept by
 * toolkit::MessageBox and toolkit::Shell rather than on screen. Work that runs in the background
 * (delete, MD5) is awaited by polling the actions' running count. PrivateBus swaps in a private
 * session bus, with or without a recording file manager, so Reveal and Properties can be checked
 * both ways.
 */
#include "ui/LogActions.h"
#include "app/Application.h"
#include "hash/FileHasher.h"
#include "intercept/InterceptAddWindow.h"
#include "log/OperationKind.h"
#include "platform/ProcessHandle.h"
#include "support/TestEnvironment.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Shell.h"
#include "ui/FilePropertiesDialog.h"
#include "ui/LogPanel.h"
#include "ui/MainWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

using namespace eventlog;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Encodes with the local 8-bit file-name encoding, the form the log's std::string cells and
// ::symlink take, so temp paths round-trip as real file names.
std::string bytePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Starting the application and then draining both records means boxes or shell calls from start-up
// are never counted by a test. Members are built in declaration order, so settingsDir exists
// before application reads its path, and application is destroyed before either directory.
struct Running {
    Running() {
        application.start();
        toolkit::MessageBox::takeShown();
        toolkit::Shell::takeRecorded();
    }
    Ui::MainWindow& form() { return application.mainWindow()->form(); }
    ui::LogActions& actions() { return *application.logActions(); }
    LogStore& log() { return application.log(); }
    // The row gets a fixed time "t" and an empty sixth cell; its image follows the kind, falling
    // back to StatusImage::Created when kindOfText knows no such kind (as for a blank kind). The
    // model refresh is what makes the new row selectable in the list. The RowId is returned, not a
    // position, because sorts and removals move positions.
    RowId add(std::string_view kind, const std::string& path, const std::string& change = "-",
              std::string_view extra = "", std::string_view paused = "", std::string_view lock = "") {
        const auto k = kindOfText(kind);
        const RowId id = log()
                             .append(CellTexts{kind, "t", path, change, extra, "", paused, lock},
                                     k ? info(*k).image : StatusImage::Created)
                             .id;
        application.logPanel()->model().refresh();
        return id;
    }
    void select(RowId id) {
        // The position is looked up at call time, so a row moved by a sort is still found; a
        // removed row fails the test here.
        const auto position = log().positionOf(id);
        ASSERT_TRUE(position);
        form().超级列表框1->selectRow(*position);
    }
    void choose(LogMenuItem item) {
        // updateMenu runs first so the items match the current selection, as they would when the
        // menu is opened.
        actions().updateMenu();
        actions().action(item)->trigger();
    }
    bool waitIdle() {
        // Gives background actions up to 10 s; callers ASSERT on the result so a hang fails
        // instead of reading half-done state.
        return QTest::qWaitFor([&] { return actions().running() == 0; }, 10000);
    }
    std::set<LogMenuItem> shownItems() {
        std::set<LogMenuItem> shown;
        // Walks every item index from 0 to kLogMenuItemCount - 1 and keeps the visible ones.
        for (std::size_t i = 0; i < kLogMenuItemCount; ++i) {
            if (actions().action(static_cast<LogMenuItem>(i))->isVisible())
                shown.insert(static_cast<LogMenuItem>(i));
        }
        return shown;
    }

    TempDir dir;
    // Settings live apart from dir, so files a test creates never mix with the application's own.
    TempDir settingsDir;
    app::Application application{settingsDir.path()};
};

// A session bus of the test's own, with or without a file manager on it that records calls.
class FileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per call: the method name, a space, then the URIs joined by spaces; the second
    // argument (the startup id in the FileManager1 interface) is ignored.
    QStringList calls;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { calls << "ShowItems " + uris.join(' '); }
    void ShowItemProperties(const QStringList& uris, const QString&) {
        calls << "ShowItemProperties " + uris.join(' ');
    }
};

struct PrivateBus {
    // If dbus-daemon does not start or print its address within 5 s, the constructor returns with
    // address empty and registered false, which the tests check before going on.
    explicit PrivateBus(bool withService) {
        previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000))
            return;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        // From here on every session-bus connection in this process goes to the private daemon.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        if (!withService)
            return;
        QDBusConnection bus = QDBusConnection::connectToBus(address, "test-file-manager");
        // Exports every public slot at the interface's object path, then claims the well-known
        // name; registered records whether that claim succeeded.
        bus.registerObject("/org/freedesktop/FileManager1", &service, QDBusConnection::ExportAllSlots);
        registered = bus.registerService("org.freedesktop.FileManager1");
    }
    ~PrivateBus() {
        // Both named connections are dropped before the environment is restored and the daemon
        // killed.
        QDBusConnection::disconnectFromBus("test-file-manager");
        QDBusConnection::disconnectFromBus("quorvel-session " + address);
        // qgetenv gives a null array when the variable was unset, so null means unset it again,
        // while an empty but set value is put back.
        if (previous.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    QProcess daemon;
    QString address;
    QByteArray previous;
    FileManagerService service;
    bool registered = false;
};

// Collects only visible FilePropertiesDialog windows among the application's top-level widgets.
std::vector<ui::FilePropertiesDialog*> propertiesWindows() {
    std::vector<ui::FilePropertiesDialog*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<ui::FilePropertiesDialog*>(w); d && d->isVisible())
            found.push_back(d);
    }
    return found;
}

} // namespace

// Each case gets a fresh Running, optionally selects one row, runs updateMenu and compares the
// visible items. Traced from the table: with no row, no selection or a blank kind only ClearLog
// shows; a 删除 row adds RemoveRow; file kinds show the eight file items plus Hold, or Release when
// the lock cell is "已禁止"; 进程创建 adds Terminate and Suspend, or Resume when the paused cell is
// "已暂停".
TEST(LogActions, TheMenuOffersTheItemsThatFitTheSelectedRow) {
    using I = LogMenuItem;
    const std::set<I> fileItems{I::Reveal,         I::DeleteFile, I::ClearLog,  I::Scan,
                                I::AddToIntercept, I::Properties, I::RemoveRow, I::Md5};
    // Takes the set by value, so adding items never changes fileItems itself.
    const auto with = [](std::set<I> items, std::initializer_list<I> more) {
        items.insert(more);
        return items;
    };
    struct Case {
        const char* name;
        std::function<std::optional<RowId>(Running&)> setUp; // the row to select, if any
        std::set<I> shown;
    };
    const std::vector<Case> cases = {
        {"empty log", [](Running&) { return std::nullopt; }, {I::ClearLog}},
        {"no selection",
         [](Running& r) {
             r.add("创建", "/a");
             return std::nullopt;
         },
         {I::ClearLog}},
        {"blank row", [](Running& r) { return r.add("", "/a"); }, {I::ClearLog}},
        {"删除", [](Running& r) { return r.add("删除", "/a"); }, {I::RemoveRow, I::ClearLog}},
        {"创建", [](Running& r) { return r.add("创建", "/a"); }, with(fileItems, {I::Hold})},
        {"修改", [](Running& r) { return r.add("修改", "/a"); }, with(fileItems, {I::Hold})},
        {"重命名", [](Running& r) { return r.add("重命名", "/a", "/b"); }, with(fileItems, {I::Hold})},
        {"修改 held", [](Running& r) { return r.add("修改", "/a", "-", "", "", "已禁止"); },
         with(fileItems, {I::Release})},
        {"进程创建", [](Running& r) { return r.add("进程创建", "/bin/x", "-", "PID: 1"); },
         with(fileItems, {I::Suspend, I::Terminate})},
        {"进程创建 paused", [](Running& r) { return r.add("进程创建", "/bin/x", "-", "PID: 1", "已暂停"); },
         with(fileItems, {I::Resume, I::Terminate})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Running r;
        // Every item starts visible, so an item the rules leave alone would show.
        for (std::size_t i = 0; i < kLogMenuItemCount; ++i)
            r.actions().action(static_cast<I>(i))->setVisible(true);
        if (const auto id = c.setUp(r))
            r.select(*id);
        r.actions().updateMenu();
        EXPECT_EQ(r.shownItems(), c.shown);
    }
}

// The expected list holds all thirteen items in order although a 删除 row shows only two: the menu
// keeps hidden items among its actions.
TEST(LogActions, ARightClickShowsTheMenuWithItsThirteenItemsInOrder) {
    Running r;
    r.select(r.add("删除", "/a"));
    emit r.form().超级列表框1->customContextMenuRequested(QPoint(10, 10));
    // The menu pops up asynchronously, so the test waits up to 5 s for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.form().菜单->isVisible(); }, 5000));
    const QStringList expected = {"定位文件",     "删除文件",     "暂停进程",    "恢复进程", "结束进程",
                                  "清空日志",     "禁止读写",     "恢复读写",    "扫描病毒", "加入拦截列表",
                                  "查看文件属性", "从日志中删除", "计算文件 MD5"};
    QStringList texts;
    for (QAction* a : r.form().菜单->actions())
        texts << a->text();
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(r.shownItems(), (std::set<LogMenuItem>{LogMenuItem::RemoveRow, LogMenuItem::ClearLog}));
    // Closes the menu before Running is destroyed.
    r.form().菜单->hide();
}

// The tree holds a symbolic link to a folder outside it: the delete must remove the whole tree,
// link included, without following the link, so outside/keep.txt survives. No box is shown and the
// row itself stays.
TEST(LogActions, DeleteRemovesAFolderTreeButNothingALinkInItPointsTo) {
    Running r;
    const QString outside = r.dir.file("outside");
    QDir().mkpath(outside);
    writeFile(outside + "/keep.txt", "keep");
    const QString tree = r.dir.file("tree");
    QDir().mkpath(tree + "/sub/deeper");
    writeFile(tree + "/sub/deeper/f.txt", "f");
    ASSERT_EQ(::symlink(bytePath(outside).c_str(), bytePath(tree + "/sub/link").c_str()), 0);

    r.select(r.add("创建", bytePath(tree)));
    r.choose(LogMenuItem::DeleteFile);
    ASSERT_TRUE(r.waitIdle());
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
    EXPECT_EQ(r.log().rowCount(), 1); // the row stays as it was
}

TEST(LogActions, DeleteTellsWhatIsMissingAndWhatFailed) {
    Running r;
    // A missing file; a rename row names its new name and warns with the icon.
    r.select(r.add("修改", bytePath(r.dir.file("gone"))));
    r.choose(LogMenuItem::DeleteFile);
    const QString existing = r.dir.file("old");
    writeFile(existing, "x");
    r.select(r.add("重命名", bytePath(existing), bytePath(r.dir.file("new"))));
    r.choose(LogMenuItem::DeleteFile);
    auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "文件不存在！");
    EXPECT_EQ(shown[0].title, "警告");
    EXPECT_EQ(shown[0].icon, toolkit::MessageIcon::None);
    EXPECT_EQ(shown[1].text, "文件不存在！");
    EXPECT_EQ(shown[1].icon, toolkit::MessageIcon::Warning);
    EXPECT_TRUE(QFile::exists(existing));

    // A delete the system refuses, even to root, is told with its path and reason.
    r.select(r.add("修改", "/proc/self/status"));
    r.choose(LogMenuItem::DeleteFile);
    ASSERT_TRUE(r.waitIdle());
    shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith("删除文件失败: /proc/self/status")) << shown[0].text.toStdString();
    EXPECT_GT(shown[0].text.size(), QString("删除文件失败: /proc/self/status\r\n").size());
}

TEST(LogActions, Md5WritesTheRowsCellAsTheHashStreams) {
    Running r;
    const QString big = r.dir.file("big.bin");
    // Two whole buffers plus 12345 bytes, so the hash spans several reads and a partial last one;
    // the i * 31 + 7 pattern keeps the contents from being uniform.
    QByteArray bytes(static_cast<int>(hash::FileHasher::kBufferSize * 2 + 12345), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 + 7);
    writeFile(big, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    const std::string expected =
        QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper().toStdString();
    const QString empty = r.dir.file("empty");
    writeFile(empty, "");

    const RowId bigRow = r.add("创建", bytePath(big));
    // An empty file replaces the row's old extra text with "MD5: -".
    const RowId emptyRow = r.add("修改", bytePath(empty), "-", "old text");
    const RowId processRow = r.add("进程创建", bytePath(big), "-", "PID: 42");
    // The process row is chosen twice: its "PID: 42" stays and each result is appended after a
    // "|", giving two MD5 parts. 透明标签1 must be visible just after each choice and hidden once all
    // work is done.
    for (RowId id : {bigRow, emptyRow, processRow, processRow}) {
        r.select(id);
        r.choose(LogMenuItem::Md5);
        EXPECT_TRUE(r.form().透明标签1->isVisible());
        ASSERT_TRUE(r.waitIdle());
    }
    EXPECT_FALSE(r.form().透明标签1->isVisible());
    EXPECT_EQ(r.log().cellOf(bigRow, CellExtraInfo), "MD5: " + expected);
    EXPECT_EQ(r.log().cellOf(emptyRow, CellExtraInfo), "MD5: -");
    EXPECT_EQ(r.log().cellOf(processRow, CellExtraInfo), "PID: 42|MD5: " + expected + "|MD5: " + expected);
}

// The result of an action reaches the row it was chosen on, wherever the row has moved, and
// no row when it is gone.
TEST(LogActions, ActionsFollowTheirRowThroughASortAndActOnNoRowOnceItIsGone) {
    // Rows are added b then a, so b is at 0 and a at 1; sorting by path swaps them before the MD5
    // result arrives, and the result still lands in a's row.
    Running r;
    const QString a = r.dir.file("a");
    const QString b = r.dir.file("b");
    writeFile(a, "aaa");
    writeFile(b, "bbb");
    const RowId rowB = r.add("创建", bytePath(b));
    const RowId rowA = r.add("修改", bytePath(a));
    const std::string md5A = hash::FileHasher::md5(bytePath(a));

    // MD5 chosen, then the rows are sorted by path before the result arrives.
    r.select(rowA);
    r.choose(LogMenuItem::Md5);
    r.application.logPanel()->model().sortLog(CellPath);
    ASSERT_EQ(r.log().positionOf(rowA), 0);
    ASSERT_TRUE(r.waitIdle());
    EXPECT_EQ(r.log().cellOf(rowA, CellExtraInfo), "MD5: " + md5A);
    EXPECT_EQ(r.log().cellOf(rowB, CellExtraInfo), "");

    // The selection moves with the row: "从日志中删除" after the sort removes that row.
    const RowId rowD = r.add("创建", "/0first");
    r.select(rowB);
    r.application.logPanel()->model().sortLog(CellPath);
    ASSERT_EQ(r.log().positionOf(rowB), 2);
    r.choose(LogMenuItem::RemoveRow);
    EXPECT_FALSE(r.log().positionOf(rowB));
    EXPECT_TRUE(r.log().positionOf(rowA));
    EXPECT_TRUE(r.log().positionOf(rowD));

    // MD5 chosen, then the row removed: the result lands nowhere.
    const RowId rowC = r.add("创建", bytePath(b));
    r.select(rowC);
    r.choose(LogMenuItem::Md5);
    r.application.logPanel()->model().removeLogRow(*r.log().positionOf(rowC));
    ASSERT_TRUE(r.waitIdle());
    EXPECT_EQ(r.log().cellOf(rowA, CellExtraInfo), "MD5: " + md5A);
    EXPECT_EQ(r.log().cellOf(rowD, CellExtraInfo), "");
    EXPECT_EQ(r.log().rowCount(), 2);

    // A delete chosen, then its row removed: the file still goes, no row changes.
    r.select(rowA);
    r.choose(LogMenuItem::DeleteFile);
    r.application.logPanel()->model().removeLogRow(*r.log().positionOf(rowA));
    ASSERT_TRUE(r.waitIdle());
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(b));

    // With the row gone and nothing selected, an item acts on nothing.
    r.form().超级列表框1->clearSelection();
    for (LogMenuItem item :
         {LogMenuItem::DeleteFile, LogMenuItem::Md5, LogMenuItem::Hold, LogMenuItem::Release,
          LogMenuItem::Reveal, LogMenuItem::Properties, LogMenuItem::RemoveRow})
        r.actions().action(item)->trigger();
    ASSERT_TRUE(r.waitIdle());
    EXPECT_TRUE(QFile::exists(b));
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
    EXPECT_EQ(r.log().rowCount(), 1);
}

// With the recording file manager on the bus, both items become D-Bus calls carrying the new
// name's fully encoded file URI (the space becomes %20). The 50 ms wait gives any fallback time to
// show, after which there must be no shell request and no properties window.
TEST(LogActions, RevealAndPropertiesGoToTheFileManagerOnTheSessionBus) {
    Running r;
    PrivateBus bus(true);
    ASSERT_TRUE(bus.registered) << "no private session bus: is dbus-daemon installed?";
    const QString file = r.dir.file("new name.txt");
    writeFile(file, "x");
    r.select(r.add("重命名", bytePath(r.dir.file("old.txt")), bytePath(file)));
    r.choose(LogMenuItem::Reveal);
    r.choose(LogMenuItem::Properties);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.service.calls.size() == 2; }, 5000));
    const QString uri = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    EXPECT_EQ(bus.service.calls, (QStringList{"ShowItems " + uri, "ShowItemProperties " + uri}));
    QTest::qWait(50);
    EXPECT_TRUE(toolkit::Shell::takeRecorded().isEmpty());
    EXPECT_TRUE(propertiesWindows().empty());
}

// Without a file manager, Properties opens this program's own dialog; its describe lines give the
// path, type and the 5-byte size of "12345". A missing file then gets one warning box for each of
// the two items.
TEST(LogActions, WithoutAFileManagerTheFolderOpensAndOurOwnPropertiesShow) {
    Running r;
    PrivateBus bus(false);
    ASSERT_FALSE(bus.address.isEmpty()) << "no private session bus: is dbus-daemon installed?";
    const QString file = r.dir.file("f.txt");
    writeFile(file, "12345");
    r.select(r.add("创建", bytePath(file)));
    r.choose(LogMenuItem::Properties);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !propertiesWindows().empty(); }, 5000));
    const QStringList lines = ui::FilePropertiesDialog::describe(file);
    EXPECT_TRUE(lines.contains("路径: " + file));
    EXPECT_TRUE(lines.contains("类型: 文件"));
    EXPECT_TRUE(lines.contains("大小: 5 字节"));
    for (auto* w : propertiesWindows())
        w->close();

    // A missing file is told, and nothing is asked of the desktop.
    r.select(r.add("创建", bytePath(r.dir.file("missing"))));
    r.choose(LogMenuItem::Reveal);
    r.choose(LogMenuItem::Properties);
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.text, "文件不存在！");
        EXPECT_EQ(box.title, "警告");
    }
}

// Without a file manager, Reveal records an open of the folder holding the file. takeRecorded
// empties the record each time, so the loop accumulates until something arrives.
TEST(LogActions, TheFallbackRevealOpensTheContainingFolder) {
    Running r;
    PrivateBus bus(false);
    ASSERT_FALSE(bus.address.isEmpty()) << "no private session bus: is dbus-daemon installed?";
    const QString file = r.dir.file("f.txt");
    writeFile(file, "x");
    r.select(r.add("修改", bytePath(file)));
    r.choose(LogMenuItem::Reveal);
    QStringList recorded;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            recorded += toolkit::Shell::takeRecorded();
            return !recorded.isEmpty();
        },
        5000));
    EXPECT_EQ(recorded, QStringList{"open " + QUrl::fromLocalFile(r.dir.path()).toString()});
}

TEST(LogActions, TheOtherPartsItemsActOnTheSelectedRow) {
    Running r;
    // A real sleeping child gives a live PID; its row carries "PID: n" in the extra cell and the
    // PID again in the sixth cell.
    QProcess child;
    child.start("sleep", {"60"});
    ASSERT_TRUE(child.waitForStarted(5000));
    const int pid = static_cast<int>(child.processId());
    const auto handle = platform::ProcessHandle::open(pid);
    ASSERT_NE(handle, nullptr);
    const RowId row = r.log()
                          .append(CellTexts{"进程创建", "t", handle->executable(), "-",
                                            "PID: " + std::to_string(pid), std::to_string(pid)},
                                  StatusImage::Process)
                          .id;
    r.application.logPanel()->model().refresh();
    r.select(row);
    // Suspend sets the paused mark and Resume clears it; Terminate must end the child within 5 s.
    r.choose(LogMenuItem::Suspend);
    EXPECT_EQ(r.log().cellOf(row, CellPausedMark), "已暂停");
    r.choose(LogMenuItem::Resume);
    EXPECT_EQ(r.log().cellOf(row, CellPausedMark), "");
    r.choose(LogMenuItem::Terminate);
    EXPECT_TRUE(child.waitForFinished(5000));

    r.choose(LogMenuItem::AddToIntercept);
    // The add window may be a child of the main window or a top-level widget, so both places are
    // searched; the loop keeps the first one found.
    auto* add = r.application.mainWindow()->findChild<intercept::InterceptAddWindow*>();
    if (add == nullptr) {
        for (QWidget* w : QApplication::topLevelWidgets())
            add = add ? add : qobject_cast<intercept::InterceptAddWindow*>(w);
    }
    EXPECT_NE(add, nullptr);

    // The process row is still selected, so RemoveRow empties the log; ClearLog then removes the
    // two unselected rows and resets the Total counter.
    r.choose(LogMenuItem::RemoveRow);
    EXPECT_EQ(r.log().rowCount(), 0);
    r.add("创建", "/a");
    r.add("删除", "/b");
    r.choose(LogMenuItem::ClearLog);
    EXPECT_EQ(r.log().rowCount(), 0);
    EXPECT_EQ(r.log().counter(Counter::Total), 0);
}

// Needs root. Hold marks the row "已禁止", stores a lock-file cell other than "0", shows the Held
// image and raises Denied to 1. Another process's cat fails with "Operation not permitted" while
// this process still reads the file; Release restores the row's Modified image and Denied 0, and
// cat succeeds again.
TEST(LogActions, HoldDeniesOtherProcessesUntilReleased) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "holding a file needs root (fanotify permission events)";
    Running r;
    const QString file = r.dir.file("held.txt");
    writeFile(file, "held contents");
    const RowId row = r.add("修改", bytePath(file));
    r.select(row);
    r.choose(LogMenuItem::Hold);
    ASSERT_TRUE(toolkit::MessageBox::takeShown().empty());
    EXPECT_EQ(r.log().cellOf(row, CellLockMark), "已禁止");
    EXPECT_NE(r.log().cellOf(row, CellLockFile), "0");
    EXPECT_EQ(r.log().image(*r.log().positionOf(row)), StatusImage::Held);
    EXPECT_EQ(r.log().counter(Counter::Denied), 1);

    QProcess reader;
    reader.start("cat", {file});
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_NE(reader.exitCode(), 0);
    EXPECT_TRUE(reader.readAllStandardError().contains("Operation not permitted"));
    // This program itself still reads the file.
    EXPECT_EQ(testing_support::readFile(file), "held contents");

    r.actions().updateMenu();
    EXPECT_TRUE(r.actions().action(LogMenuItem::Release)->isVisible());
    r.choose(LogMenuItem::Release);
    EXPECT_EQ(r.log().cellOf(row, CellLockMark), "");
    EXPECT_EQ(r.log().image(*r.log().positionOf(row)), StatusImage::Modified);
    EXPECT_EQ(r.log().counter(Counter::Denied), 0);
    reader.start("cat", {file});
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_EQ(reader.exitCode(), 0);
    EXPECT_EQ(reader.readAllStandardOutput(), "held contents");
}

// Holding a missing file fails with a box prefixed "无法禁止读写: " that, for a non-root user, mentions
// root. The row keeps no mark, its Created image and Denied 0, so the menu still offers Hold and
// not Release.
TEST(LogActions, AHoldThatCannotBeMadeIsToldAndMarksNothing) {
    Running r;
    const RowId row = r.add("创建", bytePath(r.dir.file("missing")));
    r.select(row);
    r.choose(LogMenuItem::Hold);
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.startsWith("无法禁止读写: ")) << shown[0].text.toStdString();
    if (::geteuid() != 0) {
        EXPECT_TRUE(shown[0].text.contains("root"));
    }
    EXPECT_EQ(r.log().cellOf(row, CellLockMark), "");
    EXPECT_EQ(r.log().image(*r.log().positionOf(row)), StatusImage::Created);
    EXPECT_EQ(r.log().counter(Counter::Denied), 0);
    r.actions().updateMenu();
    EXPECT_FALSE(r.actions().action(LogMenuItem::Release)->isVisible());
    EXPECT_TRUE(r.actions().action(LogMenuItem::Hold)->isVisible());
}

#include "LogActionsTest.moc"
