#pragma once

#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"

#include <atomic>

namespace Orvane::Engine
{
    // Behaviours that set how a particle looks over its life: its size and its colour. Curve-driven ones
    // evaluate at the particle's life ratio (0 on spawn); variations are spread by the particle's fixed
    // offset in [-1, 1], so each particle keeps its own for life.

    // A base curve over life and its per-particle variation; the value is base(t) + variation(t) * s.
    template <typename TCurve, typename TValue> class CParticleLifeCurveKeys : public CParticleBehavior
    {
    public:
        CParticleLifeCurveKeys(CNameTag name, const TCurve& base, const TCurve& variation)
            : CParticleBehavior(name), m_base(base), m_variation(variation)
        {
        }

        TCurve m_base;
        TCurve m_variation;

    protected:
        TValue _valueAt(const SParticle& particle, float t) const;
        void _writeCurves(CXMLNode& element, const char* baseKey, const char* variationKey) const;
        void _readCurves(CXMLNode& element, const char* baseKey, const char* variationKey);
    };

    extern template class CParticleLifeCurveKeys<CVec3DFLUT, SVec3DF>;
    extern template class CParticleLifeCurveKeys<CVec4DFLUT, SVec4DF>;
    extern template class CParticleLifeCurveKeys<C1DLookup, float>;

    // A curve holding value at 0 and at 1 (default zero), and an empty one.
    C1DLookup particleTwoKeyCurve(float at0, float at1);
    CVec3DFLUT particleTwoKeyCurve(const SVec3DF& at0, const SVec3DF& at1);
    CVec4DFLUT particleTwoKeyCurve(const SVec4DF& at0, const SVec4DF& at1);

    // Size from a start to an end value over life, each with its own per-particle variation, times the
    // effect scale (none on spawn).
    class CParticleLinearSizeBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleLinearSizeBehavior";

        CParticleLinearSizeBehavior(CNameTag name, const SVec3DF& startSize, const SVec3DF& endSize,
                                    const SVec3DF& startVar, const SVec3DF& endVar);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DF m_startSize;
        SVec3DF m_endSize;
        SVec3DF m_startVar;
        SVec3DF m_endVar;
    };

    // Size over life from curves, times the effect scale.
    class CParticleSizeBehavior : public CParticleLifeCurveKeys<CVec3DFLUT, SVec3DF>
    {
    public:
        static constexpr const char* TypeName = "CParticleSizeBehavior";

        CParticleSizeBehavior(CNameTag name, const CVec3DFLUT& baseSize, const CVec3DFLUT& varSize);
        CParticleSizeBehavior(CNameTag name, const CVec3DFLUT& baseSize);
        CParticleSizeBehavior(CNameTag name, const SVec3DF& size);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };

    // Size from the particle's speed, combined with its current size by the mode (Default sets it).
    class CParticleSizeOverSpeedBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleSizeOverSpeedBehavior";

        CParticleSizeOverSpeedBehavior(CNameTag name, const SVec3DF& baseParams, const SVec3DF& linParams);

        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DF m_baseParams;
        SVec3DF m_linParams;
    };

    // Size from a per-particle user-parameter stream of the system instance, combined by the mode (Set at
    // construction; Default sets it too). A stream index the system does not have logs the assertion once
    // per behaviour and leaves sizes alone: it used to throw out of every update on a pool worker.
    class CParticleSizeUserParameterBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleSizeUserParameterBehavior";

        CParticleSizeUserParameterBehavior(CNameTag name, std::uint32_t paramID);

        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        std::uint32_t m_paramID;

    private:
        std::atomic<bool> m_reportedBadParam{false};
    };

    // Grows the size with the distance to the scene's camera, each axis up to its clamp, plus one; combined
    // by the mode (Mul at construction; Default leaves the size alone). No camera, no change.
    class CParticleSizeDistScaleBehavior : public CParticleBehavior
    {
    public:
        static constexpr const char* TypeName = "CParticleSizeDistScaleBehavior";

        CParticleSizeDistScaleBehavior(CNameTag name, const SVec3DF& distWeights, const SVec3DF& clampWeights);

        // Brings the camera's world transform up to date serially, so the updates only read it.
        void updateEmitter(CParticleEmitterInstance& emitter, float dt) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;

        SVec3DF m_distWeights;
        SVec3DF m_clampWeights;
    };

    // All four colour components over life, tinted by the emitter instance's colour.
    class CParticleColorBehavior : public CParticleLifeCurveKeys<CVec4DFLUT, SVec4DF>
    {
    public:
        static constexpr const char* TypeName = "CParticleColorBehavior";

        CParticleColorBehavior(CNameTag name, const CVec4DFLUT& baseColor, const CVec4DFLUT& varColor);
        CParticleColorBehavior(CNameTag name, const CVec4DFLUT& baseColor);
        CParticleColorBehavior(CNameTag name, const SVec4DF& color);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };

    // The alpha alone over life, times the emitter instance's alpha; after a colour behaviour it overrides
    // that behaviour's alpha.
    class CParticleAlphaBehavior : public CParticleLifeCurveKeys<C1DLookup, float>
    {
    public:
        static constexpr const char* TypeName = "CParticleAlphaBehavior";

        CParticleAlphaBehavior(CNameTag name, const C1DLookup& baseAlpha, const C1DLookup& varAlpha);
        CParticleAlphaBehavior(CNameTag name, const C1DLookup& baseAlpha);
        CParticleAlphaBehavior(CNameTag name, float alpha);

        void onSpawn(SParticle& particle, std::uint32_t index, const SMatrix44D& world, const SMatrix44D& inverseWorld,
                     float scale) override;
        void update(SParticle& particle, std::uint32_t index, float dt, const SMatrix44D& world,
                    const SMatrix44D& inverseWorld, float scale) override;
        CRefPtr<CParticleBehavior> clone() const override;
        void writeXML(CXMLNode& parent) const override;
        void readXML(CXMLNode& element) override;
    };
} // namespace Orvane::Engine
