/*
 * Keeps what the game sets on a physics body apart from what the back end computes for it. Setters
 * store a value under the body lock and mark it in m_changes, and preStep clears the marks once
 * the step takes them over. Results come back through setBackendState into the back-end block;
 * _takeResults copies them to the latest state, _shiftStates moves them on to current and
 * previous, and _interpolate blends those two for display. The locks of the space and of a joint
 * come before the body's, so calls into either are made without holding it.
 */
#include "IPhysics/Bodies/CPhysicsBody.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/Joints/CPhysicsJoint.h"

#include <cfloat>
#include <utility>

namespace Orvane::Engine
{
    namespace
    {
        // Compares the length with a tiny limit, not with exactly 0, so leftovers of rounding
        // count as no gravity.
        bool isGravityOn(const SVec3DF& gravity)
        {
            return gravity.length() > FLT_EPSILON;
        }
    } // namespace

    // Mass is 1 only when the flags equal PHYSICS_BODY_DYNAMIC exactly. It is not a bit test, so
    // any other value starts with mass 0. The physics pointer is used at once and must not be
    // null.
    CPhysicsBody::CPhysicsBody(CPhysics* physics, std::uint32_t flags)
        : m_flags(flags), m_mass(flags == PHYSICS_BODY_DYNAMIC ? 1.0f : 0.0f)
    {
        // Checked before the arrays are allocated: a constructor that raises gets no destructor
        // call, so arrays made earlier would never be freed.
        if (physics->getDefaultMaterial() == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Body cannot be created without a default physics material\n");
        }
        m_gravity = physics->getGravity();
        m_gravityEnabled = isGravityOn(m_gravity);
        m_material = physics->getDefaultMaterial();
        m_contacts = new CArray<SCollisionContact>();
        m_joints = new CArray<CPhysicsJoint*>();
        m_ignoredBoxes = new CArray<SBox3DF>();
        m_ignoredBodies = new CArray<CPhysicsBody*>();
    }

    // Expects _onDestroy to have run already, since that is where the body leaves its space and
    // its joints. The joint list holds plain pointers, so deleting it does not touch the joints
    // themselves.
    CPhysicsBody::~CPhysicsBody()
    {
        ORVANE_ASSERT(m_space == nullptr && m_joints->getSize() == 0);
        delete m_joints;
        delete m_contacts;
        delete m_ignoredBoxes;
        delete m_ignoredBodies;
    }

    void CPhysicsBody::_onDestroy()
    {
        // No body lock here: the space's lock must be taken before it. Leaving the space also takes the
        // body out of the space's octree.
        removeFromSpace();
        // Each detach takes the joint out of this list.
        for (;;)
        {
            CPhysicsJoint* joint = nullptr;
            {
                // The lock covers only picking the joint. It is released before detach, because a
                // joint's lock comes before a body's and removeJoint takes this lock again.
                CCriticalSectionGuard guard(&m_lock);
                if (m_joints->isEmpty())
                {
                    break;
                }
                // The first entry is read afresh on every pass because detach shortens the list.
                // The loop ends only because each detach removes its joint from here.
                joint = (*m_joints)[0];
            }
            joint->detach();
        }
        // Declared outside the locked block below, so a last reference to the material is dropped
        // when the function ends, after the lock has been released.
        CRefPtr<CPhysicsMaterial> material;
        // Two bodies in each other's contacts would keep each other alive: the references go here, outside
        // the body lock (a last release takes the world lock).
        CArray<SCollisionContact> contacts;
        {
            CCriticalSectionGuard guard(&m_lock);
            m_space = nullptr;
            material = std::move(m_material);
            m_material = nullptr;
            // The moved-from array is then given a new empty one, so the body is left with a valid
            // list without contacts.
            contacts = std::move(*m_contacts);
            *m_contacts = CArray<SCollisionContact>();
        }
    }

    // Does nothing for a body that is in no space. It must be called without the body lock, since
    // the space takes its own lock first.
    void CPhysicsBody::removeFromSpace()
    {
        if (CPhysicsSpace* space = m_space)
        {
            space->removeBody(this);
        }
    }

