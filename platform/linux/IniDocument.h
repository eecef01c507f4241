#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The text of an INI file held as its lines, so that a write changes only the lines of the
// keys it sets. Parsing never fails: lines that are neither a section header nor a key line
// (comments, junk, keys before the first section) are kept and otherwise ignored.
class IniDocument {
public:
    static IniDocument parse(std::string_view bytes);

    // First key of the first matching section; surrounding blanks are trimmed and one pair of
    // matching quotes around the value is removed.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Whether `value` can be stored so that it reads back unchanged.
    static bool storable(std::string_view value);

    // Sets a value (which must be storable): the first matching key line is rewritten in
    // place, a missing key is added at the end of its section, a missing section at the end.
    void set(std::string_view section, std::string_view key, std::string_view value);

    std::string serialize() const;

private:
    struct KeyLine {
        std::string_view key;
        std::string_view value;
    };
    static std::optional<std::string_view> sectionName(std::string_view line);
    static std::optional<KeyLine> keyLine(std::string_view line);
    static std::string encodeValue(std::string_view value);
    std::string_view content(std::size_t line) const;
    void endLastLine();
    std::optional<std::size_t> findSection(std::string_view section) const;
    std::string eol() const { return m_crlf ? "\r\n" : "\n"; }

    std::vector<std::string> m_lines; // raw lines without their '\n' (a CR stays with its line)
    bool m_bom = false;
    bool m_crlf = false;
    bool m_finalNewline = true;
};

// Text comparison used for section and key names: letter case is ignored (Unicode case
// folding for UTF-8 text, ASCII folding for bytes that are not UTF-8).
bool iniNamesEqual(std::string_view a, std::string_view b);

} // namespace platform
