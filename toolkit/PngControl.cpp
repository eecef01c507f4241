/*
 * Binds to a widget as its parent and event filter, turns off the widget's own background fill,
 * and hands each of the widget's events to the subclass's widgetEvent, which draws through paint.
 * paint places the image with placeImage, then draws it pixel for pixel when the placement keeps
 * the image's size, or smoothly scaled when it does not. Moves and resizes are worked out by
 * MoveResize, and decodePng turns PNG bytes into the images the subclasses keep.
 */
#include "toolkit/PngControl.h"

#include "toolkit/ImagePlacement.h"
#include "toolkit/MoveResize.h"

#include <QBuffer>
#include <QEvent>
#include <QImageReader>
#include <QPainter>

namespace toolkit {

// With the widget as its parent, Qt deletes this control together with the widget.
PngControl::PngControl(QWidget* widget) : QObject(widget), m_widget(widget) {
    Q_ASSERT(widget != nullptr);
    // Nothing may fill the control's rectangle before the image is drawn, or the parent's
    // background would not show through the image's transparent parts.
    widget->setAutoFillBackground(false);
    widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
    widget->setAttribute(Qt::WA_NoSystemBackground, true);
    // From here on, every event of the widget reaches eventFilter first.
    widget->installEventFilter(this);
}

void PngControl::setBackgroundType(int type) {
    m_backgroundType = type;
    repaint();
}

void PngControl::setToolTip(const QString& text) {
    if (m_widget)
        m_widget->setToolTip(text);
}

void PngControl::moveAndResize(std::optional<int> left, std::optional<int> top, std::optional<int> width,
                               std::optional<int> height, bool noRedraw) {
    if (!m_widget)
        return;
    const MoveResize change = MoveResize::resolve(m_widget->geometry(), left, top, width, height);
    // When both a place and a size are given, one setGeometry call does the work of a move
    // followed by a resize.
    if (change.position && change.size)
        m_widget->setGeometry(QRect(*change.position, *change.size));
    else if (change.position)
        m_widget->move(*change.position);
    else if (change.size)
        m_widget->resize(*change.size);
    if (!noRedraw)
        repaint();
}

void PngControl::repaint() {
    if (m_widget)
        m_widget->update();
}

QImage PngControl::decodePng(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // read() gives the first frame of an animated image.
    return reader.read();
}

bool PngControl::eventFilter(QObject* watched, QEvent* event) {
    // Events of any other watched object pass through untouched.
    if (watched != m_widget)
        return false;
    return widgetEvent(event);
}

void PngControl::paint(const QImage& image) {
    QPainter painter(m_widget);
    if (image.isNull())
        return;
    const ImagePlacement place = placeImage(m_backgroundType, {image.width(), image.height()},
                                            {m_widget->width(), m_widget->height()});
    // An unchanged size means no scaling is needed, so the image is drawn at its offset without
    // interpolation.
    if (place.width == image.width() && place.height == image.height()) {
        painter.drawImage(QPoint(place.x, place.y), image);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(place.x, place.y, place.width, place.height), image);
}

} // namespace toolkit
