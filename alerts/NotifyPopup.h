#pragma once

#include "alerts/NotifyPopupState.h"
#include "toolkit/FormWindow.h"
#include "ui_NotifyPopup.h"

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <string_view>

namespace alerts {

// The small corner window that announces a handled operation. It is placed once, with its
// right and bottom edges on the primary screen's, stays above other windows and never takes
// the keyboard focus. Each notification keeps it up for three seconds after the latest one.
class NotifyPopup final : public toolkit::FormWindow<Ui::NotifyPopup> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifyPopup)
public:
    explicit NotifyPopup(QWidget* parent = nullptr);

    // Announces one operation. Callable from any thread while the popup exists (the program
    // joins its workers before destroying it); it never waits for the GUI thread: the state
    // is updated at once and the window follows on the GUI thread.
    void show(PopupSubject subject, std::string_view kind, std::string_view path, std::int32_t count);

    const NotifyPopupState& state() const { return m_state; }
    bool countdownRunning() const { return m_countdown.isActive(); }

private:
    void showLatest();
    void countDownOneSecond();

    NotifyPopupState m_state;
    // A GUI update is queued and has not yet read the state: a burst of notifications queues
    // one update, which shows the latest of them.
    std::atomic<bool> m_updateQueued{false};
    QTimer m_countdown;
};

} // namespace alerts
