/*
 * Moves the program between the main window, the mini bar alone and a tray icon, keeping the mode
 * in step with what is shown. Each enter or leave method acts only from its one source mode and
 * ignores a call from any other, so a click in the wrong mode does nothing. The tray icon, its
 * tooltip timer and its click connection exist only in the background mode: enterBackground builds
 * them and removeTrayIcon tears them down together. The menu outlives them and is attached to each
 * new icon.
 */
#include "alerts/DisplayModes.h"

#include "alerts/MiniBar.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Timing.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace alerts {

DisplayModes::DisplayModes(QWidget& mainWindow, MiniBar& miniBar, const eventlog::LogStore& log,
                           QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow), m_miniBar(miniBar), m_log(log),
      m_menu(std::make_unique<QMenu>()) {
    // Both ways back from the tray are queued: leaving the background destroys the icon, and
    // the icon reports a click from inside its own event handler.
    m_menu->addAction(QStringLiteral("还原"), this, [this] {
        QMetaObject::invokeMethod(this, &DisplayModes::leaveBackground, Qt::QueuedConnection);
    });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("退出"), this, &DisplayModes::exitRequested);
    // The timer runs only while an icon exists: enterBackground starts it and removeTrayIcon stops
    // it.
    connect(&m_tipRefresh, &QTimer::timeout, this, &DisplayModes::refreshTip);
    // The mini bar's two buttons lead back to Normal and on to Background.
    connect(miniBar.form().按钮6, &QAbstractButton::clicked, this, &DisplayModes::leaveMini);
    connect(miniBar.form().按钮1, &QAbstractButton::clicked, this, &DisplayModes::enterBackground);
}

DisplayModes::~DisplayModes() {
    removeTrayIcon();
}

QString DisplayModes::tipText(std::int32_t total) {
    return QStringLiteral("Quorvel by Tarnic\r\n事件数: ") + QString::number(total) + QStringLiteral(" 次");
}

QString DisplayModes::noTrayText() {
    return QStringLiteral("当前桌面没有系统托盘，转入后台后将无法返回。\r\n迷你条保持显示。");
}

// A hidden window has no taskbar entry, so hiding the main window also takes it off the
// taskbar, and showing it puts it back.
void DisplayModes::enterMini() {
    if (mode() != DisplayMode::Normal)
        return;
    m_miniBar.show();
    m_mainWindow.hide();
    m_mode = DisplayMode::Mini;
}

void DisplayModes::leaveMini() {
    if (mode() != DisplayMode::Mini)
        return;
    m_miniBar.hide();
    m_mainWindow.show();
    m_mode = DisplayMode::Normal;
}

void DisplayModes::enterBackground() {
    if (mode() != DisplayMode::Mini)
        return;
    // Without a tray the mode stays Mini and both windows stay as they are.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        toolkit::MessageBox::show(&m_miniBar, noTrayText(), QStringLiteral("后台"),
                                  toolkit::MessageButtons::Ok, toolkit::MessageIcon::Warning);
        return;
    }
    m_trayIcon = std::make_unique<QSystemTrayIcon>(m_mainWindow.windowIcon());
    m_trayIcon->setToolTip(tipText(m_log.counter(eventlog::Counter::Total)));
    // The menu stays owned here, so resetting the icon leaves it intact for the next icon.
    m_trayIcon->setContextMenu(m_menu.get());
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    QMetaObject::invokeMethod(this, &DisplayModes::leaveBackground, Qt::QueuedConnection);
            });
    m_trayIcon->show();
    m_tipRefresh.start(toolkit::timing().trayTip);
    // The windows are hidden only after the icon is up, so each early return above leaves
    // something on screen.
    m_mainWindow.hide();
    m_miniBar.hide();
    m_mode = DisplayMode::Background;
}

void DisplayModes::leaveBackground() {
    if (mode() != DisplayMode::Background)
        return;
    m_miniBar.show();
    removeTrayIcon();
    m_mode = DisplayMode::Mini;
}

void DisplayModes::removeTrayIcon() {
    m_tipRefresh.stop();
    m_trayIcon.reset();
}

void DisplayModes::refreshTip() {
    const QString tip = tipText(m_log.counter(eventlog::Counter::Total));
    // The tooltip is set only when the text differs, so an unchanged count leaves it alone on each
    // tick.
    if (m_trayIcon && m_trayIcon->toolTip() != tip)
        m_trayIcon->setToolTip(tip);
}

} // namespace alerts
