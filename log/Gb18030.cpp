#include "log/Gb18030.h"

#include <QString>
#include <QStringEncoder>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace eventlog {
namespace {

// GB18030 codes of the Basic Multilingual Plane, taken once from the toolkit's converter and
// then looked up per character: the converter itself is far too slow for a million rows.
struct BmpTable {
    std::array<std::uint32_t, 0x10000> code{}; // bytes packed high byte first
    std::array<std::uint8_t, 0x10000> length{};
};

std::unique_ptr<BmpTable> buildTable() {
    auto table = std::make_unique<BmpTable>();
    QString all;
    all.reserve(0x10000);
    for (char32_t c = 0; c < 0x10000; ++c)
        all.append(QChar(static_cast<char16_t>((c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c)));
    QStringEncoder encoder("GB18030");
    const QByteArray bytes = encoder.encode(all);
    qsizetype at = 0;
    for (char32_t c = 0; c < 0x10000 && at < bytes.size(); ++c) {
        const auto b0 = static_cast<std::uint8_t>(bytes[at]);
        int len = 1;
        if (b0 >= 0x80 && at + 1 < bytes.size()) {
            const auto b1 = static_cast<std::uint8_t>(bytes[at + 1]);
            len = (b1 >= 0x30 && b1 <= 0x39) ? 4 : 2;
        }
        std::uint32_t code = 0;
        for (int i = 0; i < len && at + i < bytes.size(); ++i)
            code = (code << 8) | static_cast<std::uint8_t>(bytes[at + i]);
        table->code[c] = code;
        table->length[c] = static_cast<std::uint8_t>(len);
        at += len;
    }
    return table;
}

const BmpTable& table() {
    static const std::unique_ptr<BmpTable> t = buildTable();
    return *t;
}

void appendCodePoint(std::string& out, char32_t c, const BmpTable& t) {
    char bytes[4];
    int length = 0;
    if (c < 0x10000) {
        const std::uint32_t code = t.code[c];
        length = t.length[c];
        for (int k = 0; k < length; ++k)
            bytes[k] = static_cast<char>((code >> (8 * (length - 1 - k))) & 0xFF);
    } else {
        // Supplementary planes: four-byte codes counted linearly from 0x90308130.
        std::uint32_t linear = c - 0x10000;
        bytes[3] = static_cast<char>(0x30 + linear % 10);
        linear /= 10;
        bytes[2] = static_cast<char>(0x81 + linear % 126);
        linear /= 126;
        bytes[1] = static_cast<char>(0x30 + linear % 10);
        linear /= 10;
        bytes[0] = static_cast<char>(0x90 + linear);
        length = 4;
    }
    out.append(bytes, static_cast<std::size_t>(length));
}

// Length of the run of plain ASCII at the start of `s` (stopping at a double quote when
// quotes are to be doubled), eight bytes at a time.
template <bool StopAtQuote> std::size_t plainRun(std::string_view s) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        std::uint64_t stop = word & kHigh;
        if constexpr (StopAtQuote) {
            const std::uint64_t quotes = word ^ (kOnes * '"');
            stop |= (quotes - kOnes) & ~quotes & kHigh;
        }
        if (stop != 0)
            break;
    }
    while (i < s.size() && static_cast<std::uint8_t>(s[i]) < 0x80 && (!StopAtQuote || s[i] != '"'))
        ++i;
    return i;
}

// Decodes one UTF-8 sequence at `s[i]` and advances `i`. An invalid sequence gives one U+FFFD
// for its longest valid beginning (at least one byte), as Unicode recommends.
char32_t decode(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    int len = 0;
    char32_t c = 0;
    std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, c = b0 & 0x0F;
        low = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = b0 == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, c = b0 & 0x07;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const std::size_t at = i + static_cast<std::size_t>(k);
        const auto b = at < s.size() ? static_cast<std::uint8_t>(s[at]) : 0;
        const bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!fits) {
            i = at;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    i += static_cast<std::size_t>(len);
    return c;
}

// Writes the bytes `s[from, to)`, which are no text, each as U+FFFD and its two upper-case
// hexadecimal digits.
void appendBytesSpelledOut(std::string& out, std::string_view s, std::size_t from, std::size_t to,
                           const BmpTable& t) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t k = from; k < to; ++k) {
        const auto b = static_cast<std::uint8_t>(s[k]);
        appendCodePoint(out, 0xFFFD, t);
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
}

// A field of the export keeps every byte (see appendGb18030QuotesDoubled); other text has each
// invalid sequence replaced by one U+FFFD.
template <bool Field> void append(std::string& out, std::string_view utf8) {
    const BmpTable& t = table();
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Runs of ASCII are copied as they are.
        const std::size_t run = plainRun<Field>(utf8.substr(i));
        out.append(utf8.data() + i, run);
        i += run;
        if (i == utf8.size())
            break;
        if (utf8[i] == '"') {
            out += "\"\"";
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t c = decode(utf8, i);
        if constexpr (Field) {
            // decode() gives U+FFFD for an invalid sequence and for the character itself.
            if (c == 0xFFFD) {
                if (utf8.substr(start, i - start) != "\xEF\xBF\xBD") {
                    appendBytesSpelledOut(out, utf8, start, i, t);
                    continue;
                }
                appendCodePoint(out, 0xFFFD, t); // doubled: the character itself
            }
        }
        appendCodePoint(out, c, t);
    }
}

} // namespace

void appendGb18030(std::string& out, std::string_view utf8) {
    append<false>(out, utf8);
}

void appendGb18030QuotesDoubled(std::string& out, std::string_view utf8) {
    append<true>(out, utf8);
}

} // namespace eventlog
