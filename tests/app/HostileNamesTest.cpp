// File names that are no text, or that hold line breaks, quotes, commas, blanks or backslashes,
// driven through the real watcher and every action that takes a row's file by its name.
#include "support/HostileNames.h"
#include "alerts/UndoPrompt.h"
#include "app/Application.h"
#include "hash/FileHasher.h"
#include "intercept/InterceptAddWindow.h"
#include "log/LogMenuItems.h"
#include "platform/FileOperations.h"
#include "support/RunningApplication.h"
#include "toolkit/MessageBox.h"
#include "ui/LogActions.h"
#include "ui/LogPanel.h"
#include "ui/MainWindow.h"
#include "ui_InterceptAddWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using namespace eventlog;
using platform::FileOperations;
using testing_support::hostileNames;

namespace {

struct Monitoring : testing_support::RunningApplication {
    using RunningApplication::RunningApplication;
    // The temporary folder's own clean-up goes by text names and would leave these behind.
    ~Monitoring() {
        for (const auto& name : hostileNames()) {
            for (const std::string& path :
                 {root + name.bytes, root + name.bytes + ".ok", root + "d" + name.bytes})
                FileOperations::removeTree(path);
        }
    }
    LogStore& log() { return application.log(); }
    // The newest row whose file is `path`, once the handler has logged it.
    RowId waitRowOf(const std::string& path, OperationKind kind) {
        RowId found = 0;
        (void)QTest::qWaitFor(
            [&] {
                for (int r = log().rowCount() - 1; r >= 0 && found == 0; --r) {
                    const RowId id = log().idAt(r);
                    if (log().fileOf(id) == path && log().cellOf(id, CellKind) == kindText(kind))
                        found = id;
                }
                return found != 0;
            },
            5000);
        return found;
    }
    void choose(RowId id, LogMenuItem item) {
        application.logPanel()->model().refresh();
        const auto position = log().positionOf(id);
        ASSERT_TRUE(position);
        form().超级列表框1->selectRow(*position);
        application.logActions()->updateMenu();
        application.logActions()->action(item)->trigger();
    }
    void undoShownEntry() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return application.undoPrompt()->showingEntry(); }, 5000));
        application.undoPrompt()->undo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return application.undoPrompt()->undosRunning() == 0; }, 5000));
    }
};

void write(const std::string& path, const std::string& content) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

intercept::InterceptAddWindow* addWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* add = qobject_cast<intercept::InterceptAddWindow*>(w); add && add->isVisible())
            return add;
        if (auto* add = w->findChild<intercept::InterceptAddWindow*>(); add && add->isVisible())
            return add;
    }
    return nullptr;
}

// Every hostile name is present (or absent) as asked, byte for byte.
void expectPresent(const std::string& root, const std::string& suffix, const std::string& except = {}) {
    for (const auto& name : hostileNames()) {
        const std::string path = root + name.bytes + suffix;
        EXPECT_EQ(FileOperations::exists(path), path != except) << name.label;
    }
}

} // namespace

// Logged by its bytes, renamed back and deleted by the undo prompt, hashed for the intercept
// list and deleted by the row's menu: each time the very file, never the one that shows alike.
TEST(HostileNames, LoggedUndoneHashedAndDeletedByTheirBytes) {
    Monitoring m("[设置]\n询问撤销=真\n修改=假\n");
    for (const auto& name : hostileNames())
        write(m.root + name.bytes, name.bytes);
    m.startMonitoring();
    for (const auto& name : hostileNames()) {
        SCOPED_TRACE(name.label);
        const std::string path = m.root + name.bytes;
        const std::string moved = path + ".moved";
        ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
        const RowId renamed = m.waitRowOf(moved, OperationKind::Renamed);
        ASSERT_NE(renamed, 0);
        EXPECT_EQ(m.log().cellOf(renamed, CellPath), path);
        m.undoShownEntry();
        EXPECT_TRUE(FileOperations::exists(path));
        EXPECT_FALSE(FileOperations::exists(moved));

        const std::string folder = m.root + "d" + name.bytes;
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_NE(m.waitRowOf(folder, OperationKind::Created), 0);
        m.undoShownEntry();
        EXPECT_FALSE(FileOperations::exists(folder));
        expectPresent(m.root, "");
    }
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());

    for (const auto& name : hostileNames()) {
        SCOPED_TRACE(name.label);
        const std::string path = m.root + name.bytes;
        // The undone rename's own row names the file by its restored name.
        const RowId row = m.waitRowOf(path, OperationKind::Renamed);
        ASSERT_NE(row, 0);
        m.choose(row, LogMenuItem::AddToIntercept);
        intercept::InterceptAddWindow* add = addWindow();
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !add->hashing(); }, 5000));
        EXPECT_EQ(add->form().编辑框1->text().toStdString(), hash::FileHasher::md5(path));
        add->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        m.choose(row, LogMenuItem::DeleteFile);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !FileOperations::exists(path); }, 5000));
        for (const auto& other : hostileNames()) {
            if (&other > &name) {
                EXPECT_TRUE(FileOperations::exists(m.root + other.bytes)) << other.label;
            }
        }
    }
    EXPECT_TRUE(toolkit::MessageBox::takeShown().empty());
}

// A listed file is denied by its own name; the names that show like it are left alone.
TEST(HostileNames, DenialDeletesOnlyTheListedFile) {
    Monitoring m("[设置]\n自动拒绝指定文件创建=真\n删除=假\n");
    const std::string listed = "listed contents";
    testing_support::TempDir sample;
    const std::string samplePath = QFile::encodeName(sample.path()).toStdString() + "/s";
    write(samplePath, listed);
    m.application.interceptList().replace({{hash::FileHasher::md5(samplePath), "listed"}});
    m.startMonitoring();
    for (const auto& name : hostileNames()) {
        SCOPED_TRACE(name.label);
        write(m.root + name.bytes + ".ok", "harmless");
        write(m.root + name.bytes, listed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !FileOperations::exists(m.root + name.bytes); }, 5000));
    }
    QTest::qWait(100);
    expectPresent(m.root, ".ok");
    for (const auto& name : hostileNames())
        EXPECT_FALSE(FileOperations::exists(m.root + name.bytes)) << name.label;
    EXPECT_EQ(m.log().counter(Counter::Intercepted), static_cast<int>(hostileNames().size()));
}
