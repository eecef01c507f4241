// A GoogleTest test whose only check is a failing Qt Test one: the test program must fail.
#include <QTest>

#include <gtest/gtest.h>

namespace {

void checkWithQtTest() {
    QVERIFY(false);
}

} // namespace

TEST(QtTestChecks, AFailedQtCheckFailsTheRun) {
    checkWithQtTest();
}
