#pragma once

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IODEPhysics/Bodies/IODEBody.h"
#include "IODEPhysics/CODESpace.h"
#include "IODEPhysics/IODEPhysics.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/Joints/CPhysicsJoint.h"

#include <ode/ode.h>

#include <mutex>
#include <utility>

namespace Orvane::Engine
{
    // The ODE side shared by the joint kinds: one ODE joint made in the space's ODE world at the first
    // preStep, following the attachment at each preStep, and its feedback read after the step. Kinds
    // make the ODE joint and set it up once attached.
    template <typename TBase> class CODEJoint : public TBase
    {
    public:
        template <typename... TArgs> explicit CODEJoint(TArgs&&... args) : TBase(std::forward<TArgs>(args)...) {}

        ~CODEJoint() override
        {
            _destroyODEJoint();
            ORVANE_ASSERT(m_odeJoint == nullptr);
        }

        void _onDestroy() override
        {
            _destroyODEJoint();
            TBase::_onDestroy();
        }

        void preStep() override
        {
            _checkInTask();
            CCriticalSectionGuard guard(&this->m_lock);
            auto* space = dynamic_cast<CODESpace*>(this->m_space);
            if (space != nullptr)
            {
                CCriticalSectionGuard backendGuard(space->getBackendLock());
                IODEPhysics::prepareThread();
                if (m_odeJoint == nullptr)
                {
                    m_odeLock = space->getBackendLock();
                    m_odeJoint = _createODEJoint(space->getODEWorld());
                    dJointSetData(m_odeJoint, this);
                    dJointSetFeedback(m_odeJoint, &m_feedback);
                }
                const std::uint32_t changes = this->m_changes;
                if ((changes & PHYSICS_JOINT_CHANGE_ATTACHMENT) != 0)
                {
                    _attachODE();
                }
                _applyChanges(changes);
            }
            this->m_changes = 0;
        }

        void postStep() override
        {
            CCriticalSectionGuard guard(&this->m_lock);
            if (m_odeJoint != nullptr && !this->m_detached)
            {
                this->m_force1 = SVec3DD(m_feedback.f1[0], m_feedback.f1[1], m_feedback.f1[2]);
                this->m_torque1 = SVec3DD(m_feedback.t1[0], m_feedback.t1[1], m_feedback.t1[2]);
                this->m_force2 = SVec3DD(m_feedback.f2[0], m_feedback.f2[1], m_feedback.f2[2]);
                this->m_torque2 = SVec3DD(m_feedback.t2[0], m_feedback.t2[1], m_feedback.t2[2]);
            }
            this->_checkBreak();
        }

        dJointID getODEJoint() const { return m_odeJoint; }

    protected:
        virtual dJointID _createODEJoint(dWorldID world) = 0;
        // The kind's set-up once the bodies are attached; joint and back-end locks held.
        virtual void _onAttachedODE() = 0;
        // The kind's own change bits.
        virtual void _applyChanges(std::uint32_t) {}

        // A joint leaving its space drops its ODE joint with that space's world; the next preStep makes
        // it again and attaches it.
        void _onLeaveSpace() override
        {
            _destroyODEJoint();
            CCriticalSectionGuard guard(&this->m_lock);
            this->m_changes |= PHYSICS_JOINT_CHANGE_ATTACHMENT | PHYSICS_JOINT_CHANGE_HINGE;
        }

        dJointID m_odeJoint = nullptr;
        dJointFeedback m_feedback = {};

    private:
        void _checkInTask()
        {
            CPhysicsSpace* space = this->m_space;
            ORVANE_ASSERT(space != nullptr && space->getPhysics()->isInTask());
        }

        // ODE sees the bodies where the game last put them, then the joint joins them.
        void _attachODE()
        {
            dBodyID bodies[2] = {nullptr, nullptr};
            CPhysicsBody* sides[2] = {this->m_body1, this->m_body2};
            for (int i = 0; i < 2; ++i)
            {
                auto* ode = dynamic_cast<IODEBody*>(sides[i]);
                if (ode != nullptr && ode->getHandles().body != nullptr)
                {
                    ode->pushLatestState();
                    bodies[i] = ode->getHandles().body;
                }
            }
            dJointAttach(m_odeJoint, bodies[0], bodies[1]);
            if (bodies[0] != nullptr || bodies[1] != nullptr)
            {
                _onAttachedODE();
            }
        }

        void _destroyODEJoint()
        {
            if (m_odeJoint == nullptr)
            {
                return;
            }
            CCriticalSectionGuard backendGuard(m_odeLock != nullptr ? m_odeLock : IODEPhysics::getBackendLock());
            IODEPhysics::prepareThread();
            dJointDestroy(m_odeJoint);
            m_odeJoint = nullptr;
        }

        // The back-end lock of the space the ODE joint was made in.
        std::recursive_mutex* m_odeLock = nullptr;
    };
} // namespace Orvane::Engine
