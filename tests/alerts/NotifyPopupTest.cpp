#include "alerts/NotifyPopup.h"
#include "toolkit/Timing.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using alerts::NotifyPopup;
using alerts::NotifyPopupState;
using alerts::PopupSubject;
using namespace std::chrono_literals;

namespace {

// One second of the popup, shortened.
constexpr std::chrono::milliseconds kSecond{100};

toolkit::Timing shortSeconds() {
    toolkit::Timing t;
    t.popupSecond = kSecond;
    return t;
}

struct Labels {
    QString heading, kind, path, count;
    bool operator==(const Labels&) const = default;
};

Labels labels(NotifyPopup& popup) {
    auto& f = popup.form();
    return {f.标签2->text(), f.标签3->text(), f.标签4->text(), f.标签6->text()};
}

// Runs the event loop one batch of events at a time until the countdown has stopped, and
// returns the seconds left after each tick. A batch runs each timer at most once, so no tick
// goes unseen.
std::vector<int> ticksUntilCountdownEnds(NotifyPopup& popup) {
    std::vector<int> ticks;
    int last = popup.state().secondsLeft();
    QElapsedTimer guard;
    guard.start();
    while (popup.countdownRunning() && guard.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const int now = popup.state().secondsLeft();
        if (now != last)
            ticks.push_back(now);
        last = now;
    }
    return ticks;
}

void runUntilSecondsLeft(NotifyPopup& popup, int secondsLeft) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup.state().secondsLeft() == secondsLeft; }, 30000));
}

} // namespace

TEST(NotifyPopup, SitsOnThePrimaryScreensBottomRightCorner) {
    NotifyPopupState state;
    NotifyPopup popup(state);
    state.publish(PopupSubject::File, "创建", "/w/a.txt", 1);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(popup.geometry(), QRect(screen.right() - 246, screen.bottom() - 110, 247, 111));
    EXPECT_TRUE(popup.isVisible());
}

TEST(NotifyPopup, ShowsTheNotificationAndHidesThreeSecondsLater) {
    toolkit::ScopedTiming timing(shortSeconds());
    NotifyPopupState state;
    NotifyPopup popup(state);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(popup.countdownRunning());

    state.publish(PopupSubject::Process, "创建", "/usr/bin/监控", 7);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(labels(popup), (Labels{"以下进程被", "创建", "/usr/bin/监控", "7"}));
    EXPECT_EQ(ticksUntilCountdownEnds(popup), (std::vector<int>{2, 1, 0}));
    EXPECT_FALSE(popup.isVisible());
    // The labels keep the last notification while hidden.
    EXPECT_EQ(labels(popup).path, "/usr/bin/监控");
}

// The second notification comes two seconds after the first, and half a second into the
// countdown's current second: it must restart that second, not only reset the count.
TEST(NotifyPopup, SecondNotificationKeepsItUpThreeSecondsAfterIt) {
    toolkit::ScopedTiming timing(shortSeconds());
    NotifyPopupState state;
    NotifyPopup popup(state);
    state.publish(PopupSubject::File, "创建", "/w/first.txt", 1);
    runUntilSecondsLeft(popup, 1);
    ASSERT_TRUE(popup.isVisible());
    // Not processing events here: the countdown cannot tick meanwhile.
    std::this_thread::sleep_for(kSecond / 2);

    QElapsedTimer sinceSecond;
    sinceSecond.start();
    state.publish(PopupSubject::File, "删除", "/w/second.txt", 2);
    EXPECT_EQ(labels(popup), (Labels{"以下文件被", "删除", "/w/second.txt", "2"}));
    EXPECT_EQ(ticksUntilCountdownEnds(popup), (std::vector<int>{2, 1, 0}));
    // A lower bound only: a slow machine can make the popup stay longer, never shorter. The
    // countdown timer is precise, so no tick comes early.
    EXPECT_GE(sinceSecond.elapsed(), 3 * kSecond.count());
    EXPECT_FALSE(popup.isVisible());
}

