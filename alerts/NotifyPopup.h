#pragma once

#include "alerts/NotifyPopupState.h"
#include "toolkit/CoalescedUpdate.h"
#include "toolkit/FormWindow.h"
#include "ui_NotifyPopup.h"

#include <QTimer>

namespace alerts {

// The small corner window that announces a handled operation. It is placed once, with its
// right and bottom edges on the primary screen's, stays above other windows and never takes
// the keyboard focus. Each notification published in its state, from any thread, shows it on
// the GUI thread and keeps it up for three seconds after the latest one.
class NotifyPopup final : public toolkit::FormWindow<Ui::NotifyPopup> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifyPopup)
public:
    explicit NotifyPopup(NotifyPopupState& state, QWidget* parent = nullptr);
    ~NotifyPopup() override;

    const NotifyPopupState& state() const { return m_state; }
    bool countdownRunning() const { return m_countdown.isActive(); }

private:
    void showLatest();
    void countDownOneSecond();

    NotifyPopupState& m_state;
    // A burst of notifications makes one update, which shows the latest of them.
    toolkit::CoalescedUpdate m_update{this, [this] { showLatest(); }};
    QTimer m_countdown;
};

} // namespace alerts
