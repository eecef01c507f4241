#pragma once

#include "toolkit/CoalescedUpdate.h"
#include "toolkit/FormWindow.h"
#include "ui_UndoPrompt.h"
#include "undo/PendingUndoQueue.h"
#include "undo/UndoActions.h"

#include <QThreadPool>
#include <QTimer>

namespace alerts {

// Offers the pending operations one at a time, newest first, with a countdown on the give-up
// button; "撤销" undoes the shown one, "放弃" or the end of the countdown gives it up. Clicks and
// the countdown are handled on the GUI thread, so they never both act on one entry; the undo
// itself (deleting a tree, waiting for a killed process) runs on a worker, one at a time in the
// order of the clicks, and its result comes back to the prompt.
class UndoPrompt final : public toolkit::FormWindow<Ui::UndoPrompt> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UndoPrompt)
public:
    UndoPrompt(undo::PendingUndoQueue& queue, undo::UndoActions& actions, QWidget* parent = nullptr);
    // Waits for an undo still running.
    ~UndoPrompt() override;

    void showNewest();
    void undo();
    void giveUp();

    bool showingEntry() const { return m_current != 0; }
    // Undos clicked whose result has not come back yet.
    int undosRunning() const { return m_undosRunning; }
    int secondsLeft() const { return m_secondsLeft; }

    static constexpr int kCountdownSeconds = 15;

signals:
    // An undo whose result did not hold, after the user was told.
    void undoFailed(const QString& message);
    // The result of an undo came back (after undoFailed when it did not hold).
    void undoFinished();

private:
    void tick();
    void showCountdown();
    void undoDone(const undo::UndoOutcome& outcome);

    undo::PendingUndoQueue& m_queue;
    undo::UndoActions& m_actions;
    QTimer m_idleTimer; // 时钟1: looks for entries while nothing is shown
    QTimer m_countdown;
    std::uint64_t m_current = 0; // id of the entry shown, 0 while idle
    int m_secondsLeft = 0;
    int m_undosRunning = 0;
    // An entry withdrawn while shown gives way to the next one.
    toolkit::CoalescedUpdate m_withdrawn{this, [this] {
                                             if (m_current != 0 && !m_queue.contains(m_current))
                                                 showNewest();
                                         }};
    toolkit::CoalescedUpdate m_showRequest{this, [this] {
                                               show();
                                               raise();
                                           }};
    QThreadPool m_undoThread;
};

} // namespace alerts
