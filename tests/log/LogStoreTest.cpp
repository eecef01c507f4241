/*
 * Tests of LogStore, a table of log rows shared between threads. Each row carries per-kind
 * counters, a stable id, sorting, blank-row sweeping and a change listener. Each test builds its
 * own LogStore and fills it through append or appendLogRow. It then checks rows, counters and ids
 * only through the store's public calls. Two helpers support this: column reads one cell down
 * every row, and row builds a row with optional pause and lock marks. Several tests append, clear
 * or edit from separate threads, so they also check that a row and what it counts change together.
 */
#include "log/LogStore.h"
#include "log/OperationKind.h"

#include <gtest/gtest.h>

#include <thread>

using namespace eventlog;

namespace {

// Reads the given cell of every row in position order, so the effect of a sort or removal can be
// compared as one vector.
std::vector<std::string> column(const LogStore& log, int cell) {
    std::vector<std::string> values;
    for (int r = 0; r < log.rowCount(); ++r)
        values.push_back(log.cell(r, cell));
    return values;
}

// The pause and lock marks default to empty, which the counter tests treat as a row that is
// neither paused nor held.
CellTexts row(std::string_view kind, std::string_view path, std::string_view paused = {},
              std::string_view lock = {}) {
    // Cells in order: kind, a fixed time text, path, a dash, and an extra-info text, which the
    // tests below read back as CellExtraInfo.
    CellTexts cells{kind, "2014年1月5日", path, "-", "MD5: 未计算"};
    // The marks are written through their column constants, so this helper does not rely on where
    // those columns sit.
    cells[CellPausedMark] = paused;
    cells[CellLockMark] = lock;
    return cells;
}

} // namespace

// Positions follow append order and ids differ. Reads of a missing row or column (row 2, column
// 10, row -1, image of row 5) give "" or nullopt instead of failing.
TEST(LogStore, AppendCountsAndMissingCellsReadEmpty) {
    LogStore log;
    const auto first = log.appendLogRow("创建", "t", "/a", "-", StatusImage::Created);
    const auto second = log.append(row("进程创建", "/bin/x", "已暂停"), StatusImage::ProcessSuspended);
    EXPECT_EQ(first.position, 0);
    EXPECT_EQ(second.position, 1);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(log.counter(Counter::Total), 2);
    EXPECT_EQ(log.cell(1, CellPausedMark), "已暂停");
    EXPECT_EQ(log.image(1), StatusImage::ProcessSuspended);
    // appendLogRow was given no extra-info text, so that cell reads as empty.
    EXPECT_EQ(log.cell(0, CellExtraInfo), "");
    EXPECT_EQ(log.cell(2, CellKind), "");
    EXPECT_EQ(log.cell(0, 10), "");
    EXPECT_EQ(log.cell(-1, 0), "");
    EXPECT_EQ(log.image(5), std::nullopt);
    log.setCell(7, CellKind, "x"); // no row: nothing happens
    EXPECT_EQ(log.rowCount(), 2);
}

// Removing a row lowers Total and its kind's counter. It lowers Suspended or Denied only when the
// row carried the paused or lock mark. Undone and Intercepted are not tied to rows.
TEST(LogStore, RemovingARowLowersWhatItCounts) {
    struct Case {
        CellTexts cells;
        Counter kindCounter;
        bool paused;
        bool locked;
    };
    const Case cases[] = {
        {row("创建", "/c"), Counter::FileCreated, false, false},
        {row("删除", "/d"), Counter::FileDeleted, false, false},
        {row("修改", "/m", "", "已禁止"), Counter::FileModified, false, true},
        {row("重命名", "/r"), Counter::FileRenamed, false, false},
        {row("进程创建", "/p", "已暂停"), Counter::ProcessCreated, true, false},
    };
    for (const auto& c : cases) {
        LogStore log;
        log.append(row("创建", "/keep"), StatusImage::Created);
        log.append(c.cells, StatusImage::Created);
        // Every counter is forced to 5 after appending. A drop to exactly 4 then shows which
        // counter the removed row was charged to, whatever append itself added.
        for (Counter k : {Counter::FileCreated, Counter::FileDeleted, Counter::FileModified,
                          Counter::FileRenamed, Counter::ProcessCreated, Counter::Suspended, Counter::Denied,
                          Counter::Undone, Counter::Intercepted})
            log.setCounter(k, 5);
        // Row 1 is the case row. The "/keep" row at 0 must be the only one left, so the right row
        // went.
        ASSERT_TRUE(log.removeLogRow(1));
        EXPECT_EQ(log.counter(Counter::Total), 1);
        EXPECT_EQ(log.counter(c.kindCounter), 4) << c.cells[0];
        EXPECT_EQ(log.counter(Counter::Suspended), c.paused ? 4 : 5);
        EXPECT_EQ(log.counter(Counter::Denied), c.locked ? 4 : 5);
        EXPECT_EQ(log.counter(Counter::Undone), 5);
        EXPECT_EQ(log.counter(Counter::Intercepted), 5);
        EXPECT_EQ(column(log, CellPath), std::vector<std::string>{"/keep"});
    }
    // Removing from an empty log fails and leaves Total at zero.
    LogStore empty;
    EXPECT_FALSE(empty.removeLogRow(0));
    EXPECT_EQ(empty.counter(Counter::Total), 0);
}

