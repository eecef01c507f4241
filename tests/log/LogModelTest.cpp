/*
 * Tests LogModel, the item model that shows a LogStore. Rows appended to the store from any thread
 * reach the model only when a refresh runs on the GUI thread, and that refresh inserts them in
 * batches. Most tests wrap the model in QAbstractItemModelTester in fatal mode, so any
 * inconsistent signal order fails at once. The tests cover the process column, sorting that
 * carries persistent indexes (through a proxy as well), removal and clearing with their counters,
 * the sweep of blank rows, and the counter and last-operation signals.
 */
#include "log/LogModel.h"
#include "log/OperationKind.h"
#include "toolkit/Timing.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QIdentityProxyModel>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

using namespace eventlog;

namespace {

QString shown(const LogModel& model, int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

} // namespace

TEST(LogModel, PicksUpRowsFromWorkersInCoalescedRefreshes) {
    LogStore log;
    LogModel model(log);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Appends 3000 rows from another thread while the model lives on the test's thread.
    std::thread worker([&log] {
        for (int i = 0; i < 3000; ++i)
            log.append(CellTexts{"创建", "t", "/f" + std::to_string(i), "-", "MD5: 未计算"},
                       StatusImage::Created);
    });
    worker.join();
    // After the join, every row is in the store but none is in the model, because no refresh has
    // run yet.
    EXPECT_EQ(model.rowCount(), 0); // nothing reaches the view outside the GUI thread's refresh
    // qWaitFor processes events, which lets the model's own refresh pull in the rows within five
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 3000; }, 5000));
    // Fewer rowsInserted signals than rows shows that refreshes insert rows in batches rather than
    // one at a time.
    EXPECT_LT(inserted.count(), 3000);
    EXPECT_EQ(shown(model, 2999, CellPath), "/f2999");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "被操作时间");
    EXPECT_EQ(model.data(model.index(0, CellKind), LogModel::StatusImageRole).toInt(),
              static_cast<int>(StatusImage::Created));
    // The model has six columns even though CellTexts carries more cells.
    EXPECT_EQ(model.columnCount(), 6);
}

// The sixth column names the process behind a file operation as "pid name", its tip the
// program file; a row whose process is not known shows "-". Sorting by it orders by that text.
TEST(LogModel, TheOperatingProcessColumn) {
    LogStore log;
    LogModel model(log);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The three trailing cells hold "pid name", the pid and the program file. A row that lacks
    // them shows "-". A row without a program file uses its "pid name" text as the tooltip.
    log.append(
        CellTexts{"创建", "t", "/a", "-", "-", {}, {}, {}, {}, {}, "812 touch", "812", "/usr/bin/touch"},
        StatusImage::Created);
    log.append(CellTexts{"删除", "t", "/b", "-", "-"}, StatusImage::Deleted);
    log.append(CellTexts{"创建", "t", "/c", "-", "-", {}, {}, {}, {}, {}, "4242 git", "4242", {}},
               StatusImage::Created);
    model.refresh();
    const int column = kColumnCount - 1;
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), "操作进程");
    EXPECT_EQ(model.headerData(column - 1, Qt::Horizontal, Qt::DisplayRole).toString(), "附加信息");
    EXPECT_EQ(shown(model, 0, column), "812 touch");
    EXPECT_EQ(model.data(model.index(0, column), Qt::ToolTipRole).toString(), "/usr/bin/touch");
    EXPECT_EQ(shown(model, 1, column), "-");
    EXPECT_EQ(model.data(model.index(2, column), Qt::ToolTipRole).toString(), "4242 git");

    // Sorting compares the shown text character by character: "-" comes before "4242 git", which
    // comes before "812 touch". That orders the paths /b, /c, /a.
    model.sortLog(column);
    EXPECT_EQ(shown(model, 0, CellPath), "/b");
    EXPECT_EQ(shown(model, 1, CellPath), "/c");
    EXPECT_EQ(shown(model, 2, CellPath), "/a");

    // setOperatorNote emits a single headerDataChanged, and the note becomes the column header's
    // tooltip.
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    model.setOperatorNote("说明");
    EXPECT_EQ(header.count(), 1);
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(), "说明");
}

