/*
 * Tests that drive the intercept-list editor through a running application. A Running fixture can
 * write a stored list into a fresh settings directory, starts the application on it, opens the
 * editor by clicking the main window's 超级按钮2, and finds the editor among the top-level widgets.
 * Add and edit windows are opened from the editor and confirmed with their own 超级按钮2. After that,
 * posted deferred deletes are flushed so that closed windows are really gone before the next step.
 * Each save is checked twice: against the application's in-force snapshot and against the stored
 * settings text. Message boxes and file dialogs are observed through the toolkit's takeShown and
 * setNextAnswer hooks.
 */
#include "app/Application.h"
#include "hash/FileHasher.h"
#include "intercept/InterceptListWindow.h"
#include "support/TestEnvironment.h"
#include "toolkit/Dialogs.h"
#include "toolkit/MessageBox.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace intercept;
using testing_support::TempDir;

namespace {

// Fixed 32-character md5 texts, already in upper case: the add test types lowercase 'c' and reads
// it back as 'C'.
const std::string A(32, 'A');
const std::string B(32, 'B');

// Owns a settings directory and an application built on its path. Members are built in declaration
// order, so the directory exists before the application takes its path, and the directory is
// destroyed only after the application.
struct Running {
    // An empty list writes nothing, so the application starts with no stored list. Otherwise the
    // list is written through a SettingsStore on the same directory, before start(), so that
    // start() loads it.
    explicit Running(const InterceptList& stored = {}) {
        if (!stored.empty()) {
            EXPECT_TRUE(
                settings::SettingsStore(settingsDir.path()).writeInterceptListText(storedText(stored)).ok);
        }
        application.start();
    }
    // Clicking 超级按钮2 either creates the editor or brings the existing one forward. The result is
    // whichever editor is then visible, or null if none is.
    InterceptListWindow* open() {
        QTest::mouseClick(application.mainWindow()->form().超级按钮2, Qt::LeftButton);
        return lastWindow();
    }
    // Returns the first visible InterceptListWindow among the top-level widgets. A hidden one does
    // not count, so a closed editor reads as null.
    static InterceptListWindow* lastWindow() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* list = qobject_cast<InterceptListWindow*>(w); list && list->isVisible())
                return list;
        }
        return nullptr;
    }
    void select(InterceptListWindow* w, int row) {
        w->form().超级列表框1->setCurrentItem(w->form().超级列表框1->topLevelItem(row));
    }
    // Clicking 按钮1 saves and closes the editor. Flushing DeferredDelete events afterwards destroys
    // the windows queued for deletion, so later lookups see them gone at once.
    static void closeSaves(InterceptListWindow* w) {
        QTest::mouseClick(w->form().按钮1, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TempDir settingsDir;
    app::Application application{settingsDir.path()};
};

} // namespace

// The stored list becomes the in-force snapshot at start, and the editor shows the same rows in
// the same order, including an empty description. When filling is done, 透明标签1 is hidden and 按钮1 is
// enabled.
TEST(InterceptWindows, LoadedAtStartShownInTheEditorAndOpenedOnce) {
    Running app({{A, "样本"}, {B, ""}});
    EXPECT_EQ(*app.application.interceptList().snapshot(), (InterceptList{{A, "样本"}, {B, ""}}));
    InterceptListWindow* w = app.open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->rows(), (InterceptList{{A, "样本"}, {B, ""}}));
    EXPECT_TRUE(w->form().透明标签1->isHidden());
    EXPECT_TRUE(w->form().按钮1->isEnabled());
    app.open();
    int open = 0;
    // Counts every InterceptListWindow among the top levels, hidden ones included, so a second
    // editor would be caught even if it were not shown.
    for (QWidget* top : QApplication::topLevelWidgets())
        open += qobject_cast<InterceptListWindow*>(top) != nullptr;
    EXPECT_EQ(open, 1);
}

