#pragma once

#include "settings/SettingsStore.h"
#include "settings/Switches.h"

#include <QObject>

#include <array>

class QCheckBox;
class QWidget;
namespace Ui {
class MainWindow;
}

namespace ui {

// The settings page of the main window: the eleven switch check boxes with their interlocks,
// "保存" and "恢复默认设置". The ticked state of each box is the live value of its switch;
// every change is mirrored into `Switches` for the workers.
class SettingsPage final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)
public:
    SettingsPage(Ui::MainWindow& form, const settings::SettingsStore& store, settings::Switches& switches,
                 QWidget* dialogParent);

    QCheckBox* box(settings::Switch s) const { return m_boxes[static_cast<std::size_t>(s)]; }
    bool ticked(settings::Switch s) const;
    std::array<bool, settings::kSwitchCount> tickedStates() const;

    // Sets the boxes from the stored texts with the enabled states the interlocks give.
    void load(const settings::StoredSwitches& stored);
    // "恢复默认设置": the default values on the boxes; the file is not written.
    void restoreDefaults();
    // "保存": writes the eleven switches, then confirms, or says why it could not.
    void save();

signals:
    // "进程创建" was switched by the user or by restoring the defaults: the process watcher
    // is to start (when monitoring runs) or to stop.
    void processWatchSwitched(bool on);

private:
    void setTicked(settings::Switch s, bool on);
    void setEnabled(settings::Switch s, bool on);
    void switchOff(settings::Switch s);
    void createClicked(bool on);
    void processCreateClicked(bool on);
    void autoSuspendClicked(bool on);

    const settings::SettingsStore& m_store;
    settings::Switches& m_switches;
    QWidget* m_dialogParent;
    std::array<QCheckBox*, settings::kSwitchCount> m_boxes{};
};

} // namespace ui
