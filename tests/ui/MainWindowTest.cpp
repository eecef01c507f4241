/*
 * Tests MainWindow on its own, without an Application: the page buttons show and hide fixed groups
 * of controls and recolour their captions, the top band drags the frameless window, and the
 * chrome's links and buttons reach the recorded MessageBox and Shell calls. Image buttons and the
 * status picture are checked by pixels over the window's background. WindowFixture shows the
 * window over a temporary settings store, built in declaration order so store exists before
 * window.
 */
#include "ui/MainWindow.h"
#include "assets/Images.h"
#include "settings/SettingsStore.h"
#include "support/PixelChecks.h"
#include "support/TestEnvironment.h"
#include "toolkit/MessageBox.h"
#include "toolkit/PngButton.h"
#include "toolkit/PngPicture.h"
#include "toolkit/Shell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using ui::Page;

namespace {

struct WindowFixture {
    WindowFixture() { window.show(); }
    QWidget* control(const char* name) { return window.findChild<QWidget*>(QString::fromUtf8(name)); }
    QColor captionColor(QLabel* label) { return label->palette().color(QPalette::WindowText); }

    testing_support::TempDir dir;
    settings::SettingsStore store{dir.path()};
    settings::Switches switches;
    ui::MainWindow window{store, switches};
};

// Each of the three lists is shown on its own page only; expectPage hides every control of the
// other two.
const QStringList kCentre = {"透明标签17", "透明标签14",  "编辑框1",     "按钮3",
                             "按钮1",      "饼形图控件1", "柱状图控件1", "按钮6"};
const QStringList kLog = {"超级列表框1", "透明标签19", "进度条1", "按钮2"};
const QStringList kSettings = {"透明标签25", "透明标签26", "透明标签27", "透明标签28", "透明标签29",
                               "透明标签30", "透明标签31", "透明标签32", "选择框1",    "选择框2",
                               "选择框3",    "选择框4",    "选择框5",    "选择框6",    "选择框7",
                               "选择框8",    "选择框9",    "选择框10",   "选择框11",   "超级按钮1",
                               "超级按钮2",  "按钮4"};
// Never touched by page switching.
const QStringList kEveryPage = {"主页",      "日志",        "设置",       "透明标签16", "透明标签33",
                                "关闭按钮1", "最小化按钮1", "图片框1",    "透明标签15", "sjzs",
                                "yljsj",     "透明标签21",  "透明标签23", "透明标签24", "按钮5"};

// Checks every grouped control is visible exactly when it is in shown, and that no kEveryPage
// control is hidden; a missing control fails the test and ends this helper.
void expectPage(WindowFixture& f, const QStringList& shown) {
    for (const auto* group : {&kCentre, &kLog, &kSettings}) {
        for (const QString& name : *group) {
            QWidget* w = f.control(name.toUtf8().constData());
            ASSERT_NE(w, nullptr) << name.toStdString();
            EXPECT_EQ(!w->isHidden(), shown.contains(name)) << name.toStdString();
        }
    }
    for (const QString& name : kEveryPage)
        EXPECT_FALSE(f.control(name.toUtf8().constData())->isHidden()) << name.toStdString();
}

} // namespace

// A fresh window opens on the centre page, with 透明标签20 showing, 透明标签1 and 编辑框2 hidden.
TEST(MainWindow, DesignedStateIsTheCentrePage) {
    WindowFixture f;
    expectPage(f, kCentre);
    EXPECT_FALSE(f.control("透明标签20")->isHidden());
    EXPECT_TRUE(f.control("透明标签1")->isHidden());
    EXPECT_TRUE(f.control("编辑框2")->isHidden());
}

// The active page's caption turns yellow (255, 255, 0) and the others white; 透明标签20 hides on the
// log page and shows again on the centre page because the log is empty.
TEST(MainWindow, PageButtonsSwitchPageSetsAndCaptionColours) {
    WindowFixture f;
    auto& form = f.window.form();
    const QColor yellow(255, 255, 0), white(255, 255, 255);
    QTest::mouseClick(form.日志, Qt::LeftButton);
    expectPage(f, kLog);
    EXPECT_TRUE(form.透明标签20->isHidden());
    EXPECT_EQ(f.captionColor(form.透明标签3), yellow);
    EXPECT_EQ(f.captionColor(form.透明标签2), white);

    QTest::mouseClick(form.设置, Qt::LeftButton);
    expectPage(f, kSettings);
    EXPECT_EQ(f.captionColor(form.透明标签4), yellow);
    EXPECT_EQ(f.captionColor(form.透明标签3), white);

    QTest::mouseClick(form.主页, Qt::LeftButton);
    expectPage(f, kCentre);
    EXPECT_FALSE(form.透明标签20->isHidden()); // the log is empty
    EXPECT_EQ(f.captionColor(form.透明标签2), yellow);
    EXPECT_EQ(f.captionColor(form.透明标签3), white);
    EXPECT_EQ(f.captionColor(form.透明标签4), white);
}

// With a one-row model, the centre page leaves 透明标签20 as it found it, hidden or shown.
TEST(MainWindow, CentrePageLeavesNoOperationsLabelAloneOnceTheLogHasRows) {
    WindowFixture f;
    auto& form = f.window.form();
    QStandardItemModel model(1, 5);
    form.超级列表框1->setModel(&model);
    form.透明标签20->hide(); // as the first logged operation does
    f.window.showPage(Page::Centre);
    EXPECT_TRUE(form.透明标签20->isHidden());
    form.透明标签20->show();
    f.window.showPage(Page::Centre);
    EXPECT_FALSE(form.透明标签20->isHidden());
}

