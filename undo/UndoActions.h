#pragma once

#include "log/LogStore.h"
#include "undo/PendingUndoQueue.h"
#include "undo/UndoRenameGuard.h"

#include <QString>

namespace undo {

enum class UndoMethod { DeleteFile = 1, RenameBack = 2, EndProcess = 3 };
UndoMethod undoMethodOf(eventlog::OperationKind kind);
QString undoMethodText(UndoMethod method);

struct UndoOutcome {
    bool done = false; // the undo's end state holds; `undone` was raised
    QString message;   // why it does not, for the user
};

// What "撤销" and "放弃" do to an entry's file or process, its row and the counters.
class UndoActions {
public:
    UndoActions(eventlog::LogStore& log, undo::UndoRenameGuard& guard) : m_log(log), m_guard(guard) {}

    // Deletes the created file or folder, renames the file back, or ends the process. Raises
    // `undone` only when the result holds: the path is gone (also when it already was), the
    // old name exists again, the process has ended. A process found ended also leaves its
    // row's paused mark (and `suspended`).
    UndoOutcome undo(const UndoEntry& entry);
    // For a process: lets it run on and clears its row's paused mark.
    void giveUp(const UndoEntry& entry);

private:
    eventlog::LogStore& m_log;
    undo::UndoRenameGuard& m_guard;
};

} // namespace undo
