#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPainter;

namespace toolkit {

// The common part of the image controls: takes over the drawing of an existing widget (a form's
// control keeps its name, place, signals and input) and paints it from a PNG image with alpha.
// The widget paints no background of its own, so the image is composed over what the parent
// and the siblings beneath show there; Qt's backing store makes every frame one screen update.
// The control object lives as long as the widget it is bound to.
class PngControl : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PngControl)
public:
    QWidget* widget() const { return m_widget; }
    // Whether the bound widget still exists.
    bool isBound() const { return !m_widget.isNull(); }

    // 0 (or any other value): own size at the top-left corner; 1: stretched; 2: shrunk to fit,
    // centred (see ImagePlacement).
    void setBackgroundType(int type);
    int backgroundType() const { return m_backgroundType; }

    // The tip shown over the control; a later call replaces the text.
    void setToolTip(const QString& text);
    // Left-out values keep the current ones. Qt repaints what a move uncovers by itself, so
    // the control is never left showing stale pixels; `noRedraw` only saves the extra repaint
    // of the control.
    void moveAndResize(std::optional<int> left, std::optional<int> top, std::optional<int> width = {},
                       std::optional<int> height = {}, bool noRedraw = false);
    // Asks for the control to be drawn again (at the next frame).
    void repaint();

    // PNG bytes as an image; bytes that are not a PNG give a null image ("no image"). Of an
    // animated image the first frame is taken.
    static QImage decodePng(const QByteArray& bytes);

protected:
    explicit PngControl(QWidget* widget);

    bool eventFilter(QObject* watched, QEvent* event) override;
    // An event of the bound widget; returns true when it is consumed.
    virtual bool widgetEvent(QEvent* event) = 0;
    // Draws `image` (no image: nothing) as the background type places it.
    void paint(const QImage& image);

private:
    QPointer<QWidget> m_widget;
    int m_backgroundType = 0;
};

} // namespace toolkit
