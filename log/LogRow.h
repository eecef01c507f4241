#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace eventlog {

// Cell positions of a log row: five shown columns, then five hidden cells that carry the
// state the row actions need, then the process that made a file operation.
enum Cell : int {
    CellKind = 0,
    CellTime = 1,
    CellPath = 2,
    CellChange = 3,
    CellExtraInfo = 4,
    CellPid = 5,
    CellPausedMark = 6,
    CellLockMark = 7,
    CellLockFile = 8,
    CellProcessHandle = 9,
    CellOperator = 10,           // "pid name" of the process that made a file operation; "" when not known
    CellOperatorPid = 11,        // its decimal process id
    CellOperatorExecutable = 12, // its program file, when it could be read
};
inline constexpr int kCellCount = 13;

// The list's columns, left to right, by the cell each shows: the five the export writes, then
// the operating process.
inline constexpr std::array<int, 6> kColumnCells = {CellKind,   CellTime,      CellPath,
                                                    CellChange, CellExtraInfo, CellOperator};
inline constexpr int kColumnCount = static_cast<int>(kColumnCells.size());
inline constexpr int kExportedCellCount = 5;

using CellTexts = std::array<std::string_view, kCellCount>;

// The operating process as its cell shows it: "pid name", or the pid alone when its name could
// not be read.
std::string operatorText(int pid, std::string_view name);

// The ten cells of a row packed into one immutable, reference-counted allocation. A change
// makes a new block, so a snapshot of a row stays valid while the log moves on; a million rows
// cost one allocation each.
class CellBlock {
public:
    class Ref {
    public:
        Ref() = default;
        Ref(const Ref& other) noexcept : m_block(other.m_block) { retain(); }
        Ref(Ref&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
        Ref& operator=(Ref other) noexcept {
            std::swap(m_block, other.m_block);
            return *this;
        }
        ~Ref() { release(); }

        const CellBlock* operator->() const { return m_block; }
        const CellBlock& operator*() const { return *m_block; }
        explicit operator bool() const { return m_block != nullptr; }

    private:
        friend class CellBlock;
        explicit Ref(CellBlock* block) : m_block(block) {}
        void retain() const {
            if (m_block)
                m_block->m_refs.fetch_add(1, std::memory_order_relaxed);
        }
        void release();

        CellBlock* m_block = nullptr;
    };

    static Ref make(const CellTexts& cells);

    std::string_view get(int cell) const;
    // A copy of this block with one cell replaced.
    Ref with(int cell, std::string_view text) const;
    CellTexts all() const;

    CellBlock(const CellBlock&) = delete;
    CellBlock& operator=(const CellBlock&) = delete;

private:
    CellBlock() = default;
    const char* data() const { return reinterpret_cast<const char*>(this + 1); }
    char* data() { return reinterpret_cast<char*>(this + 1); }

    std::atomic<std::uint32_t> m_refs{1};
    std::array<std::uint32_t, kCellCount> m_end{}; // end offset of each cell in data()
};

} // namespace eventlog
