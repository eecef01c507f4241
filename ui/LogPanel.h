#pragma once

#include "log/EventCounters.h"
#include "log/LogModel.h"
#include "log/LogStore.h"

#include <QObject>

#include <array>
#include <string>

class QBarSet;
class QLabel;
class QPieSeries;
class QValueAxis;
namespace Ui {
class MainWindow;
}

namespace ui {

// The main window's views of the event log: the list, the ten counter labels, the pie and bar
// charts, the last-operation label and its details box, and sorting by a column header.
class LogPanel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogPanel)
public:
    LogPanel(Ui::MainWindow& form, eventlog::LogStore& store, QWidget* window);

    eventlog::LogModel& model() { return *m_model; }
    // Position of the selected row, -1 when none.
    int selectedRow() const;

    int barAxisMaximum() const { return m_barMaximum; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpList();
    void setUpCharts();
    void showCounters(const eventlog::CounterValues& values);
    void showLastOperation(const QString& text);

    Ui::MainWindow& m_form;
    QWidget* m_window;
    eventlog::LogModel* m_model;
    std::array<QLabel*, eventlog::kCounterCount> m_labels{};
    QPieSeries* m_pie = nullptr;
    QBarSet* m_bars = nullptr;
    QValueAxis* m_barAxis = nullptr;
    int m_barMaximum = 10;
    QString m_lastOperation;
};

} // namespace ui
