#pragma once

#include "undo/PendingUndoQueue.h"
#include "settings/Switches.h"
#include "intercept/InterceptList.h"
#include "log/LogStore.h"
#include "undo/UndoRenameGuard.h"

#include <functional>
#include <map>
#include <string>

namespace watch {

// Turns each change record of the watched tree into the log's row, counters and labels, the
// automatic denial by the intercept list, the popup and the undo offer, as the switches say at
// the moment of use. Called one record at a time (under the watcher's callback lock).
class FileOperationHandler {
public:
    struct Outputs {
        // The popup (a file operation): kind, path, event count.
        std::function<void(const std::string&, const std::string&, int)> showPopup;
        // The mini bar: event count, kind, path.
        std::function<void(int, const std::string&, const std::string&)> showOnMiniBar;
    };

    FileOperationHandler(eventlog::LogStore& log, const settings::Switches& switches,
                         const intercept::InterceptListStore& intercepts, undo::PendingUndoQueue& undo,
                         undo::UndoRenameGuard& guard, Outputs outputs);

    void handle(const std::string& path, int action);

private:
    void single(const std::string& path, const std::string& kind, int image);
    void rename(const std::string& path, int action);
    // Hashes the file when denial is on and the list holds entries; deletes it once per
    // matching entry. Returns the MD5 text or "未计算"; `denied` tells whether it matched.
    std::string denyIfListed(const std::string& path, bool& denied);
    void writtenAndClosed(const std::string& path);
    std::string extraInfo(const std::string& kind, const std::string& hash) const;

    eventlog::LogStore& m_log;
    const settings::Switches& m_switches;
    const intercept::InterceptListStore& m_intercepts;
    undo::PendingUndoQueue& m_undo;
    undo::UndoRenameGuard& m_guard;
    Outputs m_outputs;

    std::string m_renameOldName;
    std::string m_renameNewName;
    // The latest create or modification row of each path, for checking the file's final
    // contents when its writer closes it.
    std::map<std::string, eventlog::RowId> m_openRows;
};

} // namespace watch
