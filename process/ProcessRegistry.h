#pragma once

#include "log/LogStore.h"
#include "platform/ProcessHandle.h"

#include <map>
#include <memory>
#include <mutex>

namespace process {

// The handles kept for process rows: the one opened when the process was first seen, shared
// with its undo entry. Rows refer to their handle by row id, never by position.
class ProcessRegistry {
public:
    void attach(eventlog::RowId row, std::shared_ptr<platform::ProcessHandle> handle);
    std::shared_ptr<platform::ProcessHandle> handleOf(eventlog::RowId row) const;

private:
    mutable std::mutex m_mutex;
    std::map<eventlog::RowId, std::shared_ptr<platform::ProcessHandle>> m_handles;
};

} // namespace process
