#pragma once

#include "settings/Switch.h"

#include <atomic>

namespace settings {

// Live values of the eleven switches for worker threads. The check boxes are the source:
// the settings page writes every change here on the GUI thread, and workers read a switch at
// the moment they act on it.
class Switches {
public:
    bool on(Switch s) const { return m_values[static_cast<std::size_t>(s)].load(std::memory_order_acquire); }
    void set(Switch s, bool value) {
        m_values[static_cast<std::size_t>(s)].store(value, std::memory_order_release);
    }

private:
    std::array<std::atomic<bool>, kSwitchCount> m_values{};
};

} // namespace settings
