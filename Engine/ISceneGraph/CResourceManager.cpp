#include "ISceneGraph/CResourceManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "ISceneGraph/CScene.h"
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
    CResourceManager* CResourceManager::s_current = nullptr;

    namespace
    {
        CNameTag resourceManagerName(CScene* scene)
        {
            const CNameTag& sceneName = scene->getName();
            CString text = sceneName.isEmptyOrUnnamed() ? CString() : sceneName.getString();
            return CNameTag(text + "_rsgMgr");
        }
    } // namespace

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
        if (s_current == this)
        {
            s_current = nullptr;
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
        if (resource->m_subResID == -1)
        {
            return;
        }
        const std::uint32_t mask = resource->getTypeMask();
        const auto slot = static_cast<unsigned int>(resource->m_subResID);
        CPool<CSceneResource*>* pool = (mask & AtmosphereObjectBit) != 0 ? &m_atmospherePool
                                       : (mask & InfiniteLightBit) != 0  ? &m_lightPool
                                                                         : nullptr;
        if (pool != nullptr)
        {
            pool->set(slot, nullptr);
            pool->free(slot);
        }
        resource->m_subResID = -1;
    }
} // namespace Orvane::Engine
