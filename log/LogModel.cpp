/*
 * Shows the shared LogStore as a Qt table model and brings in workers' changes on the GUI thread.
 * Workers call the store's change listener, which only requests a coalesced wake-up.
 * scheduleRefresh then starts a single-shot timer so that refresh runs no sooner than one
 * viewRefresh period after the last one. refresh takes the store's gathered changes and turns them
 * into row insertions, one dataChanged over every shown row, a sweep of blank rows, and the
 * counter and last-operation signals. m_shownRows is the row count the view has been told of; it
 * may lag behind the store, and every row access is checked against it.
 */
#include "log/LogModel.h"

#include "toolkit/Timing.h"

#include <algorithm>

namespace eventlog {

LogModel::LogModel(LogStore& store, QObject* parent) : QAbstractTableModel(parent), m_store(store) {
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &LogModel::refresh);
    m_sinceRefresh.start();
    // Workers call the listener; it only asks for one wake-up on the GUI thread and returns.
    m_store.setChangeListener([this] { m_wake.request(); });
    // The first refresh shows rows and counters already in the store, and always emits
    // countersChanged because m_countersShown is still false.
    refresh();
}

LogModel::~LogModel() {
    // An empty listener keeps workers from calling the lambda that captures this once the model is
    // gone.
    m_store.setChangeListener({});
}

void LogModel::scheduleRefresh() {
    // A timer already running means a refresh is coming, so a burst of wake-ups still gives one
    // refresh.
    if (m_refreshTimer.isActive())
        return;
    const auto period = toolkit::timing().viewRefresh.count();
    // The delay is the rest of the period. With a period of 16 ms and 5 ms since the last refresh,
    // the timer gets 11 ms; after 20 ms it gets 0 and fires on the next event-loop turn.
    m_refreshTimer.start(static_cast<int>(std::max<qint64>(0, period - m_sinceRefresh.elapsed())));
}

void LogModel::refresh() {
    // A direct call from removal, clearing or sorting cancels a pending timer, and the next period
    // is measured from now.
    m_refreshTimer.stop();
    m_sinceRefresh.restart();
    const LogStore::Changes changes = m_store.takeChanges();
    // Rows only grow here; removals adjust m_shownRows themselves. With 10 rows shown and 13 in
    // the store, rows 10 to 12 are inserted.
    if (changes.rowCount > m_shownRows) {
        beginInsertRows({}, m_shownRows, changes.rowCount - 1);
        m_shownRows = changes.rowCount;
        endInsertRows();
    }
    // The store does not say which cells changed, so the whole shown range is marked.
    if (changes.cellsChanged && m_shownRows > 0)
        emit dataChanged(index(0, 0), index(m_shownRows - 1, kColumnCount - 1));
    if (changes.blankKindWritten)
        sweepBlankRows();
    const CounterValues counters = m_store.counters();
    if (!m_countersShown || counters != m_shownCounters) {
        m_shownCounters = counters;
        m_countersShown = true;
        emit countersChanged(counters);
    }
    if (changes.lastOperation)
        emit lastOperationShown(QString::fromUtf8(*changes.lastOperation));
}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shownRows;
}

int LogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    // Rows the store holds but the view has not been told of yet give nothing.
    if (!index.isValid() || index.row() >= m_shownRows || index.column() >= kColumnCount)
        return {};
    const int cell = kColumnCells[static_cast<std::size_t>(index.column())];
    if (cell == CellOperator && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        // Rows whose process is not known (no privilege, or not told by the system) show "-";
        // the tip names the program file.
        const std::string text = m_store.cell(index.row(), CellOperator);
        if (text.empty())
            return QStringLiteral("-");
        const std::string program = m_store.cell(index.row(), CellOperatorExecutable);
        return QString::fromStdString(role == Qt::ToolTipRole && !program.empty() ? program : text);
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return QString::fromStdString(m_store.cell(index.row(), cell));
    // The image number is given only on the kind column, as an int the window maps to a picture.
    if (role == StatusImageRole && index.column() == CellKind) {
        if (const auto image = m_store.image(index.row()))
            return static_cast<int>(*image);
    }
    return {};
}

