/*
 * Turns optional coordinates and sizes into an optional move and an optional resize, filling a
 * missing half from the current rectangle; for example, only left=5 on a rectangle at (10,20)
 * gives (5,20).
 */
#include "toolkit/MoveResize.h"

namespace toolkit {

MoveResize MoveResize::resolve(const QRect& current, std::optional<int> left, std::optional<int> top,
                               std::optional<int> width, std::optional<int> height) {
    MoveResize result;
    if (left || top)
        result.position = QPoint(left.value_or(current.x()), top.value_or(current.y()));
    if (width || height)
        result.size = QSize(width.value_or(current.width()), height.value_or(current.height()));
    return result;
}

} // namespace toolkit
