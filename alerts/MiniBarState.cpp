/*
 * Collects label changes from any thread under one mutex and hands them to the GUI thread in one
 * take. A later change to a label overwrites one not yet taken, so the bar shows only the newest
 * text.
 */
#include "alerts/MiniBarState.h"

namespace alerts {
namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString countText(std::int32_t total) {
    return QStringLiteral("事件数量: ") + QString::number(total);
}

} // namespace

template <class Change> void MiniBarState::change(Change apply) {
    {
        std::lock_guard lock(m_mutex);
        apply(m_changes);
    }
    // The listener is notified after unlocking: one that took the changes at once would otherwise
    // lock the non-recursive mutex twice.
    m_listener.notify();
}

void MiniBarState::showMonitoredPath(std::string_view path) {
    QString text = QStringLiteral("监控路径: ") + fromUtf8(path);
    change([&](Changes& c) { c.monitorText = std::move(text); });
}

void MiniBarState::showNotMonitoring() {
    change([](Changes& c) { c.monitorText = QStringLiteral("监控路径: 尚未开启监控"); });
}

void MiniBarState::showEventCount(std::int32_t total) {
    QString text = countText(total);
    change([&](Changes& c) { c.countText = std::move(text); });
}

void MiniBarState::showLastOperation(std::string_view kind, std::string_view path) {
    std::pair operation(fromUtf8(kind), fromUtf8(path));
    change([&](Changes& c) { c.lastOperation = std::move(operation); });
}

void MiniBarState::showOperation(eventlog::OperationKind kind, std::string_view path, std::int32_t total) {
    QString count = countText(total);
    std::pair operation(fromUtf8(eventlog::kindText(kind)), fromUtf8(path));
    // Both fields change under one lock, so a take never yields the count of one operation with
    // another's path.
    change([&](Changes& c) {
        c.countText = std::move(count);
        c.lastOperation = std::move(operation);
    });
}

MiniBarState::Changes MiniBarState::takeChanges() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_changes, {});
}

} // namespace alerts
