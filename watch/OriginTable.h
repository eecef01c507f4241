#pragma once

#include "platform/ChangeOrigins.h"
#include "platform/DirectoryChanges.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace watch {

// Pairs the watcher's change records with the origins the system reported for the same
// changes. Both arrive in the order the changes were made, but not in step: an origin waits
// here, under its name, until the record of its change takes it. The two streams do not match
// one for one: the origins of one process's like changes to one name may be merged into one,
// and the watcher merges repeated modifications; where that leaves the process in doubt, it is
// not known rather than guessed.
class OriginTable {
public:
    using Clock = std::chrono::steady_clock;
    using Process = std::shared_ptr<const platform::ProcessIdentity>;

    // Origins kept, at most, and for how long: a quarter of the records the watcher's queue
    // holds (an origin costs several times a record; a handler further behind than this names
    // no process in the rows it is late with), and long enough for a handler busy hashing a big
    // file to catch up.
    static constexpr std::size_t kMaxOrigins = std::size_t{1} << 18;
    static constexpr std::chrono::seconds kMaxAge{60};

    struct Match {
        bool found = false; // an origin waiting for this change was taken
        Process process;
    };

    // Whether records of `action` have origins at all.
    static bool covers(platform::ChangeAction action);

    // Adds origins in the order they were reported; a mark of dropped origins forgets all.
    void add(std::vector<platform::ChangeOrigin>& batch, Clock::time_point now = Clock::now());

    // Takes the oldest origin of `name` waiting for a change like `action`. A modification
    // record takes every modification of the name waiting, since the watcher may have merged
    // them, and names the first one's process.
    Match take(platform::ChangeAction action, std::string_view name);

    // When no origin is left for a change: the process of the origins of `name` already taken
    // for like changes, if they all name one process (the system merged the change into one of
    // its origins); null otherwise.
    Process merged(platform::ChangeAction action, std::string_view name) const;

    void clear();
    std::size_t size() const { return m_order.size(); }

private:
    struct Entry {
        std::uint8_t kinds;
        std::uint8_t taken; // the kinds that records have claimed
        Process process;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using Entries = std::unordered_map<std::string, std::vector<Entry>, KeyHash, std::equal_to<>>;

    void expire(Clock::time_point now);

    Entries m_byName;
    // Every entry, oldest first: when it came and the name it is kept under. An entry is always
    // the first of its name's entries when it is the oldest of all.
    // (Elements of the map stay where they are when it grows; its iterators do not.)
    std::deque<std::pair<Clock::time_point, Entries::value_type*>> m_order;
};

} // namespace watch
