#pragma once

#include "toolkit/FormWindow.h"
#include "ui_InterceptAddWindow.h"

namespace intercept {

// Adds one entry to the intercept list being edited.
class InterceptAddWindow final : public toolkit::FormWindow<Ui::InterceptAddWindow> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InterceptAddWindow)
public:
    explicit InterceptAddWindow(QWidget* parent = nullptr);
};

} // namespace intercept