const std::array<const char*, kColumnCount>& LogModel::headers() {
    static const std::array<const char*, kColumnCount> texts = {"被操作类型", "被操作时间", "被操作文件",
                                                                "文件被改变", "附加信息",   "操作进程"};
    return texts;
}

const std::array<int, kColumnCount>& LogModel::columnWidths() {
    static const std::array<int, kColumnCount> widths = {80, 140, 200, 200, 80, 120};
    return widths;
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(headers()[static_cast<std::size_t>(section)]);
    if (role == Qt::ToolTipRole && kColumnCells[static_cast<std::size_t>(section)] == CellOperator &&
        !m_operatorNote.isEmpty())
        return m_operatorNote;
    return {};
}

void LogModel::setOperatorNote(const QString& note) {
    m_operatorNote = note;
    // The column is found by searching kColumnCells, so the note follows the operator column
    // wherever it sits.
    const auto column =
        std::find(kColumnCells.begin(), kColumnCells.end(), CellOperator) - kColumnCells.begin();
    emit headerDataChanged(Qt::Horizontal, static_cast<int>(column), static_cast<int>(column));
}

bool LogModel::removeLogRow(int row) {
    if (row < 0 || row >= m_shownRows)
        return false;
    beginRemoveRows({}, row, row);
    const bool removed = m_store.removeLogRow(row);
    --m_shownRows;
    endRemoveRows();
    // Picks up whatever workers added while the row was being removed.
    refresh();
    return removed;
}

void LogModel::clearLog() {
    beginResetModel();
    m_store.clearLog();
    m_shownRows = 0;
    endResetModel();
    // The refresh after the reset emits the zeroed counters.
    refresh();
}

void LogModel::sortLog(int column) {
    refresh(); // every row the store has is shown before the sort
    // Announced before the persistent indexes are read: a proxy over this model (the list's
    // icon model) makes its own persistent indexes here, and they must move with the rows too.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent index's RowId is recorded before the sort so it can be found again
    // afterwards.
    const QModelIndexList persistent = persistentIndexList();
    std::vector<RowId> ids;
    ids.reserve(static_cast<std::size_t>(persistent.size()));
    for (const QModelIndex& i : persistent)
        ids.push_back(m_store.idAt(i.row()));

    // Only the m_shownRows rows the view knows of are sorted, so rows appended meanwhile stay
    // behind them.
    if (column >= 0 && column < kColumnCount)
        m_store.sortLog(kColumnCells[static_cast<std::size_t>(column)], m_shownRows);
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (qsizetype i = 0; i < persistent.size(); ++i) {
        const auto row = m_store.positionOf(ids[static_cast<std::size_t>(i)]);
        // A row that is gone, or lies beyond the shown rows, turns its persistent index invalid.
        moved.append(row && *row < m_shownRows ? index(*row, persistent[i].column()) : QModelIndex());
    }
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // Reports the cellsChanged flag that the sort set, and any rows appended during it.
    refresh();
}

void LogModel::sweepBlankRows() {
    // blankRows lists indexes from last to first, so removing one never shifts the rows still to
    // be removed.
    for (int row : m_store.blankRows()) {
        if (row >= m_shownRows)
            continue;
        beginRemoveRows({}, row, row);
        const bool removed = m_store.removeBlankRow(row);
        --m_shownRows;
        endRemoveRows();
        if (!removed) {
            // A worker wrote the row's kind again between the look and the removal: the view
            // was told of a removal that did not happen, so it starts over from the store.
            beginResetModel();
            m_shownRows = m_store.rowCount();
            endResetModel();
            return;
        }
    }
}

} // namespace eventlog
