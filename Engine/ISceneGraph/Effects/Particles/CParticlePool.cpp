/*
 * Keeps particle records in a slot pool, with user-parameter streams running parallel to it and
 * indexed by the same slot. Allocation takes a slot, lengthens the streams where needed and writes
 * the defaults. Release wipes the record but leaves the stream entries, which the next allocation
 * of that slot overwrites.
 */
#include "ISceneGraph/Effects/Particles/CParticlePool.h"

#include <cstring>
#include <type_traits>

namespace Orvane::Engine
{
    static_assert(std::is_trivially_copyable_v<SParticle>, "particle records are plain data");

    CParticlePool::CParticlePool(std::uint32_t streamCount)
    {
        m_streams.resize(streamCount, CArray<SVec4DF>());
    }

    std::uint32_t CParticlePool::allocate(const SParticle& record, const CArray<SVec4DF>& defaults)
    {
        const std::uint32_t index = m_pool.add(record);
        ++m_liveCount;
        const std::uint64_t streamCount = m_streams.getSize();
        if (streamCount == 0)
        {
            return index;
        }
        // All streams have the same length, so the first stands for the rest. Slot 3 with length 3
        // grows each to 4; a reused slot 1 needs no growth.
        if (m_streams[0].getSize() < std::uint64_t(index) + 1)
        {
            for (std::uint64_t i = 0; i < streamCount; ++i)
            {
                m_streams[i].resize(std::uint64_t(index) + 1, SVec4DF());
            }
        }
        // A reused slot starts from the defaults, not from what the dead particle left.
        for (std::uint64_t i = 0; i < streamCount; ++i)
        {
            m_streams[i][index] = i < defaults.getSize() ? defaults[i] : SVec4DF();
        }
        return index;
    }

    void CParticlePool::release(std::uint32_t index)
    {
        if (index < m_pool.getSize())
        {
            // Padding included: a freed record is all zero bytes.
            std::memset(static_cast<void*>(&m_pool[index]), 0, sizeof(SParticle));
        }
        // Runs before the count drops, so a range error raised here leaves the live count
        // unchanged.
        m_pool.free(index);
        --m_liveCount;
    }
} // namespace Orvane::Engine