TEST(MainWindow, DragStartsOnlyInTheTopBandOutsideControls) {
    struct Case {
        QPoint press;
        bool drags;
    };
    // The band ends at y 100: presses at y 0 and 100 start a drag, y 101 and 300 do not; each
    // release ends the drag.
    const Case cases[] = {{{400, 100}, true}, {{400, 101}, false}, {{300, 0}, true}, {{400, 300}, false}};
    for (const auto& c : cases) {
        WindowFixture f;
        QTest::mousePress(&f.window, Qt::LeftButton, Qt::NoModifier, c.press);
        EXPECT_EQ(f.window.isDragging(), c.drags) << c.press.y();
        QTest::mouseRelease(&f.window, Qt::LeftButton, Qt::NoModifier, c.press);
        EXPECT_FALSE(f.window.isDragging());
    }
    // Pressing a control such as 主页 never drags.
    WindowFixture onButton;
    QTest::mousePress(onButton.window.form().主页, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(onButton.window.isDragging());
    QTest::mouseRelease(onButton.window.form().主页, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // A caption label is no control: pressing it drags like the band.
    WindowFixture onTitle;
    QTest::mousePress(onTitle.window.form().透明标签16, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(onTitle.window.isDragging());
}

// The window keeps the press offset (300, 40) under the cursor: a move to global (700, 400) puts
// it at (700 − 300, 400 − 40) = (400, 360). After the release a move changes nothing.
TEST(MainWindow, DraggingKeepsTheGrabPointUnderTheCursor) {
    WindowFixture f;
    f.window.move(50, 50);
    QTest::mousePress(&f.window, Qt::LeftButton, Qt::NoModifier, QPoint(300, 40));
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 40), QPointF(700, 400), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&f.window, &move);
    EXPECT_EQ(f.window.pos(), QPoint(400, 360));
    QTest::mouseRelease(&f.window, Qt::LeftButton, Qt::NoModifier, QPoint(300, 40));
    QMouseEvent after(QEvent::MouseMove, QPointF(10, 10), QPointF(20, 20), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&f.window, &after);
    EXPECT_EQ(f.window.pos(), QPoint(400, 360));
}

TEST(MainWindow, ChromeLinksAndButtons) {
    WindowFixture f;
    auto& form = f.window.form();

    // A press on 透明标签24 shows a box whose first line matches the title label 透明标签16.
    QTest::mousePress(form.透明标签24, Qt::LeftButton);
    auto shown = toolkit::MessageBox::takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.split("\r\n").first(), "Quorvel 2014.11");
    EXPECT_EQ(shown[0].text.split("\r\n").first(), form.透明标签16->text());

    // 透明标签23 opens the problem-report URL and each 按钮5 click starts this executable again, so two
    // clicks record two starts.
    QTest::mousePress(form.透明标签23, Qt::LeftButton);
    QTest::mouseClick(form.按钮5, Qt::LeftButton);
    QTest::mouseClick(form.按钮5, Qt::LeftButton);
    const QString self = QCoreApplication::applicationFilePath();
    EXPECT_EQ(toolkit::Shell::takeRecorded(),
              QStringList({"open " + ui::MainWindow::problemReportUrl().toString(), "start " + self,
                           "start " + self}));
    EXPECT_TRUE(ui::MainWindow::problemReportUrl().isValid());

    QTest::mouseClick(form.最小化按钮1, Qt::LeftButton);
    EXPECT_TRUE(f.window.windowState() & Qt::WindowMinimized);
}

// Each image button holds a PngButton; the comparison needs the window exposed first, since it
// checks painted pixels against the window's background.
TEST(MainWindow, ImageButtonsAndStatusPictureDrawTheirImagesOverTheWindow) {
    WindowFixture f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    auto& form = f.window.form();
    const std::pair<QWidget*, QString> buttons[] = {
        {form.主页, assets::kPageHome},        {form.日志, assets::kPageLog},
        {form.设置, assets::kPageSettings},    {form.关闭按钮1, assets::kClose},
        {form.最小化按钮1, assets::kMinimise},
    };
    for (const auto& [control, image] : buttons) {
        EXPECT_NE(control->findChild<toolkit::PngButton*>(), nullptr) << image.toStdString();
        // The 13×13 and 13×7 images leave the window's background showing in the rest of
        // their 16×16 buttons.
        EXPECT_TRUE(testing_support::showsImageOverBackground(control, QImage(image))) << image.toStdString();
    }
    EXPECT_EQ(form.图片框1->findChild<toolkit::PngPicture*>(), &f.window.statusPicture());
    EXPECT_TRUE(testing_support::showsImageOverBackground(form.图片框1, QImage(assets::kStatusOff)));

    // Hovering and pressing keep the one image; the button still does its work.
    QTest::mouseMove(form.关闭按钮1, QPoint(8, 8));
    QTest::mousePress(form.关闭按钮1, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(testing_support::showsImageOverBackground(form.关闭按钮1, QImage(assets::kClose)));
    bool closing = false;
    QObject::connect(&f.window, &ui::MainWindow::closing, [&] { closing = true; });
    QTest::mouseRelease(form.关闭按钮1, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(closing);
}
