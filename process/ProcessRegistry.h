#pragma once

#include "log/LogStore.h"
#include "platform/ProcessHandle.h"

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace process {

// The handles kept for process rows: the one opened when the process was first seen, shared
// with its undo entry. Rows refer to their handle by row id, never by position.
//
// A handle is let go when its row is removed or the log is cleared (an undo entry that still
// holds it keeps it open), and closed once its process has ended, for every holder: nothing can
// act on an ended process, and each handle left open brings the program closer to the point
// where no process can be opened any more.
class ProcessRegistry {
public:
    void attach(eventlog::RowId row, std::shared_ptr<platform::ProcessHandle> handle);
    // The row's handle; null when there is none or its process has ended.
    std::shared_ptr<platform::ProcessHandle> handleOf(eventlog::RowId row) const;
    // Whether the row's process is known to have ended.
    bool ended(eventlog::RowId row) const;

    // The rows are gone: their handles are let go.
    void release(std::span<const eventlog::RowId> rows);
    // Closes the handles whose processes have ended, also those still held by undo entries
    // only; their rows remember that the process ended.
    void closeEnded();

    // Processes this program stopped are kept, with their handles, until they are let run on
    // or end, whatever becomes of their rows, so that none is left stopped for good.
    void noteSuspended(std::shared_ptr<platform::ProcessHandle> handle);
    void noteResumed(const platform::ProcessHandle& handle);
    // At exit: lets every process this program stopped and that is still stopped run on.
    void resumeSuspended();

private:
    struct Kept {
        std::shared_ptr<platform::ProcessHandle> handle;
        bool ended = false;
    };

    mutable std::mutex m_mutex;
    std::map<eventlog::RowId, Kept> m_rows;
    // Handles whose rows are gone while an undo entry still holds them.
    std::vector<std::weak_ptr<platform::ProcessHandle>> m_rowless;
    std::vector<std::shared_ptr<platform::ProcessHandle>> m_suspended;
};

} // namespace process
