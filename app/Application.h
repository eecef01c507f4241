#pragma once

#include "alerts/MiniBarState.h"
#include "alerts/NotifyPopupState.h"
#include "intercept/InterceptList.h"
#include "journal/JournalWriter.h"
#include "log/Announcements.h"
#include "log/LogStore.h"
#include "platform/FileHold.h"
#include "process/ProcessRegistry.h"
#include "process/ProcessWatcher.h"
#include "settings/SettingsStore.h"
#include "settings/Switches.h"
#include "toolkit/WorkerSet.h"
#include "undo/PendingUndoQueue.h"
#include "undo/UndoActions.h"
#include "undo/UndoRenameGuard.h"
#include "watch/FileOperationHandler.h"
#include "watch/OperationOrigins.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace ui {
class WaitIndicator;
class CloudScan;
class LogActions;
class LogPanel;
class MainWindow;
class MonitorControls;
} // namespace ui
namespace alerts {
class DisplayModes;
class NotifyPopup;
class UndoPrompt;
class MiniBar;
} // namespace alerts
namespace intercept {
class InterceptListWindow;
class InterceptAddWindow;
} // namespace intercept

namespace app {

// The program's spine: creates the process-wide state and the windows at start-up, and stops
// every worker and closes every window on the way out.
class Application final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Application)
public:
    explicit Application(QString settingsFolder = settings::SettingsStore::defaultFolder(),
                         QObject* parent = nullptr);
    ~Application() override;

    // Builds the main window and the hidden auxiliary windows, loads the settings and shows
    // the main window.
    void start();

    // Puts `path` into the path box and starts monitoring it, as "开始" does (the command
    // line's --watch).
    void watch(const QString& path);

    // Closes the main window, which shuts the program down as its close button does.
    void requestExit();
    // The tray menu's "退出": takes the icon out of the tray, then shuts down as above; no
    // window is left, whichever mode the program was in.
    void trayExit();

    bool hasShutDown() const { return m_shutDown; }

    const settings::SettingsStore& settings() const { return m_settings; }
    settings::Switches& switches() { return m_switches; }
    toolkit::WorkerSet& workers() { return m_workers; }
    eventlog::LogStore& log() { return m_log; }
    intercept::InterceptListStore& interceptList() { return m_interceptList; }
    undo::PendingUndoQueue& undoQueue() { return m_undoQueue; }
    process::ProcessRegistry& processes() { return m_processes; }
    process::ProcessWatcher* processWatcher() const { return m_processWatcher.get(); }
    undo::UndoRenameGuard& undoRenameGuard() { return m_renameGuard; }
    alerts::MiniBarState& miniBarState() { return m_miniBarState; }
    alerts::NotifyPopupState& popupState() { return m_popupState; }
    // Writes the log's rows to the system journal; null unless the settings turn it on.
    journal::JournalWriter* journalWriter() const { return m_journal.get(); }

    // "编辑列表": opens the intercept list editor, or brings it forward when it is open.
    intercept::InterceptListWindow* openInterceptList();
    // Opens the editor and an add window with the MD5 of `path` filled in (worked out in the
    // background; an empty or unreadable file leaves the box empty).
    intercept::InterceptAddWindow* addToInterceptList(const std::string& path);
    // The windows; null before start and once shut down.
    ui::MainWindow* mainWindow() const;
    ui::LogPanel* logPanel() const;
    // "扫描病毒" of the log's rows.
    ui::CloudScan* cloudScan() const;
    // The log list's context menu and its actions.
    ui::LogActions* logActions() const;
    platform::FileHold& fileHold() { return m_fileHold; }
    ui::MonitorControls* monitorControls() const;
    alerts::NotifyPopup* notifyPopup() const;
    alerts::UndoPrompt* undoPrompt() const;
    alerts::MiniBar* miniBar() const;
    alerts::DisplayModes* displayModes() const;

signals:
    // Everything is stopped and every window is gone: the event loop may end.
    void finished();

private:
    void shutdown();
    // What the workers announce reaches the popup's and the mini bar's states.
    eventlog::Announcements announcements();
    void installFileHandler();
    void updateOrigins(bool monitoring);
    void installProcessWatcher();
    void updateProcessWatcher();

    settings::SettingsStore m_settings;
    settings::Switches m_switches;
    // Declared before the workers: a worker may use the log until it is joined.
    eventlog::LogStore m_log;
    std::unique_ptr<journal::JournalWriter> m_journal;
    intercept::InterceptListStore m_interceptList;
    undo::UndoRenameGuard m_renameGuard;
    undo::PendingUndoQueue m_undoQueue;
    undo::UndoActions m_undoActions{m_log, m_renameGuard};
    // What the popup and the mini bar show, written by the workers, read by the windows.
    alerts::NotifyPopupState m_popupState;
    alerts::MiniBarState m_miniBarState;
    // The processes behind the watched tree's changes, asked by the file handler.
    watch::OperationOrigins m_origins;
    std::unique_ptr<watch::FileOperationHandler> m_fileHandler;
    process::ProcessRegistry m_processes;
    std::unique_ptr<process::ProcessWatcher> m_processWatcher;
    mutable std::mutex m_monitoredPathMutex;
    std::string m_monitoredPath; // the path box's text while monitoring runs
    // Files held by "禁止读写"; released at shutdown.
    platform::FileHold m_fileHold;
    toolkit::WorkerSet m_workers;
    QPointer<ui::MainWindow> m_mainWindow;
    QPointer<ui::LogPanel> m_logPanel;
    // The main window's "请稍等..." while a hash or a scan of the log runs; lives as long as
    // the window's jobs can end (the workers are joined before the window goes).
    std::unique_ptr<ui::WaitIndicator> m_waiting;
    QPointer<ui::CloudScan> m_cloudScan;
    QPointer<ui::LogActions> m_logActions;
    QPointer<ui::MonitorControls> m_monitor;
    QPointer<alerts::NotifyPopup> m_notifyPopup;
    QPointer<alerts::UndoPrompt> m_undoPrompt;
    QPointer<alerts::MiniBar> m_miniBar;
    QPointer<intercept::InterceptListWindow> m_interceptWindow;
    QPointer<alerts::DisplayModes> m_displayModes;
    bool m_shutDown = false;
};

} // namespace app
