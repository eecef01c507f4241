#pragma once

#include <atomic>
#include <functional>

class QObject;

namespace toolkit {

// The one way a worker makes a window show a change: it changes a guarded state and asks for
// an update; the update runs on the GUI thread and reads the state as it is then. However many
// requests come before it runs, it runs once, so a burst of changes costs one repaint. A request
// never waits for the GUI thread; on the GUI thread itself the update runs at once.
class CoalescedUpdate {
public:
    // `context` lives on the GUI thread; an update still queued when it is destroyed is dropped.
    CoalescedUpdate(QObject* context, std::function<void()> update);
    CoalescedUpdate(const CoalescedUpdate&) = delete;
    CoalescedUpdate& operator=(const CoalescedUpdate&) = delete;

    // Callable from any thread, after the state changed.
    void request();

private:
    QObject* m_context;
    std::function<void()> m_update;
    // Raised by a request that queues an update and lowered before the update reads the state,
    // so a change either queues its own update or is read by one still queued.
    std::atomic<bool> m_queued{false};
};

} // namespace toolkit
