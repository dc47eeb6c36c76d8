#pragma once

#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/CPhysicsStep.h"
#include "IPhysics/CPhysicsTask.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    // A body kind without a shape: its bounds are whatever the test gives.
    class CTestPhysicsBody : public CPhysicsBody
    {
    public:
        CTestPhysicsBody(CPhysics* physics, std::uint32_t flags, const SBox3DD& localBounds = SBox3DD());

        std::atomic<std::uint32_t> m_preStepCount{0};
        std::atomic<std::uint32_t> m_postStepCount{0};

        // Where the back end has the body: the position pushed by the last preStep that had it changed,
        // moved by the integration since.
        SVec3DD getPushedPosition();
        // Gives a shapeless body (the world's boxes and spheres) the bounds a real shape would have.
        void setLocalBounds(const SBox3DD& localBounds) { _setLocalBounds(localBounds); }

        void preStep() override;
        void postStep() override;
        // Integrates the back-end block by its linear velocity, as a back end would.
        void integrate(float timeStep);

    private:
        SVec3DD m_pushedPosition = SVec3DD(0.0, 0.0, 0.0);
    };

    // A space whose step moves its bodies by their velocities, whose ray casts hit the bodies whose
    // local bounds at their pushed positions the ray meets, and which records what the world asked of it.
    class CTestPhysicsSpace : public CPhysicsSpace
    {
    public:
        struct SCast
        {
            SVec3DD origin;
        };
        struct SAddedContact
        {
            CPhysicsBody* first = nullptr;
            CPhysicsBody* second = nullptr;
            double depth = 0.0;
        };

        void step(float timeStep) override;
        std::uint32_t rayCast(const SVec3DD& origin, const SVec3DD& direction,
                              CArray<CRefPtr<CPhysicsBody>>* exclusionList, TRayCastMode mode, double length,
                              CArray<SContact>& hits, std::uint32_t mask) override;
        void addContact(CPhysicsBody* first, CPhysicsBody* second, const SVec3DD& position, const SVec3DF& normal,
                        double depth) override;

        std::atomic<std::uint32_t> m_steps{0};
        // Forces of the active bodies as the step found them, in active-list order (last step only).
        std::vector<SVec3DD> m_stepForces;
        std::vector<SCast> m_casts;
        std::vector<SAddedContact> m_addedContacts;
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

    // A world for tests: its box and sphere bodies have no shape, its spaces are CTestPhysicsSpace.
    class CTestPhysics : public CPhysics
    {
    public:
        explicit CTestPhysics(float timeStep = 1.0f / 64.0f, float ttp = 15.0f);
        ~CTestPhysics() override;

        CPhysicsSpace* _createSpace() override { return new CTestPhysicsSpace(); }
        CPhysicsBody* _createBoxBody(const SVec3DF& size, std::uint32_t flags) override;
        CPhysicsBody* _createSphereBody(float radius, std::uint32_t flags) override;
        CPhysicsCollisionMeshInstance* _createCollisionMeshInstance(CCollisionMesh* mesh, double scale) override;
        // The engine-side mesh kinds and joints, without a back end behind them.
        CPhysicsBody* _createMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags) override;
        CPhysicsBody* _createStreamingMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags) override;
        CPhysicsJoint* _createHingeJoint(const SVec3DD& anchor, const SVec3DF& axis) override;
        CPhysicsJoint* _createFixedJoint() override;
        CPhysicsMaterial* _createMaterial() override { return new CPhysicsMaterial(); }

        CPhysicsTask* createTask() override { return new CTestPhysicsTask(this, &m_refuseWork); }

        // Registers a new material and makes it the default, as the first space does.
        void makeDefaultMaterial();
        // A registered body with the creator's reference (a default material must exist).
        CTestPhysicsBody* createTestBody(std::uint32_t flags, const SBox3DD& localBounds = SBox3DD());
        CTestPhysicsSpace* createTestSpace() { return static_cast<CTestPhysicsSpace*>(createSpace()); }

        std::atomic<bool> m_refuseWork{false};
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
