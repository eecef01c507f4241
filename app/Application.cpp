#include "app/Application.h"

#include "alerts/DisplayModes.h"
#include "alerts/MiniBar.h"
#include "alerts/NotifyPopup.h"
#include "alerts/UndoPrompt.h"
#include "intercept/InterceptListWindow.h"
#include "ui/CloudScan.h"
#include "ui/LogActions.h"
#include "ui/LogExporter.h"
#include "ui/LogPanel.h"
#include "ui/MainWindow.h"
#include "ui/MonitorControls.h"
#include "ui/SettingsPage.h"
#include "ui/WaitIndicator.h"

#include "toolkit/GuiThread.h"
#include "toolkit/WindowPlacement.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>

namespace app {

Application::Application(QString settingsFolder, QObject* parent)
    : QObject(parent), m_settings(std::move(settingsFolder)) {}

Application::~Application() {
    shutdown();
    // Windows whose deferred deletion never ran (the event loop ended first).
    delete m_interceptWindow;
    delete m_displayModes;
    delete m_notifyPopup;
    delete m_undoPrompt;
    delete m_miniBar;
    delete m_mainWindow;
}

ui::MainWindow* Application::mainWindow() const {
    return m_mainWindow;
}
ui::LogPanel* Application::logPanel() const {
    return m_logPanel;
}
ui::CloudScan* Application::cloudScan() const {
    return m_cloudScan;
}
ui::LogActions* Application::logActions() const {
    return m_logActions;
}
ui::MonitorControls* Application::monitorControls() const {
    return m_monitor;
}
alerts::NotifyPopup* Application::notifyPopup() const {
    return m_notifyPopup;
}
alerts::UndoPrompt* Application::undoPrompt() const {
    return m_undoPrompt;
}
alerts::MiniBar* Application::miniBar() const {
    return m_miniBar;
}
alerts::DisplayModes* Application::displayModes() const {
    return m_displayModes;
}

void Application::start() {
    Q_ASSERT(!m_mainWindow && !m_shutDown);
    m_mainWindow = new ui::MainWindow(m_settings, m_switches);
    auto& form = m_mainWindow->form();
    connect(m_mainWindow, &ui::MainWindow::closing, this, &Application::shutdown);

    m_mainWindow->settingsPage().load(m_settings.loadSwitches());
    if (m_settings.systemJournal())
        m_journal = std::make_unique<journal::JournalWriter>(m_log);
    m_logPanel = new ui::LogPanel(form, m_log, m_mainWindow);
    new ui::LogExporter(form, m_log, m_workers, m_mainWindow);
    m_waiting = std::make_unique<ui::WaitIndicator>(*form.透明标签1);
    m_cloudScan = new ui::CloudScan(form, m_log, m_settings, m_workers, *m_waiting, m_mainWindow);
    m_logActions =
        new ui::LogActions(form,
                           {*m_logPanel, m_processes, *m_cloudScan, m_workers, m_fileHold, *m_waiting,
                            [this](const std::string& path) { addToInterceptList(path); }},
                           m_mainWindow);
    form.拖放对象1->registerOn(m_mainWindow);
    m_monitor = new ui::MonitorControls(form, m_mainWindow->statusPicture(), m_settings, m_mainWindow);

    m_notifyPopup = new alerts::NotifyPopup(m_popupState);
    m_undoPrompt = new alerts::UndoPrompt(m_undoQueue, m_undoActions);
    m_renameGuard.disarm();
    m_miniBar = new alerts::MiniBar(m_miniBarState);
    connect(m_monitor, &ui::MonitorControls::monitoringChanged, m_miniBar,
            [this](bool on, const QString& path) {
                if (on)
                    m_miniBarState.showMonitoredPath(path.toStdString());
                else
                    m_miniBarState.showNotMonitoring();
            });
    m_displayModes = new alerts::DisplayModes(*m_mainWindow, *m_miniBar, m_log, this);
    installFileHandler();
    installProcessWatcher();
    connect(form.按钮6, &QAbstractButton::clicked, m_displayModes, &alerts::DisplayModes::enterMini);
    connect(m_displayModes, &alerts::DisplayModes::exitRequested, this, &Application::trayExit,
            Qt::QueuedConnection);

    // A settings folder that cannot be created is not an error here: the program runs with
    // the defaults, and saving later says why it cannot write.
    m_settings.ensureFileExists();
    if (m_mainWindow->settingsPage().ticked(settings::Switch::SaveLastPath))
        form.编辑框1->setText(QString::fromStdString(m_settings.lastPath()));
    m_interceptList.replace(intercept::parseStoredText(m_settings.interceptListText()));
    connect(form.超级按钮2, &QPushButton::clicked, this, &Application::openInterceptList);

    m_mainWindow->show();
}

intercept::InterceptListWindow* Application::openInterceptList() {
    if (m_interceptWindow) {
        m_interceptWindow->show();
        m_interceptWindow->raise();
        m_interceptWindow->activateWindow();
        return m_interceptWindow;
    }
    // Known before it fills: a second "编辑列表" meanwhile brings this one forward.
    m_interceptWindow = new intercept::InterceptListWindow(m_settings, m_interceptList, m_workers);
    toolkit::placeOver(m_interceptWindow, m_mainWindow);
    m_interceptWindow->show();
    m_interceptWindow->fill();
    return m_interceptWindow;
}

intercept::InterceptAddWindow* Application::addToInterceptList(const std::string& path) {
    auto* add = openInterceptList()->openAddWindow();
    add->hashFile(path);
    return add;
}

// The handler and the process watcher run on their own threads: they write the popup's and
// the mini bar's states, and the windows pick the changes up on the GUI thread.
eventlog::Announcements Application::announcements() {
    eventlog::Announcements announce;
    announce.popup = [this](eventlog::OperationKind kind, const std::string& path, std::int32_t total) {
        m_popupState.announce(kind, path, total);
    };
    announce.miniBar = [this](eventlog::OperationKind kind, const std::string& path, std::int32_t total) {
        m_miniBarState.showOperation(kind, path, total);
    };
    return announce;
}

void Application::installFileHandler() {
    m_fileHandler = std::make_unique<watch::FileOperationHandler>(
        m_log, m_switches, m_interceptList, m_undoQueue, m_renameGuard, announcements());
    m_fileHandler->setOrigins(&m_origins);
    m_monitor->setChangeCallback([this](const std::string& path, platform::ChangeAction action) {
        m_fileHandler->handle(path, action);
    });
    m_monitor->setRecoveryCallback([this](const std::string& path, platform::ChangeAction action) {
        m_fileHandler->handleRecovered(path, action);
    });

    connect(m_monitor, &ui::MonitorControls::monitoringChanged, this,
            [this](bool on, const QString&) { updateOrigins(on); });
}

// The processes behind the changes are learnt while monitoring runs, where the system tells
// them; where it does not, the column stays "-" and its header says why.
void Application::updateOrigins(bool monitoring) {
    if (!monitoring) {
        m_origins.stop();
        return;
    }
    if (!m_origins.start(m_monitor->watcher().watchRoot()))
        m_logPanel->model().setOperatorNote(QStringLiteral("以 root 身份在 Linux 5.17 或更新的内核上运行时, "
                                                           "这一列才能显示操作文件的进程。"));
}

void Application::installProcessWatcher() {
    process::ProcessWatcher::Context context{m_log, m_switches, m_interceptList, m_undoQueue, m_processes,
                                             {},    {},         announcements()};
    context.monitoredPath = [this] {
        std::lock_guard lock(m_monitoredPathMutex);
        return m_monitoredPath;
    };
    context.monitoring = [this] { return m_monitor && m_monitor->monitoring(); };
    m_processWatcher = std::make_unique<process::ProcessWatcher>(std::move(context));
    // A process row takes the handle kept for it along when it goes.
    m_log.setRemovalListener([this](std::span<const eventlog::RowId> rows) { m_processes.release(rows); });
    connect(m_monitor, &ui::MonitorControls::monitoringChanged, this, [this](bool on, const QString& path) {
        {
            std::lock_guard lock(m_monitoredPathMutex);
            m_monitoredPath = on ? QFile::encodeName(path).toStdString() : std::string();
        }
        updateProcessWatcher();
    });
    connect(&m_mainWindow->settingsPage(), &ui::SettingsPage::processWatchSwitched, this,
            &Application::updateProcessWatcher);
}

// The watcher runs while monitoring runs with "进程创建" ticked.
void Application::updateProcessWatcher() {
    const bool wanted = m_monitor->monitoring() && m_switches.on(settings::Switch::ProcessCreate);
    if (wanted && !m_processWatcher->running())
        m_processWatcher->start();
    else if (!wanted)
        m_processWatcher->stop();
}

void Application::watch(const QString& path) {
    if (!m_mainWindow || m_monitor->monitoring())
        return;
    m_mainWindow->form().编辑框1->setText(path);
    m_monitor->startOrStop();
}

void Application::requestExit() {
    if (m_mainWindow)
        m_mainWindow->close();
    else
        shutdown();
}

void Application::trayExit() {
    if (m_shutDown)
        return;
    if (m_displayModes)
        m_displayModes->removeTrayIcon();
    shutdown();
}

// May run inside the event loop of a modal box or dialog (a termination request, the tray's
// exit): the boxes are closed first, and every window is deleted later, from the event loop,
// never under a box or handler that is still running on it.
void Application::shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->hide();
    }
    // The user sees the program gone at once, whatever the workers still have to finish.
    for (QWidget* window : std::initializer_list<QWidget*>{m_interceptWindow, m_notifyPopup, m_undoPrompt,
                                                           m_miniBar, m_mainWindow}) {
        if (window)
            window->hide();
    }
    if (m_processWatcher)
        m_processWatcher->stop();
    // No process is left stopped for good by a program that is no longer there to resume it.
    m_processes.resumeSuspended();
    if (m_fileHandler)
        m_fileHandler->cancelHashing();
    if (m_monitor)
        m_monitor->shutdown();
    m_origins.stop();
    m_workers.stopAndJoinAll();
    m_fileHold.releaseAll();
    // The modes refer to the windows and hold the tray icon: they go first.
    if (m_displayModes)
        m_displayModes->removeTrayIcon();
    for (QObject* object : std::initializer_list<QObject*>{m_displayModes, m_interceptWindow, m_notifyPopup,
                                                           m_undoPrompt, m_miniBar, m_mainWindow}) {
        if (object)
            object->deleteLater();
    }
    // The watcher's handler may still be finishing a change (a hash, say); its thread is
    // joined here, where no window waits for it.
    if (m_monitor)
        m_monitor->joinWatcher();
    // Every row is in by now; the ones still queued for the journal are written before it ends.
    if (m_journal)
        m_journal->stop();

    m_origins.joinStopped();
    emit finished();
}

} // namespace app
