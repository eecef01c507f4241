// The snapshot of a watched tree with real files: what a rescan tells after changes nobody told
// it about, and how the records told as they happen keep it up to date.
#include "watch/TreeSnapshot.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

using platform::ChangeAction;
using platform::ChangeRecord;
using watch::TreeSnapshot;

namespace {

void run(const testing_support::TempDir& dir, const QString& command) {
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.start("sh", {"-ec", command});
    ASSERT_TRUE(shell.waitForFinished(10000));
    ASSERT_EQ(shell.exitCode(), 0) << command.toStdString() << shell.readAllStandardError().toStdString();
}

std::string root(const testing_support::TempDir& dir) {
    return QFile::encodeName(dir.path()).toStdString() + "/";
}

// "1 name" per record, as the action's code and the name.
std::vector<std::string> texts(const std::vector<ChangeRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(std::to_string(static_cast<int>(r.action)) + " " + r.name);
    return out;
}

std::ptrdiff_t positionOf(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) - texts.begin();
}

// The order a rescan promises: each rename's two names together, then deletions with what a
// folder held before the folder, then creations with a folder before what it holds, then
// modifications.
void expectOrdered(const std::vector<ChangeRecord>& records) {
    const auto rank = [](ChangeAction a) {
        switch (a) {
        case ChangeAction::RenamedOld:
        case ChangeAction::RenamedNew:
            return 0;
        case ChangeAction::Removed:
            return 1;
        case ChangeAction::Added:
            return 2;
        default:
            return 3;
        }
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(rank(records[i - 1].action), rank(records[i].action)) << i;
        }
        if (records[i].action == ChangeAction::RenamedOld) {
            ASSERT_LT(i + 1, records.size());
            EXPECT_EQ(records[i + 1].action, ChangeAction::RenamedNew);
        }
        for (std::size_t j = 0; j < records.size(); ++j) {
            const bool below = records[j].name.starts_with(records[i].name + "/");
            if (below && records[i].action == ChangeAction::Added &&
                records[j].action == ChangeAction::Added) {
                EXPECT_LT(i, j) << records[i].name << " before " << records[j].name;
            }
            if (below && records[i].action == ChangeAction::Removed &&
                records[j].action == ChangeAction::Removed) {
                EXPECT_GT(i, j) << records[j].name << " before " << records[i].name;
            }
        }
    }
}

} // namespace

