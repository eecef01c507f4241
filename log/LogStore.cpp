/*
 * Holds the log's rows behind one mutex, together with the ten counters, which are kept in step
 * with the rows. Each row is an id, a shared CellBlock and a status image. Every change marks the
 * store dirty through markLocked, and only the first change since the last takeChanges calls the
 * change listener, so the model gets one wake-up per batch. Rows are reached either by position,
 * which removal and sorting shift, or by RowId, which stays fixed. Ids grow with each append, so
 * while the rows are in id order a lookup bisects. Removal listeners get the ids of removed rows,
 * and append listeners get each new block.
 */
#include "log/LogStore.h"

#include "log/TextOrder.h"

#include <algorithm>

namespace eventlog {

void LogStore::setChangeListener(std::function<void()> listener) {
    m_listener.set(std::move(listener));
}

void LogStore::setRemovalListener(std::function<void(std::span<const RowId>)> listener) {
    m_removalListener.set(std::move(listener));
}

void LogStore::notifyRemoved(std::span<const RowId> rows) {
    if (!rows.empty())
        m_removalListener.notify(rows);
}

void LogStore::setAppendListener(std::function<void(const CellBlock::Ref&)> listener) {
    m_appendListener.set(std::move(listener));
}

// True only for the first change since the last takeChanges; callers pass the result to notify
// after they release the lock.
bool LogStore::markLocked() {
    if (m_dirty)
        return false;
    m_dirty = true;
    return true;
}

void LogStore::notify(bool wake) {
    if (wake)
        m_listener.notify();
}

LogStore::Changes LogStore::takeChanges() {
    std::lock_guard lock(m_mutex);
    Changes changes;
    changes.rowCount = static_cast<int>(m_rows.size());
    // Each flag is reset as it is read, so each change is reported once.
    changes.cellsChanged = std::exchange(m_cellsChanged, false);
    changes.counters = m_counters;
    changes.lastOperation = std::exchange(m_lastOperation, std::nullopt);
    changes.blankKindWritten = std::exchange(m_blankKindWritten, false);
    // Clearing the mark under the same lock lets the next change wake the listener again.
    m_dirty = false;
    return changes;
}

LogStore::Appended LogStore::append(const CellTexts& cells, StatusImage image) {
    // The block is built before taking the lock: the lock only covers the bookkeeping.
    CellBlock::Ref block = CellBlock::make(cells);
    bool wake = false;
    Appended result{};
    {
        std::lock_guard lock(m_mutex);
        countLocked(*block, +1);
        // The new row's position is the size before the push. With 5 rows and m_nextId 9 the
        // result is {5, 9}, and m_nextId becomes 10.
        result = {static_cast<int>(m_rows.size()), m_nextId++};
        m_rows.push_back(Row{result.id, block, image});
        wake = markLocked();
    }
    notify(wake);
    // Called after the lock is released, with the block just stored.
    m_appendListener.notify(block);
    return result;
}

LogStore::Appended LogStore::appendLogRow(std::string_view kind, std::string_view time, std::string_view path,
                                          std::string_view change, StatusImage image) {
    // Only the first four cells are given; the rest stay empty views.
    return append(CellTexts{kind, time, path, change}, image);
}

// What a row adds to the counters: `total`, its kind's counter, `suspended` for a paused mark
// and `denied` for a lock mark. A row is counted in the step that adds it and uncounted in the
// step that removes it, so the counters never disagree with the rows.
void LogStore::countLocked(const CellBlock& cells, std::int32_t sign) {
    m_counters[index(Counter::Total)] += sign;
    // A kind that is not recognised, such as an empty one, adds only to the total.
    if (const auto kind = kindOfText(cells.get(CellKind)))
        m_counters[index(info(*kind).counter)] += sign;
    if (cells.get(CellPausedMark) == kPausedMark)
        m_counters[index(Counter::Suspended)] += sign;
    if (cells.get(CellLockMark) == kLockMark)
        m_counters[index(Counter::Denied)] += sign;
}

const LogStore::Row* LogStore::rowLocked(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
        return nullptr;
    return &m_rows[static_cast<std::size_t>(row)];
}

LogStore::Row* LogStore::rowLocked(int row) {
    return const_cast<Row*>(static_cast<const LogStore*>(this)->rowLocked(row));
}

LogStore::Row* LogStore::rowOfLocked(RowId id) {
    const auto i = indexOfLocked(id);
    return i ? &m_rows[*i] : nullptr;
}

void LogStore::writeCellLocked(Row& r, int cell, std::string_view text) {
    // The row gets a new block; holders of the old Ref, such as a snapshot or a sort in progress,
    // keep the old text.
    r.cells = r.cells->with(cell, text);
    // An empty kind makes the model sweep blank rows on its next refresh.
    m_blankKindWritten |= cell == CellKind && text.empty();
}

// Changes one row under the lock and wakes the view; false when there is no such row.
template <class Find, class Change> bool LogStore::changeRow(Find find, Change change) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // find runs under the lock, so the position or id is resolved against the rows as they are
        // at that moment.
        Row* r = find();
        if (r == nullptr)
            return false;
        change(*r);
        m_cellsChanged = true;
        wake = markLocked();
    }
    notify(wake);
    return true;
}

