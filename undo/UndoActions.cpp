#include "undo/UndoActions.h"

#include "log/OperationKind.h"
#include "platform/FileOperations.h"

#include <chrono>
#include <thread>

namespace undo {

using eventlog::Counter;

UndoMethod undoMethodOf(eventlog::OperationKind kind) {
    switch (kind) {
    case eventlog::OperationKind::Renamed:
        return UndoMethod::RenameBack;
    case eventlog::OperationKind::ProcessCreated:
        return UndoMethod::EndProcess;
    default:
        return UndoMethod::DeleteFile;
    }
}

QString undoMethodText(UndoMethod method) {
    switch (method) {
    case UndoMethod::RenameBack:
        return QStringLiteral("重命名文件");
    case UndoMethod::EndProcess:
        return QStringLiteral("结束进程");
    case UndoMethod::DeleteFile:
        break;
    }
    return QStringLiteral("删除文件");
}

UndoOutcome UndoActions::undo(const UndoEntry& entry) {
    std::string error;
    bool done = false;
    switch (undoMethodOf(entry.kind)) {
    case UndoMethod::DeleteFile:
        done = platform::FileOperations::removeTree(entry.path, &error);
        break;
    case UndoMethod::RenameBack:
        // Armed before the rename, so the handler finds it armed whenever the record arrives.
        m_guard.arm(entry.newName);
        done = platform::FileOperations::renameNoReplace(entry.newName, entry.path, &error);
        if (!done)
            m_guard.disarmIf(entry.newName);
        break;
    case UndoMethod::EndProcess:
        if (entry.process && !entry.process->closed() && entry.process->terminate()) {
            // The kill is delivered asynchronously; give the process a moment to be gone.
            for (int i = 0; i < 100 && entry.process->running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            done = !entry.process->running();
        } else {
            error = "进程不存在或无权限";
        }
        // An ended process is not paused, whoever ended it.
        if (entry.process && !entry.process->running())
            m_log.setPausedMark(entry.row, false);
        m_log.setImageOf(entry.row, eventlog::StatusImage::Process);
        break;
    }
    if (!done)
        return {false, QStringLiteral("撤销失败: ") + QString::fromStdString(entry.path) + "\r\n" +
                           QString::fromStdString(error)};
    m_log.addToCounter(Counter::Undone, 1);
    return {true, {}};
}

void UndoActions::giveUp(const UndoEntry& entry) {
    if (undoMethodOf(entry.kind) != UndoMethod::EndProcess)
        return;
    // The handle is not closed: the row shares it, and it closes when its last holder lets go.
    if (entry.process)
        entry.process->resume();
    m_log.setImageOf(entry.row, eventlog::StatusImage::Process);
    m_log.setPausedMark(entry.row, false);
}

} // namespace undo
