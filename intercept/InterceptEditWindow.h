#pragma once

#include "intercept/EntryWindow.h"
#include "ui_InterceptEditWindow.h"

namespace intercept {

// Changes one entry of the list being edited: the row selected when "确定" is pressed.
class InterceptEditWindow final : public EntryWindow<Ui::InterceptEditWindow> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InterceptEditWindow)
public:
    explicit InterceptEditWindow(toolkit::WorkerSet& workers, QWidget* parent = nullptr)
        : EntryWindow(workers, parent) {}

signals:
    void accepted(const intercept::InterceptEntry& entry);

private:
    void accept(const InterceptEntry& entry) override { emit accepted(entry); }
};

} // namespace intercept
