#pragma once

#include "intercept/InterceptDenial.h"
#include "intercept/InterceptList.h"
#include "log/Announcements.h"
#include "log/LogStore.h"
#include "platform/DirectoryChanges.h"
#include "settings/Switches.h"
#include "undo/PendingUndoQueue.h"
#include "undo/UndoRenameGuard.h"
#include "watch/OperationOrigins.h"

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace watch {

// Turns each change record of the watched tree into the log's row, counters and labels, the
// automatic denial by the intercept list, the popup and the undo offer, as the switches say at
// the moment of use. Called one record at a time (under the watcher's callback lock).
class FileOperationHandler {
public:
    FileOperationHandler(eventlog::LogStore& log, const settings::Switches& switches,
                         const intercept::InterceptListStore& intercepts, undo::PendingUndoQueue& undo,
                         undo::UndoRenameGuard& guard, eventlog::Announcements announcements);

    // Rows waiting for their file's close notice, at most.
    static constexpr std::size_t kMaxOpenRows = 8192;

    // Where rows learn the process behind their change; none leaves it unknown. Set before
    // monitoring starts.
    void setOrigins(OperationOrigins* origins) { m_origins = origins; }

    void handle(const std::string& path, platform::ChangeAction action);
    // A change found by a rescan after records were lost, not told when it happened: its row
    // says so, and its time is when it was found.
    void handleRecovered(const std::string& path, platform::ChangeAction action);

    // Ends the extra information of a row made by handleRecovered().
    static constexpr std::string_view kRecoveredMark = "（溢出后补录）";
    // Calls off a hash in progress and every later one (any thread): shutting down never waits
    // for a big file to be read.
    void cancelHashing() { m_stop.request_stop(); }

    // Files whose latest row waits for the notice that their writer closed them.
    std::size_t openRowCount() const { return m_open.size(); }

private:
    using Clock = std::chrono::steady_clock;
    using Process = OperationOrigins::Process;

    // The latest create or modification row of a file, for checking the file's final contents
    // when its writer closes it, and the file's write session: from its first modification to
    // that notice.
    struct OpenFile {
        eventlog::RowId row = 0;
        bool writing = false;     // modified since it was last closed
        bool modifiedRow = false; // the session has its "修改" row
        bool recovered = false;   // the row is of a change found by a rescan
        Clock::time_point lastModifiedRow{};
        Clock::time_point touched{};
        std::list<const std::string*>::iterator order; // in m_idle or m_writing, by `writing`
    };
    using OpenFiles = std::map<std::string, OpenFile>;

    // The row when the file is kept (no deletion, no denial).
    std::optional<eventlog::RowId> single(const std::string& path, eventlog::OperationKind kind,
                                          const Process& process);
    void modified(const std::string& path, const Process& process);
    void renamed(const Process& process);
    // Checks the file against the intercept list when denial is on; deletes it once per
    // matching entry. The MD5 text is "未计算" when nothing was hashed.
    intercept::Denial denyIfListed(const std::string& path);
    void writtenAndClosed(const std::string& path);

    // The table of open rows: entries are touched by every record of their file and leave it
    // when the file is closed, deleted, renamed away or denied, when they have not been written
    // and not touched for a while, and, least recently touched first, when there are too many.
    OpenFile& remember(const std::string& path, eventlog::RowId row, bool writing);
    void touch(OpenFiles::iterator it, bool writing);
    void forget(OpenFiles::iterator it);
    void forgetTree(const std::string& path); // the path and everything below it
    void expireOpenRows();
    // The extra-information cell: the MD5, or "-" for a deletion and an empty or unreadable
    // file; a denial that did not hold says so.
    static std::string md5Info(const intercept::Denial& denial);
    std::string extraInfo(eventlog::OperationKind kind, const intercept::Denial& denial) const;

    eventlog::LogStore& m_log;
    const settings::Switches& m_switches;
    const intercept::InterceptListStore& m_intercepts;
    undo::PendingUndoQueue& m_undo;
    undo::UndoRenameGuard& m_guard;
    eventlog::Announcements m_announce;
    OperationOrigins* m_origins = nullptr;
    std::stop_source m_stop;
    bool m_recovering = false; // handling a change found by a rescan

    std::string m_renameOldName;
    std::string m_renameNewName;
    OpenFiles m_open;
    std::list<const std::string*> m_idle; // keys of entries not being written, least recently touched first
    std::list<const std::string*> m_writing; // keys of entries being written, the same
};

} // namespace watch
