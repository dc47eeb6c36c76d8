#pragma once

#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CAtmosphereObject;
    class CCamera;
    class CEntityManager;
    class CImageLight;
    class CPointLight;
    class CTexture;
    class CObject;
    class COrthoCamera;
    class CPerspectiveCamera;
    class CRenderObject;
    class COctree;
    class CParticleSystem;
    class CResourceLocation;
    class CSceneNode;
    class CTransformNode;

    // A scene's factory and registry: every node it creates joins the scene's entity manager, and
    // atmosphere objects and infinite lights get a small dense index from its two slot pools.
    class CResourceManager : public CSceneResource
    {
    public:
        // Named after the scene ("<scene>_rsgMgr"); throws CInvalidArgumentException without an
        // entity manager.
        CResourceManager(CScene* scene, CEntityManager* entityManager);
        ~CResourceManager() override;

        CRefPtr<CTransformNode> createTransformNode(CNameTag name);
        // An octree with one default root over every type.
        CRefPtr<COctree> createOctree(CNameTag name, std::uint32_t maxEntitiesPerLeaf, const SBox3DF& box,
                                      double minNodeSize);

        // With a mesh, its bounds are the object's local bounds.
        CRefPtr<CObject> createObject(CRenderObject* mesh, CNameTag name);
        // Field of view pi/2, aspect ratio 1.
        CRefPtr<CPerspectiveCamera> createPerspectiveCamera(CNameTag name);
        // Unnamed, over [-1, 1] x [-1, 1].
        CRefPtr<COrthoCamera> createOrthoCamera();
        // A camera of the source's kind with its settings and a copy of its frustum; no parent, no children.
        CRefPtr<CCamera> cloneCamera(CNameTag name, CCamera* source);
        // Unnamed, scattering, with its slot in the atmosphere pool.
        CRefPtr<CAtmosphereObject> createAtmosphereObject();
        // Unnamed, without shadows.
        CRefPtr<CPointLight> createPointLight();
        // With its sky-box resources made from the renderer's managers.
        CRefPtr<CImageLight> createImageLight(CNameTag name, CTexture* environment);

        // Every scene node of the entity manager (all scenes sharing it) whose type bits meet the mask.
        CArray<CSceneNode*> getNodesByType(std::uint32_t typeMask) const;

        // Gives an atmosphere object or an infinite light its slot in m_subResID; others are left alone.
        void _addSubResource(CSceneResource* resource);
        void _removeSubResource(CSceneResource* resource);
        // The scene ends: every slot is given up, and what held one no longer returns it.
        void _releaseSubResources();

        // Every factory ends here: the entity manager gives the resource its managed id and updates it.
        void _register(CSceneResource* resource);

        CEntityManager* getEntityManager() const { return m_entityManager; }
        const CPool<CSceneResource*>& getAtmospherePool() const { return m_atmospherePool; }
        const CPool<CSceneResource*>& getLightPool() const { return m_lightPool; }

        // The "ParticleSystem" resource kind: a system named as asked, in the current resource manager's
        // scene, read from its file or stream. Never throws: an engine error is logged ("Error loading
        // particle system: %s\n") and gives null.
        static CRefPtr<CParticleSystem> _loadParticleSystem(CResourceLocation* location, CNameTag name);
        // Reads the system again from the location; an engine error is logged ("Error reloading particle
        // system: %s\n") and leaves the system as the failed read left it.
        static void _reloadParticleSystem(CResourceLocation* location, CParticleSystem* system);
        // The callbacks installISceneGraph registers for the kind; reloads run on the render thread.
        static SNamedTypeCallbacks getParticleSystemCallbacks();

        // The current scene's resource manager, cleared when it goes.
        static CResourceManager* s_current;

    private:
        CEntityManager* m_entityManager = nullptr;
        CPool<CSceneResource*> m_atmospherePool;
        CPool<CSceneResource*> m_lightPool;
    };
} // namespace Orvane::Engine
