#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/System/CEngineModuleInstance.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "IPhysics/CPhysicsMaterial.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Orvane::Engine
{
    class CCollisionMesh;
    class CPhysicsBody;
    class CPhysicsCollisionMeshInstance;
    class CPhysicsJoint;
    class CPhysicsSpace;
    class CPhysicsStep;
    class CPhysicsTask;

    // The physics world: manager of every physics object, and the fixed-step accumulator that keeps
    // one step computing on the thread pool while the main thread runs the next frame.
    class CPhysics : public CManager, public CEngineModuleInstance
    {
    public:
        // Most whole steps one step call may catch up.
        static constexpr float MaxSteps = 20.0f;
        // Fewest bodies one slice of the interpolation takes.
        static constexpr std::int32_t MinInterpolationSlice = 512;

        // The second value (the configuration's "TTP") is kept but has no effect on stepping.
        CPhysics(float timeStep, float ttp);
        // Back ends call destroyAll in their own destructor, so that the step in flight ends while their
        // overrides still exist.
        ~CPhysics() override;
        CPhysics(const CPhysics&) = delete;
        CPhysics& operator=(const CPhysics&) = delete;

        // CManager
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void destroyObject(CManaged* object) override;
        void onDestroyAll() override { destroyAll(); }
        // Stops stepping and runs _onDestroy on every registered object.
        virtual void destroyAll();

        // Back-end primitives.
        virtual CPhysicsSpace* _createSpace() = 0;
        virtual CPhysicsBody* _createBoxBody(const SVec3DF& size, std::uint32_t flags) = 0;
        virtual CPhysicsBody* _createSphereBody(float radius, std::uint32_t flags) = 0;
        virtual CPhysicsCollisionMeshInstance* _createCollisionMeshInstance(CCollisionMesh* mesh, double scale) = 0;
        virtual CPhysicsBody* _createMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags) = 0;
        virtual CPhysicsBody* _createStreamingMeshBody(CPhysicsCollisionMeshInstance* instance,
                                                       std::uint32_t flags) = 0;
        virtual CPhysicsJoint* _createHingeJoint(const SVec3DD& anchor, const SVec3DF& axis) = 0;
        virtual CPhysicsJoint* _createFixedJoint() = 0;
        virtual CPhysicsMaterial* _createMaterial() = 0;

        // Factories: the back end builds the object, the world registers it; each returns it with one
        // reference for the caller. The first space also makes the default material.
        virtual CPhysicsSpace* createSpace();
        virtual CPhysicsBody* createBoxBody(const SVec3DF& size, std::uint32_t flags);
        virtual CPhysicsBody* createSphereBody(float radius, std::uint32_t flags);
        virtual CPhysicsBody* createMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags);
        virtual CPhysicsBody* createStreamingMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags);
        virtual CPhysicsJoint* createHingeJoint(const SVec3DD& anchor, const SVec3DF& axis);
        virtual CPhysicsJoint* createFixedJoint();
        // An instance of the mesh whose scale is within 1e-5 of the given one is shared.
        virtual CPhysicsCollisionMeshInstance* createCollisionMeshInstance(CCollisionMesh* mesh, double scale);
        virtual CPhysicsMaterial* createMaterial();

        // A new idle step task for this world.
        virtual CPhysicsTask* createTask();
        // One fixed step of every space; runs on the pool thread inside the task.
        virtual void simulate(float timeStep);
        // Boundary work on the calling thread while no step is in flight; world lock held.
        virtual void finishStep();
        virtual void _shiftBodyStates();
        virtual void _takeStepResults();
        virtual void _interpolateBodyStates();
        virtual void _deletePendingObjects();
        // Once per frame with the frame time in seconds.
        virtual void step(float frameTime);

        // Makes the world quiescent at once: waits for the step in flight and takes its results.
        void completeStep();
        // A space that goes serves its last boundary (the changes and rays that the previous one's callbacks
        // left) inside the world's task, as a step boundary does; world lock held.
        void finishSpace(CPhysicsSpace* space);

        float getTimeStep() const { return m_timeStep; }
        float getTTP() const { return m_ttp; }
        float getAccumulator() const { return m_accumulator; }
        float getInterpolation() const { return m_interpolation; }
        bool isInTask() const { return m_isInTask; }
        std::uint32_t getStepCount() const { return m_stepCount; }
        CPhysicsTask* getTask() const { return m_task; }

        CPhysicsStep* getStepListener() const { return m_stepListener; }
        // Under the world lock, which a step holds while it reads the listener. A step in flight may still
        // call the listener it read before: wait for the task before the old listener goes.
        void setStepListener(CPhysicsStep* listener);
        const SVec3DF& getGravity() const { return m_gravity; }
        void setGravity(const SVec3DF& gravity) { m_gravity = gravity; }
        std::recursive_mutex* getLock() { return &m_lock; }
        std::recursive_mutex* getBackendLock() const { return m_backendLock; }
        void setBackendLock(std::recursive_mutex* lock) { m_backendLock = lock; }
        CPhysicsMaterial* getDefaultMaterial() const { return m_defaultMaterial.get(); }

        // Registered objects, indexed by managed id; free slots hold null.
        const CPool<CPhysicsBody*>& getBodies() const { return *m_bodyPool; }
        const CPool<CPhysicsMaterial*>& getMaterials() const { return *m_materialPool; }
        const CPool<CPhysicsSpace*>& getSpaces() const { return *m_spacePool; }
        const CPool<CPhysicsJoint*>& getJoints() const { return *m_jointPool; }
        const CPool<CPhysicsCollisionMeshInstance*>& getInstances() const { return *m_instancePool; }
        // The registered instances of a mesh, in registration order; empty when it has none.
        CArray<CPhysicsCollisionMeshInstance*> getInstancesOf(CCollisionMesh* mesh);
        std::uint64_t getPendingBodyCount() const { return m_pendingBodies.getSize(); }
        std::uint64_t getPendingJointCount() const { return m_pendingJoints.getSize(); }

    protected:
        // Registers a new object made by the back end; the world lock is held.
        template <typename T> T* _register(T* object);

        void _setDefaultMaterial(CPhysicsMaterial* material) { m_defaultMaterial = material; }

        CPool<CPhysicsBody*>* m_bodyPool = nullptr;
        CPool<CPhysicsSpace*>* m_spacePool = nullptr;
        CPool<CPhysicsJoint*>* m_jointPool = nullptr;
        CPool<CPhysicsMaterial*>* m_materialPool = nullptr;
        CPool<CPhysicsCollisionMeshInstance*>* m_instancePool = nullptr;
        CPhysicsStep* m_stepListener = nullptr;
        std::uint32_t m_stepCount = 0;
        SVec3DF m_gravity;
        float m_maxSteps = MaxSteps;
        float m_timeStep = 0.0f;
        float m_ttp = 0.0f;
        std::recursive_mutex m_lock;
        std::recursive_mutex* m_backendLock = nullptr;
        float m_accumulator = 0.0f;
        float m_interpolation = 0.0f;
        std::unordered_map<CCollisionMesh*, CArray<CPhysicsCollisionMeshInstance*>>* m_instancesByMesh = nullptr;
        CRefPtr<CPhysicsMaterial> m_defaultMaterial;
        CPhysicsTask* m_task = nullptr;
        bool m_isInTask = false;
        CArray<CPhysicsBody*> m_pendingBodies;
        CArray<CPhysicsJoint*> m_pendingJoints;
        // The spaces the running simulate walks; empty outside it.
        CArray<CRefPtr<CPhysicsSpace>>* m_stepSpaces = nullptr;
    };
} // namespace Orvane::Engine