    // Until a pose is applied, the world bounds equal the local ones, as if the body stood
    // unrotated at the origin. _placeWorldBounds replaces them from the back-end pose.
    void CPhysicsBody::_setLocalBounds(const SBox3DD& bounds)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_localBounds = bounds;
        m_worldBounds = bounds;
    }

    // Copies what a step needs to know about the body into one block, so later setter calls do not
    // change the values a step works with. It takes no lock itself. For the ignore lists it notes
    // only whether they have entries.
    void CPhysicsBody::_takeStepView()
    {
        m_stepView.enabled = m_enabled;
        m_stepView.collisionEnabled = m_collisionEnabled;
        m_stepView.ignoresBodies = !m_ignoredBodies->isEmpty();
        m_stepView.ignoresBoxes = !m_ignoredBoxes->isEmpty();
        const CPhysicsMaterial* material = m_material.get();
        // Without a material all the values below are 0. This flag tells that case from a real
        // material whose friction or bounce is 0.
        m_stepView.hasMaterial = material != nullptr;
        m_stepView.friction = material != nullptr ? material->getFriction() : 0.0f;
        m_stepView.bounce = material != nullptr ? material->getBounce() : 0.0f;
        m_stepView.bounceVelocity = material != nullptr ? material->getBounceVelocity() : 0.0f;
        m_stepView.slip = material != nullptr ? material->getSlip() : 0.0f;
    }

    // Clears the change bits, so whatever pushes the changes to the back end has to read them
    // before this runs. The bounds are placed under the same lock: a setter that comes later finds
    // the bits cleared and sets its own again.
    void CPhysicsBody::preStep()
    {
        CCriticalSectionGuard guard(&m_lock);
        _placeWorldBounds();
        m_changes = 0;
    }

    // Brings the world bounds up to the step's result. Only position and rotation bits hold this
    // back, since velocity and the other values do not affect the bounds.
    void CPhysicsBody::_takeStepBounds()
    {
        CCriticalSectionGuard guard(&m_lock);
        // A pose set during the step has not reached the back end yet: its preStep places the bounds. A body
        // in the octree keeps the bounds its place there was chosen for until its preStep moves it.
        if ((m_changes.load() & (PHYSICS_CHANGE_POSITION | PHYSICS_CHANGE_ROTATION)) == 0 && m_node == nullptr)
        {
            _placeWorldBounds();
        }
    }

    // Takes no lock: both callers hold the body lock already.
    void CPhysicsBody::_placeWorldBounds()
    {
        // The back-end block holds the pose the back end has the body at: the one pushed before a step,
        // and the step's result after it.
        SMatrix44D pose(m_backendState.rotation);
        // The translation goes into row 3 of the matrix. Local bounds from -0.5 to 0.5 with a
        // position of x = 5 and no rotation become 4.5 to 5.5. The matrix is double so that
        // distant positions keep their precision.
        pose(3, 0) = m_backendState.position.x;
        pose(3, 1) = m_backendState.position.y;
        pose(3, 2) = m_backendState.position.z;
        m_worldBounds = m_localBounds.transformed(pose);
    }

    // Stores what the back end computed and clears force and torque, so a push lasts for one step
    // and has to be set again to go on. The other state blocks stay as they are until
    // _takeResults.
    void CPhysicsBody::setBackendState(const SPhysicsBodyState& state)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_backendState = state;
        m_force = SVec3DD(0.0, 0.0, 0.0);
        m_torque = SVec3DD(0.0, 0.0, 0.0);
    }

    // Keeps a plain pointer without a reference and does not look for duplicates. Every add needs
    // its own removeJoint.
    void CPhysicsBody::addJoint(CPhysicsJoint* joint)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_joints->add(joint);
    }

    // Removes the first match and stops there. A joint that is not in the list is ignored.
    void CPhysicsBody::removeJoint(CPhysicsJoint* joint)
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_joints->getSize(); ++i)
        {
            if ((*m_joints)[i] == joint)
            {
                m_joints->removeAt(i);
                return;
            }
        }
    }

    // A joint counts if the given body is at either end. Null finds joints with an empty end,
    // which are joints to the world.
    bool CPhysicsBody::isJointedTo(CPhysicsBody* body)
    {
        // The joints are asked outside the body lock: a joint's lock comes before a body's.
        CArray<CPhysicsJoint*> joints;
        {
            CCriticalSectionGuard guard(&m_lock);
            // Works on a copy, because the lock is released before the joints are asked and the
            // list may change meanwhile.
            joints = *m_joints;
        }
        for (std::uint64_t i = 0; i < joints.getSize(); ++i)
        {
            CPhysicsJoint* joint = joints[i];
            if (joint->getBody1() == body || joint->getBody2() == body)
            {
                return true;
            }
        }
        return false;
    }

    void CPhysicsBody::addIgnoredBox(const SBox3DF& box)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_ignoredBoxes->add(box);
    }

    void CPhysicsBody::addIgnoredBody(CPhysicsBody* body)
    {
        // Null is dropped here, so it never gets into the list and canCollideWith(nullptr) returns
        // true.
        if (body == nullptr)
        {
            return;
        }
        CCriticalSectionGuard guard(&m_lock);
        // Stored without a reference. canCollideWith compares the pointer and does not follow it.
        m_ignoredBodies->add(body);
    }

    void CPhysicsBody::clearIgnoredBoxes()
    {
        CCriticalSectionGuard guard(&m_lock);
        m_ignoredBoxes->clear();
    }

    void CPhysicsBody::clearIgnoredBodies()
    {
        CCriticalSectionGuard guard(&m_lock);
        m_ignoredBodies->clear();
    }

    // Looks at this body's list alone. For an entry on either side to count, both bodies have to
    // be asked.
    bool CPhysicsBody::canCollideWith(CPhysicsBody* body)
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_ignoredBodies->getSize(); ++i)
        {
            if ((*m_ignoredBodies)[i] == body)
            {
                return false;
            }
        }
        return true;
    }

    // The boxes are compared with the point as they stand and are not moved by the body's pose, so
    // they do not travel with the body. Borders belong to the box: with one from -0.5 to 0.5, a
    // point at x = 0.5 is refused and one at 0.51 is accepted.
    bool CPhysicsBody::acceptsContactAt(const SVec3DF& point)
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_ignoredBoxes->getSize(); ++i)
        {
            const SBox3DF& box = (*m_ignoredBoxes)[i];
            if (point.x >= box.min.x && point.x <= box.max.x && point.y >= box.min.y && point.y <= box.max.y &&
                point.z >= box.min.z && point.z <= box.max.z)
            {
                return false;
            }
        }
        return true;
    }

