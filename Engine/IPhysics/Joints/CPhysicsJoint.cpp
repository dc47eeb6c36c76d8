/*
 * Holds a joint's link to its two bodies and its space, and breaks that link when the recorded
 * loads grow too large. attach and detach keep the joint's own pointers and the bodies' joint
 * lists in step, and postStep calls detach through _checkBreak. Edits set bits in m_changes, which
 * gather until the next preStep clears them. The lock is recursive because these methods call one
 * another while holding it. _onDestroy has to run before the destructor, which only asserts that
 * the links are gone. The hinge joint's accessors share the same lock and change mask.
 */
#include "IPhysics/Joints/CPhysicsJoint.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/Joints/CPhysicsHingeJoint.h"

namespace Orvane::Engine
{
    CPhysicsJoint::CPhysicsJoint() = default;

    CPhysicsJoint::~CPhysicsJoint()
    {
        ORVANE_ASSERT(m_space == nullptr && m_body1 == nullptr && m_body2 == nullptr);
    }

    void CPhysicsJoint::_onDestroy()
    {
        bool attached = false;
        {
            CCriticalSectionGuard guard(&m_lock);
            attached = m_body1 != nullptr || m_body2 != nullptr;
        }
        // detach raises on a joint without bodies, so one that was not attached, or has already
        // broken, has to skip it.
        if (attached)
        {
            detach();
        }
        // Leaving the space takes the space lock, which comes before the joint lock.
        removeFromSpace();
        m_space = nullptr;
    }

    void CPhysicsJoint::preStep()
    {
        CCriticalSectionGuard guard(&m_lock);
        m_changes = 0;
    }

    void CPhysicsJoint::postStep()
    {
        CCriticalSectionGuard guard(&m_lock);
        _checkBreak();
    }

    void CPhysicsJoint::_checkBreak()
    {
        if (m_detached)
        {
            return;
        }
        // Force and torque are added as vectors before the length is taken: force (3,0,0) with
        // torque (0,4,0) gives 5, not 7. A load exactly at the threshold holds, and either side
        // alone can break the joint.
        if ((m_force1 + m_torque1).length() > m_breakThreshold1 || (m_force2 + m_torque2).length() > m_breakThreshold2)
        {
            detach();
        }
    }

    void CPhysicsJoint::attach(CPhysicsBody* first, CPhysicsBody* second)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (m_body1 != nullptr || m_body2 != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Joint is already attached");
        }
        // Both ends are set before either body is told, so a body that looks back at the joint
        // from addJoint finds the complete pair.
        m_body1 = first;
        m_body2 = second;
        if (first != nullptr)
        {
            first->addJoint(this);
        }
        if (second != nullptr)
        {
            second->addJoint(this);
        }
        m_detached = false;
        m_changes |= PHYSICS_JOINT_CHANGE_ATTACHMENT;
    }

    void CPhysicsJoint::detach()
    {
        CCriticalSectionGuard guard(&m_lock);
        if (m_body1 == nullptr && m_body2 == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Joint is not attached yet");
        }
        // The bodies drop the joint while its pointers still name them; clearing the pointers
        // first would leave stale entries in their joint lists.
        if (m_body1 != nullptr)
        {
            m_body1->removeJoint(this);
        }
        if (m_body2 != nullptr)
        {
            m_body2->removeJoint(this);
        }
        m_body1 = nullptr;
        m_body2 = nullptr;
        m_detached = true;
        m_changes |= PHYSICS_JOINT_CHANGE_ATTACHMENT;
    }

    void CPhysicsJoint::removeFromSpace()
    {
        if (CPhysicsSpace* space = m_space)
        {
            space->removeJoint(this);
        }
    }

    void CPhysicsJoint::setBreakThresholds(double first, double second)
    {
        // Both limits change under one lock, so a break test on another thread cannot see one new
        // and one old.
        CCriticalSectionGuard guard(&m_lock);
        m_breakThreshold1 = first;
        m_breakThreshold2 = second;
    }

// The getters return by value, and the copy is made before the guard releases the lock. Two calls
// in a row can still straddle a step.
#define ORVANE_JOINT_GETTER(Method, Type, Member)                                                                      \
    Type CPhysicsJoint::Method()                                                                                       \
    {                                                                                                                  \
        CCriticalSectionGuard guard(&m_lock);                                                                          \
        return Member;                                                                                                 \
    }

    ORVANE_JOINT_GETTER(getBreakThreshold1, double, m_breakThreshold1)
    ORVANE_JOINT_GETTER(getBreakThreshold2, double, m_breakThreshold2)
    ORVANE_JOINT_GETTER(isDetached, bool, m_detached)
    ORVANE_JOINT_GETTER(getBody1, CPhysicsBody*, m_body1)
    ORVANE_JOINT_GETTER(getBody2, CPhysicsBody*, m_body2)
    ORVANE_JOINT_GETTER(getChanges, std::uint32_t, m_changes)
    ORVANE_JOINT_GETTER(getForce1, SVec3DD, m_force1)
    ORVANE_JOINT_GETTER(getTorque1, SVec3DD, m_torque1)
    ORVANE_JOINT_GETTER(getForce2, SVec3DD, m_force2)
    ORVANE_JOINT_GETTER(getTorque2, SVec3DD, m_torque2)

#undef ORVANE_JOINT_GETTER

    void CPhysicsHingeJoint::setAnchor(const SVec3DD& anchor)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_anchor = anchor;
        // The bit is set even when the new anchor equals the old one.
        m_changes |= PHYSICS_JOINT_CHANGE_HINGE;
    }

    void CPhysicsHingeJoint::setAxis(const SVec3DF& axis)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_axis = axis;
        m_changes |= PHYSICS_JOINT_CHANGE_HINGE;
    }

    SVec3DD CPhysicsHingeJoint::getAnchor()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_anchor;
    }

    SVec3DF CPhysicsHingeJoint::getAxis()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_axis;
    }
} // namespace Orvane::Engine
