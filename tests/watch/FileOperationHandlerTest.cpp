// The file operation handler alone, with a real log and real files: each case feeds it change
// records under some switches and looks at the rows, counters, announcements and undo offers.
#include "watch/FileOperationHandler.h"
#include "hash/FileHasher.h"
#include "support/TestEnvironment.h"
#include "toolkit/Timing.h"
#include "watch/DirectoryWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <unistd.h>

using namespace eventlog;
using platform::ChangeAction;
using settings::Switch;
using namespace std::chrono_literals;

namespace {

constexpr const char* kMd5OfX = "9DD4E461268C8034F5C8564E155C67A6"; // the contents "x"

struct Handling {
    Handling() {
        for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
            switches.set(settings::switchAt(i), settings::kSwitches[i].whenMissing);
        root = QFile::encodeName(dir.path()).toStdString() + "/";
    }
    // "$" in a text stands for the watched folder.
    std::string at(std::string text) const {
        for (std::size_t p; (p = text.find('$')) != std::string::npos;)
            text.replace(p, 1, root);
        return text;
    }
    std::vector<std::string> row(int r) {
        std::vector<std::string> cells;
        for (int c : {CellKind, CellPath, CellChange, CellExtraInfo})
            cells.push_back(log.cell(r, c));
        return cells;
    }

    testing_support::TempDir dir;
    std::string root;
    LogStore log;
    settings::Switches switches;
    intercept::InterceptListStore intercepts;
    undo::PendingUndoQueue undo;
    undo::UndoRenameGuard guard;
    std::vector<std::string> popups, miniBar; // "kind path total"
    watch::FileOperationHandler handler{
        log,
        switches,
        intercepts,
        undo,
        guard,
        Announcements{[this](OperationKind k, const std::string& p, std::int32_t n) {
                          popups.push_back(std::string(kindText(k)) + " " + p + " " + std::to_string(n));
                      },
                      [this](OperationKind k, const std::string& p, std::int32_t n) {
                          miniBar.push_back(std::string(kindText(k)) + " " + p + " " + std::to_string(n));
                      }}};
};

struct Case {
    const char* name;
    std::vector<std::pair<Switch, bool>> switches; // changed from the defaults
    int listedTimes; // entries naming the MD5 of "x"; -1: one entry that names something else
    bool guardArmed; // the prompt just renamed "$b" back
    std::vector<std::pair<ChangeAction, const char*>> records;
    std::vector<std::vector<std::string>> rows; // kind, path, change, extra information
    std::map<Counter, int> counters;            // every other counter stays 0
    std::vector<OperationKind> undoOffers;
    std::vector<std::string> popups;
    std::vector<std::string> miniBar;
    bool fileLeft; // "$a" (with contents "x") still exists afterwards
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"created",
     {},
     0,
     false,
     {{ChangeAction::Added, "a"}},
     {{"创建", "$a", "-", "MD5: 未计算"}},
     {{Counter::Total, 1}, {Counter::FileCreated, 1}},
     {},
     {},
     {"创建 $a 1"},
     true},
    {"created_with_popup_and_undo_offer",
     {{Switch::Popup, true}, {Switch::AskUndo, true}},
     0,
     false,
     {{ChangeAction::Added, "a"}},
     {{"创建", "$a", "-", "MD5: 未计算"}},
     {{Counter::Total, 1}, {Counter::FileCreated, 1}},
     {OperationKind::Created},
     {"创建 $a 1"},
     {"创建 $a 1"},
     true},
    {"switch_off_makes_no_row",
     {{Switch::Create, false}, {Switch::Delete, false}, {Switch::Modify, false}},
     0,
     false,
     {{ChangeAction::Added, "a"}, {ChangeAction::Modified, "a"}, {ChangeAction::Removed, "a"}},
     {},
     {},
     {},
     {},
     {},
     true},
    {"deleted_and_modified",
     {{Switch::AskUndo, true}},
     0,
     false,
     {{ChangeAction::Modified, "a"}, {ChangeAction::Removed, "gone"}},
     {{"修改", "$a", "-", "MD5: 未计算"}, {"删除", "$gone", "-", "-"}},
     {{Counter::Total, 2}, {Counter::FileModified, 1}, {Counter::FileDeleted, 1}},
     {},
     {},
     {"修改 $a 1", "删除 $gone 2"},
     true},
    {"renamed_is_one_row_offered_for_undo",
     {{Switch::AskUndo, true}, {Switch::Popup, true}},
     0,
     false,
     {{ChangeAction::RenamedOld, "b"}, {ChangeAction::RenamedNew, "a"}},
     {{"重命名", "$b", "$a", "MD5: 未计算"}},
     {{Counter::Total, 1}, {Counter::FileRenamed, 1}},
     {OperationKind::Renamed},
     {"重命名 $b 1"},
     {"重命名 $a 1"},
     true},
    {"rename_back_by_the_prompt_is_not_offered_again",
     {{Switch::AskUndo, true}},
     0,
     true,
     {{ChangeAction::RenamedOld, "b"}, {ChangeAction::RenamedNew, "a"}},
     {{"重命名", "$b", "$a", "MD5: 未计算"}},
     {{Counter::Total, 1}, {Counter::FileRenamed, 1}},
     {},
     {},
     {"重命名 $a 1"},
     true},
    {"lost_changes_make_no_row", {}, 0, false, {{ChangeAction::Lost, ""}}, {}, {}, {}, {}, {}, true},
    {"denial_on_an_empty_list_hashes_nothing",
     {{Switch::DenyFile, true}},
     0,
     false,
     {{ChangeAction::Added, "a"}},
     {{"创建", "$a", "-", "MD5: 未计算"}},
     {{Counter::Total, 1}, {Counter::FileCreated, 1}},
     {},
     {},
     {"创建 $a 1"},
     true},
    {"listed_file_is_deleted_once_per_entry",
     {{Switch::DenyFile, true}, {Switch::AskUndo, true}},
     2,
     false,
     {{ChangeAction::Added, "a"}},
     {{"创建", "$a", "-", std::string("MD5: ") + kMd5OfX}},
     {{Counter::Total, 1}, {Counter::FileCreated, 1}, {Counter::Intercepted, 2}},
     {},
     {},
     {"创建 $a 1"},
     false},
    {"unlisted_file_shows_its_md5",
     {{Switch::DenyFile, true}},
     -1,
     false,
     {{ChangeAction::Modified, "a"}, {ChangeAction::Modified, "missing"}},
     {{"修改", "$a", "-", std::string("MD5: ") + kMd5OfX}, {"修改", "$missing", "-", "-"}},
     {{Counter::Total, 2}, {Counter::FileModified, 2}},
     {},
     {},
     {"修改 $a 1", "修改 $missing 2"},
     true},
    {"written_and_closed_checks_the_final_contents",
     {{Switch::DenyFile, true}, {Switch::AskUndo, true}},
     1,
     false,
     {{ChangeAction::WrittenClosed, "a"},
      {ChangeAction::Added, "empty"},
      {ChangeAction::WrittenClosed, "empty"}},
     {{"创建", "$empty", "-", "-"}},
     {{Counter::Total, 1}, {Counter::FileCreated, 1}},
     {OperationKind::Created},
     {},
     {"创建 $empty 1"},
     true},
};

