/*
 * Sets the size, colour and alpha of particles, once at spawn for some behaviours and then at each
 * update. The life-curve behaviours evaluate a base and a variation curve at the particle's life
 * ratio, and the linear one blends two sizes by it; they overwrite the old value. The other size
 * behaviours derive a value from speed, a user parameter or the camera distance and combine it
 * with the present size by their mode. As all of them write to the same particle fields, the order
 * in which they run decides the result.
 */
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleAppearanceBehaviors.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/MathUtils.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CCamera.h"

namespace Orvane::Engine
{
    namespace
    {
        // A float has no scaled method; this overload lets the curve template treat floats and
        // vectors alike.
        float curveValueScaled(float value, float factor)
        {
            return value * factor;
        }

        template <typename TValue> TValue curveValueScaled(const TValue& value, float factor)
        {
            return value.scaled(factor);
        }

        // The keys lie at 0 and 1, the two ends of a particle's life ratio. Equal values at both
        // give a constant curve.
        template <typename TCurve, typename TValue> TCurve curveWithTwoKeys(const TValue& at0, const TValue& at1)
        {
            TCurve curve;
            curve.addKey(0.0f, at0);
            curve.addKey(1.0f, at1);
            return curve;
        }

        // The three property-driven size behaviours combine their result v with the current size by mode;
        // Default sets it unless defaultKeeps.
        void combineSizeByMode(SParticle& particle, const SVec3DF& v, TParticleOpMode mode, bool defaultKeeps)
        {
            switch (mode)
            {
            case TParticleOpMode::Add:
                particle.m_size += v;
                break;
            case TParticleOpMode::Mul:
                particle.m_size = particle.m_size * v;
                break;
            case TParticleOpMode::Set:
                particle.m_size = v;
                break;
            default:
                if (!defaultKeeps)
                {
                    particle.m_size = v;
                }
                break;
            }
        }

        // The colour the game tints the particle's emitter instance with.
        SVec4DF emitterTint(const SParticle& particle)
        {
            return particle.m_emitter != nullptr ? particle.m_emitter->m_color : SVec4DF(1.0f);
        }

    } // namespace

    // The variation curve is weighted by the particle's own factor from variationSign and added to
    // the base. With a base of 2 and a variation of 0.5, a factor of -1 gives 1.5 and a factor of
    // 1 gives 2.5.
    template <typename TCurve, typename TValue>
    TValue CParticleLifeCurveKeys<TCurve, TValue>::_valueAt(const SParticle& particle, float t) const
    {
        return m_base.getValue(t) + curveValueScaled(m_variation.getValue(t), variationSign(particle));
    }

    template <typename TCurve, typename TValue>
    void CParticleLifeCurveKeys<TCurve, TValue>::_writeCurves(CXMLNode& element, const char* baseKey,
                                                              const char* variationKey) const
    {
        _writeCurve(element, baseKey, m_base);
        _writeCurve(element, variationKey, m_variation);
    }

    // Replaces both curves, so nothing of the earlier keys remains. The keys passed here must be
    // the ones given to _writeCurves.
    template <typename TCurve, typename TValue>
    void CParticleLifeCurveKeys<TCurve, TValue>::_readCurves(CXMLNode& element, const char* baseKey,
                                                             const char* variationKey)
    {
        m_base = TCurve(&element, baseKey);
        m_variation = TCurve(&element, variationKey);
    }

    // The template's methods are defined in this source file, so other files can link only against
    // the curve types instantiated here. A behaviour with a new curve type needs its own line.
    template class CParticleLifeCurveKeys<CVec3DFLUT, SVec3DF>;
    template class CParticleLifeCurveKeys<CVec4DFLUT, SVec4DF>;
    template class CParticleLifeCurveKeys<C1DLookup, float>;

    // These overloads let callers build a curve from two plain values without naming the curve
    // type.
    C1DLookup particleTwoKeyCurve(float at0, float at1)
    {
        return curveWithTwoKeys<C1DLookup>(at0, at1);
    }

