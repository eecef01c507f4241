/*
 * Checks a control's drawing by grabbing its parent's pixels over the control's area twice, first
 * with the control shown, then hidden. The expected image is painted over the hidden grab, and the
 * two results are compared pixel by pixel, allowing one step per colour channel. A control that
 * leaves its background untouched fails, even when the image would match.
 */
#include "support/PixelChecks.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdlib>

namespace testing_support {
namespace {

// processEvents lets pending paints and the hide or show take effect before the grab. Both grabs
// share one format so their pixels compare alike.
QImage grabbed(QWidget* parent, const QRect& area) {
    QApplication::processEvents();
    return parent->grab(area).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Alpha is not compared, only red, green and blue.
bool close(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
           std::abs(qBlue(a) - qBlue(b)) <= 1;
}

} // namespace

::testing::AssertionResult showsImageOverBackground(QWidget* control, const QImage& image) {
    if (image.isNull())
        return ::testing::AssertionFailure() << "no image to compare with";
    QWidget* parent = control->parentWidget();
    const QRect area = control->geometry();
    const QImage shown = grabbed(parent, area);
    control->hide();
    QImage expected = grabbed(parent, area);
    control->show();
    // Holds the background as grabbed, before the image is painted over `expected`.
    const QImage beneath = expected;
    QPainter painter(&expected);
    painter.drawImage(0, 0, image);
    painter.end();
    // This test is exact, with no tolerance: any drawn pixel makes the two grabs differ.
    if (shown == beneath)
        return ::testing::AssertionFailure() << "the control shows nothing over its background";
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (!close(shown.pixel(x, y), expected.pixel(x, y)))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is #" << std::hex << shown.pixel(x, y)
                       << ", expected #" << expected.pixel(x, y);
    return ::testing::AssertionSuccess();
}

} // namespace testing_support
