#include "watch/FileOperationHandler.h"

#include "hash/FileHasher.h"
#include "intercept/InterceptDenial.h"
#include "log/TimeText.h"
#include "platform/FileOperations.h"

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
    switch (action) {
    case ChangeAction::Added:
        if (m_switches.on(Switch::Create))
            single(path, OperationKind::Created);
        break;
    case ChangeAction::Removed:
        m_openRows.erase(path);
        if (m_switches.on(Switch::Delete))
            single(path, OperationKind::Deleted);
        break;
    case ChangeAction::Modified:
        if (m_switches.on(Switch::Modify))
            single(path, OperationKind::Modified);
        break;
    case ChangeAction::RenamedOld:
        m_renameOldName = path;
        m_openRows.erase(path);
        if (m_switches.on(Switch::Rename))
            m_log.recordLastOperation(OperationKind::Renamed, path);
        break;
    case ChangeAction::RenamedNew:
        m_renameNewName = path;
        if (m_switches.on(Switch::Rename))
            renamed();
        break;
    case ChangeAction::WrittenClosed:
        writtenAndClosed(path);
        break;
    case ChangeAction::Lost:
        break; // lost changes make no row
    }
}

intercept::Denial FileOperationHandler::denyIfListed(const std::string& path) {
    if (!m_switches.on(Switch::DenyFile))
        return {std::string(hash::kNotComputed)};
    const auto denial = intercept::denyIfListed(
        m_intercepts, path, m_log, intercept::EmptyContent::Judged,
        [&path](std::string& why) { return platform::FileOperations::removeFile(path, &why); });
    if (denial.denied()) {
        // Whichever record caught it, a denied file is offered for undo no more.
        m_openRows.erase(path);
        m_undo.removeIf(
            [&](const undo::UndoEntry& e) { return e.path == path && e.kind == OperationKind::Created; });
    }
    return denial;
}

std::string FileOperationHandler::md5Info(const intercept::Denial& denial) {
    const std::string md5 = denial.md5 == hash::kEmptyContentMd5 ? "-" : "MD5: " + denial.md5;
    return md5 + intercept::failureText(denial);
}

std::string FileOperationHandler::extraInfo(OperationKind kind, const intercept::Denial& denial) {
    return kind == OperationKind::Deleted ? "-" : md5Info(denial);
}

void FileOperationHandler::single(const std::string& path, OperationKind kind) {
    m_log.recordLastOperation(kind, path);
    // The hash (and any deletion) comes before the row, so the row appears whole, with its
    // extra information, in one step; the hashing holds no lock of the log.
    const intercept::Denial denial = kind == OperationKind::Deleted
                                         ? intercept::Denial{std::string(hash::kNotComputed)}
                                         : denyIfListed(path);
    const bool denied = denial.denied();
    const std::string time = eventlog::currentTimeText();
    const auto row =
        m_log.append(eventlog::CellTexts{eventlog::kindText(kind), time, path, "-", extraInfo(kind, denial)},
                     eventlog::info(kind).image);
    const int total = m_log.counter(Counter::Total);
    if (m_announce.miniBar)
        m_announce.miniBar(kind, path, total);
    if (kind != OperationKind::Deleted && !denied)
        m_openRows[path] = row.id;
    if (m_switches.on(Switch::Popup) && m_announce.popup)
        m_announce.popup(kind, path, total);
    if (m_switches.on(Switch::AskUndo) && kind == OperationKind::Created && !denied)
        m_undo.append({path, kind, {}, time, nullptr, row.id});
}

// The new name of a rename: its old name came in the record before.
void FileOperationHandler::renamed() {
    const OperationKind kind = OperationKind::Renamed;
    m_log.recordLastOperation(kind, m_renameNewName);
    const std::string oldName = m_renameOldName;
    const std::string newName = m_renameNewName;
    const intercept::Denial denial = denyIfListed(newName);
    const std::string time = eventlog::currentTimeText();
    const auto row = m_log.append(
        eventlog::CellTexts{eventlog::kindText(kind), time, oldName, newName, extraInfo(kind, denial)},
        eventlog::StatusImage::Renamed);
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
    const auto open = m_openRows.find(path);
    if (open == m_openRows.end())
        return;
    const eventlog::RowId rowId = open->second;
    if (!m_log.positionOf(rowId)) {
        m_openRows.erase(open);
        return;
    }
    const intercept::Denial denial = denyIfListed(path);
    if (denial.md5 == hash::kNotComputed)
        return;
    m_log.setCellOf(rowId, eventlog::CellExtraInfo, md5Info(denial));
}

} // namespace watch
