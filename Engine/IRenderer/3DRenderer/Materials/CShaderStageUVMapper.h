#pragma once

#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The texture coordinates handed between shader stages: up to 16 channels, used from the front,
    // each a numbered UV set or a named channel with the stages that read it.
    class CShaderStageUVMapper
    {
    public:
        static constexpr int EntryCount = 16;

        struct SEntry
        {
            // Name of a channel that is not a numbered set, else empty.
            CString m_name;
            // 1-based UV set; 0 for a named channel.
            int m_uvNumber = 0;
            // 1 to 4; 0 marks a free entry, and the first free entry ends the used ones.
            std::uint32_t m_componentCount = 0;
            // Stage bits of the readers: 1 vertex, 2 pixel, 4, 8 and 16 further stages.
            std::uint32_t m_stageMask = 0;
        };

        // Joins the entry of the same set (or, for set 0, the same name), widening its components and
        // stages, or takes the first free entry; -1 for more than 4 or no components, a set 0 without a
        // name, or no free entry.
        int addUV(int uvNumber, std::uint32_t componentCount, std::uint32_t stageMask, const CString& name = CString());
        // Index 16 or more throws.
        bool isUsed(int index) const;
        void reset();

        const SEntry& operator[](int index) const { return m_entries[index]; }

    private:
        SEntry m_entries[EntryCount];
    };
} // namespace Orvane::Engine
