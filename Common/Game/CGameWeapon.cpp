/*
 * Fills one weapon definition from its XML element. load() reads the identity, then the mount
 * positions from the sockets of up to three meshes, then aiming, locking, ammunition and shot
 * data. Most keys take the field's present value as their default, so an absent key leaves the
 * value from the class definition in place. Children are chained without null checks, which relies
 * on getChild() returning a usable node for an absent element. When load() gives false the object
 * is partly filled and must be dropped.
 */
#include "Common/Game/CGameWeapon.h"

#include "Common/CGameMeshCache.h"
#include "Common/CKorvessa.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"

using namespace Orvane::Engine;

namespace
{
    constexpr float C_PI = 3.14159265358979323846f;

    // The position in each of these lists becomes the enum value, so the order must match the
    // enums in the header.
    const char* const s_types[] = {"StaticSingle", "GimbalSingle", "AttachBaseBarrel"};
    const char* const s_aimTypes[] = {"Fixed", "Converging", "Gimbaled", "Target"};
    const char* const s_lockSources[] = {"Weapon", "Forward"};
    const char* const s_lockTypes[] = {"None", "Target", "Primary", "Secondary", "Group"};
    const char* const s_shotTypes[] = {"Projectile", "Object", "Actor"};
    const char* const s_damageTypes[] = {"Kinetic", "Energy", "Friction"};

    // Turns a name into an enum by its place in the list: "Gimbaled" is entry 2 of s_aimTypes and
    // gives TWeaponAimType::Gimbaled.
    template <typename T, std::size_t N> T readEnum(CXMLNode* node, const char* const (&names)[N], T value)
    {
        // Text matching no name (and empty text under a present key) gives 0; a missing key keeps the value.
        if (node->isEmpty())
        {
            return value;
        }
        return static_cast<T>(node->getEnum(names, static_cast<unsigned int>(N), 0));
    }
}

// Both cones start at pi on each axis, so a description without these keys does not narrow them.
CGameWeapon::CGameWeapon(CGameWeaponManager* manager, std::int32_t weaponID)
    : m_manager(manager), m_weaponID(weaponID), m_fireCone(C_PI, C_PI), m_lockCone(C_PI, C_PI)
{
}

// The result says whether the mesh could be read, not whether a socket was found. Without a socket
// name it averages the sockets for the muzzle.
bool CGameWeapon::_readSocket(const CString& mesh, const char* socketName, const char* warning, SVec3DD& position)
{
    CArray<CRefPtr<CMeshSocket>> sockets;
    CKorvessa* game = m_manager ? m_manager->m_game.get() : nullptr;
    if (game == nullptr || game->m_meshCache.get() == nullptr ||
        !game->m_meshCache->getHardpointSockets(mesh, sockets))
    {
        logPrint("Cannot read sockets from weapon attach '%s'\n", mesh.getBuffer());
        return false;
    }
    if (socketName == nullptr)
    {
        // The muzzle: the mean of every socket of the barrel mesh.
        SVec3DD sum(0.0, 0.0, 0.0);
        for (std::uint64_t i = 0; i < sockets.getSize(); ++i)
        {
            sum += SVec3DD(sockets[i]->m_position);
        }
        // Two muzzles at x = -1 and x = 3 give 1. A mesh without sockets gives the origin and
        // avoids a division by zero.
        position = sockets.getSize() > 0 ? sum / static_cast<double>(sockets.getSize()) : sum;
        return true;
    }
    CRefPtr<CMeshSocket> socket = CMeshSocket::findSocket(sockets, CNameTag(socketName).getID());
    // A mesh with a single socket needs no particular socket name; with several, the name must
    // match.
    if (socket.get() == nullptr && sockets.getSize() == 1)
    {
        socket = sockets[0];
    }
    if (socket.get() == nullptr)
    {
        logPrint(warning, mesh.getBuffer());
        // Still true: the position keeps its former value and the weapon loads with a warning.
        return true;
    }
    position = SVec3DD(socket->m_position);
    return true;
}

