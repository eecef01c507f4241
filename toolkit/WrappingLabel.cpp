/*
 * Draws a plain-text label wrapped to the contents width, breaking at word boundaries, or anywhere
 * when a word is too long. layOut runs QTextLayout to get each line's start and length;
 * wrappedLines cuts the text at them, and paintEvent draws as many lines as fit the height.
 */
#include "toolkit/WrappingLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace toolkit {
namespace {

struct LaidOutLine {
    int start;
    int length;
};

std::vector<LaidOutLine> layOut(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<LaidOutLine> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return lines;
}

} // namespace

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

QStringList WrappingLabel::wrappedLines() const {
    QStringList lines;
    for (const LaidOutLine& line : layOut(text(), font(), contentsRect().width()))
        lines << text().mid(line.start, line.length);
    return lines;
}

void WrappingLabel::paintEvent(QPaintEvent*) {
    const QRect area = contentsRect();
    const QString shown = text();
    const auto lines = layOut(shown, font(), area.width());
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.lineSpacing();
    // At least one line is drawn even when the height is less than one line; for example, a height
    // of 50 with a spacing of 16 fits 3 lines.
    const int fitting = std::max(1, area.height() / lineHeight);

    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    int y = area.top();
    for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(fitting); ++i) {
        // Only the last line that fits, and only when more lines follow it, is elided. It runs
        // from its start to the end of the text, so the ellipsis stands for the hidden rest.
        const bool lastShown = i + 1 == static_cast<std::size_t>(fitting) && i + 1 < lines.size();
        QString lineText = lastShown
                               ? metrics.elidedText(shown.mid(lines[i].start), Qt::ElideRight, area.width())
                               : shown.mid(lines[i].start, lines[i].length);
        painter.drawText(QRect(area.left(), y, area.width(), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lineText);
        y += lineHeight;
    }
}

} // namespace toolkit
