#pragma once

#include "log/OperationKind.h"
#include "toolkit/ChangeListener.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace alerts {

// What a notification is about; it picks the popup's heading.
enum class PopupSubject { File, Process };

std::string_view headingText(PopupSubject subject);

// The popup's shared state: written by the threads that handle operations, read by the popup on
// the GUI thread. One lock guards every field, so a reader always gets the texts of one
// notification, never a mix of two.
class NotifyPopupState {
public:
    static constexpr std::int32_t kShownSeconds = 3;

    // Texts are UTF-8; all are empty before the first notification.
    struct Texts {
        std::string heading;
        std::string kindText;
        std::string pathText;
        std::string countText;
    };

    NotifyPopupState() = default;
    NotifyPopupState(const NotifyPopupState&) = delete;
    NotifyPopupState& operator=(const NotifyPopupState&) = delete;

    // Called after every notification, on the notifying thread.
    void setChangeListener(std::function<void()> listener) { m_listener.set(std::move(listener)); }

    // Replaces every text at once and sets the countdown to its full length. `count` is the
    // total-events counter right after the notified event was counted.
    void publish(PopupSubject subject, std::string_view kind, std::string_view path, std::int32_t count);
    // A logged operation: a new program is announced as a process "创建", anything else as a file
    // operation of its kind.
    void announce(eventlog::OperationKind kind, std::string_view path, std::int32_t count);

    Texts texts() const;
    std::int32_t secondsLeft() const;
    void restartCountdown();
    // One second of the countdown; returns the seconds left after it.
    std::int32_t countDown();

private:
    mutable std::mutex m_mutex;
    Texts m_texts;
    std::int32_t m_secondsLeft = 0;
    toolkit::ChangeListener m_listener;
};

} // namespace alerts
