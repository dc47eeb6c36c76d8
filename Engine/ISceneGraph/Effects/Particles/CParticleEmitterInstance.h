#pragma once

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/CRadixSorter.h"
#include "IKernel/Maths/Curves/C1DLookup.h"
#include "IKernel/Maths/Curves/CVec3DFLUT.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Orvane::Engine
{
    class CParticleBehavior;
    class CParticleEmitter;
    class CParticleSystemInstance;
    class CPointLight;
    struct SParticle;

    // What a child emitter remembers of each particle of its parent emitter, by the parent's pool index.
    struct SParentParticleData
    {
        float m_delay = 0.0f;
        std::uint32_t m_startCount = 0;
        float m_cycleTime = 0.0f;
        std::uint32_t m_cycleCount = 0;
    };

    // One emitter running inside one system instance: decides each step how many particles are born (start
    // burst, rate curve, distance fade, cycles, or at the particles of a parent emitter), spawns and kills
    // them in the instance's pool, ages them, runs the behaviours' hooks, keeps their optional point lights
    // and a far-to-near order for drawing. Spawning, killing and lights happen serially; only the update
    // hooks of a large emitter run on several workers. Hand-built clouds call the spawn, kill and bounds
    // operations themselves and write the records.
    class CParticleEmitterInstance : public CSceneResource
    {
    public:
        // States: finished (only the sort timer advances), active, and anything else frozen.
        static constexpr std::int32_t Finished = 0;
        static constexpr std::int32_t Active = 1;
        static constexpr std::uint32_t NoPosition = 0xFFFFFFFFu;
        // Durations, lifetimes and delays below this count as zero.
        static constexpr float TimeEpsilon = 1.1920929e-7f;
        // Above this many live particles the update hooks run on the thread pool.
        static constexpr std::uint32_t SerialHookLimit = 2000;
        // Above it they run in chunks of this many positions: 32 KB of records.
        static constexpr std::uint32_t HookChunk = 256;
        // At most this many particles are born per burst or step: a damaged count ("-1" read as ~4
        // billion) must not try to fill the memory.
        static constexpr std::uint32_t MaxSpawnsPerStep = 65536;

        CParticleEmitterInstance(CParticleSystemInstance* systemInstance, CParticleEmitter* emitter);
        ~CParticleEmitterInstance() override;

        // Releases the lights, forgets the system instance and drops the emitter; safe to run twice.
        void _onDestroy() override;

        // One simulation step.
        void update(float dt) override;

        // A new particle of this emitter, initialised and spawn-hooked, with its light; returns its pool index.
        std::uint32_t _spawnParticle();
        // Runs the death hooks and removes one of this emitter's particles. A pool index this emitter does
        // not own throws CInvalidOperationException "Invalid particle local index..." and changes nothing.
        void _killParticle(std::uint32_t index);
        // A burst of count particles (at every spawning parent particle for a child emitter), with random
        // ages within dt.
        void _spawnParticles(std::uint32_t count, float dt);
        // Grows the system instance's local box by the particle.
        void _expandBounds(const SParticle& particle);
        // This instance's own copy of the emitter's behaviour of that name (copies of all of them are made on
        // the first call, and the hooks use them from then on), or null.
        CRefPtr<CParticleBehavior> getBehavior(CNameTag name);
        // Rebuilds the far-to-near list when a spawn or death asked for it or the sort period has passed.
        void sortParticles();

        // The colour a particle's light takes at curve parameter u: the curve's colour mixed with the
        // particle's colour brought to a largest component of 1.
        SVec3DF _lightColor(const SParticle& particle, float u) const;

        CParticleSystemInstance* getSystemInstance() const { return m_systemInstance; }
        CParticleEmitter* getEmitter() const { return m_emitter.get(); }
        // The behaviours the hooks run: the private copies once made, else the emitter's.
        const CArray<CRefPtr<CParticleBehavior>>& getHookBehaviors() const;

        CParticleEmitterInstance* m_parentEmitter = nullptr;
        std::uint32_t m_liveCount = 0;
        // Pool indices of this emitter's live particles, and pool index to position in that list.
        CArray<std::uint32_t> m_localList;
        // Pool indices far to near, rebuilt by sortParticles.
        CArray<std::uint32_t> m_sortedList;
        CArray<std::uint32_t> m_reverseMap;
        std::int32_t m_state = Active;
        float m_spawnRateScale = 1.0f;
        float m_spawnRemainder = 0.0f;
        float m_duration = 0.0f;
        float m_delay = 0.0f;
        float m_cycleTime = 0.0f;
        std::uint32_t m_cycleCount = 0;
        float m_sortTimer = 9999999.0f;
        // The viewer in the emitter's space, handed over by the system instance.
        SVec3DF m_viewer;
        double m_fadeDistance = 0.0;
        SVec3DF m_alignDir;
        std::uint32_t m_startCount = 0;
        std::uint32_t m_pendingStartCount = 0;
        // One entry per position of the local list, null where the particle has no light.
        CArray<CRefPtr<CPointLight>> m_lights;
        float m_lightSpawnProba = 0.0f;
        float m_lightColorMixer = 0.0f;
        CVec3DFLUT m_lightColor;
        float m_lightRange = 0.0f;
        C1DLookup m_lightIntensity;
        SVec4DF m_color{1.0f, 1.0f, 1.0f, 1.0f};
        // The camera in the system instance's frame, written by a behaviour's updateEmitter for this
        // instance's own update hooks: instances sharing the behaviour step on several workers at once.
        SVec3DD m_hookCameraPosition;
        // The camera in the world, and whether the scene has one, as the last updateEmitter found them.
        SVec3DD m_hookCameraWorldPosition;
        bool m_hookHasCamera = false;
        float m_scale = 1.0f;
        bool m_sortRequested = true;
        CArray<SParentParticleData> m_parentData;

        // A parent particle was born in this pool slot: its spawn state starts afresh.
        void _resetParentData(std::uint32_t index);

    private:
        void _setupMatrices();
        bool _hasLights() const;
        SParticle& _particle(std::uint32_t index);
        // Particles the rate curve gives for a step at cycle time cycleTime, the remainder carried.
        std::uint32_t _rateCount(float cycleTime, float dt, float fade);
        std::uint32_t _burstCount(std::uint32_t startCount, float fade) const;
        void _spawnRandomAge(std::uint32_t index, float dt, bool alwaysDraw, bool runHooks);
        void _spawnChild(std::uint32_t parentIndex, float dt, bool alwaysDraw, bool runHooks);
        // Whether a particle of the parent emitter spawns children of this one.
        bool _spawnsAtParent(std::uint32_t parentIndex);
        void _spawnFromParents(float dt, float fade);
        void _updateLiveParticles(float dt);
        void _createLight(std::uint32_t index);
        void _applyLight(CPointLight& light, const SParticle& particle, float u);
        void _dropLight(const CRefPtr<CPointLight>& light);

        CParticleSystemInstance* m_systemInstance;
        CRefPtr<CParticleEmitter> m_emitter;
        CArray<float> m_sortKeys;
        CArray<std::uint32_t> m_ranks;
        CArray<std::uint32_t> m_rankScratch;
        CRadixSorter m_sorter;
        std::unique_ptr<std::map<std::uint32_t, CRefPtr<CParticleBehavior>>> m_privateMap;
        std::unique_ptr<CArray<CRefPtr<CParticleBehavior>>> m_privateBehaviors;
        SMatrix44D m_world;
        SMatrix44D m_inverseWorld;
    };
} // namespace Orvane::Engine
