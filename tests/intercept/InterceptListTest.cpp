/*
 * Tests the intercept list's stored text, in which each entry is a digest, a "|分||隔|" separator
 * with its description, and a "|结||束|" end marker. Parse cases cover damaged or unusual marker
 * layouts, a large list must round-trip byte for byte, and entries whose fields would form a
 * marker or hold a newline are refused. Lookup must ignore hex letter case and keep list order,
 * typed digests are upper-cased, and store snapshots must stay whole while another thread replaces
 * the list.
 */
#include "intercept/InterceptList.h"

#include <gtest/gtest.h>

#include <thread>

using namespace intercept;

namespace {

// One parse case: the name becomes the test's name, the stored text is parsed, and the result must
// equal the expected list.
struct StoredCase {
    const char* name;
    std::string stored;
    InterceptList expected;
};

// Googletest prints a failing parameter through this; printing only the name keeps the 20000-byte
// case from flooding the output.
void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

// Two distinct 32-character texts of hex digits, so entries can be told apart.
const std::string A(32, 'A');
const std::string B(32, 'B');

class StoredTextTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredTextTest, ReadsBack) {
    EXPECT_EQ(parseStoredText(GetParam().stored), GetParam().expected);
}

// A doubled end marker gives an empty entry rather than being skipped, and text after a second
// separator is dropped.
const StoredCase kStoredCases[] = {
    {"empty", "", {}},
    {"two_entries", A + "|分||隔|x|结||束|" + B + "|分||隔||结||束|", {{A, "x"}, {B, ""}}},
    {"no_final_marker", A + "|分||隔|x|结||束|" + B + "|分||隔|y", {{A, "x"}, {B, "y"}}},
    {"doubled_marker_gives_empty_entry", A + "|分||隔|x|结||束||结||束|", {{A, "x"}, {"", ""}}},
    {"leading_marker", "|结||束|" + A + "|分||隔|x|结||束|", {{"", ""}, {A, "x"}}},
    {"no_separator", A + "|结||束|", {{A, ""}}},
    {"second_separator_ends_description", A + "|分||隔|d|分||隔|ignored|结||束|", {{A, "d"}}},
    // A marker that lacks its closing bar shares the bar of the marker after it, so that the
    // list stores as a text that reads back as the same list.
    {"separator_sharing_the_end_markers_bar", A + "|分||隔|结||束|", {{A, ""}}},
    {"unfinished_end_marker_at_the_end", A + "|分||隔|d|结||束", {{A, "d"}}},
    {"unfinished_end_marker_after_md5_at_the_end", A + "|结||束", {{A, ""}}},
    {"unfinished_end_marker_sharing_the_separators_bar", A + "|分||隔|结||束", {{A, ""}}},
    {"cjk_description", A + "|分||隔|木马样本（勿运行）|结||束|", {{A, "木马样本（勿运行）"}}},
    {"cut_by_old_limit_kept_whole",
     A + "|分||隔|" + std::string(20000, 'd') + "|结||束|",
     {{A, std::string(20000, 'd')}}},
};

// Each case's name becomes its test name, so names must stay unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, StoredTextTest, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(InterceptList, ThousandEntriesRoundTripByteForByte) {
    InterceptList list;
    // Digests cycle through 16 digit letters; when i is a multiple of 3 (0, 3, 6…), the
    // description is empty, so empty fields are round-tripped too.
    for (int i = 0; i < 1000; ++i)
        list.push_back(
            {std::string(32, "0123456789ABCDEF"[i % 16]), i % 3 ? "描述 " + std::to_string(i) : ""});
    const std::string text = storedText(list);
    EXPECT_EQ(parseStoredText(text), list);
    EXPECT_EQ(storedText(parseStoredText(text)), text);
}

TEST(InterceptList, MarkersInsideFieldsAreNotStorable) {
    EXPECT_TRUE(storable({A, "普通描述"}));
    EXPECT_TRUE(storable({"", ""}));
    // Bars alone are allowed; only a complete marker or a newline in either field makes an entry
    // unstorable.
    EXPECT_TRUE(storable({A, "a|b||c"}));
    for (const InterceptEntry& bad : std::initializer_list<InterceptEntry>{{A, "x|结||束|y"},
                                                                           {A, "x|分||隔|y"},
                                                                           {"a|分||隔|b", ""},
                                                                           {A, "two\nlines"},
                                                                           {A + "|分||隔", "x"}}) {
        EXPECT_FALSE(storable(bad)) << bad.md5 << " / " << bad.description;
    }
}

// Hexadecimal digits name the same digest in either case (md5sum prints lower case, the
// program upper case); every matching entry counts, in list order.
TEST(InterceptList, LookupFindsEveryMatchInOrderWhateverTheLetterCase) {
    const std::string lowerA(32, 'a');
    const InterceptList list = {{A, "first"}, {"", "empty"}, {B, "other"}, {A, "second"}, {lowerA, "lower"}};
    // A matches the two A entries and lowerA, three in list order; the entry with an empty digest
    // is never found, even by an empty lookup.
    const auto matches = lookupIntercept(list, A);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].description, "first");
    EXPECT_EQ(matches[1].description, "second");
    EXPECT_EQ(matches[2].description, "lower");
    EXPECT_EQ(lookupIntercept(list, lowerA).size(), 3u);
    EXPECT_TRUE(lookupIntercept(list, "").empty());
    EXPECT_TRUE(lookupIntercept(list, std::string(32, 'A').substr(1)).empty());
}

TEST(InterceptList, TypedMd5TextsAreStoredInUpperCase) {
    // Mixed-case 32-digit texts become upper case, while a 31-digit text and plain prose come back
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"d41d8cd98f00b204e9800998ecf8427e", "D41D8CD98F00B204E9800998ECF8427E"},
        {"D41D8cd98F00B204E9800998ECF8427E", "D41D8CD98F00B204E9800998ECF8427E"},
        {"not an md5 at all", "not an md5 at all"}, // only a digest's hex digits change
        {"d41d8cd98f00b204e9800998ecf8427", "d41d8cd98f00b204e9800998ecf8427"},
        {"", ""},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(normalisedMd5(typed), stored) << typed;
}

TEST(InterceptList, ReadersKeepTheSnapshotTheyTook) {
    InterceptListStore store;
    EXPECT_TRUE(store.empty());
    store.replace({{A, "old"}});
    const auto held = store.snapshot();
    // Each replacement stores five entries of the same generation, so a snapshot whose first and
    // last descriptions differ mixes two lists.
    std::atomic<bool> torn{false};
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            const auto list = store.snapshot();
            // Every published list is whole: all entries of one generation.
            if (!list->empty() && list->front().description != list->back().description)
                torn = true;
        }
    });
    for (int i = 0; i < 2000; ++i)
        store.replace(InterceptList(5, InterceptEntry{A, std::to_string(i)}));
    reader.join();
    EXPECT_FALSE(torn);
    // The snapshot taken before 2000 replacements still reads "old", so a held snapshot never
    // changes under its holder.
    EXPECT_EQ(held->front().description, "old");
    EXPECT_EQ(store.snapshot()->size(), 5u);
}
