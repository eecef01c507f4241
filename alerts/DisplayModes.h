#pragma once

#include "log/LogStore.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace alerts {

class MiniBar;

// Normal: the main window. Mini: the mini bar alone. Background: no window, a tray icon.
enum class DisplayMode { Normal, Mini, Background };

// Switches the program between its three display modes and owns the tray icon of the
// background mode. The mode is kept here and changes only with what is shown.
//
// Normal ⇄ Mini by the main window's "缩小" and the mini bar's "还原"; Mini → Background by
// "后台"; Background → Mini by a click on the tray icon or its menu's "还原". The menu's "退出"
// asks the program to end (exitRequested); there is no way from Background to Normal.
class DisplayModes final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DisplayModes)
public:
    DisplayModes(QWidget& mainWindow, MiniBar& miniBar, const eventlog::LogStore& log,
                 QObject* parent = nullptr);
    // Takes the icon out of the tray.
    ~DisplayModes() override;

    DisplayMode mode() const { return m_mode; }

    void enterMini();
    void leaveMini();
    // Where the desktop has no tray, the bar stays and a message says why: without the icon
    // nothing would bring the program back.
    void enterBackground();
    void leaveBackground();
    // Stops the tip refresh, then removes the icon, so no refresh can put it back.
    void removeTrayIcon();

    // Null outside the background mode.
    QSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }
    QMenu* trayMenu() const { return m_menu.get(); }

    static QString tipText(std::int32_t total);
    static QString noTrayText();

signals:
    // "退出" was chosen in the tray menu. Emitted inside the menu's handling: a receiver that
    // destroys the menu's owner connects with a queued connection.
    void exitRequested();

private:
    void refreshTip();

    QWidget& m_mainWindow;
    MiniBar& m_miniBar;
    const eventlog::LogStore& m_log;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QTimer m_tipRefresh;
    DisplayMode m_mode = DisplayMode::Normal;
};

} // namespace alerts
