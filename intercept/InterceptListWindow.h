#pragma once

#include "intercept/InterceptAddWindow.h"
#include "intercept/InterceptEditWindow.h"
#include "intercept/InterceptList.h"
#include "settings/SettingsStore.h"
#include "toolkit/FormWindow.h"
#include "toolkit/WorkerSet.h"
#include "ui_InterceptListWindow.h"

#include <QPointer>

namespace intercept {

// The editor of the intercept list. Its rows are a working copy; the list in force and the
// settings file change only when the window is closed with its close button.
class InterceptListWindow final : public toolkit::FormWindow<Ui::InterceptListWindow> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InterceptListWindow)
public:
    InterceptListWindow(const settings::SettingsStore& settings, InterceptListStore& list,
                        toolkit::WorkerSet& workers, QWidget* parent = nullptr);

    // Fills the rows from the list in force. A long list lets events through while it fills, so
    // the owner keeps the window where a second request finds it before calling this.
    void fill();

    InterceptList rows() const;
    int selectedRow() const;

    InterceptAddWindow* openAddWindow();
    InterceptEditWindow* openEditWindow(bool modal);
    void deleteSelectedRow();
    // The close button: saves and closes, unless an add or edit window is open. False when
    // it did not close.
    bool saveAndClose();

private:
    void contextMenu(const QPoint& at);
    QString selectedMd5() const;
    void appendRow(const InterceptEntry& entry);

    const settings::SettingsStore& m_settings;
    InterceptListStore& m_list;
    toolkit::WorkerSet& m_workers;
    QPointer<QWidget> m_addWindow;
    QPointer<QWidget> m_editWindow;
};

} // namespace intercept
