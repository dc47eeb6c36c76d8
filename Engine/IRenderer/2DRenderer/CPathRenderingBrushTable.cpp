/*
 * Unregisters brushes and looks up their entry index, keeping the entries, the address map and the
 * two free stacks in step. Entries are emptied in place, not erased, so the indices of other
 * brushes stay valid.
 */
#include "IRenderer/2DRenderer/CPathRenderingBrushTable.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    void CPathRenderingBrushTable::removeBrush(CSvgBrush* brush)
    {
        auto found = m_entryOfBrush.find(brush);
        if (found == m_entryOfBrush.end())
        {
            return;
        }
        // Copied out because the erase below invalidates found.
        const unsigned int index = found->second;
        SEntry& entry = m_entries.get(index);
        // Dropped so that a later brush at the same address is not taken for this one.
        m_entryOfBrush.erase(found);
        m_freeEntries.add(index);
        // Gives up the table's reference, which may be the last, so brush is not used after this.
        entry.brush = nullptr;
        if (entry.rampIndex == NoRamp)
        {
            return;
        }
        if (entry.rampIndex < 0 || static_cast<std::uint32_t>(entry.rampIndex) >= m_rampSlotCount)
        {
            ORVANE_RAISE(CInvalidDataException, "Invalid ramp entry.\n");
        }
        m_freeRamps.add(entry.rampIndex);
        entry.rampIndex = NoRamp;
    }

    std::int64_t CPathRenderingBrushTable::findEntry(const CSvgBrush* brush) const
    {
        auto found = m_entryOfBrush.find(brush);
        return found == m_entryOfBrush.end() ? -1 : static_cast<std::int64_t>(found->second);
    }
} // namespace Orvane::Engine