class FileOperationHandlerTest : public ::testing::TestWithParam<Case> {};

TEST_P(FileOperationHandlerTest, RecordsBecomeRowsCountersAndOffers) {
    const Case& c = GetParam();
    Handling h;
    testing_support::writeFile(h.dir.file("a"), "x");
    testing_support::writeFile(h.dir.file("empty"), "");
    for (const auto& [s, on] : c.switches)
        h.switches.set(s, on);
    if (c.listedTimes < 0)
        h.intercepts.replace({{"00000000000000000000000000000000", "其他"}});
    else
        h.intercepts.replace(
            intercept::InterceptList(static_cast<std::size_t>(c.listedTimes), {kMd5OfX, "测试"}));
    if (c.guardArmed)
        h.guard.arm(h.at("$b"));

    for (const auto& [action, name] : c.records)
        h.handler.handle(h.at(std::string("$") + name), action);

    ASSERT_EQ(h.log.rowCount(), static_cast<int>(c.rows.size()));
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        std::vector<std::string> expected;
        for (const auto& cell : c.rows[r])
            expected.push_back(h.at(cell));
        EXPECT_EQ(h.row(static_cast<int>(r)), expected) << "row " << r;
        EXPECT_EQ(h.log.image(static_cast<int>(r)), info(*kindOfText(expected[0])).image);
    }
    for (std::size_t i = 0; i < kCounterCount; ++i) {
        const auto counter = static_cast<Counter>(i);
        const auto wanted = c.counters.find(counter);
        EXPECT_EQ(h.log.counter(counter), wanted == c.counters.end() ? 0 : wanted->second) << "counter " << i;
    }
    std::vector<OperationKind> offers;
    for (int i = 0; i < h.undo.count(); ++i)
        offers.push_back(h.undo.at(i)->kind);
    EXPECT_EQ(offers, c.undoOffers);
    const auto expand = [&h](const std::vector<std::string>& texts) {
        std::vector<std::string> out;
        for (const auto& t : texts)
            out.push_back(h.at(t));
        return out;
    };
    EXPECT_EQ(h.popups, expand(c.popups));
    EXPECT_EQ(h.miniBar, expand(c.miniBar));
    EXPECT_EQ(QFileInfo::exists(h.dir.file("a")), c.fileLeft);
    EXPECT_FALSE(h.guard.armedFor(h.at("$b"))); // a rename back disarms the guard it met
}

