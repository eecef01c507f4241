#pragma once

#include <span>
#include <string_view>

namespace platform {

// One field of a system journal entry: an upper-case name and a value of any bytes (newlines
// and bytes that are not UTF-8 included).
struct JournalField {
    std::string_view name;
    std::string_view value;
};

// The system journal of the machine, reached through its local socket.
class SystemJournal {
public:
    // Writes one entry made of `fields`. 0 when the journal took it, else a negative errno
    // (-ENOENT or -ECONNREFUSED where no journal runs).
    static int send(std::span<const JournalField> fields);
};

} // namespace platform