int LogStore::rowCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_rows.size());
}

std::string LogStore::cell(int row, int cell) const {
    std::lock_guard lock(m_mutex);
    const Row* r = rowLocked(row);
    return r ? std::string(r->cells->get(cell)) : std::string();
}

void LogStore::setCell(int row, int cell, std::string_view text) {
    // A cell number out of range is ignored without any notice.
    if (cell >= 0 && cell < kCellCount)
        changeRow([&] { return rowLocked(row); }, [&](Row& r) { writeCellLocked(r, cell, text); });
}

void LogStore::setImage(int row, StatusImage image) {
    changeRow([&] { return rowLocked(row); }, [&](Row& r) { r.image = image; });
}

std::optional<StatusImage> LogStore::image(int row) const {
    std::lock_guard lock(m_mutex);
    const Row* r = rowLocked(row);
    return r ? std::optional(r->image) : std::nullopt;
}

RowId LogStore::idAt(int row) const {
    std::lock_guard lock(m_mutex);
    const Row* r = rowLocked(row);
    return r ? r->id : 0;
}

std::optional<std::size_t> LogStore::indexOfLocked(RowId id) const {
    // Appends add ids in increasing order and removals keep that order, so only a sort can break
    // it; clearLog restores it. Until then a lookup bisects, and afterwards it scans linearly.
    if (m_inIdOrder) {
        const auto it = std::lower_bound(m_rows.begin(), m_rows.end(), id,
                                         [](const Row& r, RowId wanted) { return r.id < wanted; });
        if (it != m_rows.end() && it->id == id)
            return static_cast<std::size_t>(it - m_rows.begin());
        return std::nullopt;
    }
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [id](const Row& r) { return r.id == id; });
    if (it == m_rows.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - m_rows.begin());
}

std::optional<int> LogStore::positionOf(RowId id) const {
    std::lock_guard lock(m_mutex);
    const auto i = indexOfLocked(id);
    return i ? std::optional<int>(static_cast<int>(*i)) : std::nullopt;
}

std::optional<std::string> LogStore::cellOf(RowId id, int cell) const {
    std::lock_guard lock(m_mutex);
    const auto i = indexOfLocked(id);
    if (!i)
        return std::nullopt;
    return std::string(m_rows[*i].cells->get(cell));
}

std::optional<std::string> LogStore::fileOf(RowId id) const {
    std::lock_guard lock(m_mutex);
    const auto i = indexOfLocked(id);
    if (!i)
        return std::nullopt;
    const CellBlock& cells = *m_rows[*i].cells;
    // For a renamed row the file is taken from the change cell instead of the path cell.
    const bool renamed = kindOfText(cells.get(CellKind)) == OperationKind::Renamed;
    return std::string(cells.get(renamed ? CellChange : CellPath));
}

bool LogStore::setCellOf(RowId id, int cell, std::string_view text) {
    return cell >= 0 && cell < kCellCount &&
           changeRow([&] { return rowOfLocked(id); }, [&](Row& r) { writeCellLocked(r, cell, text); });
}

