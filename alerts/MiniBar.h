#pragma once

#include "alerts/MiniBarState.h"
#include "toolkit/CoalescedUpdate.h"
#include "toolkit/FormWindow.h"
#include "ui_MiniBar.h"

#include <QString>

#include <optional>
#include <utility>

namespace alerts {

// The thin bar at the top-right corner of the screen that stands in for the main window. It
// shows the monitored path, the number of events and the last operation, as the threads that
// watch and handle operations write them into its state; the labels follow on the GUI thread.
class MiniBar final : public toolkit::FormWindow<Ui::MiniBar> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MiniBar)
public:
    explicit MiniBar(MiniBarState& state, QWidget* parent = nullptr);
    ~MiniBar() override;

    // The text of the details box for the last operation shown.
    QString detailsText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyChanges();

    MiniBarState& m_state;
    toolkit::CoalescedUpdate m_update{this, [this] { applyChanges(); }};
    // The last operation as shown in 标签4, kept apart: a path may itself contain "|".
    std::optional<std::pair<QString, QString>> m_lastOperation;
};

} // namespace alerts
