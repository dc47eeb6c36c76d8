#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "IPhysics/Bodies/SPhysicsBodyState.h"
#include "IPhysics/CPhysicsMaterial.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CPhysics;
    class CPhysicsJoint;
    class CPhysicsNode;
    class CPhysicsSpace;

    // Creation flags.
    enum : std::uint32_t
    {
        PHYSICS_BODY_STATIC = 1,
        PHYSICS_BODY_DYNAMIC = 2,
    };

    // Change bits: what the setters changed since the last step, for the back end to apply.
    enum : std::uint32_t
    {
        PHYSICS_CHANGE_FORCE = 0x1,
        PHYSICS_CHANGE_TORQUE = 0x2,
        PHYSICS_CHANGE_POSITION = 0x4,
        PHYSICS_CHANGE_ROTATION = 0x10,
        PHYSICS_CHANGE_LINEAR_VELOCITY = 0x20,
        PHYSICS_CHANGE_ANGULAR_VELOCITY = 0x40,
        PHYSICS_CHANGE_MASS = 0x80,
        PHYSICS_CHANGE_AUTO_DISABLE = 0x100,
        PHYSICS_CHANGE_ENABLED = 0x200,
        PHYSICS_CHANGE_MATERIAL = 0x400,
        PHYSICS_CHANGE_COLLISION_ENABLED = 0x800,
    };

    class CPhysicsBody;

    // One contact of the last step.
    struct SCollisionContact
    {
        SVec3DD position = SVec3DD(0.0, 0.0, 0.0);
        SVec3DF normal;
        float depth = 0.0f;
        CRefPtr<CPhysicsBody> otherBody;
    };

    // What the contact pass reads of a body during one step, copied under the body lock when the step
    // gathers the body, so that a colliding pair takes no lock. The surface values are those of the
    // body's material then (all zero without one).
    struct SPhysicsStepView
    {
        bool enabled = true;
        bool collisionEnabled = true;
        bool hasMaterial = false;
        // Whether the ignore lists hold anything; only then are the pair tests asked.
        bool ignoresBodies = false;
        bool ignoresBoxes = false;
        float friction = 0.0f;
        float bounce = 0.0f;
        float bounceVelocity = 0.0f;
        float slip = 0.0f;
    };

    // Base of every rigid body: five state blocks for the hand-over between game, simulation and
    // rendering, and deferred setters that record changes for the back end as change bits.
    class CPhysicsBody : public CManaged
    {
    public:
        // Throws CInvalidOperationException when the world has no default material.
        CPhysicsBody(CPhysics* physics, std::uint32_t flags);
        ~CPhysicsBody() override;
        CPhysicsBody(const CPhysicsBody&) = delete;
        CPhysicsBody& operator=(const CPhysicsBody&) = delete;

        void _onDestroy() override;

        // Back-end operations.
        virtual void prepare() {}
        virtual void preStep();
        virtual void setBackendState(const SPhysicsBodyState& state);
        virtual void postStep() {}

        virtual void addJoint(CPhysicsJoint* joint);
        virtual void removeJoint(CPhysicsJoint* joint);
        // True when one of the body's joints joins it to the other body.
        virtual bool isJointedTo(CPhysicsBody* body);
        // Leaves the body's space, if any.
        virtual void removeFromSpace();
        virtual void setMass(float mass);
        virtual void addIgnoredBox(const SBox3DF& box);
        virtual void addIgnoredBody(CPhysicsBody* body);
        virtual void clearIgnoredBoxes();
        virtual void clearIgnoredBodies();
        virtual bool canCollideWith(CPhysicsBody* body);
        // False when the point lies in an ignored box, bounds included.
        virtual bool acceptsContactAt(const SVec3DF& point);
        virtual void setAutoDisable(bool autoDisable);
        virtual void setAutoDisableLinearThreshold(double threshold);
        virtual void setAutoDisableAngularThreshold(double threshold);
        virtual void setEnabled(bool enabled);
        virtual void setCollisionEnabled(bool enabled);
        virtual void setEnabledFlags(bool enabled, bool collisionEnabled);
        virtual void setGravity(const SVec3DF& gravity);
        virtual void setMaterial(CPhysicsMaterial* material);
        virtual void setForce(const SVec3DD& force);
        virtual void setTorque(const SVec3DD& torque);
        // With reset, the previous, interpolated and current blocks jump to the value too.
        virtual void setPosition(const SVec3DD& position, bool reset);
        virtual void setRotation(const SMatrix44F& rotation, bool reset);
        virtual void setLinearVelocity(const SVec3DD& velocity, bool reset);
        virtual void setAngularVelocity(const SVec3DD& velocity, bool reset);

        SPhysicsBodyState getPreviousState();
        SPhysicsBodyState getInterpolatedState();
        SPhysicsBodyState getCurrentState();
        SPhysicsBodyState getLatestState();
        SPhysicsBodyState getBackendState();
        // Writes the four game-side blocks and the back-end block (= latest); no change bit.
        void setStates(const SPhysicsBodyState& previous, const SPhysicsBodyState& current,
                       const SPhysicsBodyState& interpolated, const SPhysicsBodyState& latest);

        std::uint32_t getFlags() const { return m_flags; }
        std::uint32_t getChanges();
        float getMass();
        bool isEnabled();
        bool isCollisionEnabled();
        bool isGravityEnabled();
        SVec3DF getGravity();
        bool getAutoDisable();
        double getAutoDisableLinearThreshold();
        double getAutoDisableAngularThreshold();
        SVec3DD getForce();
        SVec3DD getTorque();
        CPhysicsMaterial* getMaterial();
        SBox3DD getLocalBounds();
        SBox3DD getWorldBounds();
        CPhysicsSpace* getSpace() const { return m_space; }
        // The back end's record of the body's objects, null when it has none.
        void* getBackendHandles() const { return m_backendHandles; }
        std::uint32_t getSpaceId() const { return m_spaceId; }
        CPhysicsNode* getNode() const { return m_node; }
        std::uint32_t getNodeIndex() const { return m_nodeIndex; }
        CArray<SCollisionContact>& getContacts() { return *m_contacts; }
        const CArray<CPhysicsJoint*>& getJoints() const { return *m_joints; }
        bool isMarkedForDestruction() const { return m_markedForDestruction; }
        void _markForDestruction() { m_markedForDestruction = true; }
        std::uint64_t getUserData() const { return m_userData; }
        void setUserData(std::uint64_t userData) { m_userData = userData; }
        CString getName();
        void setName(const CString& name);
        std::uint32_t getCollisionMask() const { return m_collisionMask; }
        void setCollisionMask(std::uint32_t mask) { m_collisionMask = mask; }
        std::recursive_mutex* getLock() { return &m_lock; }
        // The view taken when the running (or last) step gathered the body; read on the step's thread.
        const SPhysicsStepView& getStepView() const { return m_stepView; }

        // After the back end's postStep: the world bounds at the pose the step left the body in.
        void _takeStepBounds();

        // Block copies of the world's step boundaries, made while no step is in flight.
        void _shiftStates();
        void _takeResults();
        void _interpolate(float fraction);

    protected:
        friend class CPhysicsNode;
        friend class CPhysicsSpace;
        friend class CPhysicsTree;

        // For body kinds: the bounds in body space; the world bounds start equal to them.
        void _setLocalBounds(const SBox3DD& bounds);
        // Takes the step view; body lock held.
        void _takeStepView();
        // The local bounds at the back-end block's pose; body lock held.
        void _placeWorldBounds();
        // Called by the space the body leaves, space lock held, before the body forgets it: back ends drop
        // what they made inside that space.
        virtual void _onLeaveSpace() {}

        std::uint32_t m_spaceId = 0xFFFFFFFFu;
        SPhysicsBodyState m_previousState;
        SPhysicsBodyState m_interpolatedState;
        SPhysicsBodyState m_currentState;
        SPhysicsBodyState m_latestState;
        SPhysicsBodyState m_backendState;
        SVec3DD m_force = SVec3DD(0.0, 0.0, 0.0);
        SVec3DD m_torque = SVec3DD(0.0, 0.0, 0.0);
        SBox3DD m_localBounds;
        SBox3DD m_worldBounds;
        CPhysicsSpace* m_space = nullptr;
        void* m_backendHandles = nullptr;
        CPhysicsNode* m_node = nullptr;
        std::uint32_t m_nodeIndex = 0xFFFFFFFFu;
        std::uint32_t m_flags;
        CArray<SCollisionContact>* m_contacts;
        CArray<CPhysicsJoint*>* m_joints;
        bool m_gravityEnabled = false;
        SVec3DF m_gravity;
        bool m_enabled = true;
        bool m_collisionEnabled = true;
        float m_mass;
        CArray<SBox3DF>* m_ignoredBoxes;
        CArray<CPhysicsBody*>* m_ignoredBodies;
        bool m_autoDisable = false;
        double m_autoDisableLinearThreshold = 0.1;
        double m_autoDisableAngularThreshold = 0.1;
        std::uint64_t m_userData = 0;
        CRefPtr<CPhysicsMaterial> m_material;
        // Written under the body lock; atomic so that a step's pass can see without the lock whether a
        // body has anything to push (a change it misses is pushed by the next pass).
        std::atomic<std::uint32_t> m_changes{0};
        std::recursive_mutex m_lock;
        bool m_markedForDestruction = false;
        std::uint32_t m_collisionMask = 1;
        SPhysicsStepView m_stepView;
        CString m_name;
    };
} // namespace Orvane::Engine
