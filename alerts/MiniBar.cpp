/*
 * Places the frameless bar at the top right and copies whatever its shared state has collected
 * into its labels on the GUI thread. The state's listener only requests a coalesced update.
 * applyChanges then takes the pending changes and sets just the labels that changed, keeping the
 * last operation apart for the double-click details box.
 */
#include "alerts/MiniBar.h"

#include "toolkit/MessageBox.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace alerts {

MiniBar::MiniBar(MiniBarState& state, QWidget* parent)
    : FormWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, parent), m_state(state) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // With a 1920-pixel screen at x 0 and a 300-pixel bar, the bar goes to x 1620, y 0.
        move(area.x() + area.width() - width(), area.y());
    }
    m_form.标签4->installEventFilter(this);
    m_state.setChangeListener([this] { m_update.request(); });
    applyChanges();
}

MiniBar::~MiniBar() {
    // The listener is cleared so no thread's change can request an update on a destroyed bar.
    m_state.setChangeListener({});
}

void MiniBar::applyChanges() {
    const MiniBarState::Changes changes = m_state.takeChanges();
    if (changes.monitorText)
        m_form.标签1->setText(*changes.monitorText);
    if (changes.countText)
        m_form.标签2->setText(*changes.countText);
    if (changes.lastOperation) {
        m_lastOperation = changes.lastOperation;
        m_form.标签4->setText(changes.lastOperation->first + QLatin1Char('|') +
                              changes.lastOperation->second);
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
