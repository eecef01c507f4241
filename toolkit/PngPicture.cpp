/*
 * Keeps one image for a bound widget and draws it on each paint event, letting every other event
 * through to the widget itself.
 */
#include "toolkit/PngPicture.h"

#include <QEvent>

namespace toolkit {

PngPicture* PngPicture::attach(QWidget* widget, const QImage& image) {
    if (widget == nullptr)
        return nullptr;
    // A widget is taken over once: attaching again reuses its control.
    auto* picture = widget->findChild<PngPicture*>(QString(), Qt::FindDirectChildrenOnly);
    // A new control is created as the widget's child, so a later findChild call returns it.
    if (picture == nullptr)
        picture = new PngPicture(widget);
    if (!image.isNull())
        picture->setImage(image);
    return picture;
}

void PngPicture::setImage(const QImage& image) {
    m_image = image;
    repaint();
}

void PngPicture::setPngImage(const QByteArray& png) {
    setImage(decodePng(png));
}

bool PngPicture::widgetEvent(QEvent* event) {
    if (event->type() != QEvent::Paint)
        return false;
    paint(m_image);
    return true;
}

} // namespace toolkit
