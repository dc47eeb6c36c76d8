#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"

class CActorComponent;

// A carrier: the ships waiting to launch from it. Nothing is read from its element.
class CCarrierComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    // "m_awaitingSpawnCount" belongs to the actor component.
    explicit CCarrierComponent(CActorComponent* actorComp);
    ~CCarrierComponent() override;

    Orvane::Engine::CPropertyValue<unsigned short> m_awaitingSpawnCount;
};
