/*
 * Raises SIGTERM and then SIGINT in the test process and checks that, while a TerminationSignals
 * object is active, the process survives. The object must emit terminationRequested once per
 * signal, in raising order, carrying the signal number, through the event loop that
 * QSignalSpy::wait runs.
 */
#include "platform/TerminationSignals.h"

#include <QSignalSpy>

#include <csignal>

#include <gtest/gtest.h>

TEST(TerminationSignals, DeliversSignalsOnTheGuiThreadInsteadOfDying) {
    platform::TerminationSignals termination;
    ASSERT_TRUE(termination.active());
    QSignalSpy spy(&termination, &platform::TerminationSignals::terminationRequested);
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_TRUE(spy.wait(5000) || spy.count() > 0);
    while (spy.count() < 2 && spy.wait(5000)) {
    }
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(spy.at(1).at(0).toInt(), SIGINT);
}
