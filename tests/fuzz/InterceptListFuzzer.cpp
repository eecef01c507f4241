// The intercept list's stored text, whatever the settings file holds: reading it, storing the
// list and reading that again gives the same list, and the stored form is then a fixed point.
#include "FuzzInput.h"

#include "intercept/InterceptList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace intercept;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const InterceptList list = parseStoredText(text);
    const std::string stored = storedText(list);
    fuzz::require(parseStoredText(stored) == list);
    fuzz::require(storedText(parseStoredText(stored)) == stored);
    // Every entry the reader gives can be stored on its own, as the editor checks before it
    // accepts one (line breaks aside, which the settings file never holds).
    for (const InterceptEntry& entry : list) {
        if (entry.md5.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos &&
            entry.description.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos)
            fuzz::require(storable(entry));
    }
    return 0;
}
