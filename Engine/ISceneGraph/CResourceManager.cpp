/*
 * Creates scene nodes, cameras, lights and particle systems for one scene and hands them out as
 * counted references. The create methods share one path: construct with the scene, adopt the new
 * reference, then pass the object through _register, which gives it the entity manager that
 * getNodesByType later searches. Atmosphere objects also take a slot in a pool, whose index the
 * object itself carries until it is removed or the manager goes away. Particle systems come in
 * through static callbacks instead, which find their scene through the shared current manager and
 * turn load exceptions into log lines.
 */
#include "ISceneGraph/CResourceManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/ImageResource.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CCustomCamera.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"

namespace Orvane::Engine
{
    // The static particle system callbacks receive no scene, so _loadParticleSystem takes it from
    // this manager. While it is null, loading fails with a logged error.
    CResourceManager* CResourceManager::s_current = nullptr;

    namespace
    {
        // A scene named "Main" gives "Main_rsgMgr"; an empty or unnamed one gives just "_rsgMgr".
        // The scene is dereferenced here, so it must not be null.
        CNameTag resourceManagerName(CScene* scene)
        {
            const CNameTag& sceneName = scene->getName();
            CString text = sceneName.isEmptyOrUnnamed() ? CString() : sceneName.getString();
            return CNameTag(text + "_rsgMgr");
        }

        // A file by its path (aliases resolved by the reader), anything else through its stream.
        void readParticleSystem(CResourceLocation* location, CParticleSystem& system)
        {
            // The callbacks pass the result of a dynamic_cast, so a source that is not a resource
            // location arrives here as null and becomes an exception that the callers log.
            if (location == nullptr)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Particle system has no resource location\n");
            }
            if (location->getType() == TResourceLocationType::File)
            {
                system.loadFile(static_cast<CFileResourceLocation*>(location)->getPath());
                return;
            }
            CRefPtr<CStream> stream = location->openStream();
            if (!stream)
            {
                ORVANE_RAISE(CNotFoundException, "Cannot open particle system stream\n");
            }
            system.loadStream(*stream);
        }

        // Nothing to prepare: the whole read happens in the create step.
        void prepareParticleSystemResource(CReferenced*, std::uint32_t, void*, void*, std::uint64_t* result)
        {
            *result = 0;
        }

        // The name travels as a numeric ID and is turned back into a tag here. Detaching gives up
        // the local reference without releasing it, so the caller of the callback takes over
        // ownership.
        CManaged* createParticleSystemResource(CReferenced* source, std::uint32_t name, void*, void*, std::uint64_t)
        {
            return CResourceManager::_loadParticleSystem(dynamic_cast<CResourceLocation*>(source),
                                                         CNameTag::fromID(name))
                .detach();
        }