// The row and what it counts arrive in one step: however appends and clears interleave, the
// counters always equal what the rows left in the log add up to.
TEST(LogStore, CountersAlwaysMatchTheRowsThroughAppendsAndClears) {
    // Six kinds are cycled over 6000 appends. Only the fifth has the paused mark, so Suspended has
    // something to count. No row has a lock mark, so Denied stays out of the expected values.
    const CellTexts kinds[] = {row("创建", "/c"),
                               row("删除", "/d"),
                               row("修改", "/m"),
                               row("重命名", "/r"),
                               row("进程创建", "/p", "已暂停"),
                               row("进程创建", "/q")};
    LogStore log;
    // The writer appends while the main thread clears 200 times. Whatever survives must still add
    // up to the counters.
    std::thread writer([&] {
        for (int i = 0; i < 6000; ++i)
            log.append(kinds[i % 6], StatusImage::Created);
    });
    for (int i = 0; i < 200; ++i) {
        log.clearLog();
        std::this_thread::yield();
    }
    writer.join();
    for (const auto& cells : kinds)
        log.append(cells, StatusImage::Created);
    // Expected counters are rebuilt from the final rows: one Total per row, one for the counter of
    // the row's kind (looked up through kindOfText and info), and one Suspended per paused mark.
    CounterValues expected{};
    for (const auto& r : log.snapshot()) {
        ++expected[index(Counter::Total)];
        ++expected[index(info(*kindOfText(r->get(CellKind))).counter)];
        expected[index(Counter::Suspended)] += r->get(CellPausedMark) == kPausedMark ? 1 : 0;
    }
    EXPECT_EQ(log.counters(), expected);
    // Removing each row in turn must bring every counter back to exactly zero.
    while (log.rowCount() > 0)
        ASSERT_TRUE(log.removeLogRow(0));
    EXPECT_EQ(log.counters(), CounterValues{}); // nothing goes below zero
}

// clearLog zeroes every counter, including Undone and Intercepted that no row carries. The next
// append starts again at position 0.
TEST(LogStore, ClearResetsCountersAndPositions) {
    LogStore log;
    log.append(row("创建", "/a"), StatusImage::Created);
    log.setCounter(Counter::Undone, 3);
    log.setCounter(Counter::Intercepted, 2);
    log.clearLog();
    EXPECT_EQ(log.rowCount(), 0);
    EXPECT_EQ(log.counters(), CounterValues{});
    const auto next = log.append(row("删除", "/b"), StatusImage::Deleted);
    EXPECT_EQ(next.position, 0);
    EXPECT_EQ(log.counter(Counter::Total), 1);
}

TEST(LogStore, SortsTimeChronologicallyAndTextByCollation) {
    LogStore log;
    for (const char* time : {"2014年1月5日10时0分1秒", "not a time", "2014年1月5日9时3分7秒", "2014年1月5日"})
        log.append(CellTexts{"创建", time, "/x"}, StatusImage::Created);
    // The second argument is how many leading rows the sort covers; here that is all of them.
    log.sortLog(CellTime, log.rowCount());
    // Text that does not parse as a time sorts first. A date alone counts as midnight, so it sorts
    // before times later that day.
    EXPECT_EQ(column(log, CellTime),
              (std::vector<std::string>{"not a time", "2014年1月5日", "2014年1月5日9时3分7秒",
                                        "2014年1月5日10时0分1秒"}));

    LogStore paths;
    // "/file10" must come before "/file9", so the comparison is not numeric-aware: '1' sorts
    // before '9'.
    for (const char* p : {"/中", "/b", "/B", "/a", "/安", "/A", "/file9", "/file10"})
        paths.append(CellTexts{"创建", "t", p}, StatusImage::Created);
    paths.sortLog(CellPath, paths.rowCount());
    // Chinese collation: Han characters by pinyin, ahead of Latin letters; lower case first.
    const std::vector<std::string> expected{"/安", "/中", "/a", "/A", "/b", "/B", "/file10", "/file9"};
    EXPECT_EQ(column(paths, CellPath), expected);
    paths.sortLog(CellPath, paths.rowCount()); // the same header again: the same order
    EXPECT_EQ(column(paths, CellPath), expected);
}

