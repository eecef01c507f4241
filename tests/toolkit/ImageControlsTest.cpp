/*
 * Checks PngButton, PngPicture and PngControl on real widgets in a shown window with a blue
 * background. Each check grabs the window's pixels where a control sits and compares their colours
 * with solid PNGs built in memory. The pointer and buttons are driven through QTest or by events
 * sent directly. Paints are counted through an event filter, to show that each state change
 * redraws.
 */
#include "toolkit/PngButton.h"
#include "toolkit/PngPicture.h"

#include <QApplication>
#include <QBuffer>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Pure colours make each pixel's source plain; the blue background differs from every image
// colour.
const QColor kBackground(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kGrey(128, 128, 128);

// Encodes into memory; if saving fails, the array stays empty.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray solidPng(int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return png(image);
}

// A window with a plain blue background; the controls sit on it.
struct Window {
    Window() {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, kBackground);
        widget.setPalette(palette);
        // With autoFillBackground, the window paints its palette's Window colour, so every
        // uncovered pixel reads as kBackground.
        widget.setAutoFillBackground(true);
        widget.resize(200, 120);
    }
    void show() {
        widget.show();
        // Waits until the window is exposed, so grabs see painted pixels.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // The pointer starts off every control, wherever an earlier test left it.
        QTest::mouseMove(&widget, QPoint(widget.width() - 1, widget.height() - 1));
    }
    // What the screen shows where `control` is: the window's pixels there, with the control
    // composed over them.
    QImage pixelsOf(const QWidget* control) {
        QApplication::processEvents();
        // RGB32 makes every pixel opaque, so pixelColor compares equal to the opaque constants.
        return widget.grab(control->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QWidget widget;
};

// Counts the paints a widget receives.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the paint reach the widget; the filter only counts.
        return false;
    }
    int paints = 0;
};

// Moves the pointer onto `widget` at `point`. Qt drops a move to where the pointer already is
// (an earlier test may have left it there), so the pointer first goes elsewhere.
void moveOnto(QWidget* widget, const QPoint& point) {
    // The window's corner lies off every control: the controls here end by 56,56 in a 200×120
    // window.
    QTest::mouseMove(widget->window(), QPoint(widget->window()->width() - 2, widget->window()->height() - 2));
    QTest::mouseMove(widget, point);
}

// Every pixel of `image` inside `area` has `color`.
::testing::AssertionResult allPixels(const QImage& image, const QRect& area, const QColor& color) {
    // QRect's right and bottom are inclusive, so QRect(0, 0, 13, 13) covers x and y from 0 to 12.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != color)
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << image.pixelColor(x, y).name().toStdString()
                       << ", not " << color.name().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(PngButton, SmallImageLeavesTheBackgroundInTheStrips) {
    Window window;
    auto* widget = new QToolButton(&window.widget);
    // The 13×13 image sits at its own size at the top-left, so columns and rows 13 to 15 keep the
    // background.
    widget->setGeometry(10, 20, 16, 16);
    toolkit::PngButton::attach(widget)->setPngImages(solidPng(13, 13, kRed));
    window.show();
    const QImage shown = window.pixelsOf(widget);
    ASSERT_EQ(shown.size(), QSize(16, 16));
    EXPECT_TRUE(allPixels(shown, QRect(0, 0, 13, 13), kRed));
    EXPECT_TRUE(allPixels(shown, QRect(13, 0, 3, 16), kBackground));
    EXPECT_TRUE(allPixels(shown, QRect(0, 13, 16, 3), kBackground));
}

TEST(PngButton, ImagesAreComposedWithAlphaOverTheBackground) {
    Window window;
    auto* widget = new QToolButton(&window.widget);
    widget->setGeometry(0, 0, 16, 16);
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int x = 0; x < 16; ++x)
        image.setPixelColor(x, 0, QColor(255, 0, 0, 128));
    toolkit::PngButton::attach(widget)->setPngImages(png(image));
    window.show();
    const QImage shown = window.pixelsOf(widget);
    const QColor half = shown.pixelColor(5, 0);
    // Red at alpha 128 over blue gives red about 255·128/255 = 128 and blue about 255·127/255 =
    // 127; the tolerance of 2 absorbs rounding.
    EXPECT_NEAR(half.red(), 128, 2);
    EXPECT_NEAR(half.blue(), 127, 2);
    EXPECT_TRUE(allPixels(shown, QRect(0, 1, 16, 15), kBackground));
}