    CVec3DFLUT particleTwoKeyCurve(const SVec3DF& at0, const SVec3DF& at1)
    {
        return curveWithTwoKeys<CVec3DFLUT>(at0, at1);
    }

    CVec4DFLUT particleTwoKeyCurve(const SVec4DF& at0, const SVec4DF& at1)
    {
        return curveWithTwoKeys<CVec4DFLUT>(at0, at1);
    }

    CParticleLinearSizeBehavior::CParticleLinearSizeBehavior(CNameTag name, const SVec3DF& startSize,
                                                             const SVec3DF& endSize, const SVec3DF& startVar,
                                                             const SVec3DF& endVar)
        : CParticleBehavior(name), m_startSize(startSize), m_endSize(endSize), m_startVar(startVar), m_endVar(endVar)
    {
    }

    void CParticleLinearSizeBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&,
                                              const SMatrix44D&, float)
    {
        particle.m_size = m_startSize + m_startVar.scaled(variationSign(particle));
        // update blends by this ratio, so a new particle has to begin at 0 to start from its start
        // size.
        particle.m_lifeRatio = 0.0f;
    }

    // Blends between the varied start and end size by the life ratio and then applies the scale.
    // With start 1, end 3, no variation and a ratio of 0.25 the size is 0.75 + 0.75 = 1.5, and a
    // scale of 2 makes it 3. The result replaces what earlier behaviours made of the size.
    void CParticleLinearSizeBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                             const SMatrix44D&, float scale)
    {
        // One factor serves both ends, so a particle that starts larger by its start variation
        // also ends larger by its end variation when both are positive.
        const float s = variationSign(particle);
        const float t = particle.m_lifeRatio;
        const SVec3DF a = m_startSize + m_startVar.scaled(s);
        const SVec3DF b = m_endSize + m_endVar.scaled(s);
        particle.m_size = (a.scaled(1.0f - t) + b.scaled(t)).scaled(scale);
    }

    // adopt takes over the reference the new object is created with, so the returned pointer is
    // its only owner.
    CRefPtr<CParticleBehavior> CParticleLinearSizeBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(
            new CParticleLinearSizeBehavior(m_name, m_startSize, m_endSize, m_startVar, m_endVar));
    }

    void CParticleLinearSizeBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeVec3(element, "StartSize", m_startSize);
        _writeVec3(element, "EndSize", m_endSize);
        _writeVec3(element, "StartVar", m_startVar);
        _writeVec3(element, "EndVar", m_endVar);
    }

    // A missing element falls back to zero, not to the value the behaviour had before the read.
    void CParticleLinearSizeBehavior::readXML(CXMLNode& element)
    {
        m_startSize = _readVec3(element, "StartSize", SVec3DF::Zero);
        m_endSize = _readVec3(element, "EndSize", SVec3DF::Zero);
        m_startVar = _readVec3(element, "StartVar", SVec3DF::Zero);
        m_endVar = _readVec3(element, "EndVar", SVec3DF::Zero);
    }

    CParticleSizeBehavior::CParticleSizeBehavior(CNameTag name, const CVec3DFLUT& baseSize,
                                                 const CVec3DFLUT& varSize)
        : CParticleLifeCurveKeys(name, baseSize, varSize)
    {
    }

    // The variation curve is left without keys.
    CParticleSizeBehavior::CParticleSizeBehavior(CNameTag name, const CVec3DFLUT& baseSize)
        : CParticleLifeCurveKeys(name, baseSize, CVec3DFLUT())
    {
    }

    // Puts the same size at both keys, so the base size stays constant over the whole life.
    CParticleSizeBehavior::CParticleSizeBehavior(CNameTag name, const SVec3DF& size)
        : CParticleLifeCurveKeys(name, particleTwoKeyCurve(size, size), CVec3DFLUT())
    {
    }

    // The life ratio is not read here: a new particle takes the curve's value at 0 directly.
    void CParticleSizeBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&, const SMatrix44D&,
                                        float scale)
    {
        particle.m_size = _valueAt(particle, 0.0f).scaled(scale);
    }

    // Computes the size anew from the curves each time, so the scale is applied once and does not
    // build up from update to update.
    void CParticleSizeBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                       const SMatrix44D&, float scale)
    {
        particle.m_size = _valueAt(particle, particle.m_lifeRatio).scaled(scale);
    }

    CRefPtr<CParticleBehavior> CParticleSizeBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleSizeBehavior(m_name, m_base, m_variation));
    }

    void CParticleSizeBehavior::writeXML(CXMLNode& parent) const
    {
        _writeCurves(*_createElement(parent, TypeName), "BaseSize", "VarSize");
    }

    // The two names must stay the same as in writeXML, or saved curves are not found again.
    void CParticleSizeBehavior::readXML(CXMLNode& element)
    {
        _readCurves(element, "BaseSize", "VarSize");
    }

    CParticleSizeOverSpeedBehavior::CParticleSizeOverSpeedBehavior(CNameTag name, const SVec3DF& baseParams,
                                                                   const SVec3DF& linParams)
        : CParticleBehavior(name), m_baseParams(baseParams), m_linParams(linParams)
    {
    }

    // Makes the size a linear function of speed. The velocity is divided by the scale to get the
    // speed in unscaled units, and the size is scaled afterwards. A velocity of 6 at scale 2
    // counts as 3; with base 1 and linear 0.5 that is 2.5, scaled to 5. The scale must not be 0.
    void CParticleSizeOverSpeedBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                                const SMatrix44D&, float scale)
    {
        const float speed = particle.m_velocity.length() / scale;
        combineSizeByMode(particle, (m_baseParams + m_linParams.scaled(speed)).scaled(scale), m_opMode, false);
    }

    CRefPtr<CParticleBehavior> CParticleSizeOverSpeedBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleSizeOverSpeedBehavior(m_name, m_baseParams, m_linParams));
    }

    void CParticleSizeOverSpeedBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeVec3(element, "BaseParams", m_baseParams);
        _writeVec3(element, "LinParams", m_linParams);
        // The base class writes its part into this behaviour's element, not into the parent, and
        // readXML looks for it in the same place.
        CParticleBehavior::writeXML(element);
    }

    void CParticleSizeOverSpeedBehavior::readXML(CXMLNode& element)
    {
        m_baseParams = _readVec3(element, "BaseParams", SVec3DF::Zero);
        m_linParams = _readVec3(element, "LinParams", SVec3DF::Zero);
        CParticleBehavior::readXML(element);
    }

    // The mode starts as Set, so the parameter replaces the size unless the mode is changed.
    CParticleSizeUserParameterBehavior::CParticleSizeUserParameterBehavior(CNameTag name, std::uint32_t paramID)
        : CParticleBehavior(name, TParticleOpMode::Set), m_paramID(paramID)
    {
    }

    // Takes the size from the data that the system instance keeps per particle, found by parameter
    // number and particle index. The way there leads from the particle over its emitter to the
    // instance, and a particle lacking either one keeps its size.
    void CParticleSizeUserParameterBehavior::update(SParticle& particle, std::uint32_t index, float,
                                                    const SMatrix44D&, const SMatrix44D&, float scale)
    {
        CParticleSystemInstance* instance =
            particle.m_emitter != nullptr ? particle.m_emitter->getSystemInstance() : nullptr;
        if (instance == nullptr)
        {
            return;
        }
        const CParticleSystem* sys = instance->getSystem();
        // The parameter number is checked against the system before any data is fetched, because
        // it can come from XML. A bad number leaves the size as it is.
        if (sys == nullptr || m_paramID >= sys->getNbUserParams())
        {
            // Once per behaviour: every particle of every step would fail the same way.
            if (!m_reportedBadParam.exchange(true))
            {
                ORVANE_ASSERT_TEXT(false, "m_paramID < sys->getNbUserParams()");
            }
            return;
        }
        const SVec4DF& e = *instance->getParticleData(m_paramID, index);
        // Only the first three components are used as the size; the fourth is ignored.
        combineSizeByMode(particle, SVec3DF(e.x, e.y, e.z).scaled(scale), m_opMode, false);
    }

    CRefPtr<CParticleBehavior> CParticleSizeUserParameterBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleSizeUserParameterBehavior(m_name, m_paramID));
    }

    void CParticleSizeUserParameterBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeUInt(element, "ParamID", m_paramID);
        CParticleBehavior::writeXML(element);
    }

    void CParticleSizeUserParameterBehavior::readXML(CXMLNode& element)
    {
        m_paramID = _readUInt(element, "ParamID");
        CParticleBehavior::readXML(element);
    }

    // The mode starts as Mul, since update yields a factor around 1 and not a size.
    CParticleSizeDistScaleBehavior::CParticleSizeDistScaleBehavior(CNameTag name, const SVec3DF& distWeights,
                                                                   const SVec3DF& clampWeights)
        : CParticleBehavior(name, TParticleOpMode::Mul), m_distWeights(distWeights), m_clampWeights(clampWeights)
    {
    }

    // Looks up the camera once per emitter, so that its particles need not each ask the scene. It
    // has to run before update in a step, or the particles use an older camera position. The
    // result is kept in the emitter, as emitters may belong to different scenes.
    void CParticleSizeDistScaleBehavior::updateEmitter(CParticleEmitterInstance& emitter, float)
    {
        CScene* scene = emitter.getScene();
        // The null test comes first, so without a scene the camera is not asked for and the flag
        // becomes false.
        emitter.m_hookHasCamera = scene != nullptr && scene->getCameraWorldPosition(emitter.m_hookCameraWorldPosition);
    }

    // Enlarges particles with their distance from the camera, each axis by its own weight and
    // upper limit. With weight 0.01 and limit 2, a distance of 50 gives 0.5 + 1 = 1.5, while 500
    // gives 5, cut to 2, and so a factor of 3.
    void CParticleSizeDistScaleBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                                const SMatrix44D&, float)
    {
        const CParticleEmitterInstance* emitter = particle.m_emitter;
        // Without a camera position there is no distance, and the size stays as it is.
        if (emitter == nullptr || !emitter->m_hookHasCamera)
        {
            return;
        }
        const float d = static_cast<float>((emitter->m_hookCameraWorldPosition - particle.m_position).length());
        SVec3DF v = m_distWeights.scaled(d);
        v.x = MMin(v.x, m_clampWeights.x);
        v.y = MMin(v.y, m_clampWeights.y);
        v.z = MMin(v.z, m_clampWeights.z);
        // Adding 1 after the limit turns the increase into a factor: at distance 0 the size is
        // unchanged, and the largest factor is the limit plus 1.
        v += SVec3DF(1.0f, 1.0f, 1.0f);
        // In Mul mode the factor applies to the present size at every update, so an earlier
        // behaviour has to set the size afresh each time or it keeps growing. Default mode leaves
        // the size alone here, unlike in the other two behaviours.
        combineSizeByMode(particle, v, m_opMode, true);
    }

    CRefPtr<CParticleBehavior> CParticleSizeDistScaleBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(
            new CParticleSizeDistScaleBehavior(m_name, m_distWeights, m_clampWeights));
    }

    void CParticleSizeDistScaleBehavior::writeXML(CXMLNode& parent) const
    {
        CXMLNode& element = *_createElement(parent, TypeName);
        _writeVec3(element, "DistWeights", m_distWeights);
        _writeVec3(element, "ClampWeights", m_clampWeights);
        CParticleBehavior::writeXML(element);
    }

    // A missing weight or limit is read as zero. With both zero the factor is 1, so in Mul mode
    // the size does not change.
    void CParticleSizeDistScaleBehavior::readXML(CXMLNode& element)
    {
        m_distWeights = _readVec3(element, "DistWeights", SVec3DF::Zero);
        m_clampWeights = _readVec3(element, "ClampWeights", SVec3DF::Zero);
        CParticleBehavior::readXML(element);
    }

    CParticleColorBehavior::CParticleColorBehavior(CNameTag name, const CVec4DFLUT& baseColor,
                                                   const CVec4DFLUT& varColor)
        : CParticleLifeCurveKeys(name, baseColor, varColor)
    {
    }

    CParticleColorBehavior::CParticleColorBehavior(CNameTag name, const CVec4DFLUT& baseColor)
        : CParticleLifeCurveKeys(name, baseColor, CVec4DFLUT())
    {
    }

    // Equal keys at both ends keep the base colour constant over the life.
    CParticleColorBehavior::CParticleColorBehavior(CNameTag name, const SVec4DF& color)
        : CParticleLifeCurveKeys(name, particleTwoKeyCurve(color, color), CVec4DFLUT())
    {
    }

    // Multiplies the curve colour with the emitter's tint component by component, alpha included.
    // A particle without an emitter is tinted with 1 and so keeps the curve's colour.
    void CParticleColorBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&, const SMatrix44D&,
                                         float)
    {
        particle.m_color = _valueAt(particle, 0.0f) * emitterTint(particle);
    }

    // The tint is read at each update, so a change of the emitter's colour also shows on particles
    // already alive.
    void CParticleColorBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                        const SMatrix44D&, float)
    {
        particle.m_color = _valueAt(particle, particle.m_lifeRatio) * emitterTint(particle);
    }

    CRefPtr<CParticleBehavior> CParticleColorBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleColorBehavior(m_name, m_base, m_variation));
    }

    void CParticleColorBehavior::writeXML(CXMLNode& parent) const
    {
        _writeCurves(*_createElement(parent, TypeName), "BaseColor", "VarColor");
    }

    void CParticleColorBehavior::readXML(CXMLNode& element)
    {
        _readCurves(element, "BaseColor", "VarColor");
    }

    CParticleAlphaBehavior::CParticleAlphaBehavior(CNameTag name, const C1DLookup& baseAlpha,
                                                   const C1DLookup& varAlpha)
        : CParticleLifeCurveKeys(name, baseAlpha, varAlpha)
    {
    }

    CParticleAlphaBehavior::CParticleAlphaBehavior(CNameTag name, const C1DLookup& baseAlpha)
        : CParticleLifeCurveKeys(name, baseAlpha, C1DLookup())
    {
    }

    // Gives a constant base alpha; only the tint can then still change it over the life.
    CParticleAlphaBehavior::CParticleAlphaBehavior(CNameTag name, float alpha)
        : CParticleLifeCurveKeys(name, particleTwoKeyCurve(alpha, alpha), C1DLookup())
    {
    }

    // Writes only the fourth colour component and leaves red, green and blue to other behaviours.
    void CParticleAlphaBehavior::onSpawn(SParticle& particle, std::uint32_t, const SMatrix44D&, const SMatrix44D&,
                                         float)
    {
        particle.m_color.w = _valueAt(particle, 0.0f) * emitterTint(particle).w;
    }

    // Replaces the alpha instead of multiplying it, so the emitter's alpha counts once even after
    // a colour behaviour: 0.5 from the curve and a tint of 0.8 give 0.4. It has to run after a
    // colour behaviour, which would otherwise overwrite the alpha.
    void CParticleAlphaBehavior::update(SParticle& particle, std::uint32_t, float, const SMatrix44D&,
                                        const SMatrix44D&, float)
    {
        particle.m_color.w = _valueAt(particle, particle.m_lifeRatio) * emitterTint(particle).w;
    }

    // The copy is built from the curves alone, with no link to a particle, as the particle state
    // is passed in with each call.
    CRefPtr<CParticleBehavior> CParticleAlphaBehavior::clone() const
    {
        return CRefPtr<CParticleBehavior>::adopt(new CParticleAlphaBehavior(m_name, m_base, m_variation));
    }

    void CParticleAlphaBehavior::writeXML(CXMLNode& parent) const
    {
        _writeCurves(*_createElement(parent, TypeName), "BaseAlpha", "VarAlpha");
    }

    // Both curves are read under the names writeXML uses; a change to one side needs the same
    // change on the other.
    void CParticleAlphaBehavior::readXML(CXMLNode& element)
    {
        _readCurves(element, "BaseAlpha", "VarAlpha");
    }
} // namespace Orvane::Engine
