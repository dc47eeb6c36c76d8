/*
 * Runs one placed particle effect: the constructor makes an instance for each emitter of the
 * system and links children to parents by name, then every update hands over the viewer, steps the
 * emitters, refreshes the bounds and checks whether the effect has ended. Particles of all
 * emitters live in one pool, allocated and released here by slot index, and updateBounds reads
 * them back through each emitter's m_localList. Once _releaseEffect has run, m_system is null and
 * the node goes on as a plain bounded node.
 */
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/MathUtils.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"

namespace Orvane::Engine
{
    // The system is read already in the base initialiser, so it cannot be null. Parents are linked
    // in a second pass because an emitter may name a parent that stands later in the list.
    CParticleSystemInstance::CParticleSystemInstance(CNameTag name, CParticleSystem* system)
        : CBoundedNode(name, system->getScene(), 0)
        , m_detachWhenDone(system->m_detachWhenDone)
        , m_gravity(system->m_gravity)
        , m_system(system)
        , m_pool(system->getNbUserParams())
        , m_nameText(CParticleSystem::_instanceNameText(name))
    {
        _addTypeBit(ParticleSystemInstanceBit);
        const CArray<CRefPtr<CParticleEmitter>>& emitters = system->m_emitters;
        for (std::uint64_t i = 0; i < emitters.getSize(); ++i)
        {
            CRefPtr<CParticleEmitterInstance> instance;
            if (emitters[i])
            {
                instance = CRefPtr<CParticleEmitterInstance>::adopt(new CParticleEmitterInstance(this, emitters[i].get()));
            }
            // A null emitter still adds a null entry, so that one position means the same emitter
            // here and in the system's list; getEmitterInstance depends on it. With emitters A,
            // null, B the instance of B sits at 2.
            m_emitterInstances.add(instance);
        }
        for (std::uint64_t i = 0; i < m_emitterInstances.getSize(); ++i)
        {
            CParticleEmitterInstance* child = m_emitterInstances[i].get();
            if (child == nullptr || child->getEmitter()->m_parentName.isEmptyOrUnnamed())
            {
                continue;
            }
            // A copy, since the message below needs the name after _releaseEffect has dropped the
            // emitter instances.
            const CNameTag parentName = child->getEmitter()->m_parentName;
            for (std::uint64_t j = 0; j < m_emitterInstances.getSize(); ++j)
            {
                CParticleEmitterInstance* candidate = m_emitterInstances[j].get();
                if (candidate != nullptr && candidate->getEmitter()->m_emitterName == parentName)
                {
                    child->m_parentEmitter = candidate;
                    break;
                }
            }
            if (child->m_parentEmitter == nullptr)
            {
                // A constructor that throws gets no destructor call, so the emitter instances,
                // which were given this node, are told here.
                _releaseEffect();
                ORVANE_RAISE(CInvalidDataException, CString("Particle system '") + m_nameText +
                                                        "': cannot locate parent emitter '" + parentName.getString() +
                                                        "'");
            }
        }
    }

    CParticleSystemInstance::~CParticleSystemInstance()
    {
        _releaseEffect();
    }

    // Can run more than once, as after _onDestroy the destructor calls it again: the second pass
    // finds an empty array and null pointers.
    void CParticleSystemInstance::_releaseEffect()
    {
        // Emitter instances held elsewhere outlive this node: they must not keep pointing at it.
        for (std::uint64_t i = 0; i < m_emitterInstances.getSize(); ++i)
        {
            if (m_emitterInstances[i])
            {
                m_emitterInstances[i]->_onDestroy();
            }
        }
        m_emitterInstances.clear();
        m_system = nullptr;
        m_atmosphere = nullptr;
    }

    void CParticleSystemInstance::_onDestroy()
    {
        _releaseEffect();
        CBoundedNode::_onDestroy();
    }

    void CParticleSystemInstance::setViewerPosition(const SVec3DD& position)
    {
        m_viewerPosition = position;
        const SMatrix44D& inverseWorld = getInverseWorldMatrix();
        for (std::uint64_t i = 0; i < m_emitterInstances.getSize(); ++i)
        {
            CParticleEmitterInstance* emitter = m_emitterInstances[i].get();
            if (emitter == nullptr || !emitter->getEmitter())
            {
                continue;
            }
            // The transform runs in double and only its result is narrowed to float. With the node
            // moved to x = 100 and the viewer at x = 103, a Local emitter gets 3 and a World one
            // 103.
            emitter->m_viewer = emitter->getEmitter()->m_space == TParticleSpace::World
                                    ? SVec3DF(m_viewerPosition)
                                    : SVec3DF(inverseWorld.transformPoint(m_viewerPosition));
        }
    }

