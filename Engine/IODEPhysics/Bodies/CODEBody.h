#pragma once

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IODEPhysics/Bodies/IODEBody.h"
#include "IODEPhysics/Bodies/SODEBodyHandles.h"
#include "IODEPhysics/CODESpace.h"
#include "IODEPhysics/IODEPhysics.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"

#include <ode/ode.h>

#include <cmath>
#include <utility>

namespace Orvane::Engine
{
    // The ODE side shared by the shaped body kinds: ODE objects made at the first preStep, the changed
    // values pushed before each step and the results read back after it. Kinds supply the geometry and
    // the mass distribution.
    template <typename TBase> class CODEBody : public TBase, public IODEBody
    {
    public:
        template <typename... TArgs> explicit CODEBody(TArgs&&... args) : TBase(std::forward<TArgs>(args)...)
        {
            this->m_backendHandles = &m_handles;
        }

        ~CODEBody() override
        {
            _destroyODEObjects();
            this->m_backendHandles = nullptr;
        }

        void _onDestroy() override
        {
            // Leaves the space first: the space lock is never taken inside the back-end lock.
            TBase::_onDestroy();
            _destroyODEObjects();
        }

        void preStep() override
        {
            _checkInTask();
            // A body with ODE objects pushes under the lock they were made under; one without looks up
            // its space to make them.
            const bool made = m_handles.body != nullptr || m_handles.geometry != nullptr;
            CODESpace* space = made ? nullptr : dynamic_cast<CODESpace*>(this->m_space);
            // The back-end lock keeps rays cast from other threads out of the library meanwhile.
            std::recursive_mutex* backend = made && m_odeLock != nullptr ? m_odeLock
                                            : space != nullptr           ? space->getBackendLock()
                                                                         : IODEPhysics::getBackendLock();
            CCriticalSectionGuard backendGuard(backend);
            IODEPhysics::prepareThread();
            CCriticalSectionGuard guard(&this->m_lock);
            if (!made && space != nullptr && _createsGeometryInPreStep())
            {
                _create(space);
            }
            _push();
            const std::uint32_t changes = this->m_changes;
            if ((changes & PHYSICS_CHANGE_MASS) != 0)
            {
                _updateMass();
            }
            if ((changes & (PHYSICS_CHANGE_AUTO_DISABLE | PHYSICS_CHANGE_ENABLED | PHYSICS_CHANGE_COLLISION_ENABLED)) !=
                0)
            {
                _updateEnabled();
            }
            TBase::preStep();
        }

        void postStep() override
        {
            if (m_handles.body == nullptr)
            {
                return;
            }
            _checkInTask();
            // The ODE body exists, so the lock it was made under is known.
            CCriticalSectionGuard backendGuard(m_odeLock != nullptr ? m_odeLock : IODEPhysics::getBackendLock());
            IODEPhysics::prepareThread();
            CCriticalSectionGuard guard(&this->m_lock);
            SPhysicsBodyState state = this->m_backendState;
            const dReal* position = dGeomGetPosition(m_handles.geometry);
            state.position = SVec3DD(position[0], position[1], position[2]);
            const dReal* rotation = dGeomGetRotation(m_handles.geometry);
            state.rotation = SMatrix44F();
            for (int row = 0; row < 3; ++row)
            {
                for (int column = 0; column < 3; ++column)
                {
                    state.rotation(row, column) = static_cast<float>(rotation[column * 4 + row]);
                }
            }
            const dReal* linear = dBodyGetLinearVel(m_handles.body);
            const dReal* angular = dBodyGetAngularVel(m_handles.body);
            state.linearVelocity = SVec3DD(linear[0], linear[1], linear[2]);
            state.angularVelocity = SVec3DD(angular[0], angular[1], angular[2]);
            this->m_backendState = state;
            this->m_force = SVec3DD(0.0, 0.0, 0.0);
            this->m_torque = SVec3DD(0.0, 0.0, 0.0);
        }

        const SODEBodyHandles& getHandles() const override { return m_handles; }

        // Pushes the body's whole state into ODE, as the game last set it, with the body's pending force
        // and torque; body lock taken here. Joints attaching call it so that ODE sees the bodies where the
        // game put them.
        void pushLatestState() override
        {
            CCriticalSectionGuard guard(&this->m_lock);
            if (m_handles.geometry == nullptr)
            {
                return;
            }
            const SPhysicsBodyState state = this->m_latestState;
            _pushState(state, this->m_changes);
        }

    protected:
        // The geometry in the space's ODE space (streaming kinds: in none); null when it cannot be made.
        virtual dGeomID _createGeometry(CODESpace* space) = 0;
        // The kind's mass distribution for the total mass.
        virtual void _setMassShape(dMass& mass, dReal total) = 0;
        // Streaming kinds make their geometry in prepare instead.
        virtual bool _createsGeometryInPreStep() const { return true; }
        // Drops what the kind holds besides the body and the geometry (after they are gone).
        virtual void _releaseKindObjects() {}

        // A body leaving its space drops the ODE objects it made there; the next preStep makes them again in
        // the new space and pushes the whole state.
        void _onLeaveSpace() override
        {
            _destroyODEObjects();
            CCriticalSectionGuard guard(&this->m_lock);
            this->m_changes |= PHYSICS_CHANGE_POSITION | PHYSICS_CHANGE_ROTATION | PHYSICS_CHANGE_LINEAR_VELOCITY |
                               PHYSICS_CHANGE_ANGULAR_VELOCITY;
        }

        // Stores a made geometry (and an ODE body for dynamic bodies) and applies mass and enable values.
        void _adoptGeometry(CODESpace* space, dGeomID geometry)
        {
            m_odeLock = space->getBackendLock();
            m_handles.geometry = geometry;
            dGeomSetData(geometry, static_cast<CPhysicsBody*>(this));
            if (this->m_flags == PHYSICS_BODY_DYNAMIC)
            {
                m_handles.body = dBodyCreate(space->getODEWorld());
                dBodySetData(m_handles.body, static_cast<CPhysicsBody*>(this));
                dGeomSetBody(geometry, m_handles.body);
            }
            _updateMass();
            _updateEnabled();
        }

        void _checkInTask()
        {
            CPhysicsSpace* space = this->m_space;
            ORVANE_ASSERT(space != nullptr && space->getPhysics()->isInTask());
        }

        void _destroyODEObjects()
        {
            if (m_handles.body != nullptr || m_handles.geometry != nullptr)
            {
                std::recursive_mutex* lock = m_odeLock != nullptr ? m_odeLock : IODEPhysics::getBackendLock();
                CCriticalSectionGuard backendGuard(lock);
                IODEPhysics::prepareThread();
                if (m_handles.body != nullptr)
                {
                    dBodyDestroy(m_handles.body);
                    m_handles.body = nullptr;
                }
                if (m_handles.geometry != nullptr)
                {
                    dGeomDestroy(m_handles.geometry);
                    m_handles.geometry = nullptr;
                }
            }
            // Outside the back-end lock: a last release may reach the world's lock, which comes first.
            _releaseKindObjects();
        }

        SODEBodyHandles m_handles;

    private:
        // A vector whose length is not a number or beyond the world's reach is pushed as zero.
        static SVec3DD _valid(const SVec3DD& value)
        {
            const double length = value.length();
            return (std::isnan(length) || length > 99999999999.0) ? SVec3DD(0.0, 0.0, 0.0) : value;
        }

        void _create(CODESpace* space)
        {
            if (dGeomID geometry = _createGeometry(space))
            {
                _adoptGeometry(space, geometry);
            }
        }

        void _push() { _pushState(this->m_backendState, this->m_changes); }

        void _pushState(const SPhysicsBodyState& state, std::uint32_t changes)
        {
            if (m_handles.geometry == nullptr)
            {
                return;
            }
            if ((changes & PHYSICS_CHANGE_POSITION) != 0)
            {
                const SVec3DD p = _valid(state.position);
                dGeomSetPosition(m_handles.geometry, p.x, p.y, p.z);
            }
            if ((changes & PHYSICS_CHANGE_ROTATION) != 0)
            {
                dMatrix3 r;
                dRSetIdentity(r);
                for (int row = 0; row < 3; ++row)
                {
                    for (int column = 0; column < 3; ++column)
                    {
                        r[row * 4 + column] = state.rotation(column, row);
                    }
                }
                dGeomSetRotation(m_handles.geometry, r);
            }
            if (m_handles.body == nullptr)
            {
                return;
            }
            if ((changes & PHYSICS_CHANGE_LINEAR_VELOCITY) != 0)
            {
                const SVec3DD v = _valid(state.linearVelocity);
                dBodySetLinearVel(m_handles.body, v.x, v.y, v.z);
            }
            if ((changes & PHYSICS_CHANGE_ANGULAR_VELOCITY) != 0)
            {
                const SVec3DD v = _valid(state.angularVelocity);
                dBodySetAngularVel(m_handles.body, v.x, v.y, v.z);
            }
            if ((changes & PHYSICS_CHANGE_FORCE) != 0)
            {
                const SVec3DD f = _valid(this->m_force);
                dBodySetForce(m_handles.body, f.x, f.y, f.z);
            }
            if ((changes & PHYSICS_CHANGE_TORQUE) != 0)
            {
                const SVec3DD t = _valid(this->m_torque);
                dBodySetTorque(m_handles.body, t.x, t.y, t.z);
            }
        }

        void _updateMass()
        {
            if (m_handles.body == nullptr)
            {
                return;
            }
            // A mass of 0 would give an infinite inverse mass, a NaN one NaN poses: ODE keeps the last.
            ORVANE_ASSERT(this->m_mass > 0.0f);
            if (!(this->m_mass > 0.0f))
            {
                return;
            }
            dMass mass;
            dMassSetZero(&mass);
            _setMassShape(mass, this->m_mass);
            dBodySetMass(m_handles.body, &mass);
        }

        void _updateEnabled()
        {
            if (m_handles.body != nullptr)
            {
                dBodySetAutoDisableFlag(m_handles.body, this->m_autoDisable ? 1 : 0);
                dBodySetAutoDisableLinearThreshold(m_handles.body, this->m_autoDisableLinearThreshold);
                dBodySetAutoDisableAngularThreshold(m_handles.body, this->m_autoDisableAngularThreshold);
                if (this->m_enabled)
                {
                    dBodyEnable(m_handles.body);
                }
                else
                {
                    dBodyDisable(m_handles.body);
                }
            }
            if (m_handles.geometry != nullptr)
            {
                if (this->m_collisionEnabled)
                {
                    dGeomEnable(m_handles.geometry);
                }
                else
                {
                    dGeomDisable(m_handles.geometry);
                }
            }
        }

        // The back-end lock of the space the ODE objects were made in.
        std::recursive_mutex* m_odeLock = nullptr;
    };
} // namespace Orvane::Engine
