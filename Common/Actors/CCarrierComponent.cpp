/*
 * Builds a component whose one counter is registered with the actor component and starts at zero
 * ships waiting.
 */
#include "Common/Actors/CCarrierComponent.h"

#include "Common/Actors/CActorComponent.h"

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_CARRIER_FLAGS = 29;
}

CCarrierComponent::CCarrierComponent(CActorComponent* actorComp)
    : m_awaitingSpawnCount(actorComp, "m_awaitingSpawnCount", 0, C_CARRIER_FLAGS)
{
}

CCarrierComponent::~CCarrierComponent() = default;