TEST(PngButton, MouseMovesTheStatesAndEachStateShowsItsImage) {
    Window window;
    auto* widget = new QToolButton(&window.widget);
    widget->setGeometry(40, 40, 16, 16);
    auto* button = toolkit::PngButton::attach(widget);
    // As the checks below show, the images serve normal (red), hover (green) and pressed (yellow).
    button->setPngImages(solidPng(16, 16, kRed), solidPng(16, 16, kGreen), solidPng(16, 16, kYellow));
    QSignalSpy clicks(widget, &QAbstractButton::clicked);
    window.show();
    auto shows = [&](const QColor& color) {
        return allPixels(window.pixelsOf(widget), widget->rect(), color);
    };
    EXPECT_TRUE(shows(kRed));

    const QPoint inside(8, 8);
    // In window terms this is x 140, inside the 200-wide window and off the button.
    const QPoint outside(100, 8); // relative to the button, over the window
    moveOnto(widget, inside);
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Hover);
    EXPECT_TRUE(shows(kGreen));
    QTest::mousePress(widget, Qt::LeftButton, {}, inside);
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Pressed);
    EXPECT_TRUE(shows(kYellow));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, inside);
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Hover);
    EXPECT_TRUE(shows(kGreen));
    EXPECT_EQ(clicks.count(), 1); // the widget still clicks

    // The Leave goes straight to the widget, with no pointer move.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Normal);
    EXPECT_TRUE(shows(kRed));

    // Press, leave (the pointer moving off while the button holds it), release outside.
    QTest::mouseMove(widget, inside);
    QTest::mousePress(widget, Qt::LeftButton, {}, inside);
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Pressed);
    // Moving off while pressed turns the state normal at once. The release outside then adds no
    // click, so the count stays 1.
    QTest::mouseMove(widget, outside);
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Normal);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, outside);
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Normal);
    EXPECT_TRUE(shows(kRed));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(PngButton, EveryStateChangeRedrawsEvenWithOneImage) {
    Window window;
    // A plain widget repaints nothing of its own on input: every paint seen here is the
    // button's.
    auto* widget = new QLabel(&window.widget);
    widget->setGeometry(40, 40, 16, 16);
    auto* button = toolkit::PngButton::attach(widget);
    button->setPngImages(solidPng(16, 16, kRed));
    window.show();
    QApplication::processEvents();
    // The counter starts after the show and processEvents, so start-up paints are not counted.
    PaintCounter counter(widget);
    auto redrawnAfter = [&](const std::function<void()>& input) {
        const int before = counter.paints;
        input();
        // Repaints are queued, so this waits up to 2 seconds for a paint newer than `before`.
        return QTest::qWaitFor([&] { return counter.paints > before; }, 2000);
    };
    const QPoint inside(8, 8);
    EXPECT_TRUE(redrawnAfter([&] { moveOnto(widget, inside); }));
    EXPECT_TRUE(redrawnAfter([&] { QTest::mousePress(widget, Qt::LeftButton, {}, inside); }));
    EXPECT_TRUE(redrawnAfter([&] { QTest::mouseRelease(widget, Qt::LeftButton, {}, inside); }));
    EXPECT_TRUE(redrawnAfter([&] {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }));
    // With only a normal image, the disabled state shows it, as the pixel check below confirms.
    EXPECT_TRUE(redrawnAfter([&] { widget->setEnabled(false); }));
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Disabled);
    EXPECT_TRUE(allPixels(window.pixelsOf(widget), widget->rect(), kRed));
}