INSTANTIATE_TEST_SUITE_P(Table, FileOperationHandlerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file created empty and written afterwards is judged on what it holds when its writer
// closes it: a listed final content deletes it and withdraws the undo offer of its row.
TEST(FileOperationHandler, ListedFinalContentsWithdrawTheUndoOffer) {
    Handling h;
    h.switches.set(Switch::DenyFile, true);
    h.switches.set(Switch::AskUndo, true);
    h.intercepts.replace({{kMd5OfX, "测试"}});
    testing_support::writeFile(h.dir.file("late"), "");
    h.handler.handle(h.at("$late"), ChangeAction::Added);
    ASSERT_EQ(h.undo.count(), 1);
    EXPECT_EQ(h.log.cell(0, CellExtraInfo), "-"); // empty when it appeared

    testing_support::writeFile(h.dir.file("late"), "x");
    h.handler.handle(h.at("$late"), ChangeAction::WrittenClosed);
    EXPECT_FALSE(QFileInfo::exists(h.dir.file("late")));
    EXPECT_EQ(h.log.cell(0, CellExtraInfo), std::string("MD5: ") + kMd5OfX);
    EXPECT_EQ(h.log.counter(Counter::Intercepted), 1);
    EXPECT_EQ(h.undo.count(), 0);
    EXPECT_EQ(h.log.rowCount(), 1); // the notice makes no row of its own
}

// Modifications of one file are one "修改" row per write session (up to the notice that its
// writer closed it); a file kept open and written gets one more at most once per interval. The
// row always gets the MD5 of the contents at the close.
TEST(FileOperationHandler, ModificationsOfAWriteSessionAreOneRow) {
    struct Step {
        ChangeAction action;
        std::chrono::milliseconds pauseBefore{0};
    };
    struct SessionCase {
        const char* name;
        std::chrono::milliseconds interval;
        std::vector<Step> steps;
        int modifiedRows;
    };
    using std::chrono::milliseconds;
    constexpr auto M = ChangeAction::Modified;
    constexpr auto C = ChangeAction::WrittenClosed;
    const SessionCase cases[] = {
        {"one_session", milliseconds(3600000), {{M}, {M}, {M}, {M}, {M}, {C}}, 1},
        {"two_sessions", milliseconds(3600000), {{M}, {M}, {C}, {M}, {M}, {C}}, 2},
        {"kept_open_and_written",
         milliseconds(300),
         {{M}, {M}, {M, milliseconds(400)}, {M}, {M, milliseconds(400)}, {C}},
         3},
    };
    for (const auto& c : cases) {
        toolkit::Timing timing;
        timing.modifiedRowInterval = c.interval;
        toolkit::ScopedTiming scoped(timing);
        Handling h;
        h.switches.set(Switch::DenyFile, true);
        h.intercepts.replace({{"00000000000000000000000000000000", "其他"}});
        testing_support::writeFile(h.dir.file("a"), "");
        for (const auto& step : c.steps) {
            std::this_thread::sleep_for(step.pauseBefore);
            testing_support::writeFile(h.dir.file("a"), "x");
            h.handler.handle(h.at("$a"), step.action);
        }
        EXPECT_EQ(h.log.rowCount(), c.modifiedRows) << c.name;
        EXPECT_EQ(h.log.counter(Counter::FileModified), c.modifiedRows) << c.name;
        ASSERT_GT(h.log.rowCount(), 0) << c.name;
        EXPECT_EQ(h.log.cell(h.log.rowCount() - 1, CellExtraInfo), std::string("MD5: ") + kMd5OfX) << c.name;
    }
}

// The handler remembers the rows of files whose writer may still close them; files deleted or
// renamed away (with everything under a folder), and rows not touched for a while, leave that
// table, and it never holds more than a bounded number of rows.
TEST(FileOperationHandler, TheTableOfOpenRowsIsBounded) {
    struct TableCase {
        const char* name;
        std::vector<std::pair<ChangeAction, std::string>> records;
        std::size_t left;
    };
    const TableCase cases[] = {
        {"deleted", {{ChangeAction::Added, "a"}, {ChangeAction::Removed, "a"}}, 0},
        {"renamed_away",
         {{ChangeAction::Added, "a"}, {ChangeAction::RenamedOld, "a"}, {ChangeAction::RenamedNew, "b"}},
         0},
        {"folder_moved_out",
         {{ChangeAction::Added, "d"},
          {ChangeAction::Added, "d/f"},
          {ChangeAction::Modified, "d/g"},
          {ChangeAction::Removed, "d"}},
         0},
        {"folder_renamed",
         {{ChangeAction::Added, "d"},
          {ChangeAction::Added, "d/f"},
          {ChangeAction::RenamedOld, "d"},
          {ChangeAction::RenamedNew, "r"}},
         0},
        {"closed",
         {{ChangeAction::Added, "a"}, {ChangeAction::Modified, "a"}, {ChangeAction::WrittenClosed, "a"}},
         0},
        {"untouched_for_a_while",
         {{ChangeAction::Added, "a"}, {ChangeAction::Added, "b"}, {ChangeAction::Lost, ""}},
         0},
        // A file still being written keeps its row for the check of what it holds at the close.
        {"written_and_quiet",
         {{ChangeAction::Added, "a"},
          {ChangeAction::Modified, "a"},
          {ChangeAction::Added, "b"},
          {ChangeAction::Lost, ""}},
         1},
    };
    toolkit::Timing timing;
    timing.openRowIdle = std::chrono::milliseconds(50);
    toolkit::ScopedTiming scoped(timing);
    for (const auto& c : cases) {
        Handling h;
        QDir().mkpath(h.dir.file("d"));
        for (const auto& [action, name] : c.records) {
            if (action == ChangeAction::Lost)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            h.handler.handle(h.at("$" + name), action);
        }
        EXPECT_EQ(h.handler.openRowCount(), c.left) << c.name;
    }
    Handling many;
    for (int i = 0; i < 20000; ++i)
        many.handler.handle(many.at("$f" + std::to_string(i)), ChangeAction::Added);
    EXPECT_EQ(many.log.rowCount(), 20000);
    EXPECT_LE(many.handler.openRowCount(), 10000u);
}

} // namespace

