#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace toolkit {

// A routine that a guarded state calls, outside its own lock, when something happened to it.
// Set and cleared by its user while workers may be calling it: clearing waits for a call in
// progress, so once set({}) returns the old routine is never entered again.
template <class... Args> class Listener {
public:
    void set(std::function<void(Args...)> listener) {
        std::lock_guard lock(m_mutex);
        m_listener = std::move(listener);
    }
    void notify(Args... args) const {
        std::lock_guard lock(m_mutex);
        if (m_listener)
            m_listener(std::forward<Args>(args)...);
    }

private:
    mutable std::mutex m_mutex;
    std::function<void(Args...)> m_listener;
};

// The routine a guarded state calls after it changed, so that a window can pick the change up.
using ChangeListener = Listener<>;

} // namespace toolkit
