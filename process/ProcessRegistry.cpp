/*
 * Keeps one process handle per log row in a mutex-guarded map. It also keeps weakly held handles
 * of released rows that another owner still holds, and strongly held handles of processes this
 * program suspended. release moves still-owned handles to the weak list. closeEnded closes every
 * handle whose process ended in all three stores and marks those rows ended. The suspended list is
 * pruned by noteResumed and closeEnded and emptied by resumeSuspended.
 */
#include "process/ProcessRegistry.h"

#include <algorithm>

namespace process {
namespace {

// A handle closed by someone else is left as it is: that says nothing about its process.
bool hasEnded(const platform::ProcessHandle& handle) {
    return !handle.closed() && !handle.running();
}

} // namespace

void ProcessRegistry::attach(eventlog::RowId row, std::shared_ptr<platform::ProcessHandle> handle) {
    std::lock_guard lock(m_mutex);
    m_rows[row] = Kept{std::move(handle)};
}

std::shared_ptr<platform::ProcessHandle> ProcessRegistry::handleOf(eventlog::RowId row) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_rows.find(row);
    return it == m_rows.end() ? nullptr : it->second.handle;
}

bool ProcessRegistry::ended(eventlog::RowId row) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_rows.find(row);
    return it != m_rows.end() && it->second.ended;
}

void ProcessRegistry::release(std::span<const eventlog::RowId> rows) {
    std::lock_guard lock(m_mutex);
    for (eventlog::RowId row : rows) {
        const auto it = m_rows.find(row);
        if (it == m_rows.end())
            continue;
        // Taken before the erase: if the map held the last owner, the pointer expires and nothing
        // is kept; only handles someone else still owns go to the rowless list.
        std::weak_ptr<platform::ProcessHandle> handle = it->second.handle;
        m_rows.erase(it);
        if (!handle.expired())
            m_rowless.push_back(std::move(handle));
    }
}

void ProcessRegistry::closeEnded() {
    std::lock_guard lock(m_mutex);
    for (auto& [row, kept] : m_rows) {
        if (kept.handle && hasEnded(*kept.handle)) {
            kept.handle->close();
            kept.handle.reset();
            // ended() keeps reporting true for this row after its handle is dropped here.
            kept.ended = true;
        }
    }
    std::erase_if(m_rowless, [](const std::weak_ptr<platform::ProcessHandle>& weak) {
        const auto handle = weak.lock();
        if (handle && hasEnded(*handle))
            handle->close();
        // An entry goes once its handle has expired or is closed, whether by this call or by
        // another holder.
        return !handle || handle->closed();
    });
    std::erase_if(m_suspended, [](const std::shared_ptr<platform::ProcessHandle>& handle) {
        if (hasEnded(*handle))
            handle->close();
        return handle->closed();
    });
}

void ProcessRegistry::noteSuspended(std::shared_ptr<platform::ProcessHandle> handle) {
    std::lock_guard lock(m_mutex);
    m_suspended.push_back(std::move(handle));
}

// Two handles of running processes with one id name the same process: an id is not given again
// while its process exists.
void ProcessRegistry::noteResumed(const platform::ProcessHandle& handle) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_suspended, [&handle](const std::shared_ptr<platform::ProcessHandle>& kept) {
        // A stopped entry whose process has already ended stays until closeEnded closes and
        // removes it.
        return kept->pid() == handle.pid() && kept->running();
    });
}

void ProcessRegistry::resumeSuspended() {
    std::lock_guard lock(m_mutex);
    for (const auto& handle : m_suspended) {
        if (handle->stopped())
            handle->resume();
    }
    m_suspended.clear();
}

} // namespace process
