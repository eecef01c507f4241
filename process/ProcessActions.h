#pragma once

#include "log/LogStore.h"
#include "process/ProcessRegistry.h"

#include <QString>

#include <functional>

namespace process {

struct ActionResult {
    bool ok = true;
    QString message; // what to tell the user when not ok
};

// "暂停进程", "恢复进程" and "结束进程" on a process row. Each reaches the logged process
// itself: through the handle kept for the row while it is open, otherwise by opening its id
// again and checking that the id still runs the row's program. When the process cannot be
// reached or signalled, the row and the counters stay as they were and the result says why;
// only when it has ended does its row lose its paused mark (and `suspended` its share), since
// an ended process is not paused.
class ProcessActions {
public:
    ProcessActions(eventlog::LogStore& log, ProcessRegistry& registry) : m_log(log), m_registry(registry) {}

    ActionResult suspend(eventlog::RowId row);
    // Resumes. The row's kept handle stays open: the process's undo offer may share it.
    ActionResult resume(eventlog::RowId row);
    ActionResult terminate(eventlog::RowId row);

    static QString unreachableText();
    static QString endedText();

private:
    void noteEnded(eventlog::RowId row);
    // The row's own process, or null with `result` saying why.
    std::shared_ptr<platform::ProcessHandle> reach(eventlog::RowId row, ActionResult& result);
    // Reaches the row's process and sends it `send`; the row changes only when that worked.
    ActionResult
    signal(eventlog::RowId row, bool (platform::ProcessHandle::*send)(),
           const std::function<void(const std::shared_ptr<platform::ProcessHandle>&)>& onSuccess);

    eventlog::LogStore& m_log;
    ProcessRegistry& m_registry;
};

} // namespace process