// A long list takes a while to fill; a second "编辑列表" meanwhile brings the same editor forward.
TEST(InterceptWindows, ASecondOpenWhileFillingOpensNoSecondEditor) {
    InterceptList many;
    // Three thousand rows make filling slow enough that a click queued beforehand lands while it
    // is still under way.
    for (int i = 0; i < 3000; ++i)
        many.push_back({A, "第" + std::to_string(i) + "项"});
    Running app(many);
    QPushButton* button = app.application.mainWindow()->form().超级按钮2;
    // The second click is queued before the first one runs: it arrives while the editor fills.
    QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    button->click();
    // Waits up to ten seconds for 按钮1 to become enabled, which the first test shows to be the
    // state once filling has finished.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            InterceptListWindow* w = Running::lastWindow();
            return w != nullptr && w->form().按钮1->isEnabled();
        },
        10000));
    // Runs whatever is still queued, so any editor that the queued click could create exists
    // before the count.
    QCoreApplication::processEvents();
    int open = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        open += qobject_cast<InterceptListWindow*>(top) != nullptr;
    EXPECT_EQ(open, 1);
    // The second click neither duplicates nor truncates the rows: the editor holds exactly the
    // 3000 stored ones.
    EXPECT_EQ(Running::lastWindow()->rows(), many);
}

TEST(InterceptWindows, AddEditDeleteThenCloseSaves) {
    Running app({{A, "a"}, {B, "b"}});
    InterceptListWindow* w = app.open();
    ASSERT_NE(w, nullptr);

    InterceptAddWindow* add = w->openAddWindow();
    // 超级按钮2 stays disabled until the md5 field holds a value the window accepts.
    EXPECT_FALSE(add->form().超级按钮2->isEnabled());
    add->setMd5(QString::fromStdString(std::string(32, 'c'))); // typed as md5sum prints it
    EXPECT_TRUE(add->form().超级按钮2->isEnabled());
    add->setDescription("新的");
    // saveAndClose returns false while the add window is open, and it leaves both the editor and
    // the saved list untouched.
    EXPECT_FALSE(w->saveAndClose()); // the add window is open: nothing happens
    QTest::mouseClick(add->form().超级按钮2, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Edit opened from the menu writes the row selected when "确定" is pressed.
    app.select(w, 0);
    InterceptEditWindow* edit = w->openEditWindow(false);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->form().编辑框1->text().toStdString(), A);
    EXPECT_EQ(edit->form().编辑框2->text(), "a");
    // The edit window still holds row 0's md5, A. Confirming now writes A with "改过" over row 1,
    // the B row. After row 0 is deleted, the list reads A "改过" followed by the added C row.
    app.select(w, 1);
    edit->setDescription("改过");
    QTest::mouseClick(edit->form().超级按钮2, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    app.select(w, 0);
    w->deleteSelectedRow();
    EXPECT_EQ(w->rows(), (InterceptList{{A, "改过"}, {std::string(32, 'C'), "新的"}}));

    Running::closeSaves(w);
    EXPECT_EQ(Running::lastWindow(), nullptr);
    const InterceptList expected{{A, "改过"}, {std::string(32, 'C'), "新的"}};
    EXPECT_EQ(*app.application.interceptList().snapshot(), expected);
    // Parsing the saved text gives back the same list, so what was written reads back as written.
    EXPECT_EQ(parseStoredText(app.application.settings().interceptListText()), expected);
}

// Deleting the only row and closing stores an empty text, and the in-force list becomes empty as
// well.
TEST(InterceptWindows, EmptyListSavesAnEmptyText) {
    Running app({{A, "a"}});
    InterceptListWindow* w = app.open();
    app.select(w, 0);
    w->deleteSelectedRow();
    Running::closeSaves(w);
    EXPECT_EQ(app.application.settings().interceptListText(), "");
    EXPECT_TRUE(app.application.interceptList().empty());
}

TEST(InterceptWindows, MarkersInAnEntryAreRefused) {
    Running app;
    InterceptListWindow* w = app.open();
    InterceptAddWindow* add = w->openAddWindow();
    add->setMd5(QString::fromStdString(A));
    add->setDescription("bad|结||束|text");
    QTest::mouseClick(add->form().超级按钮2, Qt::LeftButton);
    // takeShown returns the message boxes recorded so far. Exactly one warning shows that the
    // entry was refused, the add window stays open, and no row was added.
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, toolkit::MessageIcon::Warning);
    EXPECT_TRUE(add->isVisible());
    EXPECT_TRUE(w->rows().empty());
}

