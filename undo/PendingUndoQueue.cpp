/*
 * Holds undo entries under one mutex and gives each an increasing id on append. Readers look
 * entries up by position or by id. Listeners are notified after the lock is released: m_listener
 * on every append, m_withdrawListener only when removeIf removed at least one entry.
 */
#include "undo/PendingUndoQueue.h"

#include <algorithm>

namespace undo {

void PendingUndoQueue::append(UndoEntry entry) {
    {
        std::lock_guard lock(m_mutex);
        entry.id = m_nextId++;
        m_entries.push_back(std::move(entry));
    }
    m_listener.notify();
}

int PendingUndoQueue::count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

std::optional<UndoEntry> PendingUndoQueue::at(int index) const {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return std::nullopt;
    // The entry is returned by value, so the caller is unaffected when the entry is later taken or
    // removed.
    return m_entries[static_cast<std::size_t>(index)];
}

// Removes only the first entry with that id; an unknown id gives nullopt and changes nothing.
std::optional<UndoEntry> PendingUndoQueue::take(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [id](const UndoEntry& e) { return e.id == id; });
    if (it == m_entries.end())
        return std::nullopt;
    UndoEntry entry = std::move(*it);
    m_entries.erase(it);
    return entry;
}

int PendingUndoQueue::removeIf(const std::function<bool(const UndoEntry&)>& match) {
    int removed = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto before = m_entries.size();
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), match), m_entries.end());
        removed = static_cast<int>(before - m_entries.size());
    }
    if (removed > 0)
        m_withdrawListener.notify();
    return removed;
}

bool PendingUndoQueue::contains(std::uint64_t id) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const UndoEntry& e) { return e.id == id; });
}

} // namespace undo
