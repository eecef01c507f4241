#pragma once

#include "toolkit/FormWindow.h"
#include "ui_UndoPrompt.h"

namespace alerts {

// The window that offers a pending operation for undo, one entry at a time.
class UndoPrompt final : public toolkit::FormWindow<Ui::UndoPrompt> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UndoPrompt)
public:
    explicit UndoPrompt(QWidget* parent = nullptr);
};

} // namespace alerts