// Writes a setter that stores the value and marks it for the next step under one lock, so the
// value and its bit appear together. Nothing reaches the back end from here. Bits are added, not
// replaced, so several setters before one step add up, and of two calls to the same setter the
// later value wins.
#define ORVANE_DEFERRED_SETTER(Method, Type, Member, Bit)                                                              \
    void CPhysicsBody::Method(Type value)                                                                              \
    {                                                                                                                  \
        CCriticalSectionGuard guard(&m_lock);                                                                          \
        Member = value;                                                                                                \
        m_changes |= (Bit);                                                                                            \
    }

    // The value is stored without a range check. The auto-disable switch and its two thresholds
    // share one bit, so a change to one of them marks all three.
    ORVANE_DEFERRED_SETTER(setMass, float, m_mass, PHYSICS_CHANGE_MASS)
    ORVANE_DEFERRED_SETTER(setAutoDisable, bool, m_autoDisable, PHYSICS_CHANGE_AUTO_DISABLE)
    ORVANE_DEFERRED_SETTER(setAutoDisableLinearThreshold, double, m_autoDisableLinearThreshold,
                           PHYSICS_CHANGE_AUTO_DISABLE)
    ORVANE_DEFERRED_SETTER(setAutoDisableAngularThreshold, double, m_autoDisableAngularThreshold,
                           PHYSICS_CHANGE_AUTO_DISABLE)
    ORVANE_DEFERRED_SETTER(setEnabled, bool, m_enabled, PHYSICS_CHANGE_ENABLED)
    ORVANE_DEFERRED_SETTER(setCollisionEnabled, bool, m_collisionEnabled, PHYSICS_CHANGE_COLLISION_ENABLED)
    ORVANE_DEFERRED_SETTER(setForce, const SVec3DD&, m_force, PHYSICS_CHANGE_FORCE)
    ORVANE_DEFERRED_SETTER(setTorque, const SVec3DD&, m_torque, PHYSICS_CHANGE_TORQUE)

