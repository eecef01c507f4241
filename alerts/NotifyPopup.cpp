#include "alerts/NotifyPopup.h"

#include "toolkit/Timing.h"

#include <QGuiApplication>
#include <QScreen>

namespace alerts {
namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

NotifyPopup::NotifyPopup(NotifyPopupState& state, QWidget* parent)
    // Placed by the program, not by a window manager: a compositor's X11 window manager
    // (XWayland) places a managed window itself and ignores the corner asked for, while an
    // unmanaged one is shown where it is put. It takes no focus and has no frame either way.
    : FormWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                     Qt::X11BypassWindowManagerHint,
                 parent),
      m_state(state) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The whole screen, not its work area: the popup may cover a panel at the bottom.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + area.width() - width(), area.y() + area.height() - height());
    }
    m_countdown.setTimerType(Qt::PreciseTimer);
    connect(&m_countdown, &QTimer::timeout, this, &NotifyPopup::countDownOneSecond);
    // Closing only hides the window; the countdown runs on and stops by itself.
    connect(m_form.按钮1, &QAbstractButton::clicked, this, &QWidget::hide);
    m_state.setChangeListener([this] { m_update.request(); });
}

NotifyPopup::~NotifyPopup() {
    m_state.setChangeListener({});
}

void NotifyPopup::showLatest() {
    const NotifyPopupState::Texts texts = m_state.texts();
    m_form.标签2->setText(fromUtf8(texts.heading));
    m_form.标签3->setText(fromUtf8(texts.kindText));
    m_form.标签4->setText(fromUtf8(texts.pathText));
    m_form.标签6->setText(fromUtf8(texts.countText));
    // The notifying thread already set the full countdown, but a tick may have run between
    // that and this update; the three seconds count from the restart of the timer here.
    m_state.restartCountdown();
    m_countdown.start(toolkit::timing().popupSecond);
    show();
}

void NotifyPopup::countDownOneSecond() {
    if (m_state.countDown() <= 0) {
        hide();
        m_countdown.stop();
    }
}

} // namespace alerts
