// Text between markers, as the cloud verdict is read: any markers, text, pass count and start
// give a value that lies in the text, trimmed, the same whatever the ASCII letter case of
// markers and text; and a leading number reads as C's strtol reads it, clamped to int.
//
// Input fields: start marker, end marker, pass count, start byte, then the text.
#include "FuzzInput.h"

#include "cloud/TextBetween.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using fuzz::lower;
using fuzz::require;

int atoiClamped(std::string_view text) {
    const std::string terminated(text);
    const long long value = std::strtoll(terminated.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string_view start = input.field();
    const std::string_view end = input.field();
    // Pass counts around the edges: below 1, 1, and a few passes.
    const int occurrence = static_cast<int>(input.number() % 8) - 2;
    const std::size_t from = input.number();
    const std::string_view source = input.rest();

    const auto value = cloud::findBetween(start, end, source, occurrence, from);
    require(cloud::textBetween(start, end, source, occurrence, from) == value.value_or(std::string()));
    if (value) {
        require(from <= source.size());
        require(source.find(*value) != std::string_view::npos);
        for (std::string_view space : {std::string_view(" "), std::string_view("\xE3\x80\x80")}) {
            require(!value->starts_with(space) && !value->ends_with(space));
        }
    }
    if (occurrence < 1)
        require(cloud::findBetween(start, end, source, 1, from) == value);
    const auto folded = cloud::findBetween(lower(start), lower(end), lower(source), occurrence, from);
    require(folded == (value ? std::optional(lower(*value)) : std::nullopt));

    require(cloud::leadingInteger(source) == atoiClamped(source));
    return 0;
}
