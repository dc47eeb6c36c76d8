/*
 * Provides the single compiled copy of the property-value template for the six enumerations that
 * travel in property records.
 */
#include "Common/GameTypes.h"

template class Orvane::Engine::CPropertyValue<TServerState>;
template class Orvane::Engine::CPropertyValue<TWarpMode>;
template class Orvane::Engine::CPropertyValue<TPowerState>;
template class Orvane::Engine::CPropertyValue<TOverchargeMode>;
template class Orvane::Engine::CPropertyValue<TWeaponLockingState>;
template class Orvane::Engine::CPropertyValue<TActorStatus>;
