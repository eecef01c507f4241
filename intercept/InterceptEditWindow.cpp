/*
 * Constructs the edit window as a frameless top-level window under its parent.
 */
#include "intercept/InterceptEditWindow.h"

namespace intercept {

InterceptEditWindow::InterceptEditWindow(QWidget* parent)
    : FormWindow(Qt::Window | Qt::FramelessWindowHint, parent) {}

} // namespace intercept