    void CParticleSystemInstance::update(float dt)
    {
        if (!m_system)
        {
            CBoundedNode::update(dt);
            return;
        }
        // The position is unchanged, but the node may have moved since, and Local emitters see the
        // viewer through its inverse matrix.
        setViewerPosition(m_viewerPosition);

        switch (m_system->m_uprateMode)
        {
        case 0:
            // Time above the maximum is lost, not saved up: with a maximum of 0.1 a frame of 0.5
            // advances the emitters by 0.1.
            _stepEmitters(MMin(dt, m_system->m_uprateMax));
            break;
        case 1:
            // Fixed steps with the rest carried over: at a step of 0.25, a maximum of 1 and 0.125
            // left over, a dt of 0.5 gives 0.625, so two steps run and 0.125 remains. The maximum
            // limits how many steps a long frame can cause.
            m_uprateAccumulator = MMin(m_uprateAccumulator + dt, m_system->m_uprateMax);
            // A step of zero or less would never empty the accumulator.
            while (m_system->m_uprateStep > 0.0f && m_uprateAccumulator >= m_system->m_uprateStep)
            {
                m_uprateAccumulator -= m_system->m_uprateStep;
                _stepEmitters(m_system->m_uprateStep);
            }
            break;
        // Other modes leave the emitters unstepped, while the bounds and the end check still run.
        default:
            break;
        }

        // The timer counts only while the bounds are dirty: at a rate of 0.5 and a dt of 0.25 the
        // second such update recomputes them.
        if (m_system->m_boundsMode == 1 && m_boundsDirty)
        {
            m_boundsTimer += dt;
            if (m_boundsTimer >= m_system->m_boundsRate)
            {
                m_boundsTimer = 0.0f;
                updateBounds();
            }
        }

        // The node gets the full dt, however much of it the emitters advanced.
        CBoundedNode::update(dt);

        // Looked at after the step, so an effect leaves in the update in which it ends.
        bool allFinished = true;
        for (std::uint64_t i = 0; i < m_emitterInstances.getSize(); ++i)
        {
            if (m_emitterInstances[i] && m_emitterInstances[i]->m_state != CParticleEmitterInstance::Finished)
            {
                allFinished = false;
            }
        }
        // Finished emitters may still have particles in flight, so the pool must be empty too.
        // Without any emitter instance allFinished stays true.
        if (allFinished && m_detachWhenDone && m_pool.getLiveCount() == 0)
        {
            _releaseEffect();
            if (m_parent != nullptr)
            {
                m_scene->requestRemoveChild(m_parent, this);
            }
            // m_system is null from here on, and the atmosphere test below reads through it.
            return;
        }
        if (m_system->m_tracksAtmosphere && m_parent != nullptr)
        {
            _trackAtmosphere();
        }
    }

    // The previous result goes in with the world volume, and what comes back replaces it.
    void CParticleSystemInstance::_trackAtmosphere()
    {
        m_atmosphere = CAtmosphereObject::findHolding(m_scene, *getWorldVolume(), m_atmosphere.get());
    }

    void CParticleSystemInstance::_stepEmitters(float dt)
    {
        _forEachEmitterInstance([dt](CParticleEmitterInstance& emitter) { emitter.update(dt); });
    }

    void CParticleSystemInstance::updateBounds()
    {
        m_boundsDirty = false;
        if (m_pool.getSlotCount() == 0)
        {
            setLocalBox(SBox3DD(SVec3DD(), SVec3DD()));
            return;
        }
        SBox3DD total;
        for (std::uint64_t i = 0; i < m_emitterInstances.getSize(); ++i)
        {
            CParticleEmitterInstance* emitter = m_emitterInstances[i].get();
            if (emitter == nullptr || emitter->m_localList.isEmpty())
            {
                continue;
            }
            SBox3DD box;
            for (std::uint64_t j = 0; j < emitter->m_localList.getSize(); ++j)
            {
                const SParticle& particle = m_pool.getParticle(emitter->m_localList[j]);
                // A particle at x = 10 with size 2 spans 8 to 12.
                const SVec3DD size(particle.m_size);
                box.extend(particle.m_position - size);
                box.extend(particle.m_position + size);
            }
            // World particles hold world positions, but the node wants a local box, so the
            // finished box is transformed once instead of each particle.
            if (emitter->getEmitter()->m_space == TParticleSpace::World && !box.isEmpty())
            {
                box = box.transformed(getInverseWorldMatrix());
            }
            total.merge(box);
        }
        setLocalBox(total);
    }

