#pragma once

#include "platform/DirectoryChanges.h"
#include "settings/SettingsStore.h"
#include "watch/DirectoryWatcher.h"

#include <QObject>
#include <QString>

#include <atomic>

class QWidget;
namespace Ui {
class MainWindow;
}
namespace toolkit {
class PngPicture;
}

namespace ui {

// The controls that drive the watch on the centre page: the start/stop button, the path box,
// the folder browser button, folders dropped on the window, and the status picture and text.
class MonitorControls final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MonitorControls)
public:
    MonitorControls(Ui::MainWindow& form, toolkit::PngPicture& statusPicture,
                    const settings::SettingsStore& settings, QWidget* window);
    ~MonitorControls() override;

    // The routine that receives every change while monitoring runs.
    void setChangeCallback(watch::ChangeCallback callback) { m_callback = std::move(callback); }
    // The routine that receives the changes a rescan found after changes were lost; without one
    // the change callback receives them.
    void setRecoveryCallback(watch::ChangeCallback callback) {
        m_watcher.setRecoveryCallback(std::move(callback));
    }

    // Whether monitoring is on; read by workers at the moment they act.
    bool monitoring() const { return m_monitoring.load(std::memory_order_acquire); }
    const watch::DirectoryWatcher& watcher() const { return m_watcher; }

    void startOrStop();
    // Stops the watch without touching the controls, on the way out of the program. Neither
    // this nor the stop button waits for a change the handler is busy with.
    void shutdown();
    // Waits for the watcher's threads to end, once the windows no longer show.
    void joinWatcher();

    static QString startFailureText();

signals:
    // Monitoring started (with the path) or stopped (with an empty path).
    void monitoringChanged(bool on, const QString& path);

private:
    bool start();
    void stop();
    void showState(bool on);
    void browse();
    void dropped(const QString& path);
    void showProblem(const platform::DirectoryChanges::Report& report);

    Ui::MainWindow& m_form;
    toolkit::PngPicture& m_statusPicture;
    const settings::SettingsStore& m_settings;
    QWidget* m_window;
    watch::DirectoryWatcher m_watcher;
    watch::ChangeCallback m_callback;
    std::atomic<bool> m_monitoring{false};
    bool m_problemShown = false;
};

} // namespace ui
