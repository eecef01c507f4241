/*
 * Keeps the eleven switch check boxes, the live Switches values and the interlocks between boxes
 * in step. The constructor copies each box's state into Switches and connects toggled, so every
 * later change, by the user or by the program, is mirrored. The interlocks are connected to
 * clicked only, so load and restoreDefaults apply them by hand. Create gates DenyFile,
 * ProcessCreate gates AutoSuspend and DenyProcess, and AutoSuspend gates DenyProcess.
 */
#include "ui/SettingsPage.h"

#include "toolkit/MessageBox.h"
#include "ui_MainWindow.h"

namespace ui {

using settings::Switch;

SettingsPage::SettingsPage(Ui::MainWindow& form, const settings::SettingsStore& store,
                           settings::Switches& switches, QWidget* dialogParent)
    : QObject(dialogParent), m_store(store), m_switches(switches), m_dialogParent(dialogParent) {
    // The order must match settings::switchAt(i): box(s) indexes m_boxes by the switch's enum
    // value, and the loop below pairs box i with switchAt(i).
    m_boxes = {form.选择框1, form.选择框2, form.选择框3, form.选择框4,  form.选择框5, form.选择框6,
               form.选择框7, form.选择框8, form.选择框9, form.选择框10, form.选择框11};
    for (std::size_t i = 0; i < settings::kSwitchCount; ++i) {
        const Switch s = settings::switchAt(i);
        m_switches.set(s, m_boxes[i]->isChecked());
        // s is captured by value, so each box writes only its own switch.
        connect(m_boxes[i], &QCheckBox::toggled, this, [this, s](bool on) { m_switches.set(s, on); });
    }
    // The interlocks follow the user's clicks; changes made by the program run them explicitly.
    connect(box(Switch::Create), &QCheckBox::clicked, this, &SettingsPage::createClicked);
    connect(box(Switch::ProcessCreate), &QCheckBox::clicked, this, &SettingsPage::processCreateClicked);
    connect(box(Switch::AutoSuspend), &QCheckBox::clicked, this, &SettingsPage::autoSuspendClicked);
    connect(form.按钮4, &QPushButton::clicked, this, &SettingsPage::save);
    connect(form.超级按钮1, &QPushButton::clicked, this, &SettingsPage::restoreDefaults);
}

bool SettingsPage::ticked(Switch s) const {
    return box(s)->isChecked();
}

std::array<bool, settings::kSwitchCount> SettingsPage::tickedStates() const {
    std::array<bool, settings::kSwitchCount> states{};
    for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
        states[i] = m_boxes[i]->isChecked();
    return states;
}

void SettingsPage::setTicked(Switch s, bool on) {
    box(s)->setChecked(on);
}

void SettingsPage::setEnabled(Switch s, bool on) {
    box(s)->setEnabled(on);
}

// An option whose condition is off: unticked and out of reach until the condition is on.
void SettingsPage::switchOff(Switch s) {
    // Unticking comes first and fires toggled, so Switches holds false before the box is disabled.
    setTicked(s, false);
    setEnabled(s, false);
}

// Each switch comes from settings::isOnText on its stored text, indexed by enum value. Example:
// with Create off and DenyFile on in the file, DenyFile ends ticked but disabled.
void SettingsPage::load(const settings::StoredSwitches& stored) {
    const auto on = [&stored](Switch s) { return settings::isOnText(stored[static_cast<std::size_t>(s)]); };

    setTicked(Switch::Create, on(Switch::Create));
    setEnabled(Switch::DenyFile, on(Switch::Create));
    for (Switch s : {Switch::Delete, Switch::Modify, Switch::Rename, Switch::Popup, Switch::AskUndo,
                     Switch::SaveLastPath})
        setTicked(s, on(s));
    setTicked(Switch::ProcessCreate, on(Switch::ProcessCreate));
    if (on(Switch::ProcessCreate)) {
        setEnabled(Switch::AutoSuspend, true);
    } else {
        switchOff(Switch::AutoSuspend);
        switchOff(Switch::DenyProcess);
    }
    // The last three are ticked whatever their enabled state, so a file edited by hand can
    // give a ticked but disabled box; such a box still counts as on.
    setTicked(Switch::AutoSuspend, on(Switch::AutoSuspend));
    setEnabled(Switch::DenyProcess, on(Switch::AutoSuspend));
    setTicked(Switch::DenyProcess, on(Switch::DenyProcess));
    setTicked(Switch::DenyFile, on(Switch::DenyFile));
}

// Ticks each box with its afterRestore default and re-enables DenyFile whatever Create now is.
// setChecked emits no clicked, so the ProcessCreate interlock is run by hand, which also emits
// processWatchSwitched.
void SettingsPage::restoreDefaults() {
    for (std::size_t i = 0; i < settings::kSwitchCount; ++i)
        setTicked(settings::switchAt(i), settings::kSwitches[i].afterRestore);
    setEnabled(Switch::DenyFile, true);
    processCreateClicked(ticked(Switch::ProcessCreate));
}

void SettingsPage::save() {
    // The boxes are read, not Switches; the two agree because every toggle is mirrored, and
    // result.error is added to the warning text on failure.
    const auto result = m_store.saveSwitches(tickedStates());
    if (result.ok) {
        toolkit::MessageBox::show(m_dialogParent, QStringLiteral("设置已保存"), QStringLiteral("提示"),
                                  toolkit::MessageButtons::Ok, toolkit::MessageIcon::Information);
    } else {
        toolkit::MessageBox::show(m_dialogParent, QStringLiteral("设置未能保存:\r\n") + result.error,
                                  QStringLiteral("警告"), toolkit::MessageButtons::Ok,
                                  toolkit::MessageIcon::Warning);
    }
}

void SettingsPage::createClicked(bool on) {
    if (on)
        setEnabled(Switch::DenyFile, true);
    else
        switchOff(Switch::DenyFile);
}

void SettingsPage::processCreateClicked(bool on) {
    if (on) {
        setEnabled(Switch::AutoSuspend, true);
    } else {
        switchOff(Switch::AutoSuspend);
        switchOff(Switch::DenyProcess);
    }
    // Emitted for both on and off, and also when restoreDefaults leaves the value as it was.
    emit processWatchSwitched(on);
}

void SettingsPage::autoSuspendClicked(bool on) {
    if (on)
        setEnabled(Switch::DenyProcess, true);
    else
        switchOff(Switch::DenyProcess);
}

} // namespace ui