        void reloadParticleSystemResource(CReferenced* source, CNamed* object, void*, void*)
        {
            // An object of another type, or a null one, is skipped silently, which also guarantees
            // _reloadParticleSystem a valid system.
            if (auto* system = dynamic_cast<CParticleSystem*>(object))
            {
                CResourceManager::_reloadParticleSystem(dynamic_cast<CResourceLocation*>(source), system);
            }
        }
    } // namespace

    // Returns null on failure. The checks raise inside the try block on purpose, so a missing
    // manager, a null location and a read error all end in the same log line. A half-read system
    // is released by its reference as the exception unwinds.
    CRefPtr<CParticleSystem> CResourceManager::_loadParticleSystem(CResourceLocation* location, CNameTag name)
    {
        try
        {
            if (s_current == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "No scene to create the particle system in\n");
            }
            auto system = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(s_current->getScene(), name, 0));
            readParticleSystem(location, *system);
            return system;
        }
        catch (const CException& error)
        {
            logPrint("Error loading particle system: %s\n", error.getMessage().getBuffer());
            return nullptr;
        }
    }

    // Reads into the existing object rather than a new one, so pointers already held to the system
    // stay valid. Failure is reported in the log alone, and the system must not be null.
    void CResourceManager::_reloadParticleSystem(CResourceLocation* location, CParticleSystem* system)
    {
        try
        {
            readParticleSystem(location, *system);
        }
        catch (const CException& error)
        {
            logPrint("Error reloading particle system: %s\n", error.getMessage().getBuffer());
        }
    }

    SNamedTypeCallbacks CResourceManager::getParticleSystemCallbacks()
    {
        SNamedTypeCallbacks callbacks;
        callbacks.load = &prepareParticleSystemResource;
        callbacks.reload = &reloadParticleSystemResource;
        callbacks.destroy = &destroyResourceObject;
        callbacks.create = &createParticleSystemResource;
        callbacks.finishOnRenderThread = true;
        return callbacks;
    }

    // The base class is built first, so the scene's name is read before the entity manager is
    // checked. When that check raises, the destructor does not run.
    CResourceManager::CResourceManager(CScene* scene, CEntityManager* entityManager)
        : CSceneResource(resourceManagerName(scene), scene, 0)
    {
        if (entityManager == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException,
                         "Resource manager requires a valid entity manager to create resources from\n");
        }
        m_entityManager = entityManager;
    }

    CResourceManager::~CResourceManager()
    {
        _releaseSubResources();
        // Another manager may have become current in the meantime, and its registration must
        // survive this one's destruction.
        if (s_current == this)
        {
            s_current = nullptr;
        }
    }

    void CResourceManager::_releaseSubResources()
    {
        // What still holds a slot may outlive the scene: it must not come back to these pools then.
        for (CPool<CSceneResource*>* pool : {&m_atmospherePool, &m_lightPool})
        {
            const CArray<CSceneResource*>& items = pool->getItems();
            for (std::uint64_t i = 0; i < items.getSize(); ++i)
            {
                // Null entries are slots that _removeSubResource has emptied.
                if (items[i] != nullptr)
                {
                    // With the index back at -1, a later _removeSubResource on this object returns
                    // early instead of freeing a slot in the emptied pool.
                    items[i]->m_subResID = -1;
                }
            }
            *pool = CPool<CSceneResource*>();
        }
    }

    void CResourceManager::_register(CSceneResource* resource)
    {
        resource->setManager(m_entityManager);
    }

    CRefPtr<CTransformNode> CResourceManager::createTransformNode(CNameTag name)
    {
        CRefPtr<CTransformNode> node = CRefPtr<CTransformNode>::adopt(new CTransformNode(name, m_scene, 4));
        _register(node.get());
        return node;
    }

    CRefPtr<COctree> CResourceManager::createOctree(CNameTag name, std::uint32_t maxEntitiesPerLeaf, const SBox3DF& box,
                                                    double minNodeSize)
    {
        CRefPtr<COctree> octree =
            CRefPtr<COctree>::adopt(new COctree(name, m_scene, maxEntitiesPerLeaf, box, minNodeSize));
        _register(octree.get());
        return octree;
    }

    CRefPtr<CObject> CResourceManager::createObject(CRenderObject* mesh, CNameTag name)
    {
        CRefPtr<CObject> object = CRefPtr<CObject>::adopt(new CObject(name, m_scene, mesh));
        _register(object.get());
        return object;
    }

    CRefPtr<CPerspectiveCamera> CResourceManager::createPerspectiveCamera(CNameTag name)
    {
        CRefPtr<CPerspectiveCamera> camera = CRefPtr<CPerspectiveCamera>::adopt(new CPerspectiveCamera(name, m_scene));
        camera->updateMatrices();
        _register(camera.get());
        return camera;
    }

    CRefPtr<COrthoCamera> CResourceManager::createOrthoCamera()
    {
        CRefPtr<COrthoCamera> camera =
            CRefPtr<COrthoCamera>::adopt(new COrthoCamera(CNameTag::fromID(CNameTag::UnnamedID), m_scene));
        camera->updateMatrices();
        _register(camera.get());
        return camera;
    }

    // Picks the copy constructor from the source's type bits, so each bit must match the real
    // class for the static_cast to hold. A camera with none of the three bits is copied as a plain
    // CCamera. The source must not be null.
    CRefPtr<CCamera> CResourceManager::cloneCamera(CNameTag name, CCamera* source)
    {
        CRefPtr<CCamera> camera;
        const std::uint32_t mask = source->getTypeMask();
        if ((mask & PerspectiveCameraBit) != 0)
        {
            // Taken as the source has them: the matrices are not recomputed.
            camera = CRefPtr<CCamera>::adopt(new CPerspectiveCamera(*static_cast<CPerspectiveCamera*>(source)));
        }
        else if ((mask & OrthoCameraBit) != 0)
        {
            camera = CRefPtr<CCamera>::adopt(new COrthoCamera(*static_cast<COrthoCamera*>(source)));
            camera->updateMatrices();
        }
        else if ((mask & CustomCameraBit) != 0)
        {
            camera = CRefPtr<CCamera>::adopt(new CCustomCamera(*static_cast<CCustomCamera*>(source)));
        }
        else
        {
            camera = CRefPtr<CCamera>::adopt(new CCamera(*source));
        }
        // The copy was constructed from the source, so the requested name is set afterwards.
        camera->setName(name);
        _register(camera.get());
        return camera;
    }

    CRefPtr<CAtmosphereObject> CResourceManager::createAtmosphereObject()
    {
        CRefPtr<CAtmosphereObject> atmosphere = CRefPtr<CAtmosphereObject>::adopt(new CAtmosphereObject(m_scene));
        _addSubResource(atmosphere.get());
        _register(atmosphere.get());
        return atmosphere;
    }

    CRefPtr<CPointLight> CResourceManager::createPointLight()
    {
        CRefPtr<CPointLight> light = CRefPtr<CPointLight>::adopt(new CPointLight(m_scene));
        _register(light.get());
        return light;
    }

    CRefPtr<CImageLight> CResourceManager::createImageLight(CNameTag name, CTexture* environment)
    {
        CRefPtr<CImageLight> light = CRefPtr<CImageLight>::adopt(new CImageLight(name, m_scene, environment));
        _register(light.get());
        return light;
    }

    // One shared bit is enough to match: a mask of 6 accepts nodes with bit 2 or bit 4, and a mask
    // of 0 matches nothing. Entities that are not scene nodes are dropped by the cast. The result
    // holds plain pointers, which do not keep the nodes alive.
    CArray<CSceneNode*> CResourceManager::getNodesByType(std::uint32_t typeMask) const
    {
        CArray<CEntity*> entities;
        m_entityManager->getEntities(entities);
        CArray<CSceneNode*> nodes;
        for (std::uint64_t i = 0; i < entities.getSize(); ++i)
        {
            CSceneNode* node = dynamic_cast<CSceneNode*>(entities[i]);
            if (node != nullptr && (node->getTypeMask() & typeMask) != 0)
            {
                nodes.add(node);
            }
        }
        return nodes;
    }

    // The resource must not hold a slot yet, or its old index would be overwritten and that slot
    // never freed. A type with neither bit keeps -1, which makes its later removal a no-op.
    void CResourceManager::_addSubResource(CSceneResource* res)
    {
        ORVANE_ASSERT(res->m_subResID == -1);
        const std::uint32_t mask = res->getTypeMask();
        if ((mask & AtmosphereObjectBit) != 0)
        {
            res->m_subResID = static_cast<std::int32_t>(m_atmospherePool.add(res));
        }
        else if ((mask & InfiniteLightBit) != 0)
        {
            res->m_subResID = static_cast<std::int32_t>(m_lightPool.add(res));
        }
    }

    void CResourceManager::_removeSubResource(CSceneResource* resource)
    {
        // This must come before the cast below, where -1 would turn into a huge unsigned slot
        // number. It also makes a second removal harmless.
        if (resource->m_subResID == -1)
        {
            return;
        }
        const std::uint32_t mask = resource->getTypeMask();
        const auto slot = static_cast<unsigned int>(resource->m_subResID);
        // The bits are tested in the same order as in _addSubResource, so a resource with both is
        // looked up in the atmosphere pool, where it was stored.
        CPool<CSceneResource*>* pool = (mask & AtmosphereObjectBit) != 0 ? &m_atmospherePool
                                       : (mask & InfiniteLightBit) != 0  ? &m_lightPool
                                                                         : nullptr;
        if (pool != nullptr)
        {
            // Clearing the entry before freeing it keeps _releaseSubResources from writing to an
            // object that may be gone by then. For index 2, entry 2 becomes null, slot 2 is freed
            // and the object returns to -1.
            pool->set(slot, nullptr);
            pool->free(slot);
        }
        resource->m_subResID = -1;
    }
} // namespace Orvane::Engine
