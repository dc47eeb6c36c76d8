#pragma once

#include "IPhysics/CPhysicsSpace.h"

#include <ode/ode.h>

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    // A space with an ODE simulation of its own: an ODE world, a hash space of its bodies'
    // geometries, a joint group for one step's contacts and two ray geometries.
    class CODESpace : public CPhysicsSpace
    {
    public:
        // Runs under the back-end lock (the world's creation operation holds it).
        explicit CODESpace(CPhysics* physics);
        ~CODESpace() override;

        void step(float timeStep) override;
        // The direction must be longer than FLT_EPSILON; modes other than All, Any and Closest throw.
        std::uint32_t rayCast(const SVec3DD& origin, const SVec3DD& direction,
                              CArray<CRefPtr<CPhysicsBody>>* exclusionList, TRayCastMode mode, double length,
                              CArray<SContact>& hits, std::uint32_t mask) override;
        void addContact(CPhysicsBody* first, CPhysicsBody* second, const SVec3DD& position, const SVec3DF& normal,
                        double depth) override;

        dWorldID getODEWorld() const { return m_world; }
        dSpaceID getODESpace() const { return m_space; }
        // The world's back-end lock, or the module's while the world has none.
        std::recursive_mutex* getBackendLock() const;

        // Most contacts recorded on one body between two clearings.
        static constexpr std::uint64_t MaxBodyContacts = 128;
        // The library's process-wide generator, with which the quick step reorders its rows, starts every
        // step from this seed: the same state and inputs then step to the same bits in any process.
        static constexpr unsigned long StepSeed = 0;

    private:
        static void _onNear(void* data, dGeomID g1, dGeomID g2);
        static void _onRay(void* data, dGeomID g1, dGeomID g2);
        void _collide(dGeomID g1, dGeomID g2);
        void _castAgainst(dGeomID ray, dGeomID geometry);
        // The dynamic bodies of the step against the streaming meshes near them.
        void _collideStreamingMeshes();
        // The cast ray against the streaming meshes along it.
        void _castAgainstStreamingMeshes(const SVec3DD& origin, const SVec3DD& direction, double length);

        CPhysics* m_physics;
        dWorldID m_world = nullptr;
        dSpaceID m_space = nullptr;
        dJointGroupID m_contactGroup = nullptr;
        dGeomID m_castRay = nullptr;
        dGeomID m_clippedRay = nullptr;
        CArray<CRefPtr<CPhysicsBody>>* m_rayExclusion = nullptr;
        TRayCastMode m_rayMode = TRayCastMode::All;
        std::uint32_t m_rayHitCount = 0;
        std::uint32_t m_rayMask = 0;
        CArray<SContact> m_rayHits;
        dContact m_contacts[128];
        // Bodies found in the octree by the streaming passes.
        CArray<CPhysicsBody*> m_queryList;
    };
} // namespace Orvane::Engine
