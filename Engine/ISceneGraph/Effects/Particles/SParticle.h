#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::Engine
{
    class CParticleEmitterInstance;

    // One particle of a system instance, named by its slot in the instance's pool. Plain data walked by
    // index: the pipe copies the texture rectangle, the size with the life ratio and the colour into its
    // instance data as they stand, so their order and packing are fixed. A default record is all zero bytes.
    struct SParticle
    {
        // Not killed when its age reaches its lifetime.
        static constexpr std::uint16_t ImmortalFlag = 1;
        // The next update skips ageing once and clears the flag.
        static constexpr std::uint16_t SkipAgeingFlag = 2;

        CParticleEmitterInstance* m_emitter = nullptr;
        // World coordinates for a "World" emitter, the instance node's for a "Local" one.
        SVec3DD m_position;
        // Drawn once in [0, 1]: the particle's own seed for every variation.
        double m_random = 0.0;
        // u offset, v offset, u size, v size.
        SVec4DF m_texRect;
        // Half extent per axis.
        SVec3DF m_size;
        // saturate(age / lifetime); with the size it forms one four-float value.
        float m_lifeRatio = 0.0f;
        SVec4DF m_color;
        // Per second.
        SVec3DF m_velocity;
        SVec3DF m_alignDir;
        float m_age = 0.0f;
        // Below 2^-23 the particle never ages and never dies of age.
        float m_lifeTime = 0.0f;
        std::uint16_t m_flags = 0;

        // A new particle as the pool's allocation fills it: at the given start with the given seed and
        // velocity, the full texture, unit size, the emitter instance's colour and align direction, no age
        // nor lifetime yet, and the first ageing skipped.
        static SParticle makeNew(CParticleEmitterInstance* emitter, const SVec3DD& position, double random,
                                 const SVec3DF& velocity, const SVec4DF& color, const SVec3DF& alignDir);
    };

    static_assert(sizeof(SParticle) == 128, "the particle record is 128 bytes");
    static_assert(offsetof(SParticle, m_lifeRatio) == offsetof(SParticle, m_size) + sizeof(SVec3DF),
                  "size and life ratio form one four-float value");
    static_assert(offsetof(SParticle, m_random) == offsetof(SParticle, m_position) + sizeof(SVec3DD),
                  "the seed is the fourth component after the position");

    inline SParticle SParticle::makeNew(CParticleEmitterInstance* emitter, const SVec3DD& position, double random,
                                        const SVec3DF& velocity, const SVec4DF& color, const SVec3DF& alignDir)
    {
        SParticle particle;
        particle.m_emitter = emitter;
        particle.m_position = position;
        particle.m_random = random;
        particle.m_texRect = SVec4DF(0.0f, 0.0f, 1.0f, 1.0f);
        particle.m_size = SVec3DF(1.0f, 1.0f, 1.0f);
        particle.m_lifeRatio = 0.0f;
        particle.m_color = SVec4DF(1.0f, 1.0f, 1.0f, 1.0f);
        particle.m_color *= color;
        particle.m_velocity = velocity;
        particle.m_alignDir = alignDir;
        particle.m_flags = SkipAgeingFlag;
        return particle;
    }
} // namespace Orvane::Engine
