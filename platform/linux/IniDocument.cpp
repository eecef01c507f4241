/*
 * Keeps an INI text as its raw lines, so edits change only the lines they touch and serialize
 * reproduces the rest byte for byte, including a leading UTF-8 BOM, CR before LF and a missing
 * final newline. parse splits the bytes, and value and set locate sections and keys through
 * sectionName, keyLine and iniNamesEqual. set writes values through encodeValue, so value reads
 * them back. Names match case-insensitively: ASCII by simple folding, other UTF-8 through Qt.
 */
#include "platform/linux/IniDocument.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool asciiEqualFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::optional<QString> decodeUtf8(std::string_view s) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

} // namespace

// If either name is pure ASCII, only ASCII letters fold, so an ASCII name never equals a non-ASCII
// one. Invalid UTF-8 falls back to the same byte folding.
bool iniNamesEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    if (isAscii(a) || isAscii(b))
        return asciiEqualFolded(a, b);
    const auto ua = decodeUtf8(a);
    const auto ub = decodeUtf8(b);
    if (!ua || !ub)
        return asciiEqualFolded(a, b);
    return ua->compare(*ub, Qt::CaseInsensitive) == 0;
}

IniDocument IniDocument::parse(std::string_view bytes) {
    IniDocument doc;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.m_bom = true;
        bytes.remove_prefix(3);
    }
    // The line-ending style is judged from the first line only; later lines keep whatever ending
    // they had.
    const auto firstNewline = bytes.find('\n');
    doc.m_crlf =
        firstNewline != std::string_view::npos && firstNewline > 0 && bytes[firstNewline - 1] == '\r';
    doc.m_finalNewline = bytes.empty() || bytes.back() == '\n';
    std::size_t start = 0;
    // Lines keep their '\r'. A trailing '\n' adds no empty line: "a\nb\n" and "a\nb" both give
    // lines "a" and "b", differing only in m_finalNewline.
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        doc.m_lines.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return doc;
}

std::string_view IniDocument::content(std::size_t line) const {
    std::string_view s = m_lines[line];
    if (!s.empty() && s.back() == '\r')
        s.remove_suffix(1);
    return s;
}

std::optional<std::string_view> IniDocument::sectionName(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    const auto close = line.find(']');
    // An unclosed header runs to the end of the line, so "[ Main ] x" and "[ Main" both give
    // "Main".
    return trim(close == std::string_view::npos ? line : line.substr(0, close));
}

std::optional<IniDocument::KeyLine> IniDocument::keyLine(std::string_view line) {
    const auto trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' || trimmed.front() == '[')
        return std::nullopt;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    // The key is trimmed, but the value is everything after the first '=' and is left for the
    // caller to trim.
    return KeyLine{trim(line.substr(0, eq)), line.substr(eq + 1)};
}

std::optional<std::size_t> IniDocument::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(content(i));
        if (name && iniNamesEqual(*name, section))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
    // Only the first matching section header is searched, and the first matching key in it wins.
    const auto header = findSection(section);
    if (!header)
        return std::nullopt;
    for (std::size_t i = *header + 1; i < m_lines.size(); ++i) {
        const auto line = content(i);
        if (sectionName(line))
            break;
        const auto kv = keyLine(line);
        if (!kv || !iniNamesEqual(kv->key, key))
            continue;
        auto v = trim(kv->value);
        // Matching quotes are stripped once: "  hi " yields   hi , while "x' stays as it is.
        if (v.size() >= 2 && isQuote(v.front()) && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::nullopt;
}

bool IniDocument::storable(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A value that the reader would trim or unquote is written inside quotes, which the reader
// removes again, so every storable value reads back byte for byte.
std::string IniDocument::encodeValue(std::string_view value) {
    // For example, " a" and "x" (with its quotes) get quoted, becoming " a" in quotes and ""x"". a
    // b is not quoted, because inner blanks survive trim.
    const bool needsQuotes =
        !value.empty() && (kBlanks.find(value.front()) != std::string_view::npos ||
                           kBlanks.find(value.back()) != std::string_view::npos ||
                           (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front()));
    if (!needsQuotes)
        return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return quoted;
}

// Before a line is appended after the last one, that line gets the file's line end.
void IniDocument::endLastLine() {
    if (m_finalNewline || m_lines.empty())
        return;
    // In a CRLF file the unfinished last line needs its '\r' now, since serialize adds only the
    // '\n'.
    if (m_crlf && (m_lines.back().empty() || m_lines.back().back() != '\r'))
        m_lines.back() += '\r';
    m_finalNewline = true;
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string encoded = encodeValue(value);
    const auto header = findSection(section);
    if (!header) {
        endLastLine();
        const std::string cr = m_crlf ? "\r" : "";
        m_lines.push_back("[" + std::string(section) + "]" + cr);
        m_lines.push_back(std::string(key) + "=" + encoded + cr);
        return;
    }
    // lastContent tracks the last non-blank line of the section, so a new key goes before any
    // trailing blank lines that separate it from the next section.
    std::size_t lastContent = *header;
    std::size_t i = *header + 1;
    for (; i < m_lines.size(); ++i) {
        const auto line = content(i);
        if (sectionName(line))
            break;
        if (!trim(line).empty())
            lastContent = i;
        const auto kv = keyLine(line);
        if (kv && iniNamesEqual(kv->key, key)) {
            const bool hadCr = m_lines[i].size() != line.size();
            const std::size_t eqPos = line.find('=');
            // Text up to '=' is kept, so "Name = old" becomes "Name =new" with the key's spelling
            // intact, and the '\r' is restored if the line had one.
            m_lines[i] = std::string(line.substr(0, eqPos + 1)) + encoded + (hadCr ? "\r" : "");
            return;
        }
    }
    // When the key becomes the new last line, the old last line first gets its '\r', and the file
    // gets a final newline, as in the new-section case.
    if (lastContent + 1 == m_lines.size())
        endLastLine();
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1),
                   std::string(key) + "=" + encoded + (m_crlf ? "\r" : ""));
}

std::string IniDocument::serialize() const {
    std::string out;
    if (m_bom)
        out += "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        out += m_lines[i];
        // Lines already carry any '\r'; only the last line's '\n' depends on m_finalNewline.
        if (i + 1 < m_lines.size() || m_finalNewline)
            out += '\n';
    }
    return out;
}

} // namespace platform
