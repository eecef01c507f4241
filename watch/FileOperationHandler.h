#pragma once

#include "intercept/InterceptDenial.h"
#include "intercept/InterceptList.h"
#include "log/Announcements.h"
#include "log/LogStore.h"
#include "platform/DirectoryChanges.h"
#include "settings/Switches.h"
#include "undo/PendingUndoQueue.h"
#include "undo/UndoRenameGuard.h"

#include <map>
#include <string>

namespace watch {

// Turns each change record of the watched tree into the log's row, counters and labels, the
// automatic denial by the intercept list, the popup and the undo offer, as the switches say at
// the moment of use. Called one record at a time (under the watcher's callback lock).
class FileOperationHandler {
public:
    FileOperationHandler(eventlog::LogStore& log, const settings::Switches& switches,
                         const intercept::InterceptListStore& intercepts, undo::PendingUndoQueue& undo,
                         undo::UndoRenameGuard& guard, eventlog::Announcements announcements);

    void handle(const std::string& path, platform::ChangeAction action);

private:
    void single(const std::string& path, eventlog::OperationKind kind);
    void renamed();
    // Checks the file against the intercept list when denial is on; deletes it once per
    // matching entry. The MD5 text is "未计算" when nothing was hashed.
    intercept::Denial denyIfListed(const std::string& path);
    void writtenAndClosed(const std::string& path);
    // The extra-information cell: the MD5, or "-" for a deletion and an empty or unreadable
    // file; a denial that did not hold says so.
    static std::string md5Info(const intercept::Denial& denial);
    static std::string extraInfo(eventlog::OperationKind kind, const intercept::Denial& denial);

    eventlog::LogStore& m_log;
    const settings::Switches& m_switches;
    const intercept::InterceptListStore& m_intercepts;
    undo::PendingUndoQueue& m_undo;
    undo::UndoRenameGuard& m_guard;
    eventlog::Announcements m_announce;

    std::string m_renameOldName;
    std::string m_renameNewName;
    // The latest create or modification row of each path, for checking the file's final
    // contents when its writer closes it.
    std::map<std::string, eventlog::RowId> m_openRows;
};

} // namespace watch
