#pragma once

#include <mutex>
#include <string>

namespace undo {

// Set when the undo prompt renames a file back, so that the rename this causes is logged but
// not offered for undo again. The flag and its path always change together.
class UndoRenameGuard {
public:
    void arm(const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_armed = true;
        m_path = path;
    }
    // Whether the guard is armed for `oldName`.
    bool armedFor(const std::string& oldName) const {
        std::lock_guard lock(m_mutex);
        return m_armed && m_path == oldName;
    }
    // Disarms when the guard's path is `oldName`.
    void disarmIf(const std::string& oldName) {
        std::lock_guard lock(m_mutex);
        if (m_path == oldName) {
            m_armed = false;
            m_path.clear();
        }
    }
    void disarm() {
        std::lock_guard lock(m_mutex);
        m_armed = false;
        m_path.clear();
    }

private:
    mutable std::mutex m_mutex;
    bool m_armed = false;
    std::string m_path;
};

} // namespace undo
