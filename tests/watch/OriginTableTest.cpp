// Pairing the watcher's records with the processes the system named for the same changes:
// each case adds origins, then takes them record by record as the handler does.
#include "watch/OriginTable.h"

#include <gtest/gtest.h>

using namespace platform;
using watch::OriginTable;

namespace {

// One scripted step: either the system reports an origin, or the handler takes a record and the
// process it gets is checked against `pid`.
struct Step {
    bool origin;         // an origin is reported, else a record is taken
    ChangeAction action; // of a record
    int kinds;           // of an origin; 0 marks dropped origins
    const char* name;
    int pid; // the origin's process, or the process the record should be given (0: none)
};

// The action is never read for an origin step, since `origin` is true; `Lost` only fills the
// field.
Step origin(int kinds, const char* name, int pid) {
    return {true, ChangeAction::Lost, kinds, name, pid};
}
// A record step carries no kinds, and its `pid` is the expected answer, with 0 meaning no process
// should be found.
Step record(ChangeAction action, const char* name, int pid) {
    return {false, action, 0, name, pid};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Lets the test framework print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Short aliases keep each case on a few lines; kinds are bit flags, so `C | M` is one origin
// covering a creation and a modification.
constexpr int C = OriginCreated, D = OriginDeleted, M = OriginModified, From = OriginMovedFrom,
              To = OriginMovedTo;
constexpr auto Added = ChangeAction::Added, Removed = ChangeAction::Removed,
               Modified = ChangeAction::Modified, Old = ChangeAction::RenamedOld,
               New = ChangeAction::RenamedNew;

// Traced example, "records_come_before_their_origins_are_read": the first `Added a` finds nothing
// yet and expects 0; once origin C of process 1 arrives, the same record gets 1. In
// "dropped_origins_forget_everything_waiting", the kinds-0 origin wipes the waiting `a`, so `Added
// a` expects 0 while the later `b` still gets 2.
const Case kCases[] = {
    {"one_origin_per_record_in_order",
     {origin(C, "a", 1), origin(D, "a", 2), origin(C, "a", 3), record(Added, "a", 1), record(Removed, "a", 2),
      record(Added, "a", 3)}},
    {"records_come_before_their_origins_are_read",
     {record(Added, "a", 0), origin(C, "a", 1), record(Added, "a", 1)}},
    {"one_merged_origin_serves_each_of_its_kinds",
     {origin(C | M, "a", 1), record(Added, "a", 1), record(Modified, "a", 1)}},
    {"a_change_merged_into_a_taken_origin_of_one_process",
     {origin(C | D, "a", 1), record(Added, "a", 1), record(Removed, "a", 1), record(Added, "a", 1)}},
    {"merged_but_two_processes_made_such_changes_is_not_guessed",
     {origin(M, "a", 1), origin(M, "a", 2), record(Modified, "a", 1), record(Modified, "a", 0)}},
    {"a_modification_record_takes_the_modifications_the_watcher_merged",
     {origin(M, "a", 1), origin(M, "a", 2), record(Modified, "a", 1), origin(M, "a", 3),
      record(Modified, "a", 3)}},
    {"renames_and_moves",
     {origin(From, "a", 1), origin(To, "b", 1), origin(To, "in", 2), origin(From, "out", 3),
      record(Old, "a", 1), record(New, "b", 1), record(Added, "in", 2), record(Removed, "out", 3)}},
    {"a_rename_seen_by_the_watcher_as_a_removal_and_an_addition",
     {origin(From, "a", 1), origin(To, "b", 1), record(Removed, "a", 1), record(Added, "b", 1)}},
    {"names_are_apart", {origin(C, "a", 1), origin(C, "b", 2), record(Added, "b", 2), record(Added, "a", 1)}},
    {"dropped_origins_forget_everything_waiting",
     {origin(C, "a", 1), origin(0, "", 0), origin(C, "b", 2), record(Added, "a", 0), record(Added, "b", 2)}},
    {"a_written_and_closed_notice_has_no_origin",
     {origin(C | M, "a", 1), record(ChangeAction::WrittenClosed, "a", 0), record(Added, "a", 1)}},
};

// Parameterised so that each case in `kCases` runs as its own named test.
class OriginTableTest : public testing::TestWithParam<Case> {};

TEST_P(OriginTableTest, RecordsTakeTheirChangesProcess) {
    OriginTable table;
    int stepNumber = 0;
    // The step number is counted only to say in a failure message which step of the case went
    // wrong.
    for (const Step& step : GetParam().steps) {
        ++stepNumber;
        if (step.origin) {
            // A zero pid yields a null process, so the dropped marker `origin(0, "", 0)` reaches
            // the table without any process attached.
            auto process = step.pid
                               ? std::make_shared<const ProcessIdentity>(ProcessIdentity{step.pid, "p", ""})
                               : nullptr;
            // Each origin step is added as a batch of one, so the order of steps is the order the
            // table receives origins.
            std::vector<ChangeOrigin> batch{{static_cast<std::uint8_t>(step.kinds), step.name, process}};
            table.add(batch);
            continue;
        }
        // As the handler asks: an origin waiting, else one the system merged the change into.
        const auto match = table.take(step.action, step.name);
        // Mirrors the handler's two lookups: a waiting origin first, and only when none is found
        // an origin the change was merged into.
        const auto process = match.found ? match.process : table.merged(step.action, step.name);
        // A null process counts as pid 0, which is how a case expects "no process".
        EXPECT_EQ(process ? process->pid : 0, step.pid) << "step " << stepNumber;
    }
}

// The name generator makes each case's name the test's name, so case names must stay unique and be
// valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, OriginTableTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// One origin at `start`, then `kMaxOrigins` more at start+1s: the size stays capped at
// `kMaxOrigins`, so the oldest origin, `old`, is dropped. The names repeat every 1000, yet every
// entry is still counted.
TEST(OriginTable, OriginsNobodyTakesAreLetGoByAgeAndNumber) {
    OriginTable table;
    const auto start = OriginTable::Clock::now();
    auto process = std::make_shared<const ProcessIdentity>(ProcessIdentity{1, "p", ""});
    std::vector<ChangeOrigin> old{{OriginCreated, "old", process}};
    table.add(old, start);
    std::vector<ChangeOrigin> batch;
    for (std::size_t i = 0; i < OriginTable::kMaxOrigins; ++i)
        batch.push_back({OriginModified, "f" + std::to_string(i % 1000), process});
    // Adding these origins one second after `old` makes `old` the oldest, so it is the one pushed
    // out when the cap is reached.
    table.add(batch, start + std::chrono::seconds(1));
    EXPECT_EQ(table.size(), OriginTable::kMaxOrigins);
    EXPECT_FALSE(table.take(ChangeAction::Added, "old").found);

    std::vector<ChangeOrigin> late{{OriginCreated, "late", process}};
    // Added at start+kMaxAge+2s, so the batch from start+1s is kMaxAge+1s old, older than
    // `kMaxAge`; all of it goes, and only `late` is left.
    table.add(late, start + OriginTable::kMaxAge + std::chrono::seconds(2));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(table.take(ChangeAction::Added, "late").found);
}
