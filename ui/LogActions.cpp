/*
 * Wires each action of the log list's context menu to a handler. Every handler first takes the
 * selected row's id and resolves the path and cells from the log store by that id. Process actions
 * go to ProcessActions, scans go to CloudScan, and hold and release go to FileHold together with
 * the row's lock mark. Deletes and MD5 hashes run on the WorkerSet and come back through
 * postToGui, where they lower m_deleting or m_hashing and emit finished.
 */
#include "ui/LogActions.h"

#include "hash/FileHasher.h"
#include "log/OperationKind.h"
#include "platform/FileOperations.h"
#include "toolkit/FileManager.h"
#include "toolkit/GuiThread.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Shell.h"
#include "ui/CloudScan.h"
#include "ui/FilePropertiesDialog.h"
#include "ui/LogPanel.h"
#include "ui/WaitIndicator.h"
#include "ui_MainWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QUrl>

namespace ui {

using eventlog::LogMenuItem;
using eventlog::OperationKind;

namespace {

// Decodes a stored byte path into a QString with the local file name encoding.
QString shown(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

LogActions::LogActions(Ui::MainWindow& form, Parts parts, QWidget* window)
    : QObject(window), m_form(form), m_panel(parts.panel), m_log(parts.panel.model().store()),
      m_processActions(m_log, parts.processes), m_cloudScan(parts.cloudScan), m_workers(parts.workers),
      m_hold(parts.hold), m_waiting(parts.waiting), m_addToInterceptList(std::move(parts.addToInterceptList)),
      m_window(window) {
    // The order must follow LogMenuItem's values, because action() and updateMenu index m_actions
    // by position.
    m_actions = {form.act定位文件,   form.act删除文件,     form.act暂停进程,     form.act恢复进程,
                 form.act结束进程,   form.act清空日志,     form.act禁止读写,     form.act恢复读写,
                 form.act扫描病毒,   form.act加入拦截列表, form.act查看文件属性, form.act从日志中删除,
                 form.act计算文件MD5};
    // The connection has this object as its context, so it goes away when this object is
    // destroyed.
    const auto bind = [this](LogMenuItem item, auto slot) {
        connect(action(item), &QAction::triggered, this, slot);
    };
    bind(LogMenuItem::Reveal, [this] { reveal(); });
    bind(LogMenuItem::DeleteFile, [this] { deleteFile(); });
    bind(LogMenuItem::Suspend, [this] { processAction(&process::ProcessActions::suspend); });
    bind(LogMenuItem::Resume, [this] { processAction(&process::ProcessActions::resume); });
    bind(LogMenuItem::Terminate, [this] { processAction(&process::ProcessActions::terminate); });
    bind(LogMenuItem::ClearLog, [this] { m_panel.model().clearLog(); });
    bind(LogMenuItem::Hold, [this] { hold(); });
    bind(LogMenuItem::Release, [this] { release(); });
    bind(LogMenuItem::Scan, [this] {
        // An id of 0 means no row is selected.
        if (const eventlog::RowId id = selectedId())
            m_cloudScan.scanRow(id);
    });
    bind(LogMenuItem::AddToIntercept, [this] {
        // The path is taken when the action fires and handed to the callback as text.
        if (const auto path = fileOf(selectedId()))
            m_addToInterceptList(*path);
    });
    bind(LogMenuItem::Properties, [this] { properties(); });
    bind(LogMenuItem::RemoveRow, [this] { removeRow(); });
    bind(LogMenuItem::Md5, [this] { md5(); });
    connect(form.超级列表框1, &QWidget::customContextMenuRequested, this, &LogActions::showMenu);
}

QAction* LogActions::action(LogMenuItem item) const {
    // The item's enum value is the index, so it must be below kLogMenuItemCount.
    return m_actions[static_cast<std::size_t>(item)];
}

QString LogActions::missingText() {
    return QStringLiteral("文件不存在！");
}

eventlog::RowId LogActions::selectedId() const {
    const int row = m_panel.selectedRow();
    // With no selection, row -1 becomes id 0, which the handlers treat as no row.
    return row < 0 ? 0 : m_log.idAt(row);
}

std::optional<std::string> LogActions::fileOf(eventlog::RowId id) const {
    return m_log.fileOf(id);
}

void LogActions::updateMenu() {
    const eventlog::RowId id = selectedId();
    // A missing id or a missing cell gives an empty string, so visibility is decided on "" for
    // that cell.
    const auto cell = [&](int c) { return id ? m_log.cellOf(id, c).value_or("") : std::string(); };
    const auto visible = eventlog::logMenuVisibility(cell(eventlog::CellKind), cell(eventlog::CellPausedMark),
                                                     cell(eventlog::CellLockMark));
    for (std::size_t i = 0; i < eventlog::kLogMenuItemCount; ++i)
        m_actions[i]->setVisible(visible[i]);
}

void LogActions::showMenu(const QPoint& at) {
    updateMenu();
    // A scroll area reports the request position in its viewport's coordinates, so the point is
    // mapped from the viewport to screen coordinates.
    m_form.菜单->popup(m_form.超级列表框1->viewport()->mapToGlobal(at));
}

void LogActions::warn(const QString& text, bool withIcon) {
    toolkit::MessageBox::show(m_window, text, QStringLiteral("警告"), toolkit::MessageButtons::Ok,
                              withIcon ? toolkit::MessageIcon::Warning : toolkit::MessageIcon::None);
}

std::optional<QString> LogActions::existingFileOfSelection() {
    const auto path = fileOf(selectedId());
    if (!path)
        return std::nullopt;
    // A missing file is warned about without an icon, and the caller receives nothing.
    if (!platform::FileOperations::exists(*path)) {
        warn(missingText(), false);
        return std::nullopt;
    }
    return shown(*path);
}

void LogActions::reveal() {
    const auto existing = existingFileOfSelection();
    if (!existing)
        return;
    const QString file = *existing;
    // The second argument opens the file's parent folder as a local URL: /a/b/c.txt opens /a/b.
    toolkit::FileManager::showItem(
        file, [file] { toolkit::Shell::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath())); });
}

void LogActions::properties() {
    const auto existing = existingFileOfSelection();
    if (!existing)
        return;
    const QString file = *existing;
    // The QPointer becomes null if the window is destroyed before the callback runs; the dialog
    // then has no parent.
    QPointer<QWidget> window = m_window;
    toolkit::FileManager::showItemProperties(file, [file, window] {
        auto* dialog = new FilePropertiesDialog(file, window);
        // Qt::Window makes the dialog its own top-level window even though it has a parent.
        dialog->setWindowFlag(Qt::Window);
        dialog->show();
    });
}

// A folder goes with everything in it; a link goes as a link. The delete runs on a worker,
// and only a failure is told, with the path and the reason.
void LogActions::deleteFile() {
    const eventlog::RowId id = selectedId();
    const auto path = fileOf(id);
    if (!path)
        return;
    if (!platform::FileOperations::exists(*path)) {
        // The warning has an icon only for a rename row; an absent kind cell compares unequal and
        // gives no icon.
        const bool renamed =
            m_log.cellOf(id, eventlog::CellKind) == eventlog::kindText(OperationKind::Renamed);
        warn(missingText(), renamed);
        return;
    }
    // Counted before the worker starts, so running() includes it at once; the GUI callback lowers
    // it again.
    ++m_deleting;
    m_workers.start("log delete", [this, path = *path](std::stop_token) {
        std::string error;
        const bool deleted = platform::FileOperations::removeTree(path, &error);
        toolkit::postToGui(this, [this, path, deleted, error] {
            --m_deleting;
            if (!deleted)
                warn(QStringLiteral("删除文件失败: ") + shown(path) + QStringLiteral("\r\n") +
                     QString::fromStdString(error));
            emit finished();
        });
    });
}

void LogActions::hold() {
    const eventlog::RowId id = selectedId();
    const auto path = fileOf(id);
    if (!path)
        return;
    const platform::FileHold::Result held = m_hold.hold(*path);
    // A hold number of 0 means the file was not held, and error says why.
    if (held.number == 0) {
        warn(QStringLiteral("无法禁止读写: ") + QString::fromStdString(held.error));
        return;
    }
    // The row may have gone while the file was being opened; the hold then has no row.
    if (!m_log.setLockMark(id, held.number))
        m_hold.release(held.number);
}

void LogActions::release() {
    const eventlog::RowId id = selectedId();
    // The lock file cell holds the hold number as text.
    const auto number = m_log.cellOf(id, eventlog::CellLockFile);
    if (!number)
        return;
    bool ok = false;
    const int held = QString::fromStdString(*number).toInt(&ok);
    // Only a positive number that parses is released, but the mark is cleared either way.
    if (ok && held > 0)
        m_hold.release(held);
    m_log.setLockMark(id, std::nullopt);
}

void LogActions::md5() {
    const eventlog::RowId id = selectedId();
    const auto kind = m_log.cellOf(id, eventlog::CellKind);
    const auto path = fileOf(id);
    if (!kind || !path)
        return;
    // Process rows append the digest to the extra info after a "|", while other rows replace that
    // cell's text.
    const bool process = *kind == eventlog::kindText(OperationKind::ProcessCreated);
    // endHash undoes both the counter and the wait indicator.
    ++m_hashing;
    m_waiting.begin();
    m_workers.start("log md5", [this, id, process, path = *path](std::stop_token stop) {
        const auto md5 = hash::FileHasher::md5(path, stop);
        if (!md5) // called off at shutdown
            return;
        toolkit::postToGui(this, [this, id, process, digest = *md5] {
            // A missing digest or the digest of empty content is shown as "-".
            const bool empty = digest.empty() || digest == hash::kEmptyContentMd5;
            const std::string text = "MD5: " + (empty ? std::string("-") : digest);
            if (process)
                m_log.appendToCellOf(id, eventlog::CellExtraInfo, "|" + text);
            else
                m_log.setCellOf(id, eventlog::CellExtraInfo, text);
            endHash();
        });
    });
}

void LogActions::processAction(process::ActionResult (process::ProcessActions::*act)(eventlog::RowId)) {
    const eventlog::RowId id = selectedId();
    if (id == 0)
        return;
    // Calls whichever member function was passed in (suspend, resume or terminate) on the row id.
    const process::ActionResult result = (m_processActions.*act)(id);
    if (!result.ok)
        warn(result.message);
}

void LogActions::removeRow() {
    const eventlog::RowId id = selectedId();
    // positionOf gives the row's current position, or nothing if the row has gone; the model
    // removes the row by that position.
    if (const auto position = m_log.positionOf(id))
        m_panel.model().removeLogRow(*position);
}

// Pairs with the increment and the wait indicator's begin in md5().
void LogActions::endHash() {
    --m_hashing;
    m_waiting.end();
    emit finished();
}

} // namespace ui
