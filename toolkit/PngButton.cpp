#include "toolkit/PngButton.h"

#include <QEvent>
#include <QMouseEvent>

namespace toolkit {
namespace {

std::optional<QImage> decoded(const std::optional<QByteArray>& png) {
    if (!png)
        return std::nullopt;
    return PngControl::decodePng(*png);
}

} // namespace

PngButton::PngButton(QWidget* widget) : PngControl(widget) {
    // Moves over the button must arrive without a button held, to see the pointer come back.
    widget->setMouseTracking(true);
    if (!widget->isEnabled())
        m_state.enabledChanged(false);
}

PngButton* PngButton::attach(QWidget* widget, const QImage& normal) {
    if (widget == nullptr)
        return nullptr;
    // A widget is taken over once: attaching again reuses its control.
    auto* button = widget->findChild<PngButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (button == nullptr)
        button = new PngButton(widget);
    if (!normal.isNull())
        button->setImages(normal);
    return button;
}

void PngButton::setImages(const std::optional<QImage>& normal, const std::optional<QImage>& hover,
                          const std::optional<QImage>& pressed, const std::optional<QImage>& disabled) {
    const std::array<const std::optional<QImage>*, 4> given = {&normal, &hover, &pressed, &disabled};
    for (std::size_t i = 0; i < given.size(); ++i)
        if (*given[i])
            m_images[i] = **given[i];
    repaint();
}

void PngButton::setPngImages(const std::optional<QByteArray>& normal, const std::optional<QByteArray>& hover,
                             const std::optional<QByteArray>& pressed,
                             const std::optional<QByteArray>& disabled) {
    setImages(decoded(normal), decoded(hover), decoded(pressed), decoded(disabled));
}

const QImage& PngButton::currentImage() const {
    std::array<bool, 4> has{};
    for (std::size_t i = 0; i < has.size(); ++i)
        has[i] = !m_images[i].isNull();
    return m_images[ButtonDrawState::imageFor(m_state.state(), has)];
}

// Input is handed on to the widget in every case, so the button still clicks; only the
// painting is ours.
bool PngButton::widgetEvent(QEvent* event) {
    bool redraw = false;
    switch (event->type()) {
    case QEvent::Paint:
        paint(currentImage());
        return true;
    case QEvent::Enter:
        redraw = m_state.pointerOver();
        break;
    case QEvent::MouseMove: {
        // While a press holds the pointer, Qt may not report the pointer leaving; a move
        // outside the button counts as leaving it.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (widget()->rect().contains(mouse->position().toPoint()))
            redraw = m_state.pointerOver();
        else if (m_state.state() == ButtonDrawState::Hover || m_state.state() == ButtonDrawState::Pressed)
            redraw = m_state.pointerLeft();
        break;
    }
    case QEvent::Leave:
        redraw = m_state.pointerLeft();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            redraw = m_state.pressed();
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            redraw = m_state.released(widget()->rect().contains(mouse->position().toPoint()));
        break;
    }
    case QEvent::FocusIn:
        redraw = m_state.focusIn();
        break;
    case QEvent::FocusOut:
        redraw = m_state.focusOut();
        break;
    case QEvent::EnabledChange:
        redraw = m_state.enabledChanged(widget()->isEnabled());
        break;
    default:
        break;
    }
    if (redraw)
        repaint();
    return false;
}

} // namespace toolkit
