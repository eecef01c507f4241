#pragma once

#include "log/EventCounters.h"
#include "log/LogRow.h"
#include "log/OperationKind.h"
#include "toolkit/ChangeListener.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace eventlog {

using RowId = std::uint64_t; // stable identity of a row; 0 is never a row

// The event log: the rows and the ten counters under one lock. Every operation may be called
// from any thread and is one step that no other change interleaves; no lock is held while a
// caller's code runs.
//
// Rows are only ever added at the end by workers. Removing, clearing and sorting rows change
// positions and are done by one thread only (the GUI thread, through LogModel), so that the
// list view always knows which row is where.
class LogStore {
public:
    struct Appended {
        int position;
        RowId id;
    };

    struct Changes {
        int rowCount = 0;
        bool cellsChanged = false;
        CounterValues counters{};
        std::optional<std::string> lastOperation; // set when an operation was recorded since the last call
        bool blankKindWritten = false;
    };

    LogStore() = default;
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    // Called, outside the lock, when the store changes after a takeChanges(); once until the
    // next takeChanges(), so a burst of changes wakes the view once.
    void setChangeListener(std::function<void()> listener);
    Changes takeChanges();

    // Called, outside the lock, with the ids of the rows just removed (one, or all of them on a
    // clear), so that what is kept for a row elsewhere can be let go with it. Clearing it waits
    // for a call in progress.
    void setRemovalListener(std::function<void(std::span<const RowId>)> listener);

    // Called, outside the lock, with each row just added, whole as it was added; rows added by
    // one thread come in their order. Clearing it waits for a call in progress.
    void setAppendListener(std::function<void(const CellBlock::Ref&)> listener);

    // Adds the row at the end with all ten cells and its image, and raises what it counts
    // (`total`, its kind's counter, `suspended` for a paused mark, `denied` for a lock mark), in
    // one step.
    Appended append(const CellTexts& cells, StatusImage image);
    Appended appendLogRow(std::string_view kind, std::string_view time, std::string_view path,
                          std::string_view change, StatusImage image);

    int rowCount() const;
    // A cell of a row that does not exist reads as "".
    std::string cell(int row, int cell) const;
    // Writing a cell or image of a row that does not exist does nothing.
    void setCell(int row, int cell, std::string_view text);
    void setImage(int row, StatusImage image);
    std::optional<StatusImage> image(int row) const; // none for no row

    RowId idAt(int row) const; // 0 for no row
    std::optional<int> positionOf(RowId id) const;
    std::optional<std::string> cellOf(RowId id, int cell) const;
    // The file a row is about: the new name of a rename, the path of any other row.
    std::optional<std::string> fileOf(RowId id) const;
    bool setCellOf(RowId id, int cell, std::string_view text);
    bool setImageOf(RowId id, StatusImage image);

    // Sets or clears a row's paused mark and moves `suspended` with it, in one step; nothing
    // changes when the mark already is as asked. False when there is no such row.
    bool setPausedMark(RowId id, bool paused);
    // Adds `text` to the end of a row's cell, in one step. False when there is no such row.
    bool appendToCellOf(RowId id, int cell, std::string_view text);
    // Marks a row's file as held by the held file `heldFile` (lock mark, held-file number,
    // image 6, `denied` raised), or with none takes the marks off again (image back by kind,
    // `denied` lowered), in one step; nothing changes when the row already is as asked. False
    // when there is no such row.
    bool setLockMark(RowId id, std::optional<int> heldFile);

    std::int32_t counter(Counter c) const;
    CounterValues counters() const;
    void setCounter(Counter c, std::int32_t value);
    // One read-modify-write; returns the new value.
    std::int32_t addToCounter(Counter c, std::int32_t delta);

    // Keeps the last counted operation; the view shows it on the last-operation label.
    void recordLastOperation(OperationKind kind, std::string_view path);
    static std::string lastOperationText(std::string_view kind, std::string_view path);

    // Removes a row and lowers the counters it adds to: `total`, its kind's counter,
    // `suspended` for a paused mark and `denied` for a lock mark. False when there is no row.
    bool removeLogRow(int row);
    // Empties the log and sets all ten counters to 0.
    void clearLog();
    // Sorts the first `limit` rows (rows added meanwhile stay after them) by a column: the time
    // column chronologically, the others by locale-aware, case-sensitive text collation.
    // Rows with equal keys keep their order.
    void sortLog(int column, int limit);
    // Positions of rows whose kind is empty and that are not the last row, highest first.
    std::vector<int> blankRows() const;
    // Removes such a row, lowering `total` but not below 0. False when the row is not blank
    // or is the last row.
    bool removeBlankRow(int row);

    // The rows in their current order, for a reader that must see one consistent log.
    std::vector<CellBlock::Ref> snapshot() const;

private:
    struct Row {
        RowId id;
        CellBlock::Ref cells;
        StatusImage image;
    };

    const Row* rowLocked(int row) const;
    Row* rowLocked(int row);
    Row* rowOfLocked(RowId id);
    void writeCellLocked(Row& r, int cell, std::string_view text);
    template <class Find, class Change> bool changeRow(Find find, Change change);
    std::optional<std::size_t> indexOfLocked(RowId id) const;
    void countLocked(const CellBlock& cells, std::int32_t sign);
    // Marks a change; true when the listener is to be told (after unlocking).
    bool markLocked();
    void notify(bool wake);
    void notifyRemoved(std::span<const RowId> rows);

    mutable std::mutex m_mutex;
    std::vector<Row> m_rows;
    CounterValues m_counters{};
    RowId m_nextId = 1;
    bool m_inIdOrder = true; // rows are in ascending id order (no sort since the last clear)
    bool m_dirty = false;
    bool m_cellsChanged = false;
    bool m_blankKindWritten = false;
    std::optional<std::string> m_lastOperation;
    toolkit::ChangeListener m_listener;
    toolkit::Listener<std::span<const RowId>> m_removalListener;
    toolkit::Listener<const CellBlock::Ref&> m_appendListener;
};

} // namespace eventlog
