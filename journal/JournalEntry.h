#pragma once

#include "log/LogRow.h"
#include "platform/SystemJournal.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace journal {

// The system journal entry of one log row: the row's cells as QUORVEL_* fields (their bytes
// unchanged), a readable MESSAGE, PRIORITY 6 (informational) and SYSLOG_IDENTIFIER "quorvel".
// The fields point into `row`, which must outlive the entry.
class JournalEntry {
public:
    explicit JournalEntry(const eventlog::CellBlock& row);
    JournalEntry(const JournalEntry&) = delete;
    JournalEntry& operator=(const JournalEntry&) = delete;

    std::span<const platform::JournalField> fields() const { return {m_fields.data(), m_count}; }

    // The id of the process that a row is about or that made its change, "" where none is known.
    // Every entry takes its QUORVEL_PID from here.
    static std::string_view pidOf(const eventlog::CellBlock& row);

private:
    std::string m_message;
    std::array<platform::JournalField, 9> m_fields{};
    std::size_t m_count = 0;
};

} // namespace journal
