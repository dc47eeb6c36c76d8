/*
 * Moves an actor along the states received from the server. addState syncs the clock and stores
 * each state in both interpolators; interpolate advances the clock and evaluates them, and their
 * results come back through the two callbacks below, which write the pose to the entity's
 * CActorComponent. Both interpolators read the one clock, so position and orientation belong to
 * the same moment.
 */
#include "Client/Actors/CClientInterpolationComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Entities/CMyEntity.h"

using namespace Orvane::Engine;

namespace
{
    // The owner is the component that passed itself to the interpolator's constructor. The fourth
    // component of the position is padding, fed as 0 by addState and dropped here.
    void movePosition(void* owner, const SVec4DD& position, void*)
    {
        auto* self = static_cast<CClientInterpolationComponent*>(owner);
        CMyEntity* entity = self->m_entity.get();
        if (CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr)
        {
            actorComp->setPosition(SVec3DD(position.x, position.y, position.z), 0);
        }
    }

    void turnOrientation(void* owner, const SQuaternionF& orientation, void*)
    {
        auto* self = static_cast<CClientInterpolationComponent*>(owner);
        CMyEntity* entity = self->m_entity.get();
        if (CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr)
        {
            actorComp->setOrientation(orientation, 0);
        }
    }
} // namespace

CClientInterpolationComponent::CClientInterpolationComponent()
    : m_positionInterpolator(CRefPtr<CNetworkVectorInterpolator>::adopt(new CNetworkVectorInterpolator(this, movePosition))),
      m_orientationInterpolator(
          CRefPtr<CNetworkQuaternionInterpolator>::adopt(new CNetworkQuaternionInterpolator(this, turnOrientation))),
      m_clock(CRefPtr<CNetworkInterpolatorTime>::adopt(new CNetworkInterpolatorTime(0.0, 0.0)))
{
}

CClientInterpolationComponent::~CClientInterpolationComponent() = default;

bool CClientInterpolationComponent::load(CXMLNode*)
{
    return true;
}

CActorComponent* CClientInterpolationComponent::_actor()
{
    CMyEntity* entity = m_entity.get();
    return entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
}

void CClientInterpolationComponent::addState(double serverTime, double delay, float stateScale, const SVec3DD& position,
                                             const SQuaternionF& orientation, const SVec3DD& linearVelocity,
                                             const SVec3DF& angularVelocity)
{
    // Returning here leaves m_firstSnapshot alone, so a state refused while disabled does not use
    // up the direct placement.
    if (!m_enabled)
    {
        return;
    }
    m_stateScale = stateScale;
    m_clock->sync(serverTime, delay);
    if (m_firstSnapshot)
    {
        // Cleared even when there is no actor to place; later states then go to the interpolators
        // alone.
        m_firstSnapshot = false;
        if (CActorComponent* actorComp = _actor())
        {
            actorComp->setPosition(position, 1);
            actorComp->setOrientation(orientation, 1);
        }
    }
    m_positionInterpolator->addSnapshot(serverTime, SVec4DD(position.x, position.y, position.z, 0.0),
                                        SVec4DD(linearVelocity.x, linearVelocity.y, linearVelocity.z, 0.0));
    m_orientationInterpolator->addSnapshot(serverTime, orientation, angularVelocity);
}

void CClientInterpolationComponent::resetPose()
{
    // Clock, flag and samples go back together: samples kept from before would blend the old place
    // into the new one.
    m_clock->init(0.0, 0.0);
    m_firstSnapshot = true;
    m_stateScale = 0.0f;
    m_positionInterpolator->reset();
    m_orientationInterpolator->reset();
}

void CClientInterpolationComponent::interpolate(double step)
{
    if (!m_enabled)
    {
        return;
    }
    // The clock moves first, so that both evaluations see this step's time.
    m_clock->advance(step);
    m_positionInterpolator->evaluate(*m_clock, nullptr);
    m_orientationInterpolator->evaluate(*m_clock);
}
