/*
 * Gives client and server one set of enumeration values, with helpers that test actor status bits
 * and tell which side owns a property. Where an enumeration has an array of names, its value is
 * the index into that array, so the two have to be edited together. The widths that matter on the
 * wire are checked at compile time.
 */
#pragma once

#include "IKernel/Resources/Properties/CPropertyValue.h"

#include <cstdint>

// The game's enumerations shared by client and server. The one-byte ones and TActorStatus travel in
// property records as their bytes, so their widths are part of the wire format.

enum class TClientState : std::int32_t
{
    None = 0,
    Menu = 1,
    Connecting = 2,
    LoggedIn = 3,
    SpawnMenu = 4,
    Ingame = 5,
    Observing = 6,
    Spectating = 7,
    // The value 8 is unassigned, so code that walks or range-checks these values has to allow for
    // the gap.
    Waiting = 9,
};

// The server's global game state; its values are the server's.
enum class TServerState : std::uint8_t
{
};

enum class TWarpMode : std::uint8_t
{
    None = 0,
    Warmup = 1,
    Warping = 2,
};

enum class TPowerState : std::uint8_t
{
    Off = 0,
    On = 1,
};

enum class TOverchargeMode : std::uint8_t
{
    Off = 0,
    Engine = 1,
    Weapons = 2,
    Shields = 3,
};

enum class TWeaponLockingState : std::uint8_t
{
    None = 0,
    Locking = 1,
    Locked = 2,
};

// Status bits of an actor; the others are the server's.
enum class TActorStatus : std::uint16_t
{
    None = 0,
    WarpDisabled = 0x02,
    EngineFlicker = 0x08,
    NoFlightAssist = 0x10,
    ShieldRechargeBlocked = 0x20,
    HalfThrust = 0x40,
};

// A scoped enumeration has no built-in |, so bits are combined through their integers:
// WarpDisabled | HalfThrust is 0x02 | 0x40 = 0x42.
constexpr TActorStatus operator|(TActorStatus a, TActorStatus b)
{
    return static_cast<TActorStatus>(static_cast<std::uint16_t>(a) | static_cast<std::uint16_t>(b));
}

// True when at least one of the given bits is set, not only when all are: status 0x0A tested with
// 0x42 leaves 0x02, hence true. Testing for None gives false for any status.
constexpr bool hasStatus(TActorStatus status, TActorStatus bits)
{
    return (static_cast<std::uint16_t>(status) & static_cast<std::uint16_t>(bits)) != 0;
}

enum class TTargetIndicatorType : std::uint8_t
{
    Unknown = 0,
    SmallShip = 1,
    MediumShip = 2,
    LargeShip = 3,
    Structure = 4,
    Planet = 5,
    Missile = 6,
    Torpedo = 7,
    Beacon = 8,
    Supply = 9,
    Crate = 10,
    Mine = 11,
};
// Indexed by the enumerator's value: Missile is 6 and finds the seventh text. A new type needs its
// text at the same position.
inline constexpr const char* C_TARGET_INDICATOR_NAMES[] = {"Unknown", "SmallShip", "MediumShip", "LargeShip",
                                                           "Structure", "Planet", "Missile", "Torpedo",
                                                           "Beacon", "Supply", "Crate", "Mine"};

enum class TSurfaceType : std::uint8_t
{
    Metal = 0,
    Rock = 1,
    Surface = 2,
    Liquid = 3,
    Shield = 4,
};
inline constexpr const char* C_SURFACE_TYPE_NAMES[] = {"Metal", "Rock", "Surface", "Liquid", "Shield"};

enum class TPlanetType : std::int32_t
{
    Unknown = 0,
    GasGiant = 1,
    Terrestrial = 2,
    Martian = 3,
    Volcanic = 4,
    Asteroid = 5,
    Icy = 6,
};
inline constexpr const char* C_PLANET_TYPE_NAMES[] = {"Unknown", "GasGiant", "Terrestrial", "Martian",
                                                      "Volcanic", "Asteroid", "Icy"};

enum class TSpawnPointType : std::int32_t
{
    Unknown = 0,
    Fighter = 1,
    Corvette = 2,
    Capship = 3,
    Hauler = 4,
};
inline constexpr const char* C_SPAWN_POINT_TYPE_NAMES[] = {"Unknown", "Fighter", "Corvette", "Capship", "Hauler"};

// Stops the build if an underlying type changes, since another width would shift the bytes that
// follow in a property record.
static_assert(sizeof(TServerState) == 1 && sizeof(TWarpMode) == 1 && sizeof(TPowerState) == 1 &&
              sizeof(TOverchargeMode) == 1 && sizeof(TWeaponLockingState) == 1 && sizeof(TActorStatus) == 2);

// Whether this side holds the authority over the property's value.
inline bool isOwnedHere(const Orvane::Engine::CPropertyBase& property)
{
    return (property.getFlags() & Orvane::Engine::CPropertyBase::C_FLAG_AUTHORITY) != 0;
}

// Compiled once, in GameTypes.cpp.
extern template class Orvane::Engine::CPropertyValue<TServerState>;
// Each of these declarations needs its twin in GameTypes.cpp, or code using the template fails to
// link.
extern template class Orvane::Engine::CPropertyValue<TWarpMode>;
extern template class Orvane::Engine::CPropertyValue<TPowerState>;
extern template class Orvane::Engine::CPropertyValue<TOverchargeMode>;
extern template class Orvane::Engine::CPropertyValue<TWeaponLockingState>;
extern template class Orvane::Engine::CPropertyValue<TActorStatus>;
