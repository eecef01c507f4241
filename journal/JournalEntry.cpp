#include "journal/JournalEntry.h"

#include <QString>

namespace journal {

namespace {

// A cell that says nothing: empty, or the log's "-".
bool blank(std::string_view text) {
    return text.empty() || text == "-";
}

// The readable line shows file names as text: bytes that are not UTF-8 become U+FFFD here,
// while the QUORVEL_* fields keep them.
std::string readable(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

} // namespace

std::string_view JournalEntry::pidOf(const eventlog::CellBlock& row) {
    const std::string_view own = row.get(eventlog::CellPid);
    return own.empty() ? row.get(eventlog::CellOperatorPid) : own;
}

JournalEntry::JournalEntry(const eventlog::CellBlock& row) {
    using namespace eventlog;
    const std::string_view kind = row.get(CellKind);
    const std::string_view change = row.get(CellChange);
    const std::string_view extra = row.get(CellExtraInfo);
    const std::string_view pid = pidOf(row);

    m_message = readable(kind.empty() ? "-" : kind) + " " + readable(row.get(CellPath));
    if (!blank(change))
        m_message += " -> " + readable(change);
    if (!blank(extra))
        m_message += " (" + readable(extra) + ")";

    const auto add = [this](std::string_view name, std::string_view value) {
        m_fields[m_count++] = {name, value};
    };
    add("MESSAGE", m_message);
    add("PRIORITY", "6");
    add("SYSLOG_IDENTIFIER", "quorvel");
    add("QUORVEL_KIND", kind);
    add("QUORVEL_TIME", row.get(CellTime));
    add("QUORVEL_PATH", row.get(CellPath));
    add("QUORVEL_CHANGE", change);
    add("QUORVEL_EXTRA", extra);
    if (!pid.empty())
        add("QUORVEL_PID", pid);
}

} // namespace journal
