#include "intercept/InterceptList.h"

#include <algorithm>

namespace intercept {
namespace {

// `field` without a final `marker` that lacks its closing bar.
std::string_view withoutUnfinished(std::string_view field, std::string_view marker) {
    const std::string_view unfinished = marker.substr(0, marker.size() - 1);
    return field.ends_with(unfinished) ? field.substr(0, field.size() - unfinished.size()) : field;
}

} // namespace

// Both markers begin and end with '|'. A field ending in a marker without its closing bar
// would, once stored, take the bar of the marker written after it and become that marker, so
// the text is read as the two markers sharing the bar: the unfinished one is not part of the
// field. Only the md5 is followed by a separator when stored, the description by an end marker.
InterceptEntry splitEntry(std::string_view text) {
    const auto first = text.find(kFieldSeparator);
    if (first == std::string_view::npos)
        return {std::string(withoutUnfinished(withoutUnfinished(text, kFieldSeparator), kEntryEnd)), {}};
    std::string_view rest = text.substr(first + kFieldSeparator.size());
    const auto second = rest.find(kFieldSeparator);
    if (second != std::string_view::npos)
        rest = rest.substr(0, second);
    return {std::string(text.substr(0, first)), std::string(withoutUnfinished(rest, kEntryEnd))};
}

InterceptList parseStoredText(std::string_view stored) {
    InterceptList list;
    std::size_t start = 0;
    for (;;) {
        const auto end = stored.find(kEntryEnd, start);
        if (end == std::string_view::npos)
            break;
        list.push_back(splitEntry(stored.substr(start, end - start)));
        start = end + kEntryEnd.size();
    }
    if (start < stored.size())
        list.push_back(splitEntry(stored.substr(start)));
    return list;
}

std::string storedText(const InterceptList& list) {
    std::string text;
    for (const InterceptEntry& e : list) {
        text += e.md5;
        text += kFieldSeparator;
        text += e.description;
        text += kEntryEnd;
    }
    return text;
}

bool storable(const InterceptEntry& entry) {
    for (const std::string* field : {&entry.md5, &entry.description}) {
        if (field->find(kFieldSeparator) != std::string::npos ||
            field->find(kEntryEnd) != std::string::npos ||
            field->find_first_of("\r\n") != std::string::npos || field->find('\0') != std::string::npos)
            return false;
    }
    // A field ending in part of a marker could join the marker that follows it into another.
    const std::string text = storedText({entry});
    return parseStoredText(text) == InterceptList{entry};
}

namespace {

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

} // namespace

std::vector<InterceptEntry> lookupIntercept(const InterceptList& list, std::string_view hash) {
    std::vector<InterceptEntry> matches;
    for (const InterceptEntry& e : list) {
        if (!e.md5.empty() && equalIgnoringAsciiCase(e.md5, hash))
            matches.push_back(e);
    }
    return matches;
}

std::string normalisedMd5(std::string_view text) {
    const bool digest = text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
                            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                        });
    std::string result(text);
    if (digest)
        std::transform(result.begin(), result.end(), result.begin(), asciiUpper);
    return result;
}

std::shared_ptr<const InterceptList> InterceptListStore::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_list;
}

void InterceptListStore::replace(InterceptList list) {
    auto fresh = std::make_shared<const InterceptList>(std::move(list));
    std::lock_guard lock(m_mutex);
    m_list = std::move(fresh);
}

} // namespace intercept
