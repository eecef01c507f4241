/*
 * Checks the INI reader and writer through table-driven cases. Each read case parses a text and
 * looks up one section and key. Each write case parses a text, sets one key in section 设置,
 * compares the serialized bytes, then parses that output back to confirm the value round-trips. A
 * final test pins which strings the document accepts as storable. Together the cases fix the
 * parser's rules: CRLF and a leading BOM are tolerated and kept, blanks and case are ignored in
 * names, the first duplicate wins, and unrelated lines survive a write unchanged.
 */
#include "platform/linux/IniDocument.h"

#include <gtest/gtest.h>

using platform::IniDocument;

namespace {

// A string from a literal that may hold NUL bytes.
template <std::size_t N> std::string bytes(const char (&literal)[N]) {
    // N counts the literal's terminating NUL, so N - 1 keeps every byte before it, including
    // embedded NULs that the const char* constructor would stop at. For example, bytes("a\0b") has
    // N = 4 and gives three bytes.
    return std::string(literal, N - 1);
}

// One lookup holds the text to parse, the section and key to ask for, and the expected value,
// where std::nullopt means the key must not be found.
struct ReadCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

// Lets gtest print a failing case by its name instead of dumping its text, which may hold NULs or
// 50000 characters.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, FindsValue) {
    const auto& c = GetParam();
    EXPECT_EQ(IniDocument::parse(c.text).value(c.section, c.key), c.expected);
}

// In first_duplicate_section_wins, b exists only in the second [设置] and is not found, so a
// repeated section is not merged into the first.
const ReadCase kReadCases[] = {
    {"plain", "[设置]\n创建=真\n", "设置", "创建", "真"},
    {"crlf", "[设置]\r\n创建=真\r\n删除=假\r\n", "设置", "删除", "假"},
    {"bom", "\xEF\xBB\xBF[设置]\n创建=真\n", "设置", "创建", "真"},
    {"blanks_around", "  [ 设置 ]  \n  创建  =  真  \n", "设置", "创建", "真"},
    {"ascii_case_ignored", "[Settings]\nLastPath=/x\n", "SETTINGS", "lastpath", "/x"},
    {"unicode_case_ignored", "[ÄBC]\nÉtat=1\n", "äbc", "état", "1"},
    {"first_duplicate_key_wins", "[设置]\n创建=真\n创建=假\n", "设置", "创建", "真"},
    {"first_duplicate_section_wins", "[设置]\na=1\n[设置]\na=2\nb=3\n", "设置", "b", std::nullopt},
    {"key_before_any_section_ignored", "创建=真\n[设置]\n", "设置", "创建", std::nullopt},
    {"other_section_not_read", "[其他]\n创建=真\n[设置]\n", "设置", "创建", std::nullopt},
    {"comment_not_a_key", "[设置]\n;创建=真\n", "设置", "创建", std::nullopt},
    {"value_keeps_equals", "[s]\nk=a=b\n", "s", "k", "a=b"},
    {"empty_value", "[s]\nk=\n", "s", "k", ""},
    {"quotes_removed_once", "[s]\nk=\"\"x\"\"\n", "s", "k", "\"x\""},
    {"unmatched_quote_kept", "[s]\nk=\"x\n", "s", "k", "\"x"},
    {"no_final_newline", "[s]\nk=v", "s", "k", "v"},
    {"header_without_bracket", "[s\nk=v\n", "s", "k", "v"},
    {"binary_junk", bytes("\x01\xff\xfe\0junk\n[s]\n\x80\x81=\x82\nk=v\n"), "s", "k", "v"},
    {"invalid_utf8_key_exact", "[s]\n\xff\xfe=1\n", "s", "\xff\xfe", "1"},
    {"long_value_whole", "[s]\nk=" + std::string(50000, 'x') + "\n", "s", "k", std::string(50000, 'x')},
};

// Each case's name becomes its test name, so names must stay unique and use only characters gtest
// accepts in test names.
INSTANTIATE_TEST_SUITE_P(Cases, IniReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    std::string before;
    const char* key;
    std::string value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyTheKey) {
    const auto& c = GetParam();
    auto doc = IniDocument::parse(c.before);
    doc.set("设置", c.key, c.value);
    EXPECT_EQ(doc.serialize(), c.after);
    // Reading the written text back must give the value as set, so any quoting added on write, for
    // a leading blank or a quoted value, is undone by the reader.
    EXPECT_EQ(IniDocument::parse(doc.serialize()).value("设置", c.key), c.value);
}

// The expected outputs show the writer's rules: a replaced line keeps its key spelling,
// indentation and line ending; a new key goes right after the section's last line, before any
// blank line; the file's line ending is used; and an unterminated last line gets terminated first.
const WriteCase kWriteCases[] = {
    {"empty_file", "", "创建", "真", "[设置]\n创建=真\n"},
    {"replace_in_place", "; note\n[设置]\n创建=假\n删除=真\n", "创建", "真",
     "; note\n[设置]\n创建=真\n删除=真\n"},
    {"replace_keeps_key_spelling", "[设置]\n  创建 =假\r\n", "创建", "真", "[设置]\n  创建 =真\r\n"},
    {"append_to_section_before_next", "[设置]\na=1\n\n[其他]\nb=2\n", "创建", "真",
     "[设置]\na=1\n创建=真\n\n[其他]\nb=2\n"},
    {"append_section_after_others", "[其他]\nb=2\n", "创建", "真", "[其他]\nb=2\n[设置]\n创建=真\n"},
    {"keeps_crlf", "[设置]\r\na=1\r\n", "创建", "真", "[设置]\r\na=1\r\n创建=真\r\n"},
    {"keeps_bom", "\xEF\xBB\xBF[设置]\na=1\n", "a", "2", "\xEF\xBB\xBF[设置]\na=2\n"},
    {"ends_unterminated_last_line", "[设置]\r\na=1", "创建", "真", "[设置]\r\na=1\r\n创建=真\r\n"},
    {"quotes_leading_blank", "", "p", " /a b ", "[设置]\np=\" /a b \"\n"},
    {"quotes_quoted_value", "", "p", "'x'", "[设置]\np=\"'x'\"\n"},
    {"keeps_junk_lines", "\x01junk\n[设置]\nzz\n", "a", "1", "\x01junk\n[设置]\nzz\na=1\n"},
    {"first_duplicate_changed", "[设置]\na=1\na=2\n", "a", "3", "[设置]\na=3\na=2\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// CR, LF and NUL are refused because any of them would split or cut the line a value is written
// on, while '|' and multibyte text pass.
TEST(IniDocument, LineBreaksAndNulAreNotStorable) {
    EXPECT_TRUE(IniDocument::storable("a b|结||束|"));
    EXPECT_FALSE(IniDocument::storable("a\nb"));
    EXPECT_FALSE(IniDocument::storable("a\rb"));
    EXPECT_FALSE(IniDocument::storable(std::string("a\0b", 3)));
}

} // namespace
