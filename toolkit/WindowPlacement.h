#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace toolkit {

// Where a window without a designed place opens: centred over the window it belongs to, and
// moved back onto the screen where centring would push it past an edge (the top-left corner
// wins when the window is larger than the screen).
QPoint centredOver(const QSize& window, const QRect& owner, const QRect& screen);

// Moves `window` (its frame) to its centred place over `owner`, on the screen that shows the
// owner's centre. Without an owner the window is centred on the primary screen.
void placeOver(QWidget* window, const QWidget* owner);

} // namespace toolkit
