#pragma once

#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsStep.h"
#include "IPhysics/CPhysicsTask.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    // A body kind without a shape: its bounds are whatever the test gives.
    class CTestPhysicsBody : public CPhysicsBody
    {
    public:
        CTestPhysicsBody(CPhysics* physics, std::uint32_t flags, const SBox3DD& localBounds = SBox3DD());

        std::atomic<std::uint32_t> m_preStepCount{0};
        std::atomic<std::uint32_t> m_postStepCount{0};

        void preStep() override;
        void postStep() override;
        // Integrates the back-end block by its linear velocity, as a back end would.
        void integrate(float timeStep);
    };

    // A step task whose work record can be refused, to drive the failure path.
    class CTestPhysicsTask : public CPhysicsTask
    {
    public:
        CTestPhysicsTask(CPhysics* physics, const std::atomic<bool>* refuseWork)
            : CPhysicsTask(physics), m_refuseWork(refuseWork)
        {
        }

    protected:
        SThreadPoolData* _acquireWork() override;

    private:
        const std::atomic<bool>* m_refuseWork;
    };

    // A world for tests: its bodies have no shape, and each simulated step moves every body by its
    // velocity and runs its preStep (when changed) and postStep, as a back end would.
    class CTestPhysics : public CPhysics
    {
    public:
        explicit CTestPhysics(float timeStep = 1.0f / 64.0f, float ttp = 15.0f);
        ~CTestPhysics() override;

        CPhysicsSpace* _createSpace() override { return nullptr; }
        CPhysicsBody* _createBoxBody(const SVec3DF& size, std::uint32_t flags) override;
        CPhysicsBody* _createSphereBody(float radius, std::uint32_t flags) override;
        CPhysicsCollisionMeshInstance* _createCollisionMeshInstance(CCollisionMesh*, double) override
        {
            return nullptr;
        }
        CPhysicsBody* _createMeshBody(CPhysicsCollisionMeshInstance*, std::uint32_t flags) override;
        CPhysicsBody* _createStreamingMeshBody(CPhysicsCollisionMeshInstance*, std::uint32_t flags) override;
        CPhysicsJoint* _createHingeJoint(const SVec3DD&, const SVec3DF&) override { return nullptr; }
        CPhysicsJoint* _createFixedJoint() override { return nullptr; }
        CPhysicsMaterial* _createMaterial() override { return new CPhysicsMaterial(); }

        CPhysicsTask* createTask() override { return new CTestPhysicsTask(this, &m_refuseWork); }
        void simulate(float timeStep) override;

        // Registers a new material and makes it the default, as the first space does.
        void makeDefaultMaterial();
        // A registered body with the creator's reference.
        CTestPhysicsBody* createTestBody(std::uint32_t flags, const SBox3DD& localBounds = SBox3DD());

        std::atomic<bool> m_refuseWork{false};
        std::atomic<std::uint32_t> m_simulateCount{0};
    };

    // Records the world's step calls.
    class CRecordingStepListener : public CPhysicsStep
    {
    public:
        void onPreStep(float timeStep) override;
        void onSpaceStep(CPhysicsSpace*, float) override { ++m_spaceSteps; }
        std::uint32_t filterCollision(CPhysicsBody*, CPhysicsBody*) override { return 2; }
        void onPostStep(float timeStep) override;

        std::atomic<std::uint32_t> m_preSteps{0};
        std::atomic<std::uint32_t> m_spaceSteps{0};
        std::atomic<std::uint32_t> m_postSteps{0};
        std::atomic<float> m_lastTimeStep{0.0f};
    };
} // namespace Orvane::Engine
