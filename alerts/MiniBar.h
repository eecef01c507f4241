#pragma once

#include "toolkit/FormWindow.h"
#include "ui_MiniBar.h"

namespace alerts {

// The thin bar at the top-right corner of the screen that stands in for the main window.
class MiniBar final : public toolkit::FormWindow<Ui::MiniBar> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MiniBar)
public:
    explicit MiniBar(QWidget* parent = nullptr);
};

} // namespace alerts
