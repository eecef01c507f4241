/*
 * Picks a value out of UTF-8 text by the markers around it, and reads a leading integer the way
 * atoi does. findBetween runs its passes with findNoCase, which compares bytes with ASCII letters
 * folded, then trims the last value with trimSpaces. textBetween only turns none into an empty
 * string.
 */
#include "cloud/TextBetween.h"

#include <algorithm>
#include <climits>

#include <algorithm>

namespace cloud {
namespace {

constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80"; // U+3000 in UTF-8

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// In UTF-8 an ASCII byte is never part of a longer character, so folding ASCII letters byte by
// byte cannot match across character boundaries.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from) {
    // A start beyond the text finds nothing, and an empty needle is found at from itself.
    if (from > text.size())
        return std::string_view::npos;
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < needle.size() && lowerAscii(text[at + i]) == lowerAscii(needle[i]))
            ++i;
        if (i == needle.size())
            return at;
    }
    return std::string_view::npos;
}

std::string_view trimSpaces(std::string_view text) {
    // Strips single spaces and whole three-byte full-width spaces in any mix until neither starts
    // or ends the text.
    for (;;) {
        if (text.starts_with(' '))
            text.remove_prefix(1);
        else if (text.starts_with(kFullWidthSpace))
            text.remove_prefix(kFullWidthSpace.size());
        else
            break;
    }
    for (;;) {
        if (text.ends_with(' '))
            text.remove_suffix(1);
        else if (text.ends_with(kFullWidthSpace))
            text.remove_suffix(kFullWidthSpace.size());
        else
            break;
    }
    return text;
}

} // namespace

std::optional<std::string> findBetween(std::string_view start, std::string_view end, std::string_view source,
                                       int occurrence, std::size_t from) {
    // An empty source gives none even when both markers are empty.
    if (source.empty())
        return std::nullopt;
    std::string_view taken;
    std::size_t position = from;
    // Each pass resumes at the end marker itself, not after it, so equal markers let one end
    // marker also start the next value. Markers "|" over "a|b|c|" give "b" for one pass and "c"
    // for two.
    for (int pass = 0; pass < std::max(occurrence, 1); ++pass) {
        const std::size_t b = findNoCase(source, start, position);
        if (b == std::string_view::npos)
            return std::nullopt;
        const std::size_t valueStart = b + start.size();
        const std::size_t e = findNoCase(source, end, valueStart);
        if (e == std::string_view::npos)
            return std::nullopt;
        taken = source.substr(valueStart, e - valueStart);
        position = e;
    }
    return std::string(trimSpaces(taken));
}

std::string textBetween(std::string_view start, std::string_view end, std::string_view source, int occurrence,
                        std::size_t from) {
    return findBetween(start, end, source, occurrence, from).value_or(std::string());
}

// C's atoi: leading white space, a sign, digits; 0 without digits. Saturates where atoi would
// overflow.
int leadingInteger(std::string_view text) {
    std::size_t i = 0;
    // Skips the white space atoi accepts: space, and tab through carriage return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        return static_cast<int>(-value);
    return static_cast<int>(std::min<long long>(value, INT_MAX));
}

} // namespace cloud
