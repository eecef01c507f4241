#pragma once

#include "log/LogStore.h"
#include "log/OperationKind.h"
#include "platform/ProcessHandle.h"
#include "toolkit/ChangeListener.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace undo {

// An operation offered for undo. It names its log row by id, so sorting or removing rows never
// makes it act on another row.
struct UndoEntry {
    std::string path;             // created file or folder; a rename's old name; a process's program
    eventlog::OperationKind kind; // Created, Renamed or ProcessCreated
    std::string newName;          // a rename's new name; empty for the other kinds
    std::string time;             // the time text of its row
    std::shared_ptr<platform::ProcessHandle> process; // for a process
    eventlog::RowId row = 0;
    std::uint64_t id = 0; // given by the queue; an entry is taken by id, never by a position
};

// Entries waiting for the undo prompt, appended by the watchers' threads, offered newest
// first. One lock; a producer holds it only for its append.
class PendingUndoQueue {
public:
    // Called, outside the lock, after every append (the prompt is to become visible).
    void setAppendListener(std::function<void()> listener) { m_listener.set(std::move(listener)); }
    // Called, outside the lock, after entries were withdrawn by removeIf.
    void setWithdrawListener(std::function<void()> listener) { m_withdrawListener.set(std::move(listener)); }

    void append(UndoEntry entry);
    int count() const;
    bool contains(std::uint64_t id) const;
    std::optional<UndoEntry> at(int index) const;
    // Removes exactly the entry with this id; nothing when it is gone already.
    std::optional<UndoEntry> take(std::uint64_t id);
    // Removes the entries for which `match` holds; returns how many.
    int removeIf(const std::function<bool(const UndoEntry&)>& match);

private:
    mutable std::mutex m_mutex;
    std::vector<UndoEntry> m_entries;
    std::uint64_t m_nextId = 1;
    toolkit::ChangeListener m_listener;
    toolkit::ChangeListener m_withdrawListener;
};

} // namespace undo
