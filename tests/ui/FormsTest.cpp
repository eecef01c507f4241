/*
 * Checks the built widgets against their designed layout. It covers the seven top-level windows
 * for size, frameless chrome and starting hidden, the main window's named controls for geometry
 * and text, and its context menu. It also checks the embedded images for size and transparency.
 * The windows are built directly on a settings store in a temporary folder and on empty stores,
 * without starting the application.
 */
#include "alerts/MiniBar.h"
#include "alerts/NotifyPopup.h"
#include "alerts/UndoPrompt.h"
#include "assets/Images.h"
#include "intercept/InterceptAddWindow.h"
#include "intercept/InterceptEditWindow.h"
#include "intercept/InterceptListWindow.h"
#include "settings/SettingsStore.h"
#include "support/TestEnvironment.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QChartView>
#include <QMenu>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// Texts are collected in menu order, so comparing the lists checks order as well as content.
QStringList actionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts << a->text();
    return texts;
}

} // namespace

TEST(Forms, SevenWindowsHaveTheirDesignedSizeAndOwnChrome) {
    testing_support::TempDir dir;
    settings::SettingsStore store(dir.path());
    settings::Switches switches;
    ui::MainWindow main(store, switches);
    alerts::NotifyPopupState popupState;
    alerts::NotifyPopup popup(popupState);
    eventlog::LogStore log;
    undo::UndoRenameGuard guard;
    undo::PendingUndoQueue queue;
    undo::UndoActions undoActions(log, guard);
    alerts::UndoPrompt prompt(queue, undoActions);
    alerts::MiniBarState barState;
    alerts::MiniBar bar(barState);
    intercept::InterceptListStore interceptList;
    toolkit::WorkerSet workers;
    intercept::InterceptListWindow list(store, interceptList, workers);
    intercept::InterceptAddWindow add(workers);
    intercept::InterceptEditWindow edit(workers);
    // Each window is paired with its designed size, and objectName in the failure message tells
    // which window differed.
    const std::pair<QWidget*, QSize> windows[] = {
        {&main, {820, 563}}, {&popup, {247, 111}}, {&prompt, {332, 365}}, {&bar, {392, 32}},
        {&list, {380, 146}}, {&add, {296, 111}},   {&edit, {296, 111}},
    };
    for (const auto& [window, size] : windows) {
        EXPECT_EQ(window->size(), size) << window->objectName().toStdString();
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint) << window->objectName().toStdString();
        // Building a window must not show it.
        EXPECT_TRUE(window->isHidden());
    }
    // One piece of starting text per form confirms that its designed contents were set up.
    EXPECT_EQ(prompt.form().按钮2->text(), "放弃[15]");
    EXPECT_EQ(bar.form().标签1->text(), "监控路径: 尚未开启监控");
    EXPECT_EQ(popup.form().标签2->text(), "以下文件被");
    EXPECT_FALSE(add.form().超级按钮2->isEnabled());
    EXPECT_EQ(actionTexts(list.form().右键菜单), QStringList({"修改此项", "从列表中删除"}));
}

TEST(Forms, MainWindowControlsAtTheirDesignedPlaces) {
    testing_support::TempDir dir;
    settings::SettingsStore store(dir.path());
    settings::Switches switches;
    ui::MainWindow window(store, switches);
    struct Control {
        const char* name;
        QRect geometry;
        const char* text;
    };
    const Control controls[] = {
        {"透明标签16", {16, 8, 128, 16}, "Quorvel 2014.11"},
        {"透明标签21", {16, 536, 208, 24}, "欢迎使用 Quorvel by Tarnic"},
        {"透明标签17", {40, 192, 496, 54}, "最后操作信息: 暂无"},
        {"透明标签30", {88, 408, 288, 16}, "温馨提示: 若设置后不点击保存则仅软件本次启动生效"},
        {"选择框9", {376, 248, 152, 16}, "自动暂停新创建的进程"},
        {"按钮1", {512, 252, 48, 16}, "开始"},
        {"按钮6", {512, 160, 48, 16}, "缩小"},
        {"按钮2", {512, 160, 48, 16}, "导出"},
        {"sjzs", {664, 208, 128, 24}, "0"},
        {"主页", {40, 24, 48, 48}, nullptr},
        {"图片框1", {40, 120, 50, 50}, nullptr},
        {"超级列表框1", {32, 184, 528, 312}, nullptr},
        {"拖放对象1", {760, 96, 24, 24}, nullptr},
    };
    for (const auto& c : controls) {
        // Controls are looked up by object name, so a renamed or missing control fails here under
        // that name.
        auto* w = window.findChild<QWidget*>(QString::fromUtf8(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        // Text is read through the generic text property, so labels, check boxes and buttons are
        // compared the same way. Image and list controls have no text to check.
        if (c.text != nullptr) {
            EXPECT_EQ(w->property("text").toString(), QString::fromUtf8(c.text)) << c.name;
        }
    }
    auto& form = window.form();
    EXPECT_NE(qobject_cast<QChartView*>(form.饼形图控件1), nullptr);
    EXPECT_NE(qobject_cast<QChartView*>(form.柱状图控件1), nullptr);
    EXPECT_NE(qobject_cast<QTableView*>(form.超级列表框1), nullptr);
    EXPECT_EQ(actionTexts(form.菜单),
              QStringList({"定位文件", "删除文件", "暂停进程", "恢复进程", "结束进程", "清空日志", "禁止读写",
                           "恢复读写", "扫描病毒", "加入拦截列表", "查看文件属性", "从日志中删除",
                           "计算文件 MD5"}));
    // The edit box starts with the same form delimiter that the lookup body uses, and its run of
    // ten @ signs must appear exactly once.
    EXPECT_TRUE(form.编辑框2->text().startsWith("-------------------------------7d83e2d7a141e"));
    EXPECT_EQ(form.编辑框2->text().count("@@@@@@@@@@"), 1);
}

TEST(Forms, EveryImageIsEmbeddedAtItsDesignedSize) {
    const std::pair<const char*, QSize> images[] = {
        {"page_home", {48, 48}},  {"page_log", {48, 48}},   {"page_settings", {48, 48}},
        {"status_off", {50, 50}}, {"status_on", {50, 50}},  {"close", {13, 13}},
        {"minimise", {13, 7}},    {"plus", {22, 22}},       {"start_off", {16, 16}},
        {"start_on", {16, 16}},   {"strip_icon", {16, 16}}, {"header_band", {820, 100}},
    };
    for (const auto& [name, size] : images) {
        // Images load from the Qt resource system, so a missing entry yields a null pixmap whose
        // size fails the check.
        const QPixmap pixmap(QStringLiteral(":/img/%1.png").arg(name));
        EXPECT_EQ(pixmap.size(), size) << name;
    }
    for (const QString& path : assets::logStatusImages()) {
        const QImage image(path);
        EXPECT_EQ(image.size(), QSize(16, 16)) << path.toStdString();
        EXPECT_TRUE(image.hasAlphaChannel());
        // A transparent top-left pixel shows that the alpha channel really clears the background,
        // not merely that one exists.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << path.toStdString() << ": corner should be transparent";
    }
    EXPECT_FALSE(assets::appIcon().isNull());
}
