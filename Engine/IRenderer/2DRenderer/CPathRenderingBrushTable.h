#pragma once

#include "IRenderer/2DRenderer/CSvgBrush.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    // The brushes the path renderer has registered: each has an entry index and, when it uses a
    // colour ramp, a ramp index. Freed indices are kept on stacks for reuse.
    class CPathRenderingBrushTable : public CReferenced
    {
    public:
        static constexpr std::int32_t NoRamp = -1;

        struct SEntry
        {
            CRefPtr<CSvgBrush> brush;
            std::int32_t rampIndex = NoRamp;
        };

        // Frees the brush's entry and its ramp; a brush not in the table is ignored. A ramp index
        // outside the ramp slots throws "Invalid ramp entry.\n" after the entry has been freed.
        void removeBrush(CSvgBrush* brush);

        const CArray<SEntry>& getEntries() const { return m_entries; }
        const CArray<unsigned int>& getFreeEntries() const { return m_freeEntries; }
        const CArray<int>& getFreeRamps() const { return m_freeRamps; }
        std::uint32_t getRampSlotCount() const { return m_rampSlotCount; }
        // The entry index of a registered brush, or -1.
        std::int64_t findEntry(const CSvgBrush* brush) const;

    protected:
        CArray<SEntry> m_entries;
        std::unordered_map<const CSvgBrush*, unsigned int> m_entryOfBrush;
        CArray<unsigned int> m_freeEntries;
        CArray<int> m_freeRamps;
        std::uint32_t m_rampSlotCount = 0;
    };
} // namespace Orvane::Engine
