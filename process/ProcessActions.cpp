/*
 * Suspends, resumes or ends the process logged in a ProcessCreated row, once it is sure the
 * process is still that one. reach() gives up when the registry marks the row ended or a kept
 * handle's process has stopped running; otherwise it opens the row's pid and compares it with the
 * kept handle's start time and the logged path. signal() sends through the handle, and on success
 * each action updates the registry, the paused mark and the image.
 */
#include "process/ProcessActions.h"

#include "log/OperationKind.h"

#include <charconv>

namespace process {

QString ProcessActions::unreachableText() {
    return QStringLiteral("进程不存在或无权限");
}

QString ProcessActions::endedText() {
    return QStringLiteral("该进程已结束");
}

// Clears the paused mark and shows the plain process image, so a row whose process is gone no
// longer looks suspended.
void ProcessActions::noteEnded(eventlog::RowId row) {
    m_log.setPausedMark(row, false);
    m_log.setImageOf(row, eventlog::StatusImage::Process);
}

std::shared_ptr<platform::ProcessHandle> ProcessActions::reach(eventlog::RowId row, ActionResult& result) {
    // Starts as a failure: every early return below reports the process as unreachable unless it
    // sets another text.
    result = {false, unreachableText()};
    const auto kind = m_log.cellOf(row, eventlog::CellKind);
    if (!kind || eventlog::kindOfText(*kind) != eventlog::OperationKind::ProcessCreated)
        return nullptr;
    if (m_registry.ended(row)) {
        noteEnded(row);
        result = {false, endedText()};
        return nullptr;
    }
    const auto kept = m_registry.handleOf(row);
    if (kept && !kept->closed()) {
        if (kept->running()) {
            result = {};
            return kept;
        }
        // The handle names the row's very process: it has ended, whatever now has its id.
        noteEnded(row);
        result = {false, endedText()};
        return nullptr;
    }
    const std::string pidText = m_log.cellOf(row, eventlog::CellPid).value_or("");
    int pid = 0;
    // An empty or non-numeric pid cell leaves pid at 0, which ProcessHandle::open refuses, so the
    // row reads as unreachable.
    std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    auto opened = platform::ProcessHandle::open(pid);
    if (!opened)
        return nullptr;
    // The id may belong to another process by now, even one of the same program; only the logged
    // one is acted on. A kept handle, though closed, still knows when its process started.
    const bool anotherProcess = kept && (kept->startTime() == 0 || opened->startTime() != kept->startTime());
    if (anotherProcess || opened->executable() != m_log.cellOf(row, eventlog::CellPath).value_or("")) {
        noteEnded(row);
        result = {false, endedText() + QStringLiteral(", 其进程号现属其他程序")};
        return nullptr;
    }
    result = {};
    return opened;
}

ActionResult ProcessActions::signal(
    eventlog::RowId row, bool (platform::ProcessHandle::*send)(),
    const std::function<void(const std::shared_ptr<platform::ProcessHandle>&)>& onSuccess) {
    ActionResult result;
    const auto handle = reach(row, result);
    if (!handle)
        return result;
    // A false return means the handle was closed or the kernel refused the signal.
    if (!((*handle).*send)())
        return {false, unreachableText()};
    onSuccess(handle);
    return {};
}

ActionResult ProcessActions::suspend(eventlog::RowId row) {
    return signal(row, &platform::ProcessHandle::suspend, [&](const auto& handle) {
        m_registry.noteSuspended(handle);
        m_log.setPausedMark(row, true);
        m_log.setImageOf(row, eventlog::StatusImage::ProcessSuspended);
    });
}

ActionResult ProcessActions::resume(eventlog::RowId row) {
    return signal(row, &platform::ProcessHandle::resume, [&](const auto& handle) {
        m_registry.noteResumed(*handle);
        m_log.setPausedMark(row, false);
        m_log.setImageOf(row, eventlog::StatusImage::Process);
    });
}

ActionResult ProcessActions::terminate(eventlog::RowId row) {
    // Noted as resumed as well, so the row drops its paused mark like after resume.
    return signal(row, &platform::ProcessHandle::terminate, [&](const auto& handle) {
        m_registry.noteResumed(*handle);
        m_log.setPausedMark(row, false);
        m_log.setImageOf(row, eventlog::StatusImage::Process);
    });
}

} // namespace process