TEST(NotifyPopup, CloseHidesAtOnceWhileTheCountdownRunsOn) {
    toolkit::ScopedTiming timing(shortSeconds());
    NotifyPopupState state;
    NotifyPopup popup(state);
    state.publish(PopupSubject::File, "修改", "/w/a.txt", 1);
    QTest::mouseClick(popup.form().按钮1, Qt::LeftButton);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(popup.countdownRunning());

    // A new event one second after the close: shown again, with its texts and a full count.
    runUntilSecondsLeft(popup, 2);
    state.publish(PopupSubject::File, "创建", "/w/b.txt", 2);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(labels(popup), (Labels{"以下文件被", "创建", "/w/b.txt", "2"}));
    EXPECT_EQ(popup.state().secondsLeft(), 3);

    // Closed again and left alone: hidden for good once the countdown has run out.
    QTest::mouseClick(popup.form().按钮1, Qt::LeftButton);
    const auto ticks = ticksUntilCountdownEnds(popup);
    EXPECT_EQ(ticks, (std::vector<int>{2, 1, 0}));
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(popup.countdownRunning());
}

TEST(NotifyPopup, WorkerNotificationsNeverWaitForTheGuiThread) {
    toolkit::ScopedTiming timing(shortSeconds());
    NotifyPopupState state;
    NotifyPopup popup(state);
    constexpr int kCount = 500;
    // The GUI thread runs no events until the worker is done: a notification that waited for
    // the GUI would never return.
    auto worker = std::async(std::launch::async, [&state] {
        for (int i = 1; i <= kCount; ++i)
            state.publish(i % 2 ? PopupSubject::Process : PopupSubject::File, "创建",
                          "/w/" + std::to_string(i), i);
    });
    ASSERT_EQ(worker.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(popup.isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isVisible(); }, 30000));
    EXPECT_EQ(labels(popup), (Labels{"以下文件被", "创建", "/w/500", "500"}));
    EXPECT_TRUE(popup.countdownRunning());
}

// Two producers notify while the popup's own ticks run: the labels always show one whole
// notification, the latest the state holds.
TEST(NotifyPopup, LabelsShowOneWholeNotificationWhileTwoThreadsNotify) {
    toolkit::ScopedTiming timing(shortSeconds());
    NotifyPopupState state;
    NotifyPopup popup(state);
    std::atomic<int> running{2};
    const auto produce = [&](PopupSubject subject, int first) {
        for (int i = first; i < 4000; i += 2)
            state.publish(subject, "k" + std::to_string(i), "/p/" + std::to_string(i), i);
        --running;
    };
    std::thread files(produce, PopupSubject::File, 0);
    std::thread processes(produce, PopupSubject::Process, 1);
    int mixed = 0;
    while (running > 0) {
        QCoreApplication::processEvents();
        const Labels shown = labels(popup);
        if (shown.count.isEmpty())
            continue;
        const int n = shown.count.toInt();
        mixed += shown.kind == "k" + shown.count && shown.path == "/p/" + shown.count &&
                         shown.heading == (n % 2 ? "以下进程被" : "以下文件被")
                     ? 0
                     : 1;
    }
    files.join();
    processes.join();
    EXPECT_EQ(mixed, 0);
    const auto latest = popup.state().texts();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return labels(popup).count == QString::fromStdString(latest.countText); }));
    EXPECT_EQ(labels(popup).path, QString::fromStdString(latest.pathText));
}

TEST(NotifyPopup, LongPathWrapsInsideThePathLabel) {
    NotifyPopupState state;
    NotifyPopup popup(state);
    const std::string path = "/home/用户/文档/一个非常非常长的文件夹名称用来测试换行/"
                             "a_very_long_file_name_without_any_spaces_at_all_0123456789.txt";
    state.publish(PopupSubject::File, "创建", path, 1);
    auto* label = popup.form().标签4;
    EXPECT_EQ(label->text(), QString::fromStdString(path));

    const QStringList lines = label->wrappedLines();
    EXPECT_GT(lines.size(), 1);
    EXPECT_EQ(lines.join(QString()), QString::fromStdString(path));
    const QFontMetrics metrics(label->font());
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), label->contentsRect().width())
            << line.toStdString();
    // A path of this length fits the label's height whole.
    EXPECT_LE(lines.size() * metrics.lineSpacing(), label->contentsRect().height());
}
