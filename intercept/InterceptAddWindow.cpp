/*
 * Constructs the add window as a frameless top-level window under its parent.
 */
#include "intercept/InterceptAddWindow.h"

namespace intercept {

InterceptAddWindow::InterceptAddWindow(QWidget* parent)
    : FormWindow(Qt::Window | Qt::FramelessWindowHint, parent) {}

} // namespace intercept
