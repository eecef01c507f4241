#include "alerts/MiniBar.h"

#include "toolkit/GuiThread.h"
#include "toolkit/MessageBox.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace alerts {
namespace {

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

MiniBar::MiniBar(QWidget* parent)
    : FormWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, parent) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + area.width() - width(), area.y());
    }
    m_form.标签4->installEventFilter(this);
}

template <class Change> void MiniBar::queueChange(Change change) {
    bool queue = false;
    {
        std::lock_guard lock(m_mutex);
        change(m_pending);
        queue = !std::exchange(m_updateQueued, true);
    }
    if (toolkit::isGuiThread())
        applyPending();
    else if (queue)
        toolkit::postToGui(this, [this] { applyPending(); });
}

void MiniBar::showMonitoredPath(std::string_view path) {
    QString text = QStringLiteral("监控路径: ") + fromUtf8(path);
    queueChange([&](Pending& p) { p.monitorText = std::move(text); });
}

void MiniBar::showNotMonitoring() {
    queueChange([](Pending& p) { p.monitorText = QStringLiteral("监控路径: 尚未开启监控"); });
}

void MiniBar::showEventCount(std::int32_t total) {
    QString text = QStringLiteral("事件数量: ") + QString::number(total);
    queueChange([&](Pending& p) { p.countText = std::move(text); });
}

void MiniBar::showLastOperation(std::string_view kind, std::string_view path) {
    QString kindText = fromUtf8(kind);
    QString pathText = fromUtf8(path);
    queueChange([&](Pending& p) {
        p.kind = std::move(kindText);
        p.path = std::move(pathText);
    });
}

void MiniBar::applyPending() {
    Pending pending;
    {
        std::lock_guard lock(m_mutex);
        pending = std::exchange(m_pending, {});
        m_updateQueued = false;
    }
    if (pending.monitorText)
        m_form.标签1->setText(*pending.monitorText);
    if (pending.countText)
        m_form.标签2->setText(*pending.countText);
    if (pending.kind) {
        m_lastOperation = std::pair(*pending.kind, *pending.path);
        m_form.标签4->setText(*pending.kind + QLatin1Char('|') + *pending.path);
    }
}

QString MiniBar::detailsText() const {
    if (!m_lastOperation)
        return QStringLiteral("最后操作信息: 尚未开启监控");
    return QStringLiteral("最后操作信息:\r\n   操作类型:    ") + m_lastOperation->first +
           QStringLiteral("\r\n   被操作文件: ") + m_lastOperation->second;
}

bool MiniBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_form.标签4 && event->type() == QEvent::MouseButtonDblClick) {
        toolkit::MessageBox::show(this, detailsText(), QStringLiteral("详细信息"));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace alerts
