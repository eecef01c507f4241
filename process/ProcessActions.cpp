#include "process/ProcessActions.h"

#include "log/OperationKind.h"

#include <charconv>

namespace process {

QString ProcessActions::unreachableText() {
    return QStringLiteral("进程不存在或无权限");
}

std::shared_ptr<platform::ProcessHandle> ProcessActions::reach(eventlog::RowId row,
                                                               ActionResult& result) const {
    result = {false, unreachableText()};
    const auto kind = m_log.cellOf(row, eventlog::CellKind);
    if (!kind || *kind != eventlog::kProcessCreated)
        return nullptr;
    if (auto kept = m_registry.handleOf(row); kept && !kept->closed() && kept->running()) {
        result = {};
        return kept;
    }
    const std::string pidText = m_log.cellOf(row, eventlog::CellPid).value_or("");
    int pid = 0;
    std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    auto opened = platform::ProcessHandle::open(pid);
    if (!opened)
        return nullptr;
    // The id may belong to another program by now; only the logged one is acted on.
    if (opened->executable() != m_log.cellOf(row, eventlog::CellPath).value_or("")) {
        result = {false, QStringLiteral("该进程已结束, 其进程号现属其他程序")};
        return nullptr;
    }
    result = {};
    return opened;
}

ActionResult ProcessActions::suspend(eventlog::RowId row) {
    ActionResult result;
    const auto handle = reach(row, result);
    if (!handle)
        return result;
    if (!handle->suspend())
        return {false, unreachableText()};
    m_log.setPausedMark(row, true);
    m_log.setImageOf(row, eventlog::ImageProcessSuspended);
    return {};
}

ActionResult ProcessActions::resume(eventlog::RowId row) {
    ActionResult result;
    const auto handle = reach(row, result);
    if (!handle)
        return result;
    if (!handle->resume())
        return {false, unreachableText()};
    if (auto kept = m_registry.handleOf(row))
        kept->close();
    m_log.setPausedMark(row, false);
    m_log.setImageOf(row, eventlog::ImageProcess);
    return {};
}

ActionResult ProcessActions::terminate(eventlog::RowId row) {
    ActionResult result;
    const auto handle = reach(row, result);
    if (!handle)
        return result;
    if (!handle->terminate())
        return {false, unreachableText()};
    m_log.setPausedMark(row, false);
    m_log.setImageOf(row, eventlog::ImageProcess);
    return {};
}

} // namespace process
