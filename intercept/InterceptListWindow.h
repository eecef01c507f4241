#pragma once

#include "toolkit/FormWindow.h"
#include "ui_InterceptListWindow.h"

namespace intercept {

// The editor of the intercept list.
class InterceptListWindow final : public toolkit::FormWindow<Ui::InterceptListWindow> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InterceptListWindow)
public:
    explicit InterceptListWindow(QWidget* parent = nullptr);
};

} // namespace intercept
