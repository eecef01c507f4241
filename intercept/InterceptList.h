#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace intercept {

// One file that must not appear and program that must not run: the MD5 text of its contents
// and a free description.
struct InterceptEntry {
    std::string md5;
    std::string description;
    bool operator==(const InterceptEntry&) const = default;
};

using InterceptList = std::vector<InterceptEntry>;

// In the settings file an entry is md5 + "|分||隔|" + description, and every entry is followed
// by "|结||束|". The markers start with an ASCII byte, which never occurs inside a multi-byte
// UTF-8 character, so a byte search finds them at character boundaries only.
inline constexpr std::string_view kFieldSeparator = "|分||隔|";
inline constexpr std::string_view kEntryEnd = "|结||束|";

// An entry text split into its fields: the md5 before the first separator (all of it when
// there is none), the description up to a second separator; anything after that is ignored.
// An md5 ending in a separator that lacks its closing bar ends before it (see the .cpp).
InterceptEntry splitEntry(std::string_view text);

// The stored text read back: every piece before an end marker is an entry (empty pieces too),
// and the piece after the last marker only when it is not empty. A text ending in an end marker
// without its closing bar reads as if the bar were there.
InterceptList parseStoredText(std::string_view stored);
std::string storedText(const InterceptList& list);

// Whether an entry reads back exactly as it is: neither field may hold a marker (nor a line
// break, which the settings file cannot hold).
bool storable(const InterceptEntry& entry);

// Every entry whose md5 equals `hash`, in list order, letters compared without regard to case
// (a digest's hex digits name the same value in either case); an empty md5 matches nothing.
std::vector<InterceptEntry> lookupIntercept(const InterceptList& list, std::string_view hash);

// An MD5 text as the editor stores it: 32 hexadecimal digits in upper case, as the program
// writes digests; any other text as it was typed.
std::string normalisedMd5(std::string_view text);

// The list in force, shared with the watcher threads. A replacement is published whole: a
// reader keeps the snapshot it took until it lets it go, and never sees half of a list.
class InterceptListStore {
public:
    std::shared_ptr<const InterceptList> snapshot() const;
    void replace(InterceptList list);
    bool empty() const { return snapshot()->empty(); }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const InterceptList> m_list = std::make_shared<const InterceptList>();
};

} // namespace intercept