    // Sets the value, it does not multiply: calling it twice with 2 leaves 2. A restart keeps it.
    void CParticleSystemInstance::setSpawnRateScale(float scale)
    {
        _forEachEmitterInstance([&](CParticleEmitterInstance& emitter) { emitter.m_spawnRateScale = scale; });
    }

    // _allocParticle passes this colour on, so a new particle starts with the value set at that
    // time.
    void CParticleSystemInstance::setColor(const SVec4DF& color)
    {
        _forEachEmitterInstance([&](CParticleEmitterInstance& emitter) { emitter.m_color = color; });
    }

    // Lasts until the next restart, which puts the emitter's own delay back; call it after
    // restart, not before.
    void CParticleSystemInstance::setDelay(float delay)
    {
        _forEachEmitterInstance([&](CParticleEmitterInstance& emitter) { emitter.m_delay = delay; });
    }

    void CParticleSystemInstance::setScale(float scale)
    {
        _forEachEmitterInstance([&](CParticleEmitterInstance& emitter) { emitter.m_scale = scale; });
    }

    void CParticleSystemInstance::setFadeDistance(double distance)
    {
        _forEachEmitterInstance([&](CParticleEmitterInstance& emitter) { emitter.m_fadeDistance = distance; });
    }

    void CParticleSystemInstance::setEmitterState(std::int32_t state)
    {
        _forEachEmitterInstance([state](CParticleEmitterInstance& emitter) { emitter.m_state = state; });
        if (state == CParticleEmitterInstance::Finished)
        {
            restart();
        }
    }

    // Also reached from setEmitterState, whose new state survives because m_state is not touched
    // here.
    void CParticleSystemInstance::restart()
    {
        _forEachEmitterInstance(
            [](CParticleEmitterInstance& emitter)
            {
                emitter.m_cycleTime = 0.0f;
                emitter.m_cycleCount = 0;
                emitter.m_delay = emitter.getEmitter()->m_baseDelay;
                emitter.m_pendingStartCount = emitter.getEmitter()->m_startCount;
            });
    }

    // Matches by address and answers from the same position in the instance list. A null argument
    // can only meet an empty entry, whose instance is null as well.
    CRefPtr<CParticleEmitterInstance> CParticleSystemInstance::getEmitterInstance(const CParticleEmitter* emitter) const
    {
        if (!m_system)
        {
            return nullptr;
        }
        const CArray<CRefPtr<CParticleEmitter>>& emitters = m_system->m_emitters;
        // The second bound keeps the index valid should the two lists differ in length.
        for (std::uint64_t i = 0; i < emitters.getSize() && i < m_emitterInstances.getSize(); ++i)
        {
            if (emitters[i].get() == emitter)
            {
                return m_emitterInstances[i];
            }
        }
        return nullptr;
    }

    // The name is checked before the search, so a bad one throws even when the effect has been
    // released and the list is empty.
    CRefPtr<CParticleEmitterInstance> CParticleSystemInstance::findEmitterInstance(CNameTag name) const
    {
        if (name.isEmptyOrUnnamed())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid emitter name\n");
        }
        for (std::uint64_t i = 0; i < m_emitterInstances.getSize(); ++i)
        {
            if (m_emitterInstances[i] && m_emitterInstances[i]->getEmitter()->m_emitterName == name)
            {
                return m_emitterInstances[i];
            }
        }
        return nullptr;
    }

    // World particles start at the node's world position with m_velocity; Local ones start at the
    // node's origin, at rest.
    std::uint32_t CParticleSystemInstance::_allocParticle(CParticleEmitterInstance* emitter)
    {
        SVec3DD position;
        SVec3DF velocity;
        if (emitter->getEmitter()->m_space == TParticleSpace::World)
        {
            position = getWorldPosition();
            velocity = m_velocity;
        }
        const double random = MRandRange(0.0f, 1.0f);
        const SParticle record =
            SParticle::makeNew(emitter, position, random, velocity, emitter->m_color, emitter->m_alignDir);
        // Stands in for the system's defaults once m_system is gone.
        static const CArray<SVec4DF> noDefaults;
        return m_pool.allocate(record, m_system ? m_system->m_userParamDefaults : noDefaults);
    }

    // The caller must also take the index out of m_localList: updateBounds would read the zeroed
    // record as a particle of no size at the origin and stretch the box to it.
    void CParticleSystemInstance::_releaseParticle(std::uint32_t index)
    {
        m_pool.release(index);
        m_boundsDirty = true;
    }
} // namespace Orvane::Engine
