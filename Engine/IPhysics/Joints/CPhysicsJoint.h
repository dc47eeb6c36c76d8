#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CManaged.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CPhysicsBody;
    class CPhysicsSpace;

    // Joint change bits, cleared by preStep.
    enum : std::uint32_t
    {
        PHYSICS_JOINT_CHANGE_ATTACHMENT = 0x1,
        PHYSICS_JOINT_CHANGE_HINGE = 0x400,
    };

    // Ties two bodies together, or one body to the static environment. It records the forces it applied
    // in the last step and detaches itself when they pass its thresholds.
    class CPhysicsJoint : public CManaged
    {
    public:
        static constexpr double DefaultBreakThreshold = 1e9 - 1.0;

        CPhysicsJoint();
        ~CPhysicsJoint() override;
        CPhysicsJoint(const CPhysicsJoint&) = delete;
        CPhysicsJoint& operator=(const CPhysicsJoint&) = delete;

        // Detaches and leaves the space.
        void _onDestroy() override;
        virtual void preStep();
        // Breaks the joint when the last step's forces passed a threshold.
        virtual void postStep();
        // Either body may be null (the static environment). Throws CInvalidOperationException when
        // the joint is attached already.
        virtual void attach(CPhysicsBody* first, CPhysicsBody* second);
        // Throws CInvalidOperationException when the joint is not attached.
        virtual void detach();
        virtual void removeFromSpace();

        void setBreakThresholds(double first, double second);
        double getBreakThreshold1();
        double getBreakThreshold2();
        bool isDetached();
        CPhysicsBody* getBody1();
        CPhysicsBody* getBody2();
        std::uint32_t getChanges();
        // Force and torque the joint applied to each side in the last step.
        SVec3DD getForce1();
        SVec3DD getTorque1();
        SVec3DD getForce2();
        SVec3DD getTorque2();
        CPhysicsSpace* getSpace() const { return m_space; }
        std::uint32_t getSpaceId() const { return m_spaceId; }
        bool isMarkedForDestruction() const { return m_markedForDestruction; }
        void _markForDestruction() { m_markedForDestruction = true; }
        std::recursive_mutex* getLock() { return &m_lock; }

    protected:
        friend class CPhysicsSpace;

        // The break test alone, joint lock held.
        void _checkBreak();
        // Called by the space the joint leaves, space lock held: back ends drop what they made in it.
        virtual void _onLeaveSpace() {}

        std::uint32_t m_spaceId = 0xFFFFFFFFu;
        CPhysicsSpace* m_space = nullptr;
        CPhysicsBody* m_body1 = nullptr;
        CPhysicsBody* m_body2 = nullptr;
        SVec3DD m_force1 = SVec3DD(0.0, 0.0, 0.0);
        SVec3DD m_torque1 = SVec3DD(0.0, 0.0, 0.0);
        SVec3DD m_force2 = SVec3DD(0.0, 0.0, 0.0);
        SVec3DD m_torque2 = SVec3DD(0.0, 0.0, 0.0);
        bool m_detached = true;
        double m_breakThreshold1 = DefaultBreakThreshold;
        double m_breakThreshold2 = DefaultBreakThreshold;
        std::uint32_t m_changes = 0;
        std::recursive_mutex m_lock;
        bool m_markedForDestruction = false;
    };
} // namespace Orvane::Engine