// A listed name that cannot be deleted (here a folder with something in it, which hashes as
// empty) is not counted as intercepted: the row says the denial failed, and its undo offer stays.
TEST(FileOperationHandler, AFailedDenialIsToldAndNotCounted) {
    Handling h;
    h.switches.set(Switch::DenyFile, true);
    h.switches.set(Switch::AskUndo, true);
    h.intercepts.replace({{std::string(hash::kEmptyContentMd5), "空文件"}});
    ASSERT_TRUE(QDir().mkpath(h.dir.file("folder/inside")));
    h.handler.handle(h.at("$folder"), ChangeAction::Added);
    EXPECT_TRUE(QFileInfo::exists(h.dir.file("folder/inside")));
    EXPECT_EQ(h.log.counter(Counter::Intercepted), 0);
    EXPECT_EQ(h.log.cell(0, CellExtraInfo).rfind("-（拦截失败: ", 0), 0u) << h.log.cell(0, CellExtraInfo);
    EXPECT_EQ(h.undo.count(), 1);
}

// On the way out the handler's hash is called off: a listed file met after that is neither
// read to its end nor denied, and its row says its MD5 was not worked out.
TEST(FileOperationHandler, HashingCalledOffAtShutdownDeniesNothing) {
    Handling h;
    h.switches.set(Switch::DenyFile, true);
    h.intercepts.replace({{kMd5OfX, "测试"}});
    testing_support::writeFile(h.dir.file("a"), "x");
    h.handler.cancelHashing();
    h.handler.handle(h.at("$a"), ChangeAction::Added);
    EXPECT_TRUE(QFileInfo::exists(h.dir.file("a")));
    EXPECT_EQ(h.log.counter(Counter::Intercepted), 0);
    EXPECT_EQ(h.log.cell(0, CellExtraInfo), "MD5: 未计算");
}

