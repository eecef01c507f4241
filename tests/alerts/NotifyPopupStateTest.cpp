/*
 * Tests NotifyPopupState alone, with no widget. publish stores a heading chosen by the subject,
 * the kind, the path and the count as text, and sets the countdown to three seconds; countDown
 * lowers it by one and returns the new value. A second test copies the texts while two threads
 * publish, to show that every copy holds a single notification.
 */
#include "alerts/NotifyPopupState.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using alerts::NotifyPopupState;
using alerts::PopupSubject;

// A fresh state has empty texts and no seconds left.
TEST(NotifyPopupState, EachNotificationReplacesEveryTextAndTheCountdown) {
    NotifyPopupState state;
    EXPECT_EQ(state.texts().pathText, "");
    EXPECT_EQ(state.texts().kindText, "");
    EXPECT_EQ(state.texts().countText, "");
    EXPECT_EQ(state.secondsLeft(), 0);

    state.publish(PopupSubject::File, "重命名", "/w/旧名.txt", 41);
    auto texts = state.texts();
    EXPECT_EQ(texts.heading, "以下文件被");
    EXPECT_EQ(texts.kindText, "重命名");
    EXPECT_EQ(texts.pathText, "/w/旧名.txt");
    EXPECT_EQ(texts.countText, "41");
    EXPECT_EQ(state.secondsLeft(), 3);
    EXPECT_EQ(state.countDown(), 2);
    EXPECT_EQ(state.countDown(), 1);

    // The first countdown is at 1 here; publishing brings it back to 3, whatever was left.
    state.publish(PopupSubject::Process, "创建", "/usr/bin/true", 42);
    texts = state.texts();
    EXPECT_EQ(texts.heading, "以下进程被");
    EXPECT_EQ(texts.kindText, "创建");
    EXPECT_EQ(texts.pathText, "/usr/bin/true");
    EXPECT_EQ(texts.countText, "42");
    EXPECT_EQ(state.secondsLeft(), 3);
    EXPECT_EQ(state.countDown(), 2);
    EXPECT_EQ(state.countDown(), 1);
    EXPECT_EQ(state.countDown(), 0);
}

// Two producers notify at once while a reader copies the texts, as the popup does: every copy
// must be one notification whole. Each producer writes the same number into the kind, the
// path and the count, and uses its own heading.
TEST(NotifyPopupState, ReadersSeeOneNotificationWholeWhileTwoThreadsWrite) {
    // The file producer publishes the even numbers 0 to 9998, the process producer the odd ones 1
    // to 9999, so a count's parity tells which heading belongs with it.
    NotifyPopupState state;
    constexpr int kEach = 5000;
    const auto produce = [&state](PopupSubject subject, int first) {
        for (int i = first; i < 2 * kEach; i += 2)
            state.publish(subject, "kind" + std::to_string(i),
                          "/a/rather/long/path/so/the/copy/is/not/a/single/store/" + std::to_string(i), i);
    };
    std::thread files(produce, PopupSubject::File, 0);
    std::thread processes(produce, PopupSubject::Process, 1);

    int mixed = 0;
    int seen = 0;
    // The loop stops at the first mixed copy; copies with an empty count come before any publish
    // and are skipped.
    for (int reads = 0; reads < 50000 && mixed == 0; ++reads) {
        const auto texts = state.texts();
        if (texts.countText.empty())
            continue;
        ++seen;
        const int n = std::stoi(texts.countText);
        const bool consistent = texts.kindText == "kind" + texts.countText &&
                                texts.pathText.ends_with("/" + texts.countText) &&
                                texts.heading == (n % 2 == 0 ? "以下文件被" : "以下进程被");
        mixed += consistent ? 0 : 1;
    }
    files.join();
    processes.join();
    EXPECT_EQ(mixed, 0);
    // At least one copy must have been checked, or the mixed count proves nothing.
    EXPECT_GT(seen, 0);
    // Nothing called countDown, so the last publish leaves 3.
    EXPECT_EQ(state.secondsLeft(), 3);
}
