#pragma once

#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"

namespace Orvane::Engine
{
    // Behaviours that set the two fields the particle pipe orients and textures a particle with: the axis
    // m_alignDir, and the texture rectangle m_texRect (u offset, v offset, u size, v size) showing one frame
    // of an atlas of Width x Height frames counted row by row from the top left.

    // Keeps the axis perpendicular to the line of sight from the camera, within the plane facing it; an
    // axis along the line of sight becomes (0, 0, 0). The camera position is kept per emitter instance.
    class CParticleOrthonormalizeBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleOrthonormalizeBehavior";

        explicit CParticleOrthonormalizeBehavior(CNameTag name);

        // Stores the camera in the system instance's frame on the emitter instance, whatever its space.
        void updateEmitter(CParticleEmitterInstance& emitter, float dt) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };

    // A random unit axis on spawn (three draws of the engine's rand).
    class CParticleRandomAlignBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleRandomAlignBehavior";

        explicit CParticleRandomAlignBehavior(CNameTag name);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };

    // AlignDir turned by the world matrix on spawn.
    class CParticleCstAlignBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleCstAlignBehavior";

        CParticleCstAlignBehavior(CNameTag name, const SVec3DF& alignDir);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DF m_alignDir;
    };

    // The direction of motion, (0, 0, 0) at rest; on spawn and every update.
    class CParticleAlignToVelocityBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleAlignToVelocityBehavior";

        explicit CParticleAlignToVelocityBehavior(CNameTag name);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };

    // The atlas keys of the UV packs and their frame addressing. Width, Height and Count read as 0 when
    // absent; addressing takes 0 as 1 (dividing by them crashed).
    class CParticleUVPackKeys : public CParticleBehavior
    {
    public:
        CParticleUVPackKeys(CNameTag name, std::uint32_t width, std::uint32_t height, std::uint32_t count);

        // The frame of a seed, the same for equal seeds: twice-hashed modulo Count.
        std::uint32_t hashedFrame(std::uint32_t seed) const;
        // Points the rectangle at frame i.
        void frameRect(SVec4DF& texRect, std::uint32_t frame) const;

        std::uint32_t m_width;
        std::uint32_t m_height;
        std::uint32_t m_count;

    protected:
        // The frame size alone; the offsets are left as they are.
        void _setFrameSize(SVec4DF& texRect) const;
        void _writePackKeys(CXMLNode& element) const;
        void _readPackKeys(CXMLNode& element);
    };

    // One frame per particle, chosen from its seed m_random alone.
    class CParticleStaticUVPackBehavior : public CParticleUVPackKeys
    {
    public:
        static constexpr const char* TypeName = "CParticleStaticUVPackBehavior";

        CParticleStaticUVPackBehavior(CNameTag name, std::uint32_t width, std::uint32_t height, std::uint32_t count);

        // The seed the static pack hashes: m_random * 32768, truncated.
        static std::uint32_t particleSeed(const SParticle& particle);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };

    // Freq frames in turn over the life, each drawn from the particle's seed and the turn.
    class CParticleRandomUVPackBehavior : public CParticleUVPackKeys
    {
    public:
        static constexpr const char* TypeName = "CParticleRandomUVPackBehavior";

        CParticleRandomUVPackBehavior(CNameTag name, std::uint32_t width, std::uint32_t height, std::uint32_t count,
                                      std::uint32_t freq);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        std::uint32_t m_freq;
    };

    // Plays the frames over the life at a speed drawn per pool slot within SpeedRange; speed 1 plays the
    // Count frames once. Above 1 it runs on into the rows below the atlas.
    class CParticleAnimatedUVPackBehavior : public CParticleUVPackKeys
    {
    public:
        static constexpr const char* TypeName = "CParticleAnimatedUVPackBehavior";

        CParticleAnimatedUVPackBehavior(CNameTag name, std::uint32_t width, std::uint32_t height, std::uint32_t count,
                                        const SVec2DF& speedRange);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec2DF m_speedRange;
    };

    // The same texture rectangle for every new particle.
    class CParticleCstTexCoordBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleCstTexCoordBehavior";

        CParticleCstTexCoordBehavior(CNameTag name, const SVec4DF& uvs);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec4DF m_uvs;
    };
} // namespace Orvane::Engine
