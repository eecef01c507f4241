#include "watch/FileOperationHandler.h"

#include "hash/FileHasher.h"
#include "log/OperationKind.h"
#include "log/TimeText.h"
#include "platform/FileOperations.h"
#include "watch/DirectoryWatcher.h"

namespace watch {

using settings::Switch;
using eventlog::Counter;

FileOperationHandler::FileOperationHandler(eventlog::LogStore& log, const settings::Switches& switches,
                                           const intercept::InterceptListStore& intercepts,
                                           undo::PendingUndoQueue& undo, undo::UndoRenameGuard& guard,
                                           Outputs outputs)
    : m_log(log), m_switches(switches), m_intercepts(intercepts), m_undo(undo), m_guard(guard),
      m_outputs(std::move(outputs)) {}

void FileOperationHandler::handle(const std::string& path, int action) {
    switch (action) {
    case ActionAdded:
        if (m_switches.on(Switch::Create)) {
            m_log.addToCounter(Counter::FileCreated, 1);
            single(path, std::string(eventlog::kCreated), eventlog::ImageCreated);
        }
        break;
    case ActionRemoved:
        m_openRows.erase(path);
        if (m_switches.on(Switch::Delete)) {
            m_log.addToCounter(Counter::FileDeleted, 1);
            single(path, std::string(eventlog::kDeleted), eventlog::ImageDeleted);
        }
        break;
    case ActionModified:
        if (m_switches.on(Switch::Modify)) {
            m_log.addToCounter(Counter::FileModified, 1);
            single(path, std::string(eventlog::kModified), eventlog::ImageModified);
        }
        break;
    case ActionRenamedOld:
        m_renameOldName = path;
        m_openRows.erase(path);
        if (m_switches.on(Switch::Rename))
            rename(path, action);
        break;
    case ActionRenamedNew:
        m_renameNewName = path;
        if (m_switches.on(Switch::Rename)) {
            m_log.addToCounter(Counter::FileRenamed, 1);
            rename(path, action);
        }
        break;
    case ActionWrittenClosed:
        writtenAndClosed(path);
        break;
    default:
        break; // lost changes and unknown codes make no row
    }
}

std::string FileOperationHandler::denyIfListed(const std::string& path, bool& denied) {
    denied = false;
    if (!m_switches.on(Switch::DenyFile))
        return std::string(hash::kNotComputed);
    // The list a check starts with is the one it finishes with, even if the editor saves.
    const auto list = m_intercepts.snapshot();
    if (list->empty())
        return std::string(hash::kNotComputed);
    const std::string md5 = hash::FileHasher::md5(path);
    for (std::size_t i = 0; i < intercept::lookupIntercept(*list, md5).size(); ++i) {
        platform::FileOperations::removeFile(path);
        denied = true;
        m_log.addToCounter(Counter::Intercepted, 1);
    }
    if (denied) {
        // Whichever record caught it, a denied file is offered for undo no more.
        m_openRows.erase(path);
        m_undo.removeIf(
            [&](const undo::UndoEntry& e) { return e.path == path && e.kind == eventlog::kCreated; });
    }
    return md5;
}

std::string FileOperationHandler::extraInfo(const std::string& kind, const std::string& hash) const {
    if (kind == eventlog::kDeleted || hash == hash::kEmptyContentMd5)
        return "-";
    return "MD5: " + hash;
}

void FileOperationHandler::single(const std::string& path, const std::string& kind, int image) {
    m_log.showLastOperation(kind, path);
    bool denied = false;
    // The hash (and any deletion) comes before the row, so the row appears whole, with its
    // extra information, in one step; the hashing holds no lock of the log.
    const std::string hash =
        kind == eventlog::kDeleted ? std::string(hash::kNotComputed) : denyIfListed(path, denied);
    const std::string time = eventlog::currentTimeText();
    const std::string info = extraInfo(kind, hash);
    const auto row = m_log.append(eventlog::CellTexts{kind, time, path, "-", info}, image);
    const int total = m_log.counter(Counter::Total);
    if (m_outputs.showOnMiniBar)
        m_outputs.showOnMiniBar(total, kind, path);
    if (kind != eventlog::kDeleted && !denied)
        m_openRows[path] = row.id;
    if (m_switches.on(Switch::Popup) && m_outputs.showPopup)
        m_outputs.showPopup(kind, path, total);
    if (m_switches.on(Switch::AskUndo) && kind == eventlog::kCreated && !denied)
        m_undo.append({path, kind, "-", time, nullptr, row.id});
}

void FileOperationHandler::rename(const std::string& path, int action) {
    const std::string kind(eventlog::kRenamed);
    m_log.showLastOperation(kind, path);
    if (action != ActionRenamedNew)
        return;
    const std::string oldName = m_renameOldName;
    const std::string newName = m_renameNewName;
    bool denied = false;
    const std::string hash = denyIfListed(newName, denied);
    const std::string time = eventlog::currentTimeText();
    const auto row = m_log.append(eventlog::CellTexts{kind, time, oldName, newName, extraInfo(kind, hash)},
                                  eventlog::ImageRenamed);
    const int total = m_log.counter(Counter::Total);
    if (m_outputs.showOnMiniBar)
        m_outputs.showOnMiniBar(total, kind, newName);
    if (m_switches.on(Switch::Popup) && m_outputs.showPopup)
        m_outputs.showPopup(kind, oldName, total);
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
    const auto kind = m_log.cellOf(rowId, eventlog::CellKind);
    if (!kind) {
        m_openRows.erase(open);
        return;
    }
    bool denied = false;
    const std::string hash = denyIfListed(path, denied);
    if (hash == hash::kNotComputed)
        return;
    m_log.setCellOf(rowId, eventlog::CellExtraInfo, extraInfo(*kind, hash));
    if (denied) {
        m_openRows.erase(path);
        m_undo.removeIf(
            [&](const undo::UndoEntry& e) { return e.path == path && e.kind == eventlog::kCreated; });
    }
}

} // namespace watch