TEST(InterceptWindows, SaveFailureKeepsTheRowsAndTheListInForce) {
    Running app({{A, "a"}});
    InterceptListWindow* w = app.open();
    // Adds a B row in the editor without saving it, so the editor holds two rows while the
    // in-force list holds one.
    w->openAddWindow()->setMd5(QString::fromStdString(B));
    QTest::mouseClick(w->findChild<InterceptAddWindow*>()->form().超级按钮2, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A folder where the settings file should be: the write cannot succeed, even as root.
    const QString file = app.application.settings().filePath();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    // The write fails, and saveAndClose reports it with a single message that names the settings
    // path. The editor stays open with both rows, and the in-force list remains the single old
    // row.
    EXPECT_FALSE(w->saveAndClose());
    const auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains(file));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->rows().size(), 2u);
    EXPECT_EQ(*app.application.interceptList().snapshot(), (InterceptList{{A, "a"}}));
}

TEST(InterceptWindows, BrowseAndAddFromAFileFillTheMd5) {
    Running app;
    TempDir files;
    testing_support::writeFile(files.file("sample.bin"), "some content");
    testing_support::writeFile(files.file("empty.bin"), "");
    const QString expected =
        QString::fromStdString(hash::FileHasher::md5(files.file("sample.bin").toStdString()));

    // The add window is filled from a file path and computes the md5 in the background. The wait
    // ends when the field shows the same digest that FileHasher gives directly.
    InterceptAddWindow* add = app.application.addToInterceptList(files.file("sample.bin").toStdString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return add->form().编辑框1->text() == expected; }, 5000));
    EXPECT_TRUE(add->form().透明标签1->isHidden());
    EXPECT_TRUE(add->form().超级按钮2->isEnabled());

    // The next file dialog will answer with empty.bin, so clicking 按钮3 hashes that file in place
    // of the first.
    toolkit::Dialogs::setNextAnswer(files.file("empty.bin"));
    QTest::mouseClick(add->form().按钮3, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !add->hashing(); }, 5000));
    // Hashing an empty file leaves the md5 field empty and 超级按钮2 disabled.
    EXPECT_EQ(add->form().编辑框1->text(), "");
    EXPECT_FALSE(add->form().超级按钮2->isEnabled());
}

namespace {

::testing::AssertionResult centredOver(const QWidget* window, const QWidget* owner) {
    const QPoint a = window->frameGeometry().center();
    const QPoint b = owner->frameGeometry().center();
    // Allows one pixel on each axis so that rounding of the centres does not fail the check. For
    // example, 400,300 against 401,299 passes.
    if (std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "centre " << a.x() << "," << a.y() << " is not over " << b.x() << "," << b.y();
}

} // namespace

// Windows without a designed place open over the window they belong to, not over the main
// window's title strip at the screen's corner.
TEST(InterceptWindows, EditorAndItsWindowsOpenCentredOverTheirOwners) {
    Running app({{A, ""}});
    ui::MainWindow* main = app.application.mainWindow();
    // Waits until the main window is exposed, so its frame geometry is final before the editor is
    // placed over it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    InterceptListWindow* w = app.open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(centredOver(w, main));
    // The add window is centred over the editor that opened it, not over the main window.
    EXPECT_TRUE(centredOver(w->openAddWindow(), w));
    app.select(w, 0);
    EXPECT_TRUE(centredOver(w->openEditWindow(false), w));
}
