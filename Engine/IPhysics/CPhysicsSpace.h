#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsTree.h"
#include "IPhysics/SContact.h"
#include "IPhysics/SRayCastRequest.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CPhysics;
    class CPhysicsBody;
    class CPhysicsJoint;

    // A group of bodies that collide and are stepped together. The world walks every space through
    // gatherBodies, applyChanges, step and postStep once per fixed step; the back end supplies the
    // collision step, immediate ray casts and added contacts.
    class CPhysicsSpace : public CManaged
    {
    public:
        CPhysicsSpace();
        ~CPhysicsSpace() override;
        CPhysicsSpace(const CPhysicsSpace&) = delete;
        CPhysicsSpace& operator=(const CPhysicsSpace&) = delete;

        // Serves the waiting ray casts, then takes every body out of the space through its own hook.
        void _onDestroy() override;

        virtual void gatherBodies();
        virtual void applyChanges();
        virtual void step(float timeStep) = 0;
        virtual void postStep();
        virtual void processRayCasts();
        // Appends the hits to the list and answers their count.
        virtual std::uint32_t rayCast(const SVec3DD& origin, const SVec3DD& direction,
                                      CArray<CRefPtr<CPhysicsBody>>* exclusionList, TRayCastMode mode, double length,
                                      CArray<SContact>& hits, std::uint32_t mask) = 0;
        // The request waits for the next step boundary; one whose callback is not valid is refused.
        virtual void queueRayCast(const SVec3DD& origin, const SVec3DD& direction,
                                  CArray<CRefPtr<CPhysicsBody>>* exclusionList, TRayCastMode mode, double length,
                                  const SRayCastCallback& cb, void* userData, std::uint32_t mask);
        virtual void addContact(CPhysicsBody* first, CPhysicsBody* second, const SVec3DD& position,
                                const SVec3DF& normal, double depth) = 0;
        virtual CPhysics* getPhysics();
        virtual void addBody(CPhysicsBody* body);
        virtual void removeBody(CPhysicsBody* body);
        virtual void addJoint(CPhysicsJoint* joint);
        virtual void removeJoint(CPhysicsJoint* joint);

        std::recursive_mutex* getLock() { return &m_lock; }
        CPhysicsTree& getTree() { return *m_tree; }
        // Bodies by space id; free slots hold null.
        const CPool<CPhysicsBody*>& getBodies() const { return *m_bodies; }
        // Joints by space id; free slots hold null.
        const CPool<CPhysicsJoint*>& getJoints() const { return *m_joints; }
        // The bodies of the step in progress; empty between steps.
        const CArray<CPhysicsBody*>& getActiveBodies() const { return *m_activeBodies; }
        std::uint64_t getQueuedRayCastCount();

    protected:
        std::recursive_mutex m_lock;
        CPool<CPhysicsBody*>* m_bodies;
        CPool<CPhysicsJoint*>* m_joints;
        CPhysicsTree* m_tree;
        CArray<SRayCastRequest>* m_rayCasts;
        CArray<CPhysicsBody*>* m_activeBodies;
        // The contacts a body had before its last gathering; emptied outside the body lock, and handed to
        // the next body gathered, so that contact lists keep their room from step to step.
        CArray<SCollisionContact> m_spareContacts;

    private:
        void _leaveAll();
    };
} // namespace Orvane::Engine
