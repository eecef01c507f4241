#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace toolkit {

// A move and resize of a control where any coordinate or size may be left out. A left-out
// value keeps the current one; with both coordinates (or both sizes) left out there is no move
// (or no resize) at all.
struct MoveResize {
    std::optional<QPoint> position;
    std::optional<QSize> size;

    static MoveResize resolve(const QRect& current, std::optional<int> left, std::optional<int> top,
                              std::optional<int> width, std::optional<int> height);
};

} // namespace toolkit