TEST(PngButton, DisabledImageAndItsFallback) {
    Window window;
    auto* withImage = new QToolButton(&window.widget);
    withImage->setGeometry(0, 0, 16, 16);
    // The fourth image is the disabled one; the empty arrays leave hover and pressed without their
    // own.
    toolkit::PngButton::attach(withImage)->setPngImages(solidPng(16, 16, kRed), {}, {},
                                                        solidPng(16, 16, kGrey));
    auto* without = new QToolButton(&window.widget);
    without->setGeometry(20, 0, 16, 16);
    auto* plain = toolkit::PngButton::attach(without);
    plain->setPngImages(solidPng(16, 16, kRed));
    window.show();

    for (QWidget* widget : {withImage, without})
        widget->setEnabled(false);
    EXPECT_TRUE(allPixels(window.pixelsOf(withImage), withImage->rect(), kGrey));
    EXPECT_EQ(plain->drawState(), toolkit::ButtonDrawState::Disabled);
    EXPECT_TRUE(allPixels(window.pixelsOf(without), without->rect(), kRed));

    for (QWidget* widget : {withImage, without})
        widget->setEnabled(true);
    EXPECT_TRUE(allPixels(window.pixelsOf(withImage), withImage->rect(), kRed));
    EXPECT_EQ(plain->drawState(), toolkit::ButtonDrawState::Normal);

    // A button disabled before it is bound starts disabled.
    auto* early = new QToolButton(&window.widget);
    // The widget is disabled before attach, which must read that state.
    early->setEnabled(false);
    EXPECT_EQ(toolkit::PngButton::attach(early)->drawState(), toolkit::ButtonDrawState::Disabled);
}

TEST(PngButton, FocusTurnsPressedIntoHoverAndHoverIntoNormal) {
    Window window;
    auto* widget = new QToolButton(&window.widget);
    widget->setFocusPolicy(Qt::StrongFocus);
    auto* button = toolkit::PngButton::attach(widget);
    window.show();
    // The press makes the state pressed before the focus event.
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(4, 4));
    // Focus events go straight to the widget, so no real window focus is needed.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(widget, &in);
    EXPECT_TRUE(button->hasFocusFlag());
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Hover);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(widget, &out);
    EXPECT_FALSE(button->hasFocusFlag());
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Normal);
}

TEST(PngImages, BytesThatAreNotAPngAreNoImage) {
    const QByteArray good = solidPng(16, 16, kRed);
    // An empty array, plain text, a PNG cut in half and a PNG behind a GIF signature must all
    // decode to a null image.
    for (const QByteArray& bad : {QByteArray(), QByteArray("not an image at all"), good.left(good.size() / 2),
                                  QByteArray("GIF89a") + good})
        EXPECT_TRUE(toolkit::PngControl::decodePng(bad).isNull());
    EXPECT_EQ(toolkit::PngControl::decodePng(good).size(), QSize(16, 16));

    Window window;
    auto* label = new QLabel(&window.widget);
    label->setGeometry(0, 0, 16, 16);
    label->setPixmap(QPixmap::fromImage(QImage(16, 16, QImage::Format_RGB32)));
    auto* picture = toolkit::PngPicture::attach(label);
    picture->setPngImage("garbage");
    auto* buttonWidget = new QToolButton(&window.widget);
    buttonWidget->setGeometry(20, 0, 16, 16);
    auto* button = toolkit::PngButton::attach(buttonWidget);
    // The hover bytes do not decode, so hover falls back to the normal image.
    button->setPngImages(good, "garbage");
    window.show();

    // The picture shows only what lies beneath it; the hover state falls back to normal.
    EXPECT_TRUE(allPixels(window.pixelsOf(label), label->rect(), kBackground));
    moveOnto(buttonWidget, QPoint(8, 8));
    EXPECT_EQ(button->drawState(), toolkit::ButtonDrawState::Hover);
    EXPECT_TRUE(allPixels(window.pixelsOf(buttonWidget), buttonWidget->rect(), kRed));
}

