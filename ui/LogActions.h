#pragma once

#include "log/LogMenuItems.h"
#include "log/LogStore.h"
#include "platform/FileHold.h"
#include "process/ProcessActions.h"
#include "toolkit/WorkerSet.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <array>
#include <functional>
#include <string>

class QAction;
namespace Ui {
class MainWindow;
}

namespace ui {

class CloudScan;
class WaitIndicator;
class LogPanel;

// The log list's context menu "菜单" and what its items do. Every item acts on the row
// selected when it is chosen, taken by its stable id at that moment: a row that moves
// meanwhile is still the one acted on, and a row that is gone is acted on by nobody. Deletes
// and hashes run on workers; their results come back to the row by its id.
class LogActions final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogActions)
public:
    struct Parts {
        LogPanel& panel;
        process::ProcessRegistry& processes;
        CloudScan& cloudScan;
        toolkit::WorkerSet& workers;
        platform::FileHold& hold;
        WaitIndicator& waiting;
        std::function<void(const std::string& path)> addToInterceptList;
    };

    LogActions(Ui::MainWindow& form, Parts parts, QWidget* window);

    // Sets every item's visible state for the selected row, as a right-click does.
    void updateMenu();
    // The right-click: the items for the selected row, and the menu at `at` (list coordinates).
    void showMenu(const QPoint& at);
    QAction* action(eventlog::LogMenuItem item) const;

    // Deletes and hashes that have not reported back yet.
    int running() const { return m_deleting + m_hashing; }

    static QString missingText();

signals:
    // A delete or a hash has reported back.
    void finished();

private:
    eventlog::RowId selectedId() const;
    // The file of row `id`: the new name of a rename, the path of any other row.
    std::optional<std::string> fileOf(eventlog::RowId id) const;
    // The selected row's file when it exists; otherwise the user is told and none comes back.
    std::optional<QString> existingFileOfSelection();
    void reveal();
    void deleteFile();
    void properties();
    void hold();
    void release();
    void md5();
    void processAction(process::ActionResult (process::ProcessActions::*act)(eventlog::RowId));
    void removeRow();
    void warn(const QString& text, bool withIcon = true);
    void endHash();

    Ui::MainWindow& m_form;
    LogPanel& m_panel;
    eventlog::LogStore& m_log;
    process::ProcessActions m_processActions;
    CloudScan& m_cloudScan;
    toolkit::WorkerSet& m_workers;
    platform::FileHold& m_hold;
    WaitIndicator& m_waiting;
    std::function<void(const std::string&)> m_addToInterceptList;
    QWidget* m_window;
    std::array<QAction*, eventlog::kLogMenuItemCount> m_actions{};
    int m_deleting = 0;
    int m_hashing = 0;
};

} // namespace ui
