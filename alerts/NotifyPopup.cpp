#include "alerts/NotifyPopup.h"

namespace alerts {

NotifyPopup::NotifyPopup(QWidget* parent)
    : FormWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus,
                 parent) {}

} // namespace alerts