// Changes a rescan found after changes were lost make the rows they are, marked as found late
// in their extra information; the mark stays when the file's close notice rewrites the MD5. A
// modification found so always makes its row, even inside a write session.
TEST(FileOperationHandler, RecoveredChangesAreMarkedRows) {
    Handling h;
    h.switches.set(Switch::DenyFile, true);
    h.intercepts.replace({{"00000000000000000000000000000000", "其他"}});
    testing_support::writeFile(h.dir.file("a"), "");
    testing_support::writeFile(h.dir.file("b"), "x");
    const std::string mark(watch::FileOperationHandler::kRecoveredMark);

    h.handler.handle(h.at("$b"), ChangeAction::Modified); // a write session of b is under way
    h.handler.handleRecovered(h.at("$a"), ChangeAction::Added);
    h.handler.handleRecovered(h.at("$b"), ChangeAction::Modified);
    h.handler.handleRecovered(h.at("$gone"), ChangeAction::Removed);
    h.handler.handleRecovered(h.at("$old"), ChangeAction::RenamedOld);
    h.handler.handleRecovered(h.at("$b"), ChangeAction::RenamedNew);
    h.handler.handle(h.at("$a"), ChangeAction::Modified); // told as it happens again
    ASSERT_EQ(h.log.rowCount(), 6);
    const std::vector<std::vector<std::string>> expected = {
        {"修改", h.at("$b"), "-", std::string("MD5: ") + kMd5OfX},
        {"创建", h.at("$a"), "-", "-" + mark},
        {"修改", h.at("$b"), "-", std::string("MD5: ") + kMd5OfX + mark},
        {"删除", h.at("$gone"), "-", "-" + mark},
        {"重命名", h.at("$old"), h.at("$b"), std::string("MD5: ") + kMd5OfX + mark},
        {"修改", h.at("$a"), "-", "-"},
    };
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(h.row(r), expected[r]) << r;

    // A recovered creation whose writer closes it later keeps its mark with the final MD5.
    testing_support::writeFile(h.dir.file("c"), "");
    h.handler.handleRecovered(h.at("$c"), ChangeAction::Added);
    testing_support::writeFile(h.dir.file("c"), "x");
    h.handler.handle(h.at("$c"), ChangeAction::WrittenClosed);
    EXPECT_EQ(h.log.cell(6, CellExtraInfo), std::string("MD5: ") + kMd5OfX + mark);
}

// With the real watcher and the system's reports of the processes behind the changes, each row
// names the process that made its change. Each command runs in a process of its own that
// notes its id beside the watched folder first.
TEST(FileOperationHandler, RowsNameTheProcessThatMadeTheirChange) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "learning which process made a change needs root (fanotify)";
    Handling h;
    for (Switch s : {Switch::Create, Switch::Delete, Switch::Modify, Switch::Rename})
        h.switches.set(s, true);
    testing_support::TempDir notes;
    watch::OperationOrigins origins;
    h.handler.setOrigins(&origins);
    watch::DirectoryWatcher watcher;
    const auto root = watcher.start(
        h.root, [&h](const std::string& path, ChangeAction action) { h.handler.handle(path, action); });
    ASSERT_TRUE(root);
    std::string error;
    ASSERT_TRUE(origins.start(*root, &error)) << error;

    QString script;
    for (const char* command : {"mkdir d", "mknod d/f p", "mv d/f d/g", "chmod 600 d/g", "rm d/g"})
        script += QString("sh -c 'echo $$ >> \"%1/pids\"; exec %2'\n").arg(notes.path(), command);
    QProcess sh;
    sh.setWorkingDirectory(h.dir.path());
    sh.start("/bin/sh", {"-e", "-c", script});
    ASSERT_TRUE(sh.waitForFinished(20000));
    ASSERT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    std::vector<std::string> pids;
    for (const QByteArray& line : testing_support::readFile(notes.file("pids")).split('\n')) {
        if (!line.isEmpty())
            pids.push_back(line.toStdString());
    }
    ASSERT_EQ(pids.size(), 5u);
    for (int i = 0; i < 500 && h.log.rowCount() < 5; ++i)
        std::this_thread::sleep_for(10ms);
    watcher.stop();
    origins.stop();

    const std::vector<std::vector<std::string>> expected = {{"创建", "$d", pids[0]},
                                                            {"创建", "$d/f", pids[1]},
                                                            {"重命名", "$d/f", pids[2]},
                                                            {"修改", "$d/g", pids[3]},
                                                            {"删除", "$d/g", pids[4]}};
    ASSERT_EQ(h.log.rowCount(), 5);
    for (int r = 0; r < 5; ++r) {
        const std::string pid = h.log.cell(r, CellOperatorPid);
        EXPECT_EQ((std::vector<std::string>{h.log.cell(r, CellKind), h.log.cell(r, CellPath), pid}),
                  (std::vector<std::string>{expected[r][0], h.at(expected[r][1]), expected[r][2]}))
            << "row " << r;
        // "pid name"; the name is missing only when the process was gone before it was read.
        EXPECT_EQ(h.log.cell(r, CellOperator).substr(0, pid.size()), pid);
    }
}
