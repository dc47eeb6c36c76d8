#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The particles of one system instance, whatever emitter spawned them, and their user-parameter
    // streams: one SVec4DF per particle and user parameter, indexed by the particle's slot. Slots are
    // stable handles: freeing never moves a record, the last freed slot is taken first, and freeing the
    // last slot shrinks the array instead. Changed on one thread only; workers may write the records of
    // the particles they are given.
    class CParticlePool
    {
    public:
        explicit CParticlePool(std::uint32_t streamCount);

        // Stores the record in a free slot (or a new one at the end), counts it live and sets its entry in
        // every stream to that parameter's default (zero past the defaults given). Returns the slot.
        std::uint32_t allocate(const SParticle& record, const CArray<SVec4DF>& defaults);
        // Zeroes the record and frees the slot; a slot outside the array raises the pool's range error.
        void release(std::uint32_t index);

        // Range-checked: "Accessing array element outside range\n".
        SParticle& getParticle(std::uint32_t index) { return m_pool[index]; }
        const SParticle& getParticle(std::uint32_t index) const { return m_pool[index]; }
        // The record of slot 0 (null without slots); the others follow it, free slots included.
        SParticle* getParticles() { return m_pool.getSize() > 0 ? &m_pool[0] : nullptr; }
        // Slots, free ones included.
        std::uint32_t getSlotCount() const { return static_cast<std::uint32_t>(m_pool.getSize()); }
        std::uint32_t getLiveCount() const { return m_liveCount; }

        std::uint32_t getStreamCount() const { return static_cast<std::uint32_t>(m_streams.getSize()); }
        // The 16-byte entry of a stream for a slot; a stream or slot out of range raises the array's range
        // error.
        SVec4DF* getParticleData(std::uint32_t stream, std::uint32_t index) { return &m_streams[stream][index]; }

    private:
        CPool<SParticle> m_pool;
        std::uint32_t m_liveCount = 0;
        CArray<CArray<SVec4DF>> m_streams;
    };
} // namespace Orvane::Engine
