/*
 * Builds the operator cell text and implements CellBlock: one allocation holding the reference
 * count and the end offsets, followed directly by the bytes of every cell. Ref handles share it,
 * and the last one to release it frees it.
 */
#include "log/LogRow.h"

#include <cstring>
#include <new>

namespace eventlog {

std::string operatorText(int pid, std::string_view name) {
    // Pid 42 with name "a.exe" gives "42 a.exe"; with an empty name it gives "42".
    std::string text = std::to_string(pid);
    if (!name.empty()) {
        text += ' ';
        text += name;
    }
    return text;
}

void CellBlock::Ref::release() {
    // The count is decremented with acq_rel so that the releaser that brings it to zero sees every
    // other owner's use finished before it destroys the block. The block was made by placement
    // new, so it is ended by an explicit destructor call and operator delete.
    if (m_block != nullptr && m_block->m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->~CellBlock();
        ::operator delete(static_cast<void*>(m_block));
    }
    m_block = nullptr;
}

CellBlock::Ref CellBlock::make(const CellTexts& cells) {
    std::size_t total = 0;
    for (const auto& c : cells)
        total += c.size();
    // The cell bytes start directly after the CellBlock object, where data() points.
    void* memory = ::operator new(sizeof(CellBlock) + total);
    auto* block = new (memory) CellBlock;
    char* out = block->data();
    std::uint32_t offset = 0;
    for (int i = 0; i < kCellCount; ++i) {
        if (!cells[i].empty())
            std::memcpy(out + offset, cells[i].data(), cells[i].size());
        offset += static_cast<std::uint32_t>(cells[i].size());
        // Ends are cumulative: cells of sizes 3, 0 and 5 get ends 3, 3 and 8, and get(2) reads
        // bytes [3, 8).
        block->m_end[i] = offset;
    }
    return Ref(block);
}

std::string_view CellBlock::get(int cell) const {
    if (cell < 0 || cell >= kCellCount)
        return {};
    const std::uint32_t begin = cell == 0 ? 0 : m_end[cell - 1];
    return {data() + begin, m_end[cell] - begin};
}

CellTexts CellBlock::all() const {
    CellTexts cells;
    for (int i = 0; i < kCellCount; ++i)
        cells[i] = get(i);
    return cells;
}

CellBlock::Ref CellBlock::with(int cell, std::string_view text) const {
    CellTexts cells = all();
    cells[cell] = text;
    return make(cells);
}

} // namespace eventlog
