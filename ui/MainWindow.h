#pragma once

#include "settings/SettingsStore.h"
#include "settings/Switches.h"
#include "toolkit/FormWindow.h"
#include "ui_MainWindow.h"

#include <QPoint>
#include <QUrl>
#include <QWidget>

#include <array>

class QLabel;
namespace toolkit {
class PngButton;
class PngPicture;
} // namespace toolkit

namespace ui {

class SettingsPage;

enum class Page { Centre, Log, Settings };

// The main window: a frameless 820×563 window that carries its own chrome (title, page
// buttons, close and minimise buttons, footer links) and shows one of three pages.
class MainWindow final : public toolkit::FormWindow<Ui::MainWindow> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)
public:
    MainWindow(const settings::SettingsStore& store, settings::Switches& switches, QWidget* parent = nullptr);
    ~MainWindow() override;

    SettingsPage& settingsPage() { return *m_settingsPage; }
    // The image drawn over "图片框1": red while monitoring is off, green while it runs.
    toolkit::PngPicture& statusPicture() { return *m_statusPicture; }

    void showPage(Page page);
    bool isDragging() const { return m_dragging; }

    static QUrl problemReportUrl();
    static QString aboutText();

signals:
    // The window is closing (close button, window manager, or a termination request):
    // the program is to shut down.
    void closing();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void styleControls();
    void bindImageControls();
    int logRowCount() const;
    void startAnotherCopy();

    SettingsPage* m_settingsPage = nullptr;
    toolkit::PngPicture* m_statusPicture = nullptr;
    std::array<QLabel*, 3> m_pageCaptions{};
    bool m_dragging = false;
    QPoint m_grab;
};

} // namespace ui
