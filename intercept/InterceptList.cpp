#include "intercept/InterceptList.h"

#include <algorithm>

namespace intercept {

// Both markers begin and end with '|', and a marker lacking its closing bar next to the marker
// after it would, once stored, borrow that marker's bar and end a field early. Such a text is
// read as the two markers sharing the bar: an md5 ending in an unfinished separator ends
// before it (in the stored form an end marker follows), and a text ending in an unfinished end
// marker reads as if it were finished. Every list read so stores as a text that reads back as
// the same list.
InterceptEntry splitEntry(std::string_view text) {
    const auto first = text.find(kFieldSeparator);
    if (first == std::string_view::npos) {
        const std::string_view unfinished = kFieldSeparator.substr(0, kFieldSeparator.size() - 1);
        if (text.ends_with(unfinished))
            text.remove_suffix(unfinished.size());
        return {std::string(text), {}};
    }
    std::string_view rest = text.substr(first + kFieldSeparator.size());
    const auto second = rest.find(kFieldSeparator);
    if (second != std::string_view::npos)
        rest = rest.substr(0, second);
    return {std::string(text.substr(0, first)), std::string(rest)};
}

InterceptList parseStoredText(std::string_view text) {
    std::string finished;
    if (text.ends_with(kEntryEnd.substr(0, kEntryEnd.size() - 1))) {
        finished = std::string(text) + kEntryEnd.back();
        text = finished;
    }
    InterceptList list;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(kEntryEnd, start);
        if (end == std::string_view::npos)
            break;
        list.push_back(splitEntry(text.substr(start, end - start)));
        start = end + kEntryEnd.size();
    }
    if (start < text.size())
        list.push_back(splitEntry(text.substr(start)));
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
