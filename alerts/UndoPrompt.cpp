#include "alerts/UndoPrompt.h"

namespace alerts {

UndoPrompt::UndoPrompt(QWidget* parent)
    : FormWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, parent) {}

} // namespace alerts
