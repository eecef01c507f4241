#pragma once

#include "toolkit/PngControl.h"

namespace toolkit {

// An image picture drawn over an existing widget (a form's picture box).
class PngPicture final : public PngControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PngPicture)
public:
    // Binds to `widget`, which owns the returned control; a widget already bound keeps its
    // control; an image given (not null) becomes the picture.
    static PngPicture* attach(QWidget* widget, const QImage& image = {});

    void setImage(const QImage& image);
    void setPngImage(const QByteArray& png);
    const QImage& image() const { return m_image; }

private:
    explicit PngPicture(QWidget* widget) : PngControl(widget) {}
    bool widgetEvent(QEvent* event) override;

    QImage m_image;
};

} // namespace toolkit
