#include "intercept/InterceptListWindow.h"

namespace intercept {

InterceptListWindow::InterceptListWindow(QWidget* parent)
    : FormWindow(Qt::Window | Qt::FramelessWindowHint, parent) {}

} // namespace intercept
