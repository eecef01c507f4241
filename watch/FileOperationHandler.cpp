#include "watch/FileOperationHandler.h"

#include "hash/FileHasher.h"
#include "intercept/InterceptDenial.h"
#include "log/TimeText.h"
#include "platform/FileOperations.h"
#include "toolkit/Timing.h"

namespace watch {

using eventlog::Counter;
using eventlog::OperationKind;
using platform::ChangeAction;
using settings::Switch;

FileOperationHandler::FileOperationHandler(eventlog::LogStore& log, const settings::Switches& switches,
                                           const intercept::InterceptListStore& intercepts,
                                           undo::PendingUndoQueue& undo, undo::UndoRenameGuard& guard,
                                           eventlog::Announcements announcements)
    : m_log(log), m_switches(switches), m_intercepts(intercepts), m_undo(undo), m_guard(guard),
      m_announce(std::move(announcements)) {}

void FileOperationHandler::handle(const std::string& path, ChangeAction action) {
    expireOpenRows();
    const Process process = m_origins ? m_origins->take(action, path) : nullptr;
    switch (action) {
    case ChangeAction::Added:
        if (m_switches.on(Switch::Create)) {
            if (const auto row = single(path, OperationKind::Created, process))
                remember(path, *row, false);
        }
        break;
    case ChangeAction::Removed:
        forgetTree(path);
        if (m_switches.on(Switch::Delete))
            single(path, OperationKind::Deleted, process);
        break;
    case ChangeAction::Modified:
        modified(path, process);
        break;
    case ChangeAction::RenamedOld:
        m_renameOldName = path;
        forgetTree(path);
        if (m_switches.on(Switch::Rename))
            m_log.recordLastOperation(OperationKind::Renamed, path);
        break;
    case ChangeAction::RenamedNew:
        m_renameNewName = path;
        if (m_switches.on(Switch::Rename))
            renamed(process);
        break;
    case ChangeAction::WrittenClosed:
        writtenAndClosed(path);
        break;
    case ChangeAction::Lost:
    case ChangeAction::Marker:
        break; // lost changes make no row; what they were comes from the rescan
    }
}

void FileOperationHandler::handleRecovered(const std::string& path, ChangeAction action) {
    m_recovering = true;
    handle(path, action);
    m_recovering = false;
}

intercept::Denial FileOperationHandler::denyIfListed(const std::string& path) {
    if (!m_switches.on(Switch::DenyFile))
        return {std::string(hash::kNotComputed)};
    const auto denial = intercept::denyIfListed(
        m_intercepts,
        [&] {
            return hash::FileHasher::md5(path, m_stop.get_token()).value_or(std::string(hash::kNotComputed));
        },
        m_log, intercept::EmptyContent::Judged,
        [&path](std::string& why) { return platform::FileOperations::removeFile(path, &why); });
    if (denial.denied()) {
        // Whichever record caught it, a denied file is offered for undo no more.
        if (const auto it = m_open.find(path); it != m_open.end())
            forget(it);
        m_undo.removeIf(
            [&](const undo::UndoEntry& e) { return e.path == path && e.kind == OperationKind::Created; });
    }
    return denial;
}

std::string FileOperationHandler::md5Info(const intercept::Denial& denial) {
    const std::string md5 = denial.md5 == hash::kEmptyContentMd5 ? "-" : "MD5: " + denial.md5;
    return md5 + intercept::failureText(denial);
}

std::string FileOperationHandler::extraInfo(OperationKind kind, const intercept::Denial& denial) const {
    std::string info = kind == OperationKind::Deleted ? "-" : md5Info(denial);
    if (m_recovering)
        info += kRecoveredMark;
    return info;
}

namespace {

// The cells that name the process behind a row's change; all empty when it is not known.
class OperatorCells {
public:
    explicit OperatorCells(const OperationOrigins::Process& process) {
        if (!process)
            return;
        m_pid = std::to_string(process->pid);
        m_text = eventlog::operatorText(process->pid, process->name);
        m_executable = process->executable;
    }
    eventlog::CellTexts& into(eventlog::CellTexts& cells) const {
        cells[eventlog::CellOperator] = m_text;
        cells[eventlog::CellOperatorPid] = m_pid;
        cells[eventlog::CellOperatorExecutable] = m_executable;
        return cells;
    }

private:
    std::string m_text;
    std::string m_pid;
    std::string m_executable;
};

} // namespace

std::optional<eventlog::RowId> FileOperationHandler::single(const std::string& path, OperationKind kind,
                                                            const Process& process) {
    m_log.recordLastOperation(kind, path);
    // The hash (and any deletion) comes before the row, so the row appears whole, with its
    // extra information, in one step; the hashing holds no lock of the log.
    const intercept::Denial denial = kind == OperationKind::Deleted
                                         ? intercept::Denial{std::string(hash::kNotComputed)}
                                         : denyIfListed(path);
    const bool denied = denial.denied();
    const std::string time = eventlog::currentTimeText();
    const std::string extra = extraInfo(kind, denial);
    eventlog::CellTexts cells{eventlog::kindText(kind), time, path, "-", extra};
    const auto row = m_log.append(OperatorCells(process).into(cells), eventlog::info(kind).image);
    const int total = m_log.counter(Counter::Total);
    if (m_announce.miniBar)
        m_announce.miniBar(kind, path, total);
    if (m_switches.on(Switch::Popup) && m_announce.popup)
        m_announce.popup(kind, path, total);
    if (m_switches.on(Switch::AskUndo) && kind == OperationKind::Created && !denied)
        m_undo.append({path, kind, {}, time, nullptr, row.id});
    if (kind == OperationKind::Deleted || denied)
        return std::nullopt;
    return row.id;
}

// A write session makes one "修改" row, and one more at most once per interval while the file
// is kept open and written; the modifications in between are taken up by the check of the final
// contents at the close.
void FileOperationHandler::modified(const std::string& path, const Process& process) {
    const auto it = m_open.find(path);
    if (!m_switches.on(Switch::Modify)) {
        if (it != m_open.end())
            touch(it, true); // its row still gets the final contents' MD5
        return;
    }
    // A modification found by a rescan stands for all those lost: it always makes its row.
    if (!m_recovering && it != m_open.end() && it->second.writing && it->second.modifiedRow &&
        Clock::now() - it->second.lastModifiedRow < toolkit::timing().modifiedRowInterval) {
        touch(it, true);
        return;
    }
    const auto row = single(path, OperationKind::Modified, process);
    if (!row)
        return;
    OpenFile& file = remember(path, *row, true);
    file.modifiedRow = true;
    // From the end of the row (and of its hash), so that hashing a large file that keeps growing
    // leaves time between two hashes.
    file.lastModifiedRow = Clock::now();
}

// The new name of a rename: its old name came in the record before.
void FileOperationHandler::renamed(const Process& process) {
    const OperationKind kind = OperationKind::Renamed;
    m_log.recordLastOperation(kind, m_renameNewName);
    const std::string oldName = m_renameOldName;
    const std::string newName = m_renameNewName;
    const intercept::Denial denial = denyIfListed(newName);
    const std::string time = eventlog::currentTimeText();
    const std::string extra = extraInfo(kind, denial);
    eventlog::CellTexts cells{eventlog::kindText(kind), time, oldName, newName, extra};
    const auto row = m_log.append(OperatorCells(process).into(cells), eventlog::StatusImage::Renamed);
    const int total = m_log.counter(Counter::Total);
    if (m_announce.miniBar)
        m_announce.miniBar(kind, newName, total);
    if (m_switches.on(Switch::Popup) && m_announce.popup)
        m_announce.popup(kind, oldName, total);
    if (m_switches.on(Switch::AskUndo) && !m_guard.armedFor(oldName))
        m_undo.append({oldName, kind, newName, time, nullptr, row.id});
    m_guard.disarmIf(oldName);
}

// A file is reported created while still empty, and written afterwards: the intercept list
// is checked against its final contents when its writer closes it. No row or counter comes
// from this notice; the latest row of the path gets the final MD5.
void FileOperationHandler::writtenAndClosed(const std::string& path) {
    const auto open = m_open.find(path);
    if (open == m_open.end())
        return;
    const eventlog::RowId rowId = open->second.row;
    const bool recovered = open->second.recovered;
    forget(open); // the write session ends here
    if (!m_log.positionOf(rowId))
        return;
    const intercept::Denial denial = denyIfListed(path);
    if (denial.md5 == hash::kNotComputed)
        return;
    std::string info = md5Info(denial);
    if (recovered)
        info += kRecoveredMark;
    m_log.setCellOf(rowId, eventlog::CellExtraInfo, info);
}

FileOperationHandler::OpenFile& FileOperationHandler::remember(const std::string& path, eventlog::RowId row,
                                                               bool writing) {
    auto [it, added] = m_open.try_emplace(path);
    OpenFile& file = it->second;
    if (added) {
        auto& order = writing ? m_writing : m_idle;
        file.order = order.insert(order.end(), &it->first);
        file.writing = writing;
    }
    file.row = row;
    file.recovered = m_recovering;
    if (!writing)
        file.modifiedRow = false;
    touch(it, writing);
    return file;
}

void FileOperationHandler::touch(OpenFiles::iterator it, bool writing) {
    OpenFile& file = it->second;
    auto& from = file.writing ? m_writing : m_idle;
    auto& to = writing ? m_writing : m_idle;
    to.splice(to.end(), from, file.order);
    file.writing = writing;
    file.touched = Clock::now();
}

void FileOperationHandler::forget(OpenFiles::iterator it) {
    (it->second.writing ? m_writing : m_idle).erase(it->second.order);
    m_open.erase(it);
}

void FileOperationHandler::forgetTree(const std::string& path) {
    if (const auto it = m_open.find(path); it != m_open.end())
        forget(it);
    const std::string prefix = path + "/";
    for (auto it = m_open.lower_bound(prefix);
         it != m_open.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        forget(it++);
    }
}

// A file being written keeps its row until its close notice, however long it stays quiet, so
// that its final contents are always checked; only the bound on the table's size removes it.
void FileOperationHandler::expireOpenRows() {
    const auto idleSince = Clock::now() - toolkit::timing().openRowIdle;
    while (!m_idle.empty()) {
        const auto it = m_open.find(*m_idle.front());
        if (it->second.touched > idleSince)
            break;
        forget(it);
    }
    while (m_open.size() > kMaxOpenRows) {
        auto& oldest = m_idle.empty() ? m_writing : m_idle;
        forget(m_open.find(*oldest.front()));
    }
}

} // namespace watch