// Each case: a tree, changes made to it unseen, and the records a rescan makes of them.
TEST(TreeSnapshot, RescanTellsWhatChangedUnseen) {
    struct Case {
        const char* name;
        const char* before;
        const char* changes;
        std::vector<std::string> records; // any order; the order rules are checked apart
    };
    const Case cases[] = {
        {"nothing", "mkdir d; echo x > d/f; ln -s /etc l", "cat d/f > /dev/null; ls l/ > /dev/null", {}},
        {"created", "", "echo x > n", {"1 n"}},
        {"deleted", "echo x > f", "rm f", {"2 f"}},
        {"modified_size", "echo x > f", "echo xy > f", {"3 f"}},
        {"modified_time_only", "echo x > f", "touch -d '2001-01-01 00:00' f", {"3 f"}},
        {"renamed", "echo x > f", "mv f g", {"4 f", "5 g"}},
        {"renamed_across_folders", "mkdir d e; echo x > d/f", "mv d/f e/f", {"4 d/f", "5 e/f"}},
        // Another file moved over it: the same name with another file behind it.
        {"replaced", "echo x > f", "echo y > g; mv g f", {"2 f", "1 f"}},
        {"folder_renamed_with_changes_inside",
         "mkdir d; echo a > d/a; echo b > d/b; echo c > d/c",
         "mv d e; echo aa > e/a; rm e/b; echo n > e/n",
         {"4 d", "5 e", "3 e/a", "2 d/b", "1 e/n"}},
        {"new_folder_with_contents",
         "",
         "mkdir -p n/m; echo x > n/x; echo y > n/m/y",
         {"1 n", "1 n/x", "1 n/m", "1 n/m/y"}},
        {"deleted_folder_with_contents",
         "mkdir -p d/m; echo x > d/x; echo y > d/m/y",
         "rm -r d",
         {"2 d", "2 d/x", "2 d/m", "2 d/m/y"}},
        {"moved_out_of_a_deleted_folder",
         "mkdir d e; echo x > d/x",
         "mv d/x e/x; rm -r d",
         {"4 d/x", "5 e/x", "2 d"}},
        {"moved_into_a_new_folder", "echo x > f", "mkdir n; mv f n/f", {"1 n", "4 f", "5 n/f"}},
        {"link_created_not_followed", "", "ln -s /etc l", {"1 l"}},
        {"renamed_twice", "mkdir d; echo x > d/f", "mv d/f d/g; mv d e", {"4 d", "5 e", "4 d/f", "5 e/g"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        run(dir, c.before);
        TreeSnapshot snapshot(root(dir));
        ASSERT_TRUE(snapshot.take());
        run(dir, c.changes);
        const auto records = snapshot.rescan();
        auto got = texts(records);
        auto expected = c.records;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        expectOrdered(records);
        // The rescan took the tree as it is: a second one finds nothing.
        EXPECT_TRUE(snapshot.rescan().empty());
    }
}

// A renamed file's pair sits together, the old name first, and inside a renamed folder a
// renamed file is told by the folder's new name.
TEST(TreeSnapshot, RenamePairsKeepTheirOrder) {
    testing_support::TempDir dir;
    run(dir, "mkdir d; echo x > d/f");
    TreeSnapshot snapshot(root(dir));
    ASSERT_TRUE(snapshot.take());
    run(dir, "mv d/f d/g; mv d e");
    const auto got = texts(snapshot.rescan());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(positionOf(got, "4 d") + 1, positionOf(got, "5 e"));
    EXPECT_EQ(positionOf(got, "4 d/f") + 1, positionOf(got, "5 e/g"));
}

// The records told as changes happen keep the snapshot as the disk is, so a rescan afterwards
// finds nothing; each record says whether it told anything the snapshot did not hold already.
TEST(TreeSnapshot, RecordsKeepItUpToDate) {
    testing_support::TempDir dir;
    // The tree is w; "outside" is beside it.
    run(dir, "mkdir outside; echo o > outside/o; mkdir w; cd w; mkdir -p d/s; echo x > d/s/f; echo x > old");
    TreeSnapshot snapshot(root(dir) + "w/");
    ASSERT_TRUE(snapshot.take());
    struct Step {
        const char* command;
        std::vector<ChangeRecord> records;
        std::vector<bool> news; // per record; a rename is one
    };
    const Step steps[] = {
        {"echo n > n", {{ChangeAction::Added, "n"}}, {true}},
        {"", {{ChangeAction::Added, "n"}}, {false}}, // told twice
        {"echo nn >> n", {{ChangeAction::Modified, "n"}, {ChangeAction::WrittenClosed, "n"}}, {true, true}},
        {"", {{ChangeAction::Modified, "n"}}, {false}}, // nothing changed since
        {"mv d e", {{ChangeAction::RenamedOld, "d"}, {ChangeAction::RenamedNew, "e"}}, {true}},
        {"echo y > e/s/g", {{ChangeAction::Added, "e/s/g"}}, {true}},
        {"mv old new", {{ChangeAction::RenamedOld, "old"}, {ChangeAction::RenamedNew, "new"}}, {true}},
        {"", {{ChangeAction::RenamedOld, "old"}, {ChangeAction::RenamedNew, "new"}}, {false}},
        // A folder moved in from outside comes with what it holds.
        {"mv ../outside e/in", {{ChangeAction::Added, "e/in", true}}, {true}},
        {"rm -r e/s",
         {{ChangeAction::Removed, "e/s/f"}, {ChangeAction::Removed, "e/s/g"}, {ChangeAction::Removed, "e/s"}},
         {true, true, true}},
        {"", {{ChangeAction::Removed, "e/s"}}, {false}},
        // A folder replaced by a file, and a folder removed, each told by one record alone:
        // what was kept inside goes with it.
        {"mkdir r q; echo x > r/f; echo x > q/f",
         {{ChangeAction::Added, "r"},
          {ChangeAction::Added, "r/f"},
          {ChangeAction::Added, "q"},
          {ChangeAction::Added, "q/f"}},
         {true, true, true, true}},
        {"rm -r r; echo z > r", {{ChangeAction::Added, "r"}}, {false}},
        {"rm -r q", {{ChangeAction::Removed, "q"}}, {true}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        if (*step.command)
            run(dir, QString("cd w; ") + step.command);
        std::vector<bool> news;
        for (std::size_t i = 0; i < step.records.size(); ++i) {
            const ChangeRecord& r = step.records[i];
            if (r.action == ChangeAction::RenamedOld) {
                news.push_back(snapshot.applyRename(r.name, step.records[++i].name));
            } else {
                news.push_back(snapshot.apply(r));
            }
        }
        EXPECT_EQ(news, step.news);
    }
    EXPECT_FALSE(snapshot.find("r/f").has_value());
    EXPECT_FALSE(snapshot.find("q/f").has_value());
    EXPECT_EQ(texts(snapshot.rescan()), std::vector<std::string>{});
    EXPECT_TRUE(snapshot.find("e/in/o").has_value());
    EXPECT_FALSE(snapshot.find("d").has_value());
}

// Many names in one folder, most of them erased again in a scattered order, some set again:
// what is kept is exactly what is left (the index and the pool of names stay consistent while
// entries move and the pool is compacted).
TEST(TreeSnapshot, ManyNamesSetAndErased) {
    testing_support::TempDir dir;
    TreeSnapshot snapshot(root(dir));
    ASSERT_TRUE(snapshot.take());
    snapshot.set("d", {1, 0, 0, platform::EntryType::Directory});
    constexpr int kNames = 20000;
    const auto name = [](int i) { return "d/file-" + std::to_string(i * 7919 % kNames); };
    for (int i = 0; i < kNames; ++i)
        snapshot.set(name(i), {static_cast<std::uint64_t>(i + 2), i, i, platform::EntryType::File});
    for (int i = 0; i < kNames; ++i) {
        if (i % 4 != 0)
            snapshot.erase(name(i));
    }
    for (int i = 1; i < kNames; i += 8)
        snapshot.set(name(i), {static_cast<std::uint64_t>(i + 2), -i, i, platform::EntryType::File});
    std::size_t kept = 0;
    for (int i = 0; i < kNames; ++i) {
        const auto status = snapshot.find(name(i));
        const bool left = i % 4 == 0 || i % 8 == 1;
        ASSERT_EQ(status.has_value(), left) << i;
        if (left) {
            ++kept;
            EXPECT_EQ(status->inode, static_cast<std::uint64_t>(i + 2));
            EXPECT_EQ(status->size, i % 4 == 0 ? i : -i);
        }
    }
    EXPECT_EQ(snapshot.entryCount(), kept + 1);
    snapshot.erase("d");
    EXPECT_EQ(snapshot.entryCount(), 0u);
    EXPECT_FALSE(snapshot.find(name(0)).has_value());
}