bool LogStore::setImageOf(RowId id, StatusImage image) {
    return changeRow([&] { return rowOfLocked(id); }, [&](Row& r) { r.image = image; });
}

bool LogStore::setPausedMark(RowId id, bool paused) {
    return changeRow([&] { return rowOfLocked(id); },
                     [&](Row& r) {
                         // When the mark already matches, nothing is written, so the Suspended
                         // counter moves only on a real change.
                         if ((r.cells->get(CellPausedMark) == kPausedMark) == paused)
                             return;
                         writeCellLocked(r, CellPausedMark, paused ? kPausedMark : std::string_view());
                         m_counters[index(Counter::Suspended)] += paused ? 1 : -1;
                     });
}

bool LogStore::appendToCellOf(RowId id, int cell, std::string_view text) {
    return cell >= 0 && cell < kCellCount &&
           changeRow([&] { return rowOfLocked(id); },
                     [&](Row& r) {
                         // The text is joined in a new string, and the row then gets a fresh block
                         // with the longer cell.
                         std::string joined(r.cells->get(cell));
                         joined += text;
                         writeCellLocked(r, cell, joined);
                     });
}

bool LogStore::setLockMark(RowId id, std::optional<int> heldFile) {
    return changeRow([&] { return rowOfLocked(id); },
                     [&](Row& r) {
                         const bool held = r.cells->get(CellLockMark) == kLockMark;
                         // A request that matches the current state changes nothing.
                         if (held == heldFile.has_value())
                             return;
                         if (heldFile) {
                             writeCellLocked(r, CellLockMark, kLockMark);
                             writeCellLocked(r, CellLockFile, std::to_string(*heldFile));
                             r.image = StatusImage::Held;
                             ++m_counters[index(Counter::Denied)];
                             return;
                         }
                         writeCellLocked(r, CellLockMark, {});
                         writeCellLocked(r, CellLockFile, {});
                         // On release the row takes its kind's own image again; a row whose kind
                         // is not recognised keeps its current image.
                         const auto kind = kindOfText(r.cells->get(CellKind));
                         if (kind)
                             r.image = info(*kind).image;
                         --m_counters[index(Counter::Denied)];
                     });
}

std::int32_t LogStore::counter(Counter c) const {
    std::lock_guard lock(m_mutex);
    return m_counters[index(c)];
}

CounterValues LogStore::counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

void LogStore::setCounter(Counter c, std::int32_t value) {
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_counters[index(c)] = value;
        wake = markLocked();
    }
    notify(wake);
}

std::int32_t LogStore::addToCounter(Counter c, std::int32_t delta) {
    bool wake = false;
    std::int32_t value = 0;
    {
        std::lock_guard lock(m_mutex);
        // Returns the value after the addition.
        value = (m_counters[index(c)] += delta);
        wake = markLocked();
    }
    notify(wake);
    return value;
}

std::string LogStore::lastOperationText(std::string_view kind, std::string_view path) {
    // Kind "创建" and path "C:\a" give three lines separated by CR LF: the heading, the kind line
    // and the file line.
    std::string text = "最后操作信息: \r\n   操作类型:    ";
    text += kind;
    text += "\r\n   被操作文件: ";
    text += path;
    return text;
}

void LogStore::recordLastOperation(OperationKind kind, std::string_view path) {
    std::string text = lastOperationText(kindText(kind), path);
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_lastOperation = std::move(text);
        wake = markLocked();
    }
    notify(wake);
}

bool LogStore::removeLogRow(int row) {
    bool wake = false;
    RowId id = 0;
    {
        std::lock_guard lock(m_mutex);
        Row* r = rowLocked(row);
        if (r == nullptr)
            return false;
        // The Ref copy keeps the block alive after the erase so that the row can still be
        // uncounted.
        const CellBlock::Ref cells = r->cells;
        id = r->id;
        m_rows.erase(m_rows.begin() + row);
        countLocked(*cells, -1);
        wake = markLocked();
    }
    notify(wake);
    notifyRemoved({&id, 1});
    return true;
}

