#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CXMLNode;
}

class CGameWeaponManager;

enum class TWeaponClass : std::int32_t
{
    MK1 = 0,
    MK2 = 1,
    MK3 = 2,
    MK4 = 3,
    MK5 = 4,
    MK6 = 5,
    MK7 = 6,
};

// Weapon classes by index ("MK1" is 0), as written in weapon and hardpoint descriptions.
inline constexpr const char* C_WEAPON_CLASS_NAMES[] = {"MK1", "MK2", "MK3", "MK4", "MK5", "MK6", "MK7"};

enum class TWeaponType : std::uint8_t
{
    StaticSingle = 0,
    GimbalSingle = 1,
    AttachBaseBarrel = 2,
};

enum class TWeaponAimType : std::int32_t
{
    Fixed = 0,
    Converging = 1,
    Gimbaled = 2,
    Target = 3,
};

enum class TWeaponLockSource : std::uint8_t
{
    Weapon = 0,
    Forward = 1,
};

enum class TWeaponLockType : std::uint8_t
{
    None = 0,
    Target = 1,
    Primary = 2,
    Secondary = 3,
    Group = 4,
};

enum class TAmmoType : std::uint8_t
{
    Energy = 0,
    Mg56mm = 1,
    LightMissile = 2,
    Mg96mm = 3,
    Torpedo = 4,
    Chaff = 5,
    ProximityMine = 6,
};

inline constexpr const char* C_AMMO_TYPE_NAMES[] = {"Energy",  "Mg56mm", "LightMissile", "Mg96mm",
                                                    "Torpedo", "Chaff",  "ProximityMine"};

enum class TShotType : std::uint8_t
{
    Projectile = 0,
    Object = 1,
    Actor = 2,
};

enum class TDamageType : std::uint8_t
{
    Kinetic = 0,
    Energy = 1,
    Friction = 2,
};

// One entry of the weapons list: how a weapon is mounted and aimed, how it fires and what it fires.
// Addressed by its weapon id, the index in the manager's list.
class CGameWeapon : public Orvane::Engine::CReferenced
{
public:
    CGameWeapon(CGameWeaponManager* manager, std::int32_t weaponID);

    // Reads one "Weapon" element; false (logged) without an ID or when a socket mesh cannot be read.
    virtual bool load(Orvane::Engine::CXMLNode* node);

    TAmmoType getAmmoType() const { return m_ammoType; }

    Orvane::Engine::CWeakPtr<CGameWeaponManager> m_manager;
    std::int32_t m_weaponID;
    Orvane::Engine::CNameTag m_id;
    Orvane::Engine::CNameTag m_name;
    TWeaponClass m_class = TWeaponClass::MK1;
    TWeaponType m_type = TWeaponType::StaticSingle;
    Orvane::Engine::SVec3DD m_attachSocketPosition = Orvane::Engine::SVec3DD(0.0, 0.0, 0.0);
    Orvane::Engine::SVec3DD m_baseSocketPosition = Orvane::Engine::SVec3DD(0.0, 0.0, 0.0);
    Orvane::Engine::SVec3DD m_muzzlePosition = Orvane::Engine::SVec3DD(0.0, 0.0, 0.0);
    float m_scale = 1.0f;
    Orvane::Engine::SVec3DF m_fireDirection = Orvane::Engine::SVec3DF(0.0f, 0.0f, 1.0f);
    float m_hitPoints = 100000.0f;
    Orvane::Engine::SVec3DF m_hitBoxMin = Orvane::Engine::SVec3DF(0.0f, 0.0f, 0.0f);
    Orvane::Engine::SVec3DF m_hitBoxMax = Orvane::Engine::SVec3DF(0.0f, 0.0f, 0.0f);
    float m_fireRate = 1.0f;
    float m_fireInterval = 1.0f;
    std::int32_t m_burstCount = 0;
    float m_burstCooldown = 0.0f;
    bool m_burstFire = false;
    // Degrees per second: x pitch, y yaw.
    Orvane::Engine::SVec2DF m_turnSpeed = Orvane::Engine::SVec2DF(0.0f, 0.0f);
    // Radians after loading (written in degrees).
    Orvane::Engine::SVec2DF m_pitchRange = Orvane::Engine::SVec2DF(0.0f, 0.0f);
    Orvane::Engine::SVec2DF m_yawRange = Orvane::Engine::SVec2DF(0.0f, 0.0f);
    Orvane::Engine::SVec2DF m_fireCone;
    TWeaponAimType m_aimType = TWeaponAimType::Fixed;
    bool m_autoAim = false;
    bool m_autoTrack = false;
    double m_leadAimAcceleration = 1.0;
    bool m_ignoreDamageType = false;
    Orvane::Engine::SVec2DF m_targetSizeRange = Orvane::Engine::SVec2DF(0.0f, 100.0f);
    float m_spread = 0.0f;
    TWeaponLockSource m_lockSource = TWeaponLockSource::Weapon;
    TWeaponLockType m_lockType = TWeaponLockType::None;
    float m_lockTime = 0.0f;
    Orvane::Engine::SVec2DF m_lockCone;
    double m_maxLockDistance = 100.0;
    // True in a new definition; loading sets them from their keys, false when absent.
    bool m_groupExclusive = true;
    bool m_leadReticle = true;
    TAmmoType m_ammoType = TAmmoType::Energy;
    std::int32_t m_ammoCost = 1;
    std::int32_t m_ammoMax = 0;
    TShotType m_shotType = TShotType::Projectile;
    Orvane::Engine::CString m_shotName;
    float m_damage = 0.0f;
    TDamageType m_damageType = TDamageType::Kinetic;
    float m_lifeTime = 10.0f;
    double m_speed = 1.0;
    double m_splashRadius = 0.0;
    float m_heat = 0.0f;
    bool m_detonates = false;

private:
    // One socket mesh's position into the field: the named socket, else the only one; false when the
    // mesh cannot be read.
    bool _readSocket(const Orvane::Engine::CString& mesh, const char* socketName, const char* warning,
                     Orvane::Engine::SVec3DD& position);
};