// A 2×2 animated PNG of two frames: red (the default image), then green.
TEST(PngImages, AnAnimatedImageShowsItsFirstFrame) {
    const QByteArray animated = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d494844520000000200000002080600000072b60d24000000086163544c00000002000000"
        "00f38d93700000001a6663544c0000000000000002000000020000000000000000000100010000e40133e10000001149"
        "444154789c63f8cfc0f01f8419600c0047ca07f967596eb70000001a6663544c00000001000000020000000200000000"
        "000000000001000100007f72d935000000126664415400000002789c6360f80f8530060043ce07f9de6827d900000000"
        "49454e44ae426082");
    const QImage image = toolkit::PngControl::decodePng(animated);
    ASSERT_EQ(image.size(), QSize(2, 2));
    // A red pixel means the first frame was taken, not the later one.
    EXPECT_EQ(image.pixelColor(1, 1), kRed);
}

TEST(PngPicture, BackgroundTypesPlaceTheImage) {
    Window window;
    auto* label = new QLabel(&window.widget);
    label->setGeometry(30, 30, 40, 40);
    auto* picture = toolkit::PngPicture::attach(label);
    picture->setPngImage(solidPng(100, 50, kRed));
    window.show();

    // 100×50 on 40×40 scales to 40×20, and (40−20)/2 = 10 puts it at row 10.
    picture->setBackgroundType(2); // 40×20 at 0,10
    QImage shown = window.pixelsOf(label);
    EXPECT_TRUE(allPixels(shown, QRect(0, 0, 40, 10), kBackground));
    EXPECT_TRUE(allPixels(shown, QRect(0, 10, 40, 20), kRed));
    EXPECT_TRUE(allPixels(shown, QRect(0, 30, 40, 10), kBackground));

    // 20×10 already fits and is left as is: (40−20)/2 = 10 and (40−10)/2 = 15.
    picture->setPngImage(solidPng(20, 10, kGreen)); // never enlarged: 20×10 at 10,15
    shown = window.pixelsOf(label);
    EXPECT_TRUE(allPixels(shown, QRect(10, 15, 20, 10), kGreen));
    EXPECT_TRUE(allPixels(shown, QRect(0, 0, 40, 15), kBackground));
    EXPECT_TRUE(allPixels(shown, QRect(0, 15, 10, 10), kBackground));
    EXPECT_TRUE(allPixels(shown, QRect(30, 15, 10, 10), kBackground));

    // Type 1 stretches the image over all 40×40.
    picture->setBackgroundType(1);
    EXPECT_TRUE(allPixels(window.pixelsOf(label), label->rect(), kGreen));

    // Type 0 draws the image at its own 20×10 at the top-left corner.
    picture->setBackgroundType(0);
    shown = window.pixelsOf(label);
    EXPECT_TRUE(allPixels(shown, QRect(0, 0, 20, 10), kGreen));
    EXPECT_TRUE(allPixels(shown, QRect(20, 0, 20, 40), kBackground));
    EXPECT_TRUE(allPixels(shown, QRect(0, 10, 20, 30), kBackground));
}

TEST(PngControl, MoveResizeAndToolTip) {
    Window window;
    auto* label = new QLabel(&window.widget);
    label->setGeometry(10, 20, 30, 40);
    // attach can take an already decoded image.
    auto* picture = toolkit::PngPicture::attach(label, toolkit::PngControl::decodePng(solidPng(8, 8, kRed)));
    window.show();

    // A second attach on the same label returns the first object.
    EXPECT_EQ(toolkit::PngPicture::attach(label), picture); // taken over once

    // Only left and height are given, so top 20 and width 30 are kept.
    picture->moveAndResize(50, {}, {}, 10);
    EXPECT_EQ(label->geometry(), QRect(50, 20, 30, 10));
    // With every value left out, the geometry stays as it is.
    picture->moveAndResize({}, {}, {}, {});
    EXPECT_EQ(label->geometry(), QRect(50, 20, 30, 10));
    EXPECT_TRUE(allPixels(window.pixelsOf(label), QRect(0, 0, 8, 8), kRed));

    // The second tool tip replaces the first.
    picture->setToolTip(QStringLiteral("第一"));
    picture->setToolTip(QStringLiteral("第二"));
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(label, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("第二"));
    // The tip is hidden again so later tests do not see it.
    QToolTip::hideText();
}
