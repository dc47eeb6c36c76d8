/*
 * Holds scenes as plain pointers in a pool whose slot number is the managed id, so removal goes
 * straight to the slot. The pool owns no reference; scenes live by their holders' references until
 * the manager itself is destroyed. Its destructor first notifies the scenes through onDestroyAll,
 * then deletes those still in the pool.
 */
#include "ISceneGraph/CSceneManager.h"

#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"

namespace Orvane::Engine
{
    CSceneManager* CSceneManager::s_instance = nullptr;

    CSceneManager::~CSceneManager()
    {
        if (s_instance == this)
        {
            s_instance = nullptr;
        }
        onDestroyAll();
        // Scenes still held elsewhere go with the manager.
        for (std::uint32_t i = 0; i < m_scenes.getSize(); ++i)
        {
            if (CScene* scene = m_scenes[i])
            {
                m_scenes.set(i, nullptr);
                delete scene;
            }
        }
    }

    std::uint32_t CSceneManager::add(CManaged* object)
    {
        return m_scenes.add(static_cast<CScene*>(object));
    }

    void CSceneManager::remove(CManaged* object)
    {
        const std::uint32_t id = object->getManagedID();
        // Checks the slot's content as well as its range, so an id whose slot was emptied or now
        // holds another scene changes nothing.
        if (id < m_scenes.getSize() && m_scenes[id] == object)
        {
            m_scenes.set(id, nullptr);
            m_scenes.free(id);
        }
    }

    void CSceneManager::onDestroyAll()
    {
        for (std::uint32_t i = 0; i < m_scenes.getSize(); ++i)
        {
            if (CScene* scene = m_scenes[i])
            {
                // Keeps the scene alive through _onDestroy, even if that drops the other
                // references; the release below may then be the last one.
                scene->addRef();
                scene->_onDestroy();
                scene->release();
            }
        }
    }

    CRefPtr<CScene> CSceneManager::createScene(CNameTag name, C3DRenderer* renderer, CEntityManager* entityManager)
    {
        CRefPtr<CScene> scene = CRefPtr<CScene>::adopt(new CScene(name, renderer, entityManager));
        scene->setManager(this);
        if (CScene::s_current == nullptr)
        {
            CScene::s_current = scene.get();
            CResourceManager::s_current = scene->getResourceManager();
        }
        return scene;
    }
} // namespace Orvane::Engine
