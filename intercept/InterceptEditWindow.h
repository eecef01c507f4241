#pragma once

#include "toolkit/FormWindow.h"
#include "ui_InterceptEditWindow.h"

namespace intercept {

// Changes one entry of the intercept list being edited.
class InterceptEditWindow final : public toolkit::FormWindow<Ui::InterceptEditWindow> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InterceptEditWindow)
public:
    explicit InterceptEditWindow(QWidget* parent = nullptr);
};

} // namespace intercept