// The path cell records each row's original position, so the path column reads out the permutation
// the sort made.
TEST(LogStore, SortKeepsEqualKeysInOrderAndLeavesLaterRowsAlone) {
    LogStore log;
    for (const char* kind : {"修改", "创建", "修改", "创建", "删除"})
        log.append(CellTexts{kind, "t", std::to_string(log.rowCount())}, StatusImage::Created);
    log.sortLog(CellKind, 4); // the fifth row arrived after the sort started
    // Worked: kinds at 0..3 are 修改, 创建, 修改, 创建. The 创建 rows 1 and 3 come first, then the 修改 rows 0
    // and 2, each pair in its old order. Row 4 lies outside the count of 4 and stays put.
    EXPECT_EQ(column(log, CellPath), (std::vector<std::string>{"1", "3", "0", "2", "4"}));
    EXPECT_EQ(log.cell(4, CellKind), "删除");
}

// Ids follow their rows: after sorting /c, /a, /b by path, a is at 0 and c at 2. The id-based
// setters edit the moved row. Once a is removed, its id no longer resolves and c moves to position
// 1.
TEST(LogStore, RowsKeepTheirIdentityThroughSortAndRemoval) {
    LogStore log;
    const auto c = log.append(CellTexts{"创建", "t", "/c"}, StatusImage::Created);
    const auto a = log.append(CellTexts{"创建", "t", "/a"}, StatusImage::Created);
    const auto b = log.append(CellTexts{"创建", "t", "/b"}, StatusImage::Created);
    log.sortLog(CellPath, 3);
    EXPECT_EQ(log.positionOf(a.id), 0);
    EXPECT_EQ(log.positionOf(c.id), 2);
    ASSERT_TRUE(log.setCellOf(c.id, CellExtraInfo, "MD5: X"));
    ASSERT_TRUE(log.setImageOf(c.id, StatusImage::Held));
    EXPECT_EQ(log.cell(2, CellExtraInfo), "MD5: X");
    EXPECT_EQ(log.image(2), StatusImage::Held);
    ASSERT_TRUE(log.removeLogRow(0));
    EXPECT_FALSE(log.positionOf(a.id));
    EXPECT_FALSE(log.setCellOf(a.id, CellKind, "x"));
    EXPECT_FALSE(log.cellOf(a.id, CellPath));
    EXPECT_EQ(log.cellOf(b.id, CellPath), "/b");
    EXPECT_EQ(log.idAt(1), c.id);
}

TEST(LogStore, BlankRowsInTheMiddleAreSweptButNotTheLast) {
    LogStore log;
    for (int i = 0; i < 4; ++i)
        log.append(CellTexts{"创建", "t", std::to_string(i)}, StatusImage::Created);
    log.setCell(1, CellKind, "");
    log.setCell(3, CellKind, "");
    // takeChanges reports that an empty kind was written.
    EXPECT_TRUE(log.takeChanges().blankKindWritten);
    // Rows 1 and 3 are both blank, but only row 1 is listed: the last row is not swept.
    EXPECT_EQ(log.blankRows(), std::vector<int>{1});
    // removeBlankRow refuses the last row and also a row whose kind is not blank.
    EXPECT_FALSE(log.removeBlankRow(3));
    EXPECT_FALSE(log.removeBlankRow(0));
    ASSERT_TRUE(log.removeBlankRow(1));
    EXPECT_EQ(log.counter(Counter::Total), 3);
    // Total is set to 0 before the next sweep, to show that removing a row does not drive it below
    // zero.
    log.setCounter(Counter::Total, 0);
    log.append(CellTexts{"创建"}, StatusImage::Created); // row 3 is no longer the last
    log.setCounter(Counter::Total, 0);
    // The removal of row 1 moved the former row 3 to position 2. It is still blank but no longer
    // last, so it may now be swept.
    ASSERT_TRUE(log.removeBlankRow(2));
    EXPECT_EQ(log.counter(Counter::Total), 0); // never below zero
}