#undef ORVANE_DEFERRED_SETTER

    void CPhysicsBody::setEnabledFlags(bool enabled, bool collisionEnabled)
    {
        // One lock for both flags, so no other thread can see the new value of one with the old
        // value of the other, as it could between two separate setter calls.
        CCriticalSectionGuard guard(&m_lock);
        m_enabled = enabled;
        m_collisionEnabled = collisionEnabled;
        m_changes |= PHYSICS_CHANGE_ENABLED | PHYSICS_CHANGE_COLLISION_ENABLED;
    }

    // Sets no change bit, unlike the other setters. The enabled flag is worked out again each
    // time, so it always matches the stored vector.
    void CPhysicsBody::setGravity(const SVec3DF& gravity)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_gravity = gravity;
        m_gravityEnabled = isGravityOn(gravity);
    }

    // Null is allowed; _takeStepView then reports that there is no material.
    void CPhysicsBody::setMaterial(CPhysicsMaterial* material)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_material = material;
        m_changes |= PHYSICS_CHANGE_MATERIAL;
    }

// With reset the value goes into all five blocks and the body jumps there. Without it, only the
// latest and back-end blocks change and the shown state glides over. Moved from 0 to 10 without
// reset, the next _shiftStates makes previous 0 and current 10, and _interpolate(0.25) gives 2.5.
#define ORVANE_STATE_SETTER(Method, Type, Field, Bit)                                                                  \
    void CPhysicsBody::Method(const Type& value, bool reset)                                                           \
    {                                                                                                                  \
        CCriticalSectionGuard guard(&m_lock);                                                                          \
        if (reset)                                                                                                     \
        {                                                                                                              \
            m_previousState.Field = value;                                                                             \
            m_interpolatedState.Field = value;                                                                         \
            m_currentState.Field = value;                                                                              \
        }                                                                                                              \
        m_latestState.Field = value;                                                                                   \
        m_backendState.Field = value;                                                                                  \
        m_changes |= (Bit);                                                                                            \
    }

    ORVANE_STATE_SETTER(setPosition, SVec3DD, position, PHYSICS_CHANGE_POSITION)
    ORVANE_STATE_SETTER(setRotation, SMatrix44F, rotation, PHYSICS_CHANGE_ROTATION)
    ORVANE_STATE_SETTER(setLinearVelocity, SVec3DD, linearVelocity, PHYSICS_CHANGE_LINEAR_VELOCITY)
    ORVANE_STATE_SETTER(setAngularVelocity, SVec3DD, angularVelocity, PHYSICS_CHANGE_ANGULAR_VELOCITY)

#undef ORVANE_STATE_SETTER

