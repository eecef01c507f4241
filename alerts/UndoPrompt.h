#pragma once

#include "undo/PendingUndoQueue.h"
#include "undo/UndoActions.h"
#include "toolkit/FormWindow.h"
#include "ui_UndoPrompt.h"

#include <QTimer>

namespace alerts {

// Offers the pending operations one at a time, newest first, with a countdown on the give-up
// button; "撤销" undoes the shown one, "放弃" or the end of the countdown gives it up. All of
// it runs on the GUI thread, so a click and the countdown's end never both act on one entry.
class UndoPrompt final : public toolkit::FormWindow<Ui::UndoPrompt> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UndoPrompt)
public:
    UndoPrompt(undo::PendingUndoQueue& queue, undo::UndoActions& actions, QWidget* parent = nullptr);

    void showNewest();
    void undo();
    void giveUp();

    bool showingEntry() const { return m_current != 0; }
    int secondsLeft() const { return m_secondsLeft; }

    static constexpr int kCountdownSeconds = 15;

signals:
    // An undo whose result did not hold, after the user was told.
    void undoFailed(const QString& message);

private:
    void tick();
    void showCountdown();

    undo::PendingUndoQueue& m_queue;
    undo::UndoActions& m_actions;
    QTimer m_idleTimer; // 时钟1: looks for entries while nothing is shown
    QTimer m_countdown;
    std::uint64_t m_current = 0; // id of the entry shown, 0 while idle
    int m_secondsLeft = 0;
};

} // namespace alerts
