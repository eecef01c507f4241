#pragma once

#include "log/OperationKind.h"
#include "toolkit/ChangeListener.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace alerts {

// What the mini bar's three status labels are to show, written by any thread: the monitored
// path, the number of events and the last operation. The bar takes the changes on the GUI thread.
class MiniBarState {
public:
    // The labels' texts changed since the last take; unchanged labels are empty.
    struct Changes {
        std::optional<QString> monitorText;
        std::optional<QString> countText;
        std::optional<std::pair<QString, QString>> lastOperation; // kind text, path
    };

    MiniBarState() = default;
    MiniBarState(const MiniBarState&) = delete;
    MiniBarState& operator=(const MiniBarState&) = delete;

    // Called after every change, on the changing thread.
    void setChangeListener(std::function<void()> listener) { m_listener.set(std::move(listener)); }

    void showMonitoredPath(std::string_view path);
    void showNotMonitoring();
    // `total` is the total-events counter after the operation was logged.
    void showEventCount(std::int32_t total);
    // For a rename the new name; for a new process the kind "进程创建" and the image path.
    void showLastOperation(std::string_view kind, std::string_view path);
    // A logged operation: its kind and path, and the event count after it, in one change.
    void showOperation(eventlog::OperationKind kind, std::string_view path, std::int32_t total);

    Changes takeChanges();

private:
    template <class Change> void change(Change apply);

    std::mutex m_mutex;
    Changes m_changes;
    toolkit::ChangeListener m_listener;
};

} // namespace alerts
