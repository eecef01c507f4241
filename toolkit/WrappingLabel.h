#pragma once

#include <QLabel>
#include <QStringList>

namespace toolkit {

// A plain-text label that wraps at word boundaries and, where a word is wider than the label
// (a long path has few spaces), inside the word. QLabel's own word wrap never breaks a word,
// so such text would run out of the label and be cut. Lines that do not fit the height are
// not drawn half: the last line that fits ends in an ellipsis instead. Text runs from the
// top-left corner.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    // The text as it is laid out in the label's current width, one entry a line, every line
    // included (also those below the label's height).
    QStringList wrappedLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace toolkit
