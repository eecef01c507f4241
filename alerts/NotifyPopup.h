#pragma once

#include "toolkit/FormWindow.h"
#include "ui_NotifyPopup.h"

namespace alerts {

// The small corner window that announces a handled operation.
class NotifyPopup final : public toolkit::FormWindow<Ui::NotifyPopup> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotifyPopup)
public:
    explicit NotifyPopup(QWidget* parent = nullptr);
};

} // namespace alerts
