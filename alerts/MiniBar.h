#pragma once

#include "toolkit/FormWindow.h"
#include "ui_MiniBar.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace alerts {

// The thin bar at the top-right corner of the screen that stands in for the main window. It
// shows the monitored path, the number of events and the last operation; those three labels
// are written by the threads that watch and handle operations, through the operations below.
class MiniBar final : public toolkit::FormWindow<Ui::MiniBar> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MiniBar)
public:
    explicit MiniBar(QWidget* parent = nullptr);

    // Each of these may be called from any thread while the bar exists and never waits for
    // the GUI thread; the label follows on the GUI thread (at once when called there).
    void showMonitoredPath(std::string_view path);
    void showNotMonitoring();
    // `total` is the total-events counter after the operation was logged.
    void showEventCount(std::int32_t total);
    // For a rename the new name; for a new process the kind "进程创建" and the image path.
    void showLastOperation(std::string_view kind, std::string_view path);

    // The text of the details box for the last operation shown.
    QString detailsText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pending {
        std::optional<QString> monitorText;
        std::optional<QString> countText;
        std::optional<QString> kind;
        std::optional<QString> path;
    };
    template <class Change> void queueChange(Change change);
    void applyPending();

    std::mutex m_mutex;
    Pending m_pending;
    bool m_updateQueued = false;
    // The last operation as shown in 标签4, kept apart: a path may itself contain "|".
    std::optional<std::pair<QString, QString>> m_lastOperation;
};

} // namespace alerts
