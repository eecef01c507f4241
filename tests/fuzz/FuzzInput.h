#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// A fuzzer's input read as fields separated by the byte 0x1F (ASCII unit separator), so a
// seed stays a readable text file: the last field is whatever follows the last separator.
class FuzzInput {
public:
    static constexpr char kSeparator = '\x1f';

    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_rest(reinterpret_cast<const char*>(data), size) {}

    // The next field; "" once the input is used up.
    std::string_view field() {
        const std::size_t end = m_rest.find(kSeparator);
        const std::string_view taken = m_rest.substr(0, end);
        m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
        return taken;
    }

    // The next field read as a small number: the value of its first byte, 0 when it is empty.
    unsigned number() {
        const std::string_view f = field();
        return f.empty() ? 0 : static_cast<unsigned char>(f.front());
    }

    // Everything not read yet, separators included.
    std::string_view rest() const { return m_rest; }

private:
    std::string_view m_rest;
};

// ASCII letters in lower case, other bytes as they are.
inline std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

// Ends the run the way libFuzzer and the corpus replay both report as a crash, when a checked
// property does not hold.
inline void require(bool holds) {
    if (!holds)
        __builtin_trap();
}

} // namespace fuzz
