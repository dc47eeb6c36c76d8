#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "ISceneGraph/Effects/Particles/CParticlePool.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CAtmosphereObject;
    class CParticleEmitter;
    class CParticleEmitterInstance;
    class CParticleSystem;

    // A particle system living at a place in a scene: a bounded node that owns one emitter instance per
    // emitter of the system, the particle pool and user-parameter streams, keeps its bounds up to date,
    // tracks the atmosphere it is in and, when its effect has ended, lets go of it and leaves its parent.
    // Its update runs in the entity update, possibly on a worker beside other entities: tree changes it
    // causes (leaving its parent, its particles' lights) go through the scene's tree-change queue.
    class CParticleSystemInstance : public CBoundedNode
    {
    public:
        // Parent linking failures throw CInvalidDataException "Particle system '<name>': cannot locate parent
        // emitter '<parent>'".
        CParticleSystemInstance(CNameTag name, CParticleSystem* system);
        ~CParticleSystemInstance() override;

        // Drops the emitter instances, the system and the atmosphere, then the node's own state.
        void _onDestroy() override;
        void update(float dt) override;

        // One step of every emitter instance, in order.
        void _stepEmitters(float dt);
        // The local box from every live particle; the empty box when none lives, a point without any slot.
        void updateBounds();

        void setSpawnRateScale(float scale);
        void setColor(const SVec4DF& color);
        void setDelay(float delay);
        // The effect scale of every emitter instance; the node's own scale stays reachable.
        void setScale(float scale);
        using CBoundedNode::setScale;
        void setFadeDistance(double distance);
        // State 0 also restarts the emitter's timing.
        void setEmitterState(std::int32_t state);
        // Delay, cycle time and count and the start burst back to the emitter's; the state is kept.
        void restart();

        // The instance of the emitter at its position in the system, or null.
        CRefPtr<CParticleEmitterInstance> getEmitterInstance(const CParticleEmitter* emitter) const;
        // The first emitter instance whose emitter has that name, or null; the empty and the unnamed name throw
        // CInvalidArgumentException "Invalid emitter name\n".
        CRefPtr<CParticleEmitterInstance> findEmitterInstance(CNameTag name) const;

        // A new particle of the emitter instance in the pool, filled as a new particle starts; the emitter
        // instance's lists are the caller's.
        std::uint32_t _allocParticle(CParticleEmitterInstance* emitter);
        // Zeroes and frees the record; the bounds are due.
        void _releaseParticle(std::uint32_t index);
        SVec4DF* getParticleData(std::uint32_t stream, std::uint32_t index)
        {
            return m_pool.getParticleData(stream, index);
        }
        SParticle& getParticle(std::uint32_t index) { return m_pool.getParticle(index); }
        CParticlePool& getPool() { return m_pool; }
        std::uint32_t getLiveParticleCount() const { return m_pool.getLiveCount(); }

        CParticleSystem* getSystem() const { return m_system.get(); }
        std::uint32_t getEmitterInstanceCount() const { return static_cast<std::uint32_t>(m_emitterInstances.getSize()); }
        CParticleEmitterInstance* getEmitterInstanceAt(std::uint32_t position) const
        {
            return m_emitterInstances[position].get();
        }
        CAtmosphereObject* getAtmosphere() const { return m_atmosphere.get(); }
        const CString& getNameText() const { return m_nameText; }
        float getUprateAccumulator() const { return m_uprateAccumulator; }

        // The world position of the camera that draws the instance, handed on to every emitter at once so
        // the particles sort from it before the first update that would have handed it over.
        void setViewerPosition(const SVec3DD& position);

        // Written by the particle pipe: the world position of the camera that last drew the instance.
        SVec3DD m_viewerPosition;
        bool m_boundsDirty = true;
        float m_boundsTimer = 0.0f;
        bool m_detachWhenDone = false;
        // New particles of "World" emitters start with it.
        SVec3DF m_velocity;
        SVec3DF m_gravity;
        // Added to the camera distance when the pipe orders instances.
        float m_distanceSortOffset = 0.0f;
        // Lights weaker than this are not chosen for the instance's particles.
        float m_lightThreshold = 1000000.0f;

    private:
        // What ending the effect and destruction share: emitter instances, system and atmosphere go.
        void _releaseEffect();
        void _trackAtmosphere();
        // Empty entries are skipped.
        template <typename TFunction> void _forEachEmitterInstance(TFunction function)
        {
            for (std::uint64_t i = 0; i < m_emitterInstances.getSize(); ++i)
            {
                if (m_emitterInstances[i])
                {
                    function(*m_emitterInstances[i]);
                }
            }
        }

        CRefPtr<CParticleSystem> m_system;
        CParticlePool m_pool;
        CArray<CRefPtr<CParticleEmitterInstance>> m_emitterInstances;
        CRefPtr<CAtmosphereObject> m_atmosphere;
        float m_uprateAccumulator = 0.0f;
        CString m_nameText;
    };
} // namespace Orvane::Engine
