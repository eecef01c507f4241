/*
 * Declares the add window: EntryWindow supplies the MD5 box, browse hashing and the storable
 * check, and each checked entry reaches listeners through `accepted`.
 */
#pragma once

#include "intercept/EntryWindow.h"
#include "ui_InterceptAddWindow.h"

namespace intercept {

// Adds one entry to the list being edited.
class InterceptAddWindow final : public EntryWindow<Ui::InterceptAddWindow> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InterceptAddWindow)
public:
    explicit InterceptAddWindow(toolkit::WorkerSet& workers, QWidget* parent = nullptr)
        : EntryWindow(workers, parent) {}

signals:
    void accepted(const intercept::InterceptEntry& entry);

private:
    // Runs only after checkedEntry passed, just before the window closes.
    void accept(const InterceptEntry& entry) override { emit accepted(entry); }
};

} // namespace intercept
