#include "app/Application.h"

#include "alerts/DisplayModes.h"
#include "alerts/MiniBar.h"
#include "alerts/NotifyPopup.h"
#include "alerts/UndoPrompt.h"
#include "ui/LogExporter.h"
#include "ui/LogPanel.h"
#include "ui/MainWindow.h"
#include "ui/MonitorControls.h"
#include "ui/SettingsPage.h"

#include <QCoreApplication>

namespace app {

Application::Application(QString settingsFolder, QObject* parent)
    : QObject(parent), m_settings(std::move(settingsFolder)) {}

Application::~Application() {
    shutdown();
    delete m_mainWindow;
}

ui::MainWindow* Application::mainWindow() const {
    return m_mainWindow;
}
ui::LogPanel* Application::logPanel() const {
    return m_logPanel;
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
    m_logPanel = new ui::LogPanel(form, m_log, m_mainWindow);
    new ui::LogExporter(form, m_log, m_workers, m_mainWindow);
    form.拖放对象1->registerOn(m_mainWindow);
    m_monitor = new ui::MonitorControls(form, m_settings, m_mainWindow);

    m_notifyPopup = new alerts::NotifyPopup;
    m_undoPrompt = new alerts::UndoPrompt;
    m_miniBar = new alerts::MiniBar;
    connect(m_monitor, &ui::MonitorControls::monitoringChanged, m_miniBar,
            [this](bool on, const QString& path) {
                if (on)
                    m_miniBar->showMonitoredPath(path.toStdString());
                else
                    m_miniBar->showNotMonitoring();
            });
    m_displayModes = new alerts::DisplayModes(*m_mainWindow, *m_miniBar, m_log, this);
    connect(form.按钮6, &QAbstractButton::clicked, m_displayModes, &alerts::DisplayModes::enterMini);
    connect(m_displayModes, &alerts::DisplayModes::exitRequested, this, &Application::trayExit,
            Qt::QueuedConnection);

    // A settings folder that cannot be created is not an error here: the program runs with
    // the defaults, and saving later says why it cannot write.
    m_settings.ensureFileExists();
    if (m_mainWindow->settingsPage().ticked(Switch::SaveLastPath))
        form.编辑框1->setText(QString::fromStdString(m_settings.lastPath()));

    m_mainWindow->show();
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

void Application::shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_monitor)
        m_monitor->shutdown();
    m_workers.stopAndJoinAll();
    // The modes refer to the two windows below and hold the tray icon: they go first.
    delete m_displayModes;
    delete m_notifyPopup;
    delete m_undoPrompt;
    delete m_miniBar;
    if (m_mainWindow) {
        m_mainWindow->hide();
        m_mainWindow->deleteLater();
    }
    emit finished();
}

} // namespace app
