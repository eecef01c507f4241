#include "toolkit/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace toolkit {

QPoint centredOver(const QSize& window, const QRect& owner, const QRect& screen) {
    QPoint place(owner.x() + (owner.width() - window.width()) / 2,
                 owner.y() + (owner.height() - window.height()) / 2);
    // Right and bottom edges first, so a window larger than the screen keeps its top-left
    // corner (and its title strip) on the screen.
    place.setX(std::max(std::min(place.x(), screen.right() + 1 - window.width()), screen.left()));
    place.setY(std::max(std::min(place.y(), screen.bottom() + 1 - window.height()), screen.top()));
    return place;
}

void placeOver(QWidget* window, const QWidget* owner) {
    const QWidget* anchor = owner != nullptr ? owner->window() : nullptr;
    QScreen* screen = nullptr;
    if (anchor != nullptr)
        screen = QGuiApplication::screenAt(anchor->frameGeometry().center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QRect over = anchor != nullptr && anchor->isVisible() ? anchor->frameGeometry() : area;
    // A window not yet shown has no frame: its own size stands for it.
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    window->move(centredOver(size, over, area));
}

} // namespace toolkit
