#pragma once

#include "log/EventCounters.h"
#include "log/LogStore.h"
#include "toolkit/CoalescedUpdate.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>

#include <array>

namespace eventlog {

// The list view's model over the LogStore: the shown cells of each row (kColumnCells) and the
// number of its status image. Workers change the store; the model picks their changes up on the GUI thread at
// a coalesced cadence (at most about 60 times a second), so a burst of rows never floods the window.
// Removing, clearing and sorting rows go through the model, on the GUI thread, so the view stays exact.
class LogModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogModel)
public:
    // The row's status image number, on the first column; the window turns it into a picture.
    static constexpr int StatusImageRole = Qt::UserRole + 1;

    explicit LogModel(LogStore& store, QObject* parent = nullptr);
    ~LogModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Brings the view up to date with the store now.
    void refresh();

    bool removeLogRow(int row);
    void clearLog();
    void sortLog(int column);

    LogStore& store() { return m_store; }
    RowId idAt(int row) const { return m_store.idAt(row); }

    static const std::array<const char*, kColumnCount>& headers();
    static const std::array<int, kColumnCount>& columnWidths();
    // What the operating process's header says when hovered: how to read the column, or why it
    // stays "-".
    void setOperatorNote(const QString& note);

signals:
    void countersChanged(const eventlog::CounterValues& values);
    void lastOperationShown(const QString& text);

private:
    void scheduleRefresh();
    void sweepBlankRows();

    LogStore& m_store;
    int m_shownRows = 0;
    CounterValues m_shownCounters{};
    bool m_countersShown = false;
    QTimer m_refreshTimer;
    toolkit::CoalescedUpdate m_wake{this, [this] { scheduleRefresh(); }};
    QElapsedTimer m_sinceRefresh;
    QString m_operatorNote;
};

} // namespace eventlog
