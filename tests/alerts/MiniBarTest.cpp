/*
 * Tests MiniBar together with the MiniBarState it draws from, each test building a fresh pair. The
 * state's show methods may be called from any thread; the labels change only later, when the
 * queued update runs on the GUI thread. Also checked are the bar's place on screen, that a burst
 * of counts ends on the newest, and the details box that a double click on 标签4 opens.
 */
#include "alerts/MiniBar.h"
#include "toolkit/MessageBox.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using alerts::MiniBar;
using alerts::MiniBarState;

// Width 392 and left edge at right - 391 put the bar's right edge on screen.right(): on a screen
// 1280 wide, right is 1279, left 888, and 888 + 392 - 1 = 1279.
TEST(MiniBar, SitsAtTheTopRightCornerOfThePrimaryScreen) {
    MiniBarState state;
    MiniBar bar(state);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(bar.geometry(), QRect(screen.right() - 391, screen.top(), 392, 32));
}

// Each write to the bar's state comes from a worker thread; the label changes only on the GUI
// thread, once its queued update runs.
TEST(MiniBar, WorkerThreadsWriteTheStatusLabelsThroughTheGuiThread) {
    MiniBarState state;
    MiniBar bar(state);
    auto& f = bar.form();
    // The initial count text ends in a space and the updated ones do not, so the comparisons are
    // exact.
    EXPECT_EQ(f.标签1->text(), "监控路径: 尚未开启监控");
    EXPECT_EQ(f.标签2->text(), "事件数量: 0 ");
    EXPECT_EQ(f.标签4->text(), "暂无");

    struct Case {
        std::function<void()> write;
        QLabel* label;
        QString text;
    };
    const Case cases[] = {
        {[&] { state.showMonitoredPath("/srv/监控 目录"); }, f.标签1, "监控路径: /srv/监控 目录"},
        {[&] { state.showEventCount(3); }, f.标签2, "事件数量: 3"},
        {[&] { state.showLastOperation("创建", "/srv/a.txt"); }, f.标签4, "创建|/srv/a.txt"},
        {[&] { state.showLastOperation("进程创建", "/usr/bin/true"); }, f.标签4, "进程创建|/usr/bin/true"},
        {[&] { state.showNotMonitoring(); }, f.标签1, "监控路径: 尚未开启监控"},
        {[&] { state.showEventCount(1000000); }, f.标签2, "事件数量: 1000000"},
    };
    // Joining the writer before the check proves the label is untouched right after the write;
    // qWaitFor then runs the event loop until the queued update lands. Each case's text differs
    // from the one before it, so both checks mean something.
    for (const Case& c : cases) {
        const QString before = c.label->text();
        std::thread(c.write).join();
        EXPECT_EQ(c.label->text(), before) << c.text.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.label->text() == c.text; })) << c.text.toStdString();
    }
}

// All 20000 writes end before the event loop runs, so any stale queued update landing after the
// newest would leave a smaller number.
TEST(MiniBar, ABurstOfCountsEndsOnTheLatest) {
    MiniBarState state;
    MiniBar bar(state);
    std::thread([&state] {
        for (int total = 1; total <= 20000; ++total)
            state.showEventCount(total);
    }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.form().标签2->text() == "事件数量: 20000"; }));
}

// A fresh state and bar per case: a null kind never calls showLastOperation and must give the
// not-monitoring text.
TEST(MiniBar, DoubleClickOnTheLastOperationShowsItsDetails) {
    struct Case {
        const char* kind; // null: no operation yet
        const char* path;
        QString text;
    };
    const Case cases[] = {
        {nullptr, nullptr, "最后操作信息: 尚未开启监控"},
        {"创建", "/tmp/a.txt", "最后操作信息:\r\n   操作类型:    创建\r\n   被操作文件: /tmp/a.txt"},
        {"进程创建", "/usr/bin/true",
         "最后操作信息:\r\n   操作类型:    进程创建\r\n   被操作文件: /usr/bin/true"},
        // "|" is a legal character of a file name: it must not hide the details.
        {"重命名", "/tmp/a|b.txt", "最后操作信息:\r\n   操作类型:    重命名\r\n   被操作文件: /tmp/a|b.txt"},
    };
    for (const Case& c : cases) {
        MiniBarState state;
        MiniBar bar(state);
        bar.show();
        if (c.kind != nullptr)
            state.showLastOperation(c.kind, c.path);
        // The box has the title 详细信息, an Ok button only, no icon, and CRLF line breaks.
        QTest::mouseDClick(bar.form().标签4, Qt::LeftButton);
        const auto shown = toolkit::MessageBox::takeShown();
        ASSERT_EQ(shown.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].title, "详细信息");
        EXPECT_EQ(shown[0].buttons, toolkit::MessageButtons::Ok);
        EXPECT_EQ(shown[0].icon, toolkit::MessageIcon::None);
    }
}