// Two appends and a counter change make one wake until takeChanges collects them. The next change
// after that wakes the listener again.
TEST(LogStore, ListenerWakesOncePerBurst) {
    LogStore log;
    int wakes = 0;
    log.setChangeListener([&] { ++wakes; });
    log.appendLogRow("创建", "t", "/a", "-", StatusImage::Created);
    log.appendLogRow("创建", "t", "/b", "-", StatusImage::Created);
    log.setCounter(Counter::Undone, 1);
    EXPECT_EQ(wakes, 1);
    const auto changes = log.takeChanges();
    // takeChanges hands over the row count and counters gathered during the burst.
    EXPECT_EQ(changes.rowCount, 2);
    EXPECT_EQ(changes.counters[index(Counter::Undone)], 1);
    log.recordLastOperation(OperationKind::Created, "/b");
    EXPECT_EQ(wakes, 2);
    // The last-operation text joins the kind's display text and the path, with CRLF line breaks.
    EXPECT_EQ(log.takeChanges().lastOperation, "最后操作信息: \r\n   操作类型:    创建\r\n   被操作文件: /b");
}

// Four writers each append 5000 rows and then set the pid cell by id, while a reader takes
// snapshots. Afterwards every row must be whole: its extra info is derived from its own path and
// its pid cell equals that path. A row torn between writers would break one of these.
TEST(LogStore, ConcurrentWritersNeitherLoseNorTearRows) {
    LogStore log;
    constexpr int kThreads = 4;
    constexpr int kRows = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kRows; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                const auto added =
                    log.append(CellTexts{"修改", "t", path, "-", "MD5: " + path}, StatusImage::Modified);
                log.setCellOf(added.id, CellPid, path);
            }
        });
    }
    std::thread reader([&log] {
        for (int i = 0; i < 200; ++i)
            (void)log.snapshot();
    });
    for (auto& t : threads)
        t.join();
    reader.join();
    ASSERT_EQ(log.rowCount(), kThreads * kRows);
    EXPECT_EQ(log.counter(Counter::Total), kThreads * kRows);
    EXPECT_EQ(log.counter(Counter::FileModified), kThreads * kRows);
    for (const auto& r : log.snapshot()) {
        ASSERT_EQ(r->get(CellKind), "修改");
        ASSERT_EQ("MD5: " + std::string(r->get(CellPath)), r->get(CellExtraInfo));
        ASSERT_EQ(r->get(CellPath), r->get(CellPid));
    }
}

// The hold marks, the image and `denied` change together, once, and removing a held row takes
// its share of `denied` with it.
TEST(LogStore, LockMarkMovesImageAndDeniedTogether) {
    struct Case {
        const char* kind;
        StatusImage image;
    };
    // Covers each kind that can be held, together with the image that kind's row starts with.
    for (const Case& c : {Case{"创建", StatusImage::Created}, Case{"修改", StatusImage::Modified},
                          Case{"重命名", StatusImage::Renamed}}) {
        SCOPED_TRACE(c.kind);
        LogStore log;
        const RowId id = log.appendLogRow(c.kind, "t", "/f", "-", c.image).id;
        // Holding sets the lock mark and the lock-file cell, switches the image to Held and raises
        // Denied once.
        EXPECT_TRUE(log.setLockMark(id, 7));
        EXPECT_TRUE(log.setLockMark(id, 8)); // already held: nothing changes
        EXPECT_EQ(log.cellOf(id, CellLockMark), "已禁止");
        // The file cell still reads 7, so the second hold did not overwrite it.
        EXPECT_EQ(log.cellOf(id, CellLockFile), "7");
        EXPECT_EQ(log.image(0), StatusImage::Held);
        EXPECT_EQ(log.counter(Counter::Denied), 1);
        EXPECT_TRUE(log.setLockMark(id, std::nullopt));
        // Releasing twice restores the kind's own image and lowers Denied only once.
        EXPECT_TRUE(log.setLockMark(id, std::nullopt));
        EXPECT_EQ(log.cellOf(id, CellLockMark), "");
        EXPECT_EQ(log.cellOf(id, CellLockFile), "");
        EXPECT_EQ(log.image(0), c.image);
        EXPECT_EQ(log.counter(Counter::Denied), 0);
        // Removing a held row takes its Denied share away. Afterwards, id-based calls on the
        // removed row return false.
        log.setLockMark(id, 9);
        EXPECT_TRUE(log.removeLogRow(0));
        EXPECT_EQ(log.counter(Counter::Denied), 0);
        EXPECT_FALSE(log.setLockMark(id, std::nullopt));
        EXPECT_FALSE(log.appendToCellOf(id, CellExtraInfo, "x"));
    }
}