#define ORVANE_LOCKED_GETTER(Method, Type, Member)                                                                     \
    Type CPhysicsBody::Method()                                                                                        \
    {                                                                                                                  \
        CCriticalSectionGuard guard(&m_lock);                                                                          \
        return Member;                                                                                                 \
    }

    ORVANE_LOCKED_GETTER(getPreviousState, SPhysicsBodyState, m_previousState)
    ORVANE_LOCKED_GETTER(getInterpolatedState, SPhysicsBodyState, m_interpolatedState)
    ORVANE_LOCKED_GETTER(getCurrentState, SPhysicsBodyState, m_currentState)
    ORVANE_LOCKED_GETTER(getLatestState, SPhysicsBodyState, m_latestState)
    ORVANE_LOCKED_GETTER(getBackendState, SPhysicsBodyState, m_backendState)
    ORVANE_LOCKED_GETTER(getChanges, std::uint32_t, m_changes)
    ORVANE_LOCKED_GETTER(getMass, float, m_mass)
    ORVANE_LOCKED_GETTER(isEnabled, bool, m_enabled)
    ORVANE_LOCKED_GETTER(isCollisionEnabled, bool, m_collisionEnabled)
    ORVANE_LOCKED_GETTER(isGravityEnabled, bool, m_gravityEnabled)
    ORVANE_LOCKED_GETTER(getGravity, SVec3DF, m_gravity)
    ORVANE_LOCKED_GETTER(getAutoDisable, bool, m_autoDisable)
    ORVANE_LOCKED_GETTER(getAutoDisableLinearThreshold, double, m_autoDisableLinearThreshold)
    ORVANE_LOCKED_GETTER(getAutoDisableAngularThreshold, double, m_autoDisableAngularThreshold)
    ORVANE_LOCKED_GETTER(getForce, SVec3DD, m_force)
    ORVANE_LOCKED_GETTER(getTorque, SVec3DD, m_torque)
    ORVANE_LOCKED_GETTER(getMaterial, CPhysicsMaterial*, m_material.get())
    ORVANE_LOCKED_GETTER(getLocalBounds, SBox3DD, m_localBounds)
    ORVANE_LOCKED_GETTER(getWorldBounds, SBox3DD, m_worldBounds)

#undef ORVANE_LOCKED_GETTER

    CString CPhysicsBody::getName()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_name;
    }

    void CPhysicsBody::setName(const CString& name)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_name = name;
    }

    // Replaces all the blocks under one lock, with the back-end block taken from the latest state.
    // No change bits are set, so this does not mark the pose for the back end.
    void CPhysicsBody::setStates(const SPhysicsBodyState& previous, const SPhysicsBodyState& current,
                                 const SPhysicsBodyState& interpolated, const SPhysicsBodyState& latest)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_previousState = previous;
        m_currentState = current;
        m_interpolatedState = interpolated;
        m_latestState = latest;
        m_backendState = latest;
    }

    // The three block copies below take no body lock: the world runs them while no step is in flight.
    void CPhysicsBody::_shiftStates()
    {
        // The order matters: previous has to take the old current before current is overwritten,
        // or both would hold the same state and there would be nothing to blend. With current 1
        // and latest 2, the result is previous 1 and current 2.
        m_previousState = m_currentState;
        m_interpolatedState = m_latestState;
        m_currentState = m_latestState;
    }

    // Makes the step's result visible. The interpolated state shows it directly until _interpolate
    // works out a blend, while previous and current wait for the next _shiftStates.
    void CPhysicsBody::_takeResults()
    {
        m_latestState = m_backendState;
        m_interpolatedState = m_backendState;
    }

    // A fraction of 0 gives the previous state and 1 the current one; it is not clamped here. Only
    // the interpolated block is written, so blending again with another fraction starts from the
    // same two states.
    void CPhysicsBody::_interpolate(float fraction)
    {
        const SPhysicsBodyState& from = m_previousState;
        const SPhysicsBodyState& to = m_currentState;
        m_interpolatedState.position = SVec3DD::lerp(from.position, to.position, fraction);
        m_interpolatedState.linearVelocity = SVec3DD::lerp(from.linearVelocity, to.linearVelocity, fraction);
        m_interpolatedState.angularVelocity = SVec3DD::lerp(from.angularVelocity, to.angularVelocity, fraction);
        // Blending matrix entries one by one would not keep a proper rotation, so the two
        // rotations are blended as quaternions and turned back into a matrix.
        m_interpolatedState.rotation =
            SQuaternionF::slerp(SQuaternionF(from.rotation), SQuaternionF(to.rotation), fraction).toMatrix();
    }
} // namespace Orvane::Engine
