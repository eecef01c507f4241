#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace toolkit {

// The routine a guarded state calls after it changed, so that a window can pick the change up.
// Set and cleared by the window on the GUI thread while workers may be notifying: clearing
// waits for a call in progress, so once set({}) returns the old routine is never entered again.
class ChangeListener {
public:
    void set(std::function<void()> listener) {
        std::lock_guard lock(m_mutex);
        m_listener = std::move(listener);
    }
    void notify() const {
        std::lock_guard lock(m_mutex);
        if (m_listener)
            m_listener();
    }

private:
    mutable std::mutex m_mutex;
    std::function<void()> m_listener;
};

} // namespace toolkit
