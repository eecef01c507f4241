#include "alerts/MiniBar.h"

namespace alerts {

MiniBar::MiniBar(QWidget* parent)
    : FormWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, parent) {}

} // namespace alerts