TEST(LogModel, StructuralChangesKeepTheViewExact) {
    LogStore log;
    LogModel model(log);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const char* p : {"/c", "/a", "/d", "/b"})
        log.append(CellTexts{"删除", "t", p, "-", "-"}, StatusImage::Deleted);
    model.refresh();
    // /d sits at row 2 before sorting. After sorting by path (/a, /b, /c, /d), the persistent
    // index follows it to row 3.
    QPersistentModelIndex d(model.index(2, CellPath));
    model.sortLog(CellPath);
    EXPECT_EQ(shown(model, 0, CellPath), "/a");
    EXPECT_EQ(d.row(), 3); // a selection follows its row
    EXPECT_EQ(d.data().toString(), "/d");

    // Removing row 0 (/a) lowers the store's total to 3 and moves /d up to row 2. Row 7 does not
    // exist, so removing it returns false.
    ASSERT_TRUE(model.removeLogRow(0));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(log.counter(Counter::Total), 3);
    EXPECT_EQ(d.row(), 2);
    EXPECT_FALSE(model.removeLogRow(7));

    QSignalSpy counters(&model, &LogModel::countersChanged);
    // Clearing emits countersChanged, and the last emission carries all-zero values.
    model.clearLog();
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_GE(counters.count(), 1);
    EXPECT_EQ(counters.last().at(0).value<CounterValues>(), CounterValues{});
}

TEST(LogModel, BlankRowWrittenByAWorkerIsSweptOnRefresh) {
    LogStore log;
    LogModel model(log);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int i = 0; i < 3; ++i)
        log.append(CellTexts{"修改", "t", std::to_string(i)}, StatusImage::Modified);
    model.refresh();
    // Blanking the kind cell directly in the store makes the row blank. The next refresh removes
    // it, lowers the total to 2, and moves "2" up to row 1.
    log.setCell(1, CellKind, "");
    model.refresh();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(shown(model, 1, CellPath), "2");
    EXPECT_EQ(log.counter(Counter::Total), 2);
}

TEST(LogModel, ReportsCountersAndLastOperation) {
    LogStore log;
    LogModel model(log);
    QSignalSpy counters(&model, &LogModel::countersChanged);
    QSignalSpy last(&model, &LogModel::lastOperationShown);
    log.addToCounter(Counter::Intercepted, 2);
    log.recordLastOperation(OperationKind::Renamed, "/x/a");
    // Counters and the last operation are set on the store only. The model reports them by signal
    // later, hence the wait. The reported text joins its lines with CR LF.
    ASSERT_TRUE(QTest::qWaitFor([&] { return last.count() == 1; }, 5000));
    EXPECT_EQ(last.at(0).at(0).toString(), "最后操作信息: \r\n   操作类型:    重命名\r\n   被操作文件: /x/a");
    EXPECT_EQ(counters.last().at(0).value<CounterValues>()[index(Counter::Intercepted)], 2);
}

// A proxy's persistent indexes (a view's selection over the list's icon model) move with their
// rows when the log is sorted.
TEST(LogModel, SortMovesPersistentIndexesOfAProxyWithTheirRows) {
    LogStore log;
    LogModel model(log);
    QIdentityProxyModel proxy;
    proxy.setSourceModel(&model);
    for (const char* path : {"/c", "/a", "/b"})
        log.append(CellTexts{"修改", "t", path}, StatusImage::Modified);
    model.refresh();
    // Persistent indexes held on the proxy: /c at row 0 and /a at row 1. After sorting by path, /a
    // is at row 0 and /c at row 2.
    const QPersistentModelIndex c(proxy.index(0, CellPath));
    const QPersistentModelIndex a(proxy.index(1, CellPath));
    model.sortLog(CellPath);
    EXPECT_EQ(a.row(), 0);
    EXPECT_EQ(c.row(), 2);
    EXPECT_EQ(a.data().toString(), "/a");
    EXPECT_EQ(c.data().toString(), "/c");
}
