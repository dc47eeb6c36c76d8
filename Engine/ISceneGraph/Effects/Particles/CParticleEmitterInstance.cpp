/*
 * Runs one emitter for one system instance: births, ageing, hooks, lights, bounds and drawing
 * order. The particle records lie in the system instance's pool; m_localList holds their slot
 * indices, m_reverseMap leads from a slot back to its list position, and m_lights, when used, runs
 * parallel to the list. An update refreshes the matrices and the distance fade, spawns by its own
 * clock or from a parent emitter's particles, then ages, kills and runs the hooks on what is left.
 * sortParticles is a separate step that builds m_sortedList from the live list. Whatever changes
 * the live list has to keep the arrays in step.
 */
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/System/CThread.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    // Duration, delay, start count, fade distance and light settings are copied, so later changes
    // to the emitter do not reach this instance; what is read through m_emitter does. The sorter
    // is given the addresses of two members, so the object must stay where it is in memory.
    CParticleEmitterInstance::CParticleEmitterInstance(CParticleSystemInstance* systemInstance,
                                                       CParticleEmitter* emitter)
        : CSceneResource(emitter->getName(), emitter->getScene(), 0)
        , m_duration(emitter->m_duration)
        , m_delay(emitter->m_baseDelay)
        , m_fadeDistance(emitter->m_fadeDistance)
        , m_alignDir(emitter->m_alignDir)
        , m_startCount(emitter->m_startCount)
        , m_pendingStartCount(emitter->m_startCount)
        , m_lightSpawnProba(emitter->m_lightSpawnProba)
        , m_lightColorMixer(emitter->m_lightColorMixer)
        , m_lightColor(emitter->m_lightColor)
        , m_lightRange(emitter->m_lightRange)
        , m_lightIntensity(emitter->m_lightIntensity)
        , m_systemInstance(systemInstance)
        , m_emitter(emitter)
        , m_sorter(&m_ranks, &m_rankScratch)
    {
    }

    CParticleEmitterInstance::~CParticleEmitterInstance()
    {
        // Named with its class because a virtual call in a destructor does not reach a derived
        // override. Running it a second time does no more than clear what is already cleared.
        CParticleEmitterInstance::_onDestroy();
    }

    void CParticleEmitterInstance::_onDestroy()
    {
        m_lights.clear();
        // A null system instance marks the end: update returns at once, while _spawnParticle and
        // _killParticle throw.
        m_systemInstance = nullptr;
        m_parentEmitter = nullptr;
        m_emitter = nullptr;
        m_privateMap.reset();
        m_privateBehaviors.reset();
    }

    // Once private copies exist they replace the shared list as a whole. A reference taken before
    // that goes on naming the shared list, so fetch it again after a getBehavior call.
    const CArray<CRefPtr<CParticleBehavior>>& CParticleEmitterInstance::getHookBehaviors() const
    {
        return m_privateBehaviors ? *m_privateBehaviors : m_emitter->m_behaviors;
    }

    bool CParticleEmitterInstance::_hasLights() const
    {
        return m_emitter->m_lightMode != TParticleLightMode::None;
    }

    SParticle& CParticleEmitterInstance::_particle(std::uint32_t index)
    {
        return m_systemInstance->getParticle(index);
    }

    void CParticleEmitterInstance::_setupMatrices()
    {
        // Update hooks read the node's inverse (the world attractor, whatever the space) from several
        // workers: it is brought up to date here, serially.
        const SMatrix44D& inverseWorld = m_systemInstance->getInverseWorldMatrix();
        // Hooks get matrices that lead from the node's coordinates to those of the particles and
        // back. Local particles already live in the node's coordinates, so the identity lets the
        // same hook code serve both spaces.
        if (m_emitter->m_space == TParticleSpace::World)
        {
            m_world = m_systemInstance->getWorldMatrix();
            m_inverseWorld = inverseWorld;
        }
        else
        {
            m_world = SMatrix44D::Identity;
            m_inverseWorld = SMatrix44D::Identity;
        }
    }

    // Turns a rate into whole births and carries the fraction over. With a rate of 50, dt 0.05 and
    // scale and fade 1, x is 2.5: the first step gives 2 and keeps 0.5, the next brings the
    // remainder to 1 and gives 3. There is one remainder per instance, so under a parent emitter
    // the parent particles share it.
    std::uint32_t CParticleEmitterInstance::_rateCount(float cycleTime, float dt, float fade)
    {
        // Without a duration the curve is read at its start, which also avoids a division by zero.
        const float t = m_duration > TimeEpsilon ? cycleTime / m_duration : 0.0f;
        float x = m_emitter->m_spawnRate.getValue(t) * dt * m_spawnRateScale * fade;
        // A negative or not-a-number rate spawns nothing and leaves the remainder alone.
        if (!(x > 0.0f))
        {
            x = 0.0f;
        }
        // Capped before the conversion to an integer, so the value fits. Births above the cap are
        // dropped, not carried to the next step.
        x = MMin(x, static_cast<float>(MaxSpawnsPerStep));
        std::uint32_t n = static_cast<std::uint32_t>(std::trunc(x));
        m_spawnRemainder += std::fmod(x, 1.0f);
        if (m_spawnRemainder >= 1.0f)
        {
            m_spawnRemainder -= 1.0f;
            ++n;
        }
        return n;
    }

    std::uint32_t CParticleEmitterInstance::_burstCount(std::uint32_t startCount, float fade) const
    {
        // The added half lets small counts survive a mild fade: 1 at fade 0.7 gives 1.05 and so 1,
        // at 0.6 it gives 0.9 and so 0. At fade 1 a count of 10 gives 10.5 and stays 10.
        const float x = std::trunc((static_cast<float>(startCount) + 0.5f) * fade);
        if (!(x > 0.0f))
        {
            return 0;
        }
        return static_cast<std::uint32_t>(MMin(x, static_cast<float>(MaxSpawnsPerStep)));
    }

    void CParticleEmitterInstance::update(float dt)
    {
        if (m_systemInstance == nullptr)
        {
            return;
        }
        _setupMatrices();
        // The scene camera, taken into the node's coordinates, replaces m_viewer for the fade
        // alone; sortParticles goes on measuring from m_viewer.
        SVec3DF viewer = m_viewer;
        SVec3DD camera;
        if (m_scene != nullptr && m_scene->getCameraWorldPosition(camera))
        {
            viewer = SVec3DF(m_systemInstance->getInverseWorldMatrix().transformPoint(camera));
        }
        const float distance = (viewer - SVec3DF(m_emitter->m_position)).length();
        // Falls from 1 at the emitter's position to 0 at the scaled fade distance. With scale 1
        // and a fade distance of 100, a viewer 25 away leaves 0.75 of the births. Particles
        // already alive are not thinned.
        const float fade =
            static_cast<float>(1.0 - MSaturate(static_cast<double>(distance) /
                                               (static_cast<double>(m_scale) * m_fadeDistance)));

        // Outside the Active state nothing is born, aged or killed here; the sort timer alone
        // moves on.
        if (m_state != Active)
        {
            m_sortTimer += dt;
            return;
        }

        const CArray<CRefPtr<CParticleBehavior>>& hooks = getHookBehaviors();
        // With a parent, the delay, start burst and cycles run separately for each parent particle
        // in m_parentData, and this instance's own m_delay and m_cycleTime stand still.
        if (m_parentEmitter != nullptr)
        {
            _spawnFromParents(dt, fade);
        }
        else
        {
            m_delay -= dt;
            if (!(m_delay > TimeEpsilon))
            {
                if (m_pendingStartCount != 0)
                {
                    _spawnParticles(_burstCount(m_pendingStartCount, fade), dt);
                    // Cleared whatever the fade left of the burst, so start particles lost to
                    // distance are not made up for later.
                    m_pendingStartCount = 0;
                }
                m_delay = 0.0f;
                m_cycleTime += dt;
                // The time past the end of a cycle is dropped. Without a duration the cycle count
                // never rises, so a limit on cycles does not stop the births.
                if (m_duration > TimeEpsilon && m_cycleTime >= m_duration)
                {
                    m_cycleTime = 0.0f;
                    ++m_cycleCount;
                }
                // Tested after the count goes up, so the step that completes the last cycle no
                // longer spawns by rate.
                if (m_emitter->m_cycles == 0 || m_cycleCount < m_emitter->m_cycles)
                {
                    const std::uint32_t n = _rateCount(m_cycleTime, dt, fade);
                    // _updateLiveParticles calls updateEmitter again in the same step when
                    // particles are alive, and _spawnFromParents calls it once per spawning
                    // parent. A behaviour has to cope with several calls per step.
                    for (std::uint64_t h = 0; h < hooks.getSize(); ++h)
                    {
                        hooks[h]->updateEmitter(*this, dt);
                    }
                    for (std::uint32_t i = 0; i < n; ++i)
                    {
                        _spawnRandomAge(_spawnParticle(), dt, true, true);
                    }
                }
            }
        }
        _updateLiveParticles(dt);
    }

    // Spreads births over the step so that they do not appear in one clump. With dt 0.1 and a life
    // of 2, a draw of 0.04 gives age 0.04 and life ratio 0.02. alwaysDraw takes a random number
    // even for a particle that does not age; runHooks moves the newborn on at once.
    void CParticleEmitterInstance::_spawnRandomAge(std::uint32_t index, float dt, bool alwaysDraw, bool runHooks)
    {
        SParticle& particle = _particle(index);
        const bool ages = particle.m_lifeTime > TimeEpsilon;
        float r = 0.0f;
        if (alwaysDraw || ages)
        {
            r = MRandRange(0.0f, MMin(dt, particle.m_lifeTime));
        }
        if (ages)
        {
            particle.m_age += r;
            particle.m_lifeRatio = particle.m_age / particle.m_lifeTime;
        }
        if (runHooks)
        {
            const CArray<CRefPtr<CParticleBehavior>>& hooks = getHookBehaviors();
            for (std::uint64_t h = 0; h < hooks.getSize(); ++h)
            {
                // Runs with the drawn age r in place of dt, so motion and age agree.
                hooks[h]->update(particle, index, r, m_world, m_inverseWorld, m_scale);
            }
        }
        // Comes after the hooks, so the bounds take in the position they left.
        _expandBounds(particle);
    }

    void CParticleEmitterInstance::_spawnChild(std::uint32_t parentIndex, float dt, bool alwaysDraw, bool runHooks)
    {
        // Spawn first and take the references after, so that they hold even if the allocation
        // makes the pool grow.
        const std::uint32_t index = _spawnParticle();
        SParticle& child = _particle(index);
        const SParticle& parent = _particle(parentIndex);
        // Added, not assigned, because the onSpawn hooks have already set an offset and a
        // velocity. With a ratio of 0.5, a parent moving at (4, 0, 0) and an own velocity of (0,
        // 1, 0) give (2, 1, 0). This has to precede _spawnRandomAge, whose hooks and bounds use
        // the result.
        child.m_position += parent.m_position;
        child.m_velocity += parent.m_velocity.scaled(m_emitter->m_parentVelocityRatio);
        _spawnRandomAge(index, dt, alwaysDraw, runHooks);
    }

    void CParticleEmitterInstance::_resetParentData(std::uint32_t index)
    {
        // The table is indexed by the parent's pool slot, not by its list position, so entries
        // stay put when the list is reordered. A slot beyond the table needs no reset:
        // _spawnFromParents later adds it with these same values.
        if (index < m_parentData.getSize())
        {
            m_parentData[index] = SParentParticleData{m_emitter->m_baseDelay, m_emitter->m_startCount, 0.0f, 0};
        }
    }

    // With a probability of 0.3, a parent whose m_random is 0.2 has children and one with 0.5 has
    // none.
    bool CParticleEmitterInstance::_spawnsAtParent(std::uint32_t parentIndex)
    {
        const SParticle& parent = _particle(parentIndex);
        ORVANE_ASSERT(parent.m_emitter == m_parentEmitter);
        // The particle's own seed decides, so the same parents spawn in every step.
        return parent.m_emitter == m_parentEmitter &&
               !(static_cast<double>(m_emitter->m_parentSpawnProba) < parent.m_random);
    }

    void CParticleEmitterInstance::_spawnFromParents(float dt, float fade)
    {
        const std::uint32_t slots = m_systemInstance->getPool().getSlotCount();
        // Grows without touching existing entries, so the timing of older parents is kept.
        if (m_parentData.getSize() < slots)
        {
            m_parentData.resize(slots, SParentParticleData{m_emitter->m_baseDelay, m_emitter->m_startCount, 0.0f, 0});
        }
        const CArray<CRefPtr<CParticleBehavior>>& hooks = getHookBehaviors();
        // Children go to other slots of the pool; the parent's list does not change meanwhile.
        for (std::uint64_t position = 0; position < m_parentEmitter->m_localList.getSize(); ++position)
        {
            const std::uint32_t parentIndex = m_parentEmitter->m_localList[position];
            if (!_spawnsAtParent(parentIndex))
            {
                continue;
            }
            SParentParticleData& entry = m_parentData[parentIndex];
            entry.m_delay -= dt;
            if (entry.m_delay > TimeEpsilon)
            {
                continue;
            }
            // The whole burst is born at each parent that passes the test, once its own delay has
            // run out.
            if (entry.m_startCount != 0)
            {
                const std::uint32_t count = _burstCount(entry.m_startCount, fade);
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    _spawnChild(parentIndex, dt, true, false);
                }
                entry.m_startCount = 0;
            }
            entry.m_cycleTime += dt;
            if (m_duration > TimeEpsilon && entry.m_cycleTime >= m_duration)
            {
                entry.m_cycleTime = 0.0f;
                ++entry.m_cycleCount;
            }
            // A parent that has used up its cycles also skips the updateEmitter calls.
            if (m_emitter->m_cycles != 0 && entry.m_cycleCount >= m_emitter->m_cycles)
            {
                continue;
            }
            const std::uint32_t n = _rateCount(entry.m_cycleTime, dt, fade);
            for (std::uint64_t h = 0; h < hooks.getSize(); ++h)
            {
                hooks[h]->updateEmitter(*this, dt);
            }
            for (std::uint32_t i = 0; i < n; ++i)
            {
                _spawnChild(parentIndex, dt, true, true);
            }
        }
    }

    void CParticleEmitterInstance::_updateLiveParticles(float dt)
    {
        std::uint32_t n = static_cast<std::uint32_t>(m_localList.getSize());
        // An instance ends here and nowhere else in update, so its last particles live out their
        // time before it can become Finished.
        if (n == 0)
        {
            m_sortedList.clear();
            const std::uint32_t cycles = m_emitter->m_cycles;
            if (cycles != 0 && m_cycleCount >= cycles)
            {
                m_state = Finished;
            }
            if (m_systemInstance->m_detachWhenDone)
            {
                const float t = m_duration > TimeEpsilon ? m_cycleTime / m_duration : 0.0f;
                // An endless emitter, or one without a duration, cannot end by counting cycles.
                // When the system is to detach, it ends once no burst is pending and its rate has
                // come down to about 0.
                if ((cycles == 0 || !(m_duration > TimeEpsilon)) && m_pendingStartCount == 0 &&
                    !(m_emitter->m_spawnRate.getValue(t) > TimeEpsilon))
                {
                    m_state = Finished;
                }
                // A child instance's own cycle count stays 0, because its cycles are counted per
                // parent particle; it ends after its parent has finished.
                if (m_parentEmitter != nullptr && m_parentEmitter->m_state == Finished)
                {
                    m_state = Finished;
                }
            }
            return;
        }

        std::uint32_t i = 0;
        while (i < n)
        {
            const std::uint32_t index = m_localList[i];
            SParticle& particle = _particle(index);
            // A life below TimeEpsilon means no ageing at all, and it keeps the division for the
            // life ratio away from zero.
            if (particle.m_lifeTime < TimeEpsilon)
            {
                ++i;
                continue;
            }
            // Cleared as it is used, so it spares the particle one step of ageing.
            if ((particle.m_flags & SParticle::SkipAgeingFlag) != 0)
            {
                particle.m_flags = static_cast<std::uint16_t>(particle.m_flags & ~SParticle::SkipAgeingFlag);
            }
            else
            {
                particle.m_age += dt;
            }
            // An immortal particle goes on ageing, but its life ratio stops at 1.
            if (particle.m_age >= particle.m_lifeTime && (particle.m_flags & SParticle::ImmortalFlag) == 0)
            {
                // The last entry moves into position i, which is looked at again.
                _killParticle(index);
                --n;
                continue;
            }
            particle.m_lifeRatio = MSaturate(particle.m_age / particle.m_lifeTime);
            ++i;
        }

        if (n > 0)
        {
            m_systemInstance->m_boundsDirty = true;
            const CArray<CRefPtr<CParticleBehavior>>& hooks = getHookBehaviors();
            for (std::uint64_t h = 0; h < hooks.getSize(); ++h)
            {
                hooks[h]->updateEmitter(*this, dt);
            }
            // Both pointers are taken after the updateEmitter calls, in case one of those spawns.
            // From here on the pool and the list must not change, and an update hook should write
            // to no record but the one it is given, since other workers hold the rest.
            SParticle* records = m_systemInstance->getPool().getParticles();
            const std::uint32_t* list = m_localList.getData();
            auto runHooks = [&](std::uint32_t begin, std::uint32_t end)
            {
                for (std::uint64_t h = 0; h < hooks.getSize(); ++h)
                {
                    CParticleBehavior* hook = hooks[h].get();
                    for (std::uint32_t p = begin; p < end; ++p)
                    {
                        hook->update(records[list[p]], list[p], dt, m_world, m_inverseWorld, m_scale);
                    }
                }
            };
            if (n <= SerialHookLimit)
            {
                runHooks(0, n);
            }
            else
            {
                // Each particle still takes every hook in order; a chunk takes them hook by hook, so the
                // inner loop calls one target and the chunk's records stay in cache from hook to hook.
                const std::uint32_t chunks = (n + HookChunk - 1) / HookChunk;
                parallelFor(0, static_cast<std::int32_t>(chunks),
                            [&](std::int32_t chunk)
                            {
                                const std::uint32_t begin = static_cast<std::uint32_t>(chunk) * HookChunk;
                                runHooks(begin, std::min(begin + HookChunk, n));
                            });
            }
            // Comes after the hooks, so the lights follow the position and colour of this step. An
            // empty entry belongs to a particle that was given no light.
            if (_hasLights())
            {
                for (std::uint64_t p = 0; p < m_lights.getSize() && p < m_localList.getSize(); ++p)
                {
                    if (m_lights[p])
                    {
                        const SParticle& particle = _particle(m_localList[p]);
                        m_lights[p]->setPosition(particle.m_position);
                        _applyLight(*m_lights[p], particle, particle.m_lifeRatio);
                    }
                }
            }
        }
        m_sortTimer += dt;
    }

    // Allocates a slot, enters it in the list and the reverse map, restarts the timing of child
    // emitters, sets the life, then runs onSpawn and creates the light. The particle's age within
    // the step and a shift to a parent are left to the callers.
    std::uint32_t CParticleEmitterInstance::_spawnParticle()
    {
        if (m_systemInstance == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Emitter instance has ended\n");
        }
        _setupMatrices();
        const std::uint32_t index = m_systemInstance->_allocParticle(this);
        ++m_liveCount;
        const std::uint32_t position = static_cast<std::uint32_t>(m_localList.add(index));
        // Slots are numbered across the whole pool, so the map also covers slots of other
        // emitters, marked NoPosition.
        if (m_reverseMap.getSize() < std::uint64_t(index) + 1)
        {
            m_reverseMap.resize(std::uint64_t(index) + 1, NoPosition);
        }
        m_reverseMap[index] = position;
        // A particle born in a dead one's slot starts its children's timing afresh.
        for (std::uint32_t e = 0; e < m_systemInstance->getEmitterInstanceCount(); ++e)
        {
            CParticleEmitterInstance* child = m_systemInstance->getEmitterInstanceAt(e);
            if (child != nullptr && child->m_parentEmitter == this)
            {
                child->_resetParentData(index);
            }
        }

        SParticle& particle = _particle(index);
        const float t = m_duration > TimeEpsilon ? m_cycleTime / m_duration : 0.0f;
        const float variation = m_emitter->m_lifeTimeVar.getValue(t);
        const float random = MRandRange(-1.0f, 1.0f);
        // random lies between -1 and 1: a life of 10, a variation of 2 and a draw of -0.5 give 9.
        // Set before onSpawn, so the hooks can read it. A result below TimeEpsilon makes a
        // particle that does not age.
        particle.m_lifeTime = m_emitter->m_lifeTime.getValue(t) + variation * random;

        const CArray<CRefPtr<CParticleBehavior>>& hooks = getHookBehaviors();
        for (std::uint64_t h = 0; h < hooks.getSize(); ++h)
        {
            hooks[h]->onSpawn(particle, index, m_world, m_inverseWorld, m_scale);
        }
        // After onSpawn, because the light takes its position and colour from the record.
        if (_hasLights())
        {
            _createLight(index);
        }
        m_systemInstance->m_boundsDirty = true;
        m_sortRequested = true;
        return index;
    }

    void CParticleEmitterInstance::_killParticle(std::uint32_t index)
    {
        if (m_systemInstance == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Emitter instance has ended\n");
        }
        // Ownership is checked before anything changes: a wrong index must not free another emitter's
        // particle.
        const std::uint32_t position = m_reverseMap[index];
        const std::uint64_t size = m_localList.getSize();
        if (size == 1 && position != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid particle local index\n");
        }
        if (size != 1 && position >= size)
        {
            ORVANE_RAISE(CInvalidOperationException, CString("Invalid particle local index ") +
                                                         CString::fromUInt(position) + " / " +
                                                         CString::fromUInt(static_cast<std::uint32_t>(size)));
        }

        _setupMatrices();
        const CArray<CRefPtr<CParticleBehavior>>& hooks = getHookBehaviors();
        for (std::uint64_t h = 0; h < hooks.getSize(); ++h)
        {
            // Runs while the record and its list entry are still in place; the slot goes back to
            // the pool right after.
            hooks[h]->onDeath(_particle(index), index, m_world, m_inverseWorld);
        }
        m_systemInstance->_releaseParticle(index);

        // Holds a reference, because the entry in m_lights is overwritten or cleared before the
        // light is detached.
        CRefPtr<CPointLight> light;
        if (position < m_lights.getSize())
        {
            light = m_lights[position];
        }
        if (size == 1)
        {
            m_localList.clear();
            m_reverseMap.clear();
            m_lights.clear();
        }
        else
        {
            // Fills the gap with the last entry, which keeps the list dense at the cost of its
            // order. Killing slot 3 in 7, 3, 9 leaves 7, 9 with slot 9 now at position 1.
            const std::uint32_t last = m_localList[size - 1];
            m_localList[position] = last;
            m_reverseMap[last] = position;
            // Has to follow the line above: when the dead particle is itself the last entry, both
            // lines write to the same slot and NoPosition must win.
            m_reverseMap[index] = NoPosition;
            m_localList.removeLast();
            if (m_lights.getSize() == size)
            {
                m_lights[position] = m_lights[size - 1];
                m_lights.removeLast();
            }
        }
        if (light)
        {
            _dropLight(light);
        }
        --m_liveCount;
        m_sortRequested = true;
    }

    // Adds a fixed number without regard to delay, cycles or rate. With a parent emitter the count
    // applies to each parent that passes the probability test, so the total can exceed the cap.
    // The newborns get no update hooks here.
    void CParticleEmitterInstance::_spawnParticles(std::uint32_t count, float dt)
    {
        count = count < MaxSpawnsPerStep ? count : MaxSpawnsPerStep;
        if (m_parentEmitter == nullptr)
        {
            for (std::uint32_t i = 0; i < count; ++i)
            {
                _spawnRandomAge(_spawnParticle(), dt, false, false);
            }
            return;
        }
        for (std::uint64_t position = 0; position < m_parentEmitter->m_localList.getSize(); ++position)
        {
            const std::uint32_t parentIndex = m_parentEmitter->m_localList[position];
            if (!_spawnsAtParent(parentIndex))
            {
                continue;
            }
            for (std::uint32_t i = 0; i < count; ++i)
            {
                _spawnChild(parentIndex, dt, false, false);
            }
        }
    }

    // Grows the system's box and never shrinks it. The box is in the node's coordinates, so
    // world-space positions are taken back first. m_size counts as a half extent: size 2 at x = 10
    // covers 8 to 12.
    void CParticleEmitterInstance::_expandBounds(const SParticle& particle)
    {
        if (m_systemInstance == nullptr)
        {
            return;
        }
        SVec3DD position = particle.m_position;
        if (m_emitter->m_space == TParticleSpace::World)
        {
            position = m_systemInstance->getInverseWorldMatrix().transformPoint(position);
        }
        const SVec3DD size(particle.m_size);
        SBox3DD box = m_systemInstance->getLocalBox().m_box;
        box.extend(position - size);
        box.extend(position + size);
        m_systemInstance->setLocalBox(box);
    }

    // Hands out a behaviour that can be changed for this instance alone. The first named request
    // clones the whole list in order, even if the name turns out to be unknown, and from then on
    // this instance ignores changes to the emitter's behaviours.
    CRefPtr<CParticleBehavior> CParticleEmitterInstance::getBehavior(CNameTag name)
    {
        if (name.isEmptyOrUnnamed() || !m_emitter)
        {
            return nullptr;
        }
        if (!m_privateBehaviors)
        {
            auto map = std::make_unique<std::map<std::uint32_t, CRefPtr<CParticleBehavior>>>();
            auto list = std::make_unique<CArray<CRefPtr<CParticleBehavior>>>();
            const CArray<CRefPtr<CParticleBehavior>>& shared = m_emitter->m_behaviors;
            for (std::uint64_t i = 0; i < shared.getSize(); ++i)
            {
                CRefPtr<CParticleBehavior> copy = shared[i]->clone();
                // emplace keeps the first of several equal names, the same one findBehavior
                // returns. Later ones still run from the list but cannot be reached by name. Map
                // and list hold the same clone, so a change made through one shows in the other.
                map->emplace(shared[i]->m_name.getID(), copy);
                list->add(copy);
            }
            // Installed once both are complete, so an exception while cloning leaves the shared
            // list in use.
            m_privateMap = std::move(map);
            m_privateBehaviors = std::move(list);
        }
        const auto found = m_privateMap->find(name.getID());
        return found != m_privateMap->end() ? found->second : nullptr;
    }

    SVec3DF CParticleEmitterInstance::_lightColor(const SParticle& particle, float u) const
    {
        SVec3DF color(particle.m_color.x, particle.m_color.y, particle.m_color.z);
        const float largest = MMax(color.x, MMax(color.y, color.z));
        // Scales the largest component to 1, so the particle gives hue and not brightness; black
        // is left alone to avoid dividing by zero. A colour of (2, 1, 0) becomes (1, 0.5, 0), and
        // with a white curve and a mixer of 0.25 the result is (1, 0.875, 0.75).
        if (largest > TimeEpsilon)
        {
            color = color.scaled(1.0f / largest);
        }
        return m_lightColor.getValue(u).scaled(1.0f - m_lightColorMixer) + color.scaled(m_lightColorMixer);
    }

    void CParticleEmitterInstance::_applyLight(CPointLight& light, const SParticle& particle, float u)
    {
        const SVec3DF mixed = _lightColor(particle, u);
        light.setSpectrum(CRGBSpectrum(mixed.x, mixed.y, mixed.z));
        // Variations can take alpha below 0; a light refuses a negative intensity.
        const double intensity = static_cast<double>(m_lightIntensity.getValue(u)) * particle.m_color.w;
        light.setIntensity(intensity > 0.0 ? intensity : 0.0);
        // Reads the intensity back, so it has to be set first. An intensity 10 times the cutoff
        // gives sqrt(9) = 3 times m_lightRange; at or below the cutoff the range is 0.
        const double ratio = light.getIntensity() / light.getCutoffIntensity() - 1.0;
        light.setRange(static_cast<double>(m_lightRange) * std::sqrt(MMax(ratio, 0.0)));
    }

    void CParticleEmitterInstance::_createLight(std::uint32_t index)
    {
        const std::uint64_t size = m_localList.getSize();
        // Brings m_lights to the length of the live list, which already contains the new particle,
        // so that both share positions.
        while (m_lights.getSize() > size)
        {
            m_lights.removeLast();
        }
        if (m_lights.getSize() < size)
        {
            m_lights.resize(size, CRefPtr<CPointLight>());
        }
        // A particle that loses the draw keeps its empty entry, which the update loop skips.
        if (MRandRange(0.0f, 1.0f) > m_lightSpawnProba)
        {
            return;
        }
        CRefPtr<CPointLight> light = m_scene->getResourceManager()->createPointLight();
        const SParticle& particle = _particle(index);
        light->setPosition(particle.m_position);
        _applyLight(*light, particle, 0.0f);
        m_scene->requestAddChild(m_systemInstance, light.get());
        m_lights[m_reverseMap[index]] = light;
    }

    void CParticleEmitterInstance::_dropLight(const CRefPtr<CPointLight>& light)
    {
        // A light whose attachment is still queued is removed after it, in order.
        if (m_systemInstance != nullptr &&
            (!CThread::isMainThread() || light->getParent() == m_systemInstance))
        {
            m_scene->requestRemoveChild(m_systemInstance, light.get());
        }
    }

    void CParticleEmitterInstance::sortParticles()
    {
        if (!m_emitter || !m_emitter->m_sorting)
        {
            return;
        }
        // A birth or a death forces a new order before the period is over, because the old list
        // would miss a particle or name a freed slot.
        if (m_emitter->m_sortPeriod > m_sortTimer && !m_sortRequested)
        {
            return;
        }
        m_sortRequested = false;
        m_sortTimer = 0.0f;
        m_sortedList.clear();
        const std::uint32_t n = static_cast<std::uint32_t>(m_localList.getSize());
        if (n == 0 || m_systemInstance == nullptr)
        {
            return;
        }
        m_sortKeys.setSize(n);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const SVec3DF position(_particle(m_localList[i]).m_position);
            const SVec3DF offset = position - m_viewer;
            // The squared distance gives the same order as the distance and saves the root.
            m_sortKeys[i] = offset.dot(offset);
        }
        // The previous order is a good start for a cloud that barely moved.
        if (m_sorter.getRanks().getSize() != n)
        {
            m_sorter.reset(n);
        }
        m_sorter.sort(m_sortKeys.getData());
        const CArray<std::uint32_t>& ranks = m_sorter.getRanks();
        m_sortedList.setSize(n);
        for (std::uint32_t j = 0; j < n; ++j)
        {
            // With ranks in rising order of distance, reading them from the end puts the farthest
            // first. Keys 4, 25, 9 give ranks 0, 2, 1 and so the list positions 1, 2, 0.
            m_sortedList[j] = m_localList[ranks[n - 1 - j]];
        }
    }
} // namespace Orvane::Engine
