/*
 * Pairs the watcher's records with the system's reported origins. Each origin waits under its name
 * in arrival order, with a mask of the kinds of change it can stand for and another of the kinds
 * already claimed. A queue of all entries, oldest first, bounds how many are kept and for how
 * long. add fills and trims the table, take claims an origin for a record, and merged answers for
 * a record that finds nothing left to claim.
 */
#include "watch/OriginTable.h"

#include <bit>

namespace watch {
namespace {

using platform::ChangeAction;

// The origins a change record of the watcher may stand for.
std::uint8_t kindsFor(ChangeAction action) {
    // Added may be a creation or a move in, and Removed a deletion or a move out; closing, loss
    // and marker records map to 0, which covers, take and merged all treat as having no origin.
    switch (action) {
    case ChangeAction::Added:
        return platform::OriginCreated | platform::OriginMovedTo;
    case ChangeAction::Removed:
        return platform::OriginDeleted | platform::OriginMovedFrom;
    case ChangeAction::Modified:
        return platform::OriginModified;
    case ChangeAction::RenamedOld:
        return platform::OriginMovedFrom;
    case ChangeAction::RenamedNew:
        return platform::OriginMovedTo;
    case ChangeAction::WrittenClosed:
    case ChangeAction::Lost:
    case ChangeAction::Marker:
        break;
    }
    return 0;
}

} // namespace

bool OriginTable::covers(ChangeAction action) {
    return kindsFor(action) != 0;
}

void OriginTable::add(std::vector<platform::ChangeOrigin>& batch, Clock::time_point now) {
    for (platform::ChangeOrigin& origin : batch) {
        if (origin.kinds == 0) {
            // Origins were dropped: which of those kept belong to which record is no longer sure.
            clear();
            continue;
        }
        // The map element's address goes into m_order; an unordered_map keeps its elements in
        // place through rehashing.
        auto [it, added] = m_byName.try_emplace(std::move(origin.name));
        it->second.push_back({origin.kinds, 0, std::move(origin.process)});
        m_order.emplace_back(now, &*it);
    }
    expire(now);
}

OriginTable::Match OriginTable::take(ChangeAction action, std::string_view name) {
    const std::uint8_t kinds = kindsFor(action);
    const auto it = m_byName.find(name);
    if (kinds == 0 || it == m_byName.end())
        return {};
    Match match;
    for (Entry& entry : it->second) {
        const std::uint8_t waiting = entry.kinds & kinds & ~entry.taken;
        if (waiting == 0)
            continue;
        if (action != ChangeAction::Modified) {
            // Only the lowest waiting bit is claimed, so an origin that stands for both a creation
            // and a move in can still answer a later record of the other kind.
            entry.taken |= static_cast<std::uint8_t>(1u << std::countr_zero(waiting));
            return {true, entry.process};
        }
        // Every waiting modification origin of the name is claimed, and the first, the oldest,
        // names the process.
        if (!match.found)
            match = {true, entry.process};
        entry.taken |= waiting;
    }
    return match;
}

OriginTable::Process OriginTable::merged(ChangeAction action, std::string_view name) const {
    const std::uint8_t kinds = kindsFor(action);
    const auto it = m_byName.find(name);
    if (kinds == 0 || it == m_byName.end())
        return nullptr;
    Process process;
    for (const Entry& entry : it->second) {
        if ((entry.kinds & kinds) == 0)
            continue;
        // Entries already claimed count too; one with no known process, or a second pid, makes the
        // answer unknown.
        if (!entry.process || (process && process->pid != entry.process->pid))
            return nullptr;
        process = entry.process;
    }
    return process;
}

void OriginTable::clear() {
    m_byName.clear();
    m_order.clear();
}

void OriginTable::expire(Clock::time_point now) {
    // Each pass drops the oldest entry, the front of its name's vector, and the name leaves the
    // map once its vector is empty.
    while (!m_order.empty() && (m_order.size() > kMaxOrigins || now - m_order.front().first > kMaxAge)) {
        Entries::value_type* named = m_order.front().second;
        m_order.pop_front();
        auto& entries = named->second;
        entries.erase(entries.begin());
        if (entries.empty())
            m_byName.erase(m_byName.find(named->first));
    }
}

} // namespace watch
