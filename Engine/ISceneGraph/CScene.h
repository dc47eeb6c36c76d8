#pragma once

#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Nodes/CTransformNodeInvalidator.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CCamera;
    class CEntityManager;
    class CPipeManager;
    class CResourceManager;
    class CSceneNode;
    class CTransformNode;

    // One world: its renderer, the resource manager that creates and registers its nodes, the root of
    // its node tree, the pipe manager of its render pipes, the invalidator its transform nodes share, the squared-change thresholds of their
    // setters, and the frame counter and time advanced by update.
    class CScene : public CNamed
    {
    public:
        // The frame counter runs 0 .. MaxFrameCounter and then starts again at 0.
        static constexpr std::uint32_t MaxFrameCounter = 1000000000u;

        // Throws CInvalidArgumentException without an entity manager.
        CScene(CNameTag name, C3DRenderer* renderer, CEntityManager* entityManager);
        ~CScene() override;
        CScene(const CScene&) = delete;
        CScene& operator=(const CScene&) = delete;

        // Applies the tree changes queued since the last update, advances the frame counter and time and
        // updates this scene's nodes in entity-slot order.
        virtual void update(float frameTime);
        // Appends the resources of a type mask; -1 takes every scene node of the entity manager.
        virtual void forEachResource(std::uint32_t typeMask, CArray<CSceneResource*>& output);
        // Keeps the camera's view and position and every object's world matrix and position as last
        // frame's. Transforms are brought up to date here first; the per-object copies then run on the
        // thread pool. Nothing may add or remove entities meanwhile.
        virtual void storePreviousTransforms(CCamera* camera);
        // Keeps a reference to the new manager and drops the previous one's.
        virtual void setPipeManager(CPipeManager* manager);

        // Tree changes asked for where other updates may be walking the tree (component updates on
        // thread-pool workers): on the main thread they happen at once, elsewhere they wait for the start
        // of the next update. A queued change is skipped when the tree no longer allows it then.
        void requestAddChild(CSceneNode* parent, CSceneNode* child);
        void requestRemoveChild(CSceneNode* parent, CSceneNode* child);
        void applyQueuedTreeChanges();
        std::size_t getQueuedTreeChangeCount();

        C3DRenderer* getRenderer() const { return m_renderer; }
        CResourceManager* getResourceManager() const { return m_resourceManager; }
        CTransformNode* getRootNode() const { return m_rootNode.get(); }
        CPipeManager* getPipeManager() const { return m_pipeManager.get(); }
        CTransformNodeInvalidator* getInvalidator() const { return m_invalidator; }
        std::uint32_t getFrameCounter() const { return m_frameCounter; }
        float getTime() const { return m_time; }
        // The camera of render pipes given none, and of the objects' level of detail.
        CCamera* getCamera() const { return m_camera.get(); }
        void setCamera(CCamera* camera);
        // The camera's world position, false without a camera. Entity updates on thread-pool workers read
        // it at once, and a node's transform is brought up to date on its first read: it is read under the
        // shared-node lock.
        bool getCameraWorldPosition(SVec3DD& position);
        // Held while reading nodes that entity updates on several workers share (the camera, atmosphere
        // shells), whose transforms update lazily on their first read.
        std::mutex& getSharedNodeLock() { return m_sharedNodeLock; }

        // The first scene created, cleared when it goes.
        static CScene* s_current;

        double m_positionEpsilon = 1e-16;
        // Lifts the per-frame budgets of cached renders (shadow maps, cube maps) while set.
        std::uint8_t m_updateEverythingNow = 0;
        float m_rotationEpsilon = 1e-11f;
        double m_scaleEpsilon = 1e-7;

    private:
        struct STreeChange
        {
            bool m_add = false;
            CRefPtr<CSceneNode> m_parent;
            CRefPtr<CSceneNode> m_child;
        };

        C3DRenderer* m_renderer = nullptr;
        CResourceManager* m_resourceManager = nullptr;
        CRefPtr<CTransformNode> m_rootNode;
        float m_time = 0.0f;
        CRefPtr<CPipeManager> m_pipeManager;
        std::uint32_t m_frameCounter = 0;
        CTransformNodeInvalidator* m_invalidator = nullptr;
        CRefPtr<CCamera> m_camera;
        std::mutex m_treeChangeLock;
        std::mutex m_sharedNodeLock;
        std::vector<STreeChange> m_treeChanges;
    };
} // namespace Orvane::Engine