void LogStore::clearLog() {
    std::vector<Row> released;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // Swapping moves the rows out, so their blocks are freed outside the lock when released
        // goes out of scope. The counters are zeroed instead of uncounted, and an empty log is in
        // id order.
        released.swap(m_rows);
        m_counters.fill(0);
        m_inIdOrder = true;
        wake = markLocked();
    }
    notify(wake);
    // The rows are freed here, outside the lock.
    std::vector<RowId> ids;
    ids.reserve(released.size());
    for (const Row& r : released)
        ids.push_back(r.id);
    notifyRemoved(ids);
}

void LogStore::sortLog(int column, int limit) {
    if (column < 0 || column >= kCellCount)
        return;
    // The keys are computed without the lock; the rows [0, limit) cannot move meanwhile
    // because only the sorting thread removes, clears or sorts rows.
    std::vector<CellBlock::Ref> cells;
    {
        std::lock_guard lock(m_mutex);
        // A limit outside [0, size] is clamped, so a negative limit sorts nothing.
        limit = std::clamp(limit, 0, static_cast<int>(m_rows.size()));
        cells.reserve(static_cast<std::size_t>(limit));
        for (int i = 0; i < limit; ++i)
            cells.push_back(m_rows[static_cast<std::size_t>(i)].cells);
    }
    std::vector<std::string_view> keys;
    keys.reserve(cells.size());
    for (const auto& c : cells)
        keys.push_back(c->get(column));
    // The time column has its own order; every other column is collated. Each entry of order is an
    // index into keys.
    const std::vector<std::uint32_t> order = column == CellTime ? timeOrder(keys) : collationOrder(keys);

    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        limit = std::min(limit, static_cast<int>(m_rows.size()));
        std::vector<Row> sorted;
        sorted.reserve(static_cast<std::size_t>(limit));
        for (std::uint32_t from : order) {
            // Indexes at or past the limit are skipped.
            if (from < static_cast<std::uint32_t>(limit))
                sorted.push_back(std::move(m_rows[from]));
        }
        // The sorted rows are written back over the front; rows from the limit onwards keep their
        // places.
        std::move(sorted.begin(), sorted.end(), m_rows.begin());
        // Once false it stays false until clearLog.
        m_inIdOrder = m_inIdOrder && std::is_sorted(m_rows.begin(), m_rows.end(),
                                                    [](const Row& a, const Row& b) { return a.id < b.id; });
        m_cellsChanged = true;
        wake = markLocked();
    }
    notify(wake);
}

std::vector<int> LogStore::blankRows() const {
    std::lock_guard lock(m_mutex);
    std::vector<int> rows;
    // The last row is left alone: it may still be in the making.
    for (std::size_t i = m_rows.size(); i-- > 0;) {
        // The loop runs from the last row down and skips the last row itself.
        if (i + 1 < m_rows.size() && m_rows[i].cells->get(CellKind).empty())
            rows.push_back(static_cast<int>(i));
    }
    return rows;
}

bool LogStore::removeBlankRow(int row) {
    bool wake = false;
    RowId id = 0;
    {
        std::lock_guard lock(m_mutex);
        const Row* r = rowLocked(row);
        // Checked again under the lock, because a worker may have written the kind since blankRows
        // looked; false tells the model to reset.
        if (r == nullptr || !r->cells->get(CellKind).empty() ||
            static_cast<std::size_t>(row) + 1 >= m_rows.size())
            return false;
        id = r->id;
        m_rows.erase(m_rows.begin() + row);
        auto& total = m_counters[index(Counter::Total)];
        // Only the total is uncounted, and it is kept from going below zero.
        total = std::max<std::int32_t>(0, total - 1);
        wake = markLocked();
    }
    notify(wake);
    notifyRemoved({&id, 1});
    return true;
}

std::vector<CellBlock::Ref> LogStore::snapshot() const {
    std::lock_guard lock(m_mutex);
    std::vector<CellBlock::Ref> rows;
    rows.reserve(m_rows.size());
    // The blocks are shared rather than copied, so the caller can read every row without the lock
    // while the log moves on.
    for (const Row& r : m_rows)
        rows.push_back(r.cells);
    return rows;
}

} // namespace eventlog
