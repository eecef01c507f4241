/*
 * Holds the latest notification's texts and its countdown under one mutex. publish replaces both
 * and wakes the listener, and the popup reads the texts and counts down from the GUI thread.
 */
#include "alerts/NotifyPopupState.h"

#include <utility>

namespace alerts {

std::string_view headingText(PopupSubject subject) {
    return subject == PopupSubject::Process ? "以下进程被" : "以下文件被";
}

void NotifyPopupState::publish(PopupSubject subject, std::string_view kind, std::string_view path,
                               std::int32_t count) {
    // The copies are made before locking and the old texts are freed after unlocking, so the
    // lock covers only the swap.
    Texts texts{std::string(headingText(subject)), std::string(kind), std::string(path),
                std::to_string(count)};
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_texts, texts);
        m_secondsLeft = kShownSeconds;
    }
    // The listener runs after the lock is released, so it may read the texts itself.
    m_listener.notify();
}

void NotifyPopupState::announce(eventlog::OperationKind kind, std::string_view path, std::int32_t count) {
    // A new process gets the process heading with the created kind's text.
    if (kind == eventlog::OperationKind::ProcessCreated)
        publish(PopupSubject::Process, eventlog::kindText(eventlog::OperationKind::Created), path, count);
    else
        publish(PopupSubject::File, eventlog::kindText(kind), path, count);
}

NotifyPopupState::Texts NotifyPopupState::texts() const {
    std::lock_guard lock(m_mutex);
    return m_texts;
}

std::int32_t NotifyPopupState::secondsLeft() const {
    std::lock_guard lock(m_mutex);
    return m_secondsLeft;
}

void NotifyPopupState::restartCountdown() {
    std::lock_guard lock(m_mutex);
    m_secondsLeft = kShownSeconds;
}

std::int32_t NotifyPopupState::countDown() {
    std::lock_guard lock(m_mutex);
    // This is a pre-decrement: after a restart at 3, three calls return 2, 1 and 0.
    return --m_secondsLeft;
}

} // namespace alerts
