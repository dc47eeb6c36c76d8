#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/Curves/C1DLookup.h"
#include "IKernel/Maths/Curves/CVec3DFLUT.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CCompiledMaterialInstance;
    class CParticleBehavior;
    class CParticleSystem;
    class CRenderObject;
    class CXMLNode;

    // Where an emitter's particles live: the instance node's coordinates, or the world's.
    enum class TParticleSpace : std::int32_t
    {
        Local = 0,
        World = 1,
    };

    enum class TParticleLightMode : std::int32_t
    {
        None = 0,
        Point = 1,
    };

    // One stream of particles of a particle system: when and how fast they are born, how long they live,
    // in which space, sorted or not, with or without point lights, born at the node or at the particles of
    // a parent emitter, what they are drawn with and the ordered behaviours that shape them. Holds no
    // particles; each system instance runs one emitter instance per emitter. Systems built in code write
    // the fields directly. The constructor's values and the values a file without the key gives differ in
    // places, on purpose.
    class CParticleEmitter : public CSceneResource
    {
    public:
        // Named (resource and emitter name) as given; made through CParticleSystem::createEmitter.
        CParticleEmitter(CScene* scene, CNameTag name);
        ~CParticleEmitter() override;

        // Clears the system pointer and drops the material and mesh instances.
        void _onDestroy() override;

        // Fills the emitter from an "Emitter" element, replacing its behaviours, which the owning system's
        // factory makes. An unknown behaviour type throws CInternalErrorException "Could not create behavior
        // of type <type>" with the behaviours read so far kept; a malformed curve throws its reader's error.
        void readXML(CXMLNode& element);

        void addBehavior(CParticleBehavior* behavior);
        // The first behaviour of that name, or null; no reference is added.
        CParticleBehavior* findBehavior(CNameTag name) const;
        // A new unnamed instance of the material (none for a null material).
        void setMaterial(CCompiledMaterial* material);
        // Lifetime curves that give 0 everywhere: particles spawned afterwards never age nor die of age.
        void clearLifeTime();

        CParticleSystem* m_system = nullptr;
        CNameTag m_parentName;
        CRefPtr<CCompiledMaterialInstance> m_materialInstance;
        // A render-mesh instance of the system's mesh, or a static-mesh instance named by the file.
        CRefPtr<CRenderObject> m_meshInstance;
        CArray<CRefPtr<CParticleBehavior>> m_behaviors;
        float m_baseDelay = 0.0f;
        // Particles per second over the cycle.
        C1DLookup m_spawnRate;
        // Seconds over the cycle.
        C1DLookup m_lifeTime;
        C1DLookup m_lifeTimeVar;
        float m_duration = 0.0f;
        // 0: endless.
        std::uint32_t m_cycles = 1;
        bool m_sorting = false;
        float m_sortPeriod = 0.0f;
        double m_fadeDistance = 10000000.0;
        // In the instance node's coordinates: where the viewer distance is measured from.
        SVec3DD m_position;
        SVec3DF m_alignDir{0.0f, 1.0f, 0.0f};
        std::uint32_t m_startCount = 0;
        TParticleLightMode m_lightMode = TParticleLightMode::None;
        float m_lightSpawnProba = 1.0f;
        float m_lightColorMixer = 1.0f;
        // Over the particle's life.
        CVec3DFLUT m_lightColor;
        float m_lightRange = 1.0f;
        C1DLookup m_lightIntensity;
        CNameTag m_emitterName;
        TParticleSpace m_space = TParticleSpace::Local;
        float m_parentVelocityRatio = 1.0f;
        float m_parentSpawnProba = 1.0f;
        float m_infiniteLightStrength = 1.0f;
        float m_pointLightStrength = 1.0f;
        float m_spotLightStrength = 1.0f;

    private:
        void _readBehaviors(CXMLNode& element);
        void _readMesh(CXMLNode& element);
    };
} // namespace Orvane::Engine