bool CGameWeapon::load(CXMLNode* node)
{
    const CString& idText = node->getChild("ID")->getValue();
    m_id = CNameTag(idText);
    // The ID is what CGameWeaponManager::findWeapon() compares, so a weapon without one could not
    // be looked up.
    if (m_id.getID() == CNameTag::EmptyID)
    {
        logPrint("Error: Weapon must have a unique name ID\n");
        return false;
    }
    const CString& nameText = node->getChild("Name")->getValue();
    // The ID doubles as the name when no name is given.
    m_name = CNameTag(nameText.isEmpty() ? idText : nameText);
    const CString classText = node->getAttribute("Class", CString());
    m_class = TWeaponClass::MK1;
    // The bound of seven is the length of C_WEAPON_CLASS_NAMES. Case is ignored, so "mk3" matches
    // index 2 and gives MK3; an empty or unknown class stays MK1.
    for (unsigned int i = 0; i < 7 && !classText.isEmpty(); ++i)
    {
        if (equalsNoCaseAscii(classText.getBuffer(), C_WEAPON_CLASS_NAMES[i]))
        {
            m_class = static_cast<TWeaponClass>(i);
        }
    }
    CXMLNode* hitBox = node->getChild("Mesh")->getChild("HitBox");
    m_hitBoxMin = hitBox->getVec3DF("Min", m_hitBoxMin);
    m_hitBoxMax = hitBox->getVec3DF("Max", m_hitBoxMax);
    m_hitPoints = node->getChild("HitPoints")->getFloatValue(m_hitPoints);

    CXMLNode* sockets = node->getChild("Sockets");
    m_type = readEnum(node->getChild("Type"), s_types, m_type);
    const CString attach = sockets->getChild("Attach")->getValue();
    const CString base = sockets->getChild("Base")->getValue();
    const CString barrel = sockets->getChild("Barrel")->getValue();
    // An empty mesh name means that the weapon lacks this part and skips the read; a named mesh
    // that cannot be read fails the whole weapon.
    if (!attach.isEmpty() &&
        !_readSocket(attach, "s_base", "Warning: cannot find sockets for attach weapon '%s'\n", m_attachSocketPosition))
    {
        return false;
    }
    if (!base.isEmpty() &&
        !_readSocket(base, "s_barrel", "Warning: cannot find sockets for base weapon '%s'\n", m_baseSocketPosition))
    {
        return false;
    }
    // Reset first, because the gun offset is added below whether or not there is a barrel mesh.
    m_muzzlePosition = SVec3DD(0.0, 0.0, 0.0);
    if (!barrel.isEmpty() && !_readSocket(barrel, nullptr, nullptr, m_muzzlePosition))
    {
        return false;
    }
    m_muzzlePosition += node->getVec3DD("GunOffset", SVec3DD(0.0, 0.0, 0.0));

    m_scale = node->getChild("Scale")->getFloatValue(m_scale);
    m_fireRate = node->getChild("FireRate")->getFloatValue(m_fireRate);
    // Derived from the rate and not read from the file: a rate of 4 gives an interval of 0.25.
    m_fireInterval = 1.0f / m_fireRate;
    m_fireDirection = node->getVec3DF("FireDirection", m_fireDirection);
    m_burstCount = node->getChild("BurstCount")->getIntValue(m_burstCount);
    m_burstCooldown = node->getChild("BurstCooldown")->getFloatValue(m_burstCooldown);
    m_burstFire = node->getChild("BurstFire")->getBool(m_burstFire);
    m_turnSpeed = node->getVec2DF("TurnSpeed", m_turnSpeed);
    m_pitchRange = node->getVec2DF("PitchRange", m_pitchRange);
    m_yawRange = node->getVec2DF("YawRange", m_yawRange);
    m_fireCone = node->getVec2DF("FireCone", m_fireCone);
    m_spread = node->getChild("Spread")->getFloatValue(m_spread);
    m_leadAimAcceleration = node->getChild("LeadAimAcceleration")->getDoubleValue(m_leadAimAcceleration);
    m_ignoreDamageType = node->getChild("IgnoreDamageType")->getBool(m_ignoreDamageType);
    m_targetSizeRange = node->getVec2DF("TargetSizeRange", m_targetSizeRange);
    m_aimType = readEnum(node->getChild("AimType"), s_aimTypes, m_aimType);
    m_autoAim = node->getChild("AutoAim")->getBool(m_autoAim);
    m_autoTrack = node->getChild("AutoTrack")->getBool(m_autoTrack);
    m_lockSource = readEnum(node->getChild("LockSource"), s_lockSources, m_lockSource);
    m_lockType = readEnum(node->getChild("LockType"), s_lockTypes, m_lockType);
    m_lockTime = node->getChild("LockTime")->getFloatValue(m_lockTime);
    m_lockCone = node->getVec2DF("LockCone", m_lockCone);
    m_maxLockDistance = node->getChild("MaxLockDistance")->getDoubleValue(m_maxLockDistance);
    m_groupExclusive = node->getChild("GroupExclusive")->getBool(false);
    m_leadReticle = node->getChild("LeadReticle")->getBool(false);

    // The ranges are converted in place after reading: 90 becomes about 1.5708. The cones and the
    // turn speed are not converted.
    constexpr float toRadians = C_PI / 180.0f;
    m_pitchRange.x *= toRadians;
    m_pitchRange.y *= toRadians;
    m_yawRange.x *= toRadians;
    m_yawRange.y *= toRadians;

    CXMLNode* ammo = node->getChild("Ammo");
    m_ammoType = readEnum(ammo->getChild("Type"), C_AMMO_TYPE_NAMES, m_ammoType);
    m_ammoCost = ammo->getChild("Cost")->getIntValue(m_ammoCost);
    m_ammoMax = ammo->getChild("Max")->getIntValue(m_ammoMax);

    CXMLNode* shot = node->getChild("Shot");
    m_shotType = readEnum(shot->getChild("Type"), s_shotTypes, m_shotType);
    const CString& shotName = shot->getChild("Name")->getValue();
    // An empty name leaves m_shotName as it was.
    if (!shotName.isEmpty())
    {
        m_shotName = shotName;
    }
    m_damage = shot->getChild("Damage")->getFloatValue(m_damage);
    m_lifeTime = shot->getChild("LifeTime")->getFloatValue(m_lifeTime);
    m_speed = shot->getChild("Speed")->getDoubleValue(m_speed);
    m_splashRadius = shot->getChild("SplashRadius")->getDoubleValue(m_splashRadius);
    m_heat = shot->getChild("Heat")->getFloatValue(m_heat);
    m_damageType = readEnum(shot->getChild("DamageType"), s_damageTypes, m_damageType);
    m_detonates = shot->getChild("Detonates")->getBool(m_detonates);
    return true;
}
