#pragma once

#include "toolkit/ButtonDrawState.h"
#include "toolkit/PngControl.h"

#include <array>

namespace toolkit {

// An image button drawn over an existing button widget: one image for each of the four
// drawing states (normal, hover, pressed, disabled), the normal image standing in for a state
// without its own. The widget keeps its input and signals (clicked still fires).
class PngButton final : public PngControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PngButton)
public:
    // Binds to `widget`, which owns the returned control; a widget already bound keeps its
    // control; an image given (not null) becomes the normal image.
    static PngButton* attach(QWidget* widget, const QImage& normal = {});

    // Each given image replaces that state's image; a left-out one stays as it was.
    void setImages(const std::optional<QImage>& normal, const std::optional<QImage>& hover = {},
                   const std::optional<QImage>& pressed = {}, const std::optional<QImage>& disabled = {});
    void setPngImages(const std::optional<QByteArray>& normal, const std::optional<QByteArray>& hover = {},
                      const std::optional<QByteArray>& pressed = {},
                      const std::optional<QByteArray>& disabled = {});

    ButtonDrawState::State drawState() const { return m_state.state(); }
    bool hasFocusFlag() const { return m_state.hasFocus(); }
    // The image the current state draws.
    const QImage& currentImage() const;

private:
    explicit PngButton(QWidget* widget);
    bool widgetEvent(QEvent* event) override;

    ButtonDrawState m_state;
    std::array<QImage, 4> m_images;
};

} // namespace toolkit
