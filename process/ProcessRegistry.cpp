#include "process/ProcessRegistry.h"

namespace process {

void ProcessRegistry::attach(eventlog::RowId row, std::shared_ptr<platform::ProcessHandle> handle) {
    std::lock_guard lock(m_mutex);
    m_handles[row] = std::move(handle);
}

std::shared_ptr<platform::ProcessHandle> ProcessRegistry::handleOf(eventlog::RowId row) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(row);
    return it == m_handles.end() ? nullptr : it->second;
}

} // namespace process
