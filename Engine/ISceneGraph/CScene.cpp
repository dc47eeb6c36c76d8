/*
 * Carries one world from construction through its frames to teardown. The resource manager is
 * built first because it creates the root node, and the node walks here read the entity slots
 * behind it. Other scenes may share those slots, so update checks each node's scene. Tree changes
 * requested off the main thread wait in a locked queue, which the next update empties before it
 * advances time and updates nodes.
 */
#include "ISceneGraph/CScene.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/System/CThread.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISceneGraph/Pipes/CPipeManager.h"

namespace Orvane::Engine
{
    CScene* CScene::s_current = nullptr;

    CScene::CScene(CNameTag name, C3DRenderer* renderer, CEntityManager* entityManager)
        : CNamed(name, CNameTag("Scene")), m_renderer(renderer)
    {
        if (m_renderer != nullptr)
        {
            m_renderer->addRef();
        }
        // Remembered so that a failed build can put back the pointer this constructor may change
        // below.
        CResourceManager* const previousResources = CResourceManager::s_current;
        try
        {
            m_resourceManager = new CResourceManager(this, entityManager);
            // Gives code that runs while the root node and pipe manager are built a current
            // resource manager, even before any scene is current.
            if (CResourceManager::s_current == nullptr)
            {
                CResourceManager::s_current = m_resourceManager;
            }
            m_rootNode = m_resourceManager->createTransformNode(CNameTag::fromID(CNameTag::UnnamedID));
            m_pipeManager = CRefPtr<CPipeManager>::adopt(new CPipeManager(this));
            // Made last, so getInvalidator() still returns null while the root node and pipe
            // manager are being built.
            m_invalidator = new CTransformNodeInvalidator(this);
        }
        catch (...)
        {
            // No destructor runs for a scene that failed to build: what it made and held goes here.
            m_pipeManager = nullptr;
            m_rootNode = nullptr;
            // Null when the resource manager's own constructor threw, as it does without an entity
            // manager; its s_current has not been changed then either.
            if (m_resourceManager != nullptr)
            {
                CResourceManager::s_current = previousResources;
                m_resourceManager->release();
            }
            if (m_renderer != nullptr)
            {
                m_renderer->release();
            }
            throw;
        }
        m_invalidator->m_filterMask = CSceneResource::TransformNodeBit;
        // Reached only by a fully built scene, so a failed one is not published. Both pointers are
        // set as a pair, replacing a resource manager that was current without a scene.
        if (s_current == nullptr)
        {
            s_current = this;
            CResourceManager::s_current = m_resourceManager;
        }
    }

    CScene::~CScene()
    {
        // Changes nobody applied any more; their references must go before the tree does.
        m_treeChanges.clear();
        if (m_camera.get() != nullptr)
        {
            if (CSceneNode* parent = m_camera->getParent())
            {
                parent->removeChild(m_camera.get());
            }
            m_camera = nullptr;
        }
        m_pipeManager = nullptr;
        // When another scene is current, its pointers stay. No remaining scene is promoted here;
        // the next one constructed fills the empty place.
        if (s_current == this)
        {
            s_current = nullptr;
            CResourceManager::s_current = nullptr;
        }
        m_rootNode = nullptr;
        // Nodes may outlive the scene (their holders release them later): they must not reach back into it.
        m_resourceManager->_releaseSubResources();
        m_resourceManager->release();
        if (m_renderer != nullptr)
        {
            m_renderer->release();
        }
        m_invalidator->release();
    }

    void CScene::requestAddChild(CSceneNode* parent, CSceneNode* child)
    {
        if (CThread::isMainThread())
        {
            parent->addChild(child);
            return;
        }
        std::lock_guard<std::mutex> guard(m_treeChangeLock);
        // The queued references keep both nodes alive until the change is applied, even if the
        // caller drops its own meanwhile.
        m_treeChanges.push_back(STreeChange{true, CRefPtr<CSceneNode>(parent), CRefPtr<CSceneNode>(child)});
    }

    void CScene::requestRemoveChild(CSceneNode* parent, CSceneNode* child)
    {
        if (CThread::isMainThread())
        {
            parent->removeChild(child);
            return;
        }
        std::lock_guard<std::mutex> guard(m_treeChangeLock);
        m_treeChanges.push_back(STreeChange{false, CRefPtr<CSceneNode>(parent), CRefPtr<CSceneNode>(child)});
    }

    std::size_t CScene::getQueuedTreeChangeCount()
    {
        std::lock_guard<std::mutex> guard(m_treeChangeLock);
        return m_treeChanges.size();
    }

    void CScene::applyQueuedTreeChanges()
    {
        std::vector<STreeChange> changes;
        {
            std::lock_guard<std::mutex> guard(m_treeChangeLock);
            // Swapping empties the queue under the lock and lets the changes run without it, so
            // code they trigger can queue further requests without deadlock. Requests arriving
            // from now on wait for the next call.
            changes.swap(m_treeChanges);
        }
        // The order of requests decides the outcome. For a child under A, "remove from A, add to
        // B" moves it to B; the reverse order skips the add, as the child still has a parent, then
        // removes it and leaves it with none.
        for (STreeChange& change : changes)
        {
            CSceneNode* parent = change.m_parent.get();
            CSceneNode* child = change.m_child.get();
            // The same change may have been asked for twice, or made meanwhile.
            if (change.m_add && child->getParent() == nullptr)
            {
                parent->addChild(child);
            }
            else if (!change.m_add && child->getParent() == parent)
            {
                parent->removeChild(child);
            }
        }
    }

    void CScene::update(float frameTime)
    {
        applyQueuedTreeChanges();
        if (++m_frameCounter > MaxFrameCounter)
        {
            m_frameCounter = 0;
        }
        m_time += frameTime;
        // Slot order, re-reading the pool each step: an update may register or drop entities.
        CEntityManager* entities = m_resourceManager->getEntityManager();
        for (std::uint32_t i = 0; i < entities->getSlotCount(); ++i)
        {
            CSceneNode* node = dynamic_cast<CSceneNode*>(entities->getEntity(i));
            if (node != nullptr && node->getScene() == this)
            {
                node->updateNode(frameTime);
            }
        }
    }

    void CScene::forEachResource(std::uint32_t typeMask, CArray<CSceneResource*>& output)
    {
        // Only an exact match takes the pool path, which yields this scene's resources. A mask
        // that combines these bits, or adds others, goes to the entity walk below, which also
        // returns nodes of other scenes sharing the entity manager.
        if (typeMask == CSceneResource::AtmosphereObjectBit || typeMask == CSceneResource::InfiniteLightBit)
        {
            const CPool<CSceneResource*>& pool = typeMask == CSceneResource::AtmosphereObjectBit
                                                     ? m_resourceManager->getAtmospherePool()
                                                     : m_resourceManager->getLightPool();
            for (std::uint32_t i = 0; i < pool.getSize(); ++i)
            {
                if (pool[i] != nullptr)
                {
                    output.add(pool[i]);
                }
            }
            return;
        }
        CEntityManager* entities = m_resourceManager->getEntityManager();
        for (std::uint32_t i = 0; i < entities->getSlotCount(); ++i)
        {
            CSceneNode* node = dynamic_cast<CSceneNode*>(entities->getEntity(i));
            if (node != nullptr && (typeMask == 0xFFFFFFFFu || (node->getTypeMask() & typeMask) != 0))
            {
                output.add(node);
            }
        }
    }

    void CScene::setPipeManager(CPipeManager* manager)
    {
        m_pipeManager = manager;
    }

    void CScene::setCamera(CCamera* camera)
    {
        m_camera = camera;
    }

    // Without a camera, position keeps the value the caller passed in.
    bool CScene::getCameraWorldPosition(SVec3DD& position)
    {
        std::lock_guard<std::mutex> guard(m_sharedNodeLock);
        if (m_camera == nullptr)
        {
            return false;
        }
        position = m_camera->getWorldPosition();
        return true;
    }

    void CScene::storePreviousTransforms(CCamera* camera)
    {
        // Copies the values as they stand now, so call this before the camera moves for the new
        // frame; a null camera skips only this part.
        if (camera != nullptr)
        {
            camera->setPreviousViewMatrix(camera->getViewMatrix());
            camera->m_previousWorldPosition = camera->getWorldPosition();
        }
        CEntityManager* entities = m_resourceManager->getEntityManager();
        // Read once and used by both loops, which is why entities must not come or go during the
        // call.
        const auto count = static_cast<std::int32_t>(entities->getSlotCount());
        // Objects share parents, and a refresh walks up to them: bring every transform up to date here,
        // on one thread, so the workers below only read and copy.
        for (std::int32_t i = 0; i < count; ++i)
        {
            auto* node = dynamic_cast<CTransformNode*>(entities->getEntity(static_cast<std::uint32_t>(i)));
            if (node != nullptr && node->isTransformDirty())
            {
                node->updateTransform();
            }
        }
        parallelFor(0, count,
                    [entities](std::int32_t i)
                    {
                        if (auto* object = dynamic_cast<CObject*>(entities->getEntity(static_cast<std::uint32_t>(i))))
                        {
                            object->storePreviousTransform();
                        }
                    });
    }
} // namespace Orvane::Engine
