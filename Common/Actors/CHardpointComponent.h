#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/Game/CGameWeapon.h"
#include "Common/GameTypes.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Orvane::Engine
{
    class CMeshSocket;
    class CMyEntity;
    class CTransformNode;
    class CXMLNode;
} // namespace Orvane::Engine

class CActorComponent;
class CGameWeaponManager;

enum class THardpointGroupType : std::uint8_t
{
    None = 0,
    Automatic = 1,
    Primary = 2,
    Secondary = 3,
    Missile = 4,
    Chaff = 5,
};

inline constexpr const char* C_HARDPOINT_GROUP_TYPE_NAMES[] = {"None",      "Automatic", "Primary",
                                                               "Secondary", "Missile",   "Chaff"};

// The weapon id getWeaponID answers for an empty hardpoint (255 in the property's weapon byte).
inline constexpr std::uint32_t C_INVALID_HARDPOINT_WEAPON = 0xFFFFFFFFu;

// Energy, Chaff and ProximityMine ammunition is one pool for the whole actor; the others fill a
// magazine per hardpoint.
constexpr bool isAmmoGlobal(TAmmoType ammoType)
{
    return ammoType == TAmmoType::Energy || ammoType == TAmmoType::Chaff || ammoType == TAmmoType::ProximityMine;
}

// One fire group: hardpoints fired and selected together.
struct SHardpointGroup
{
    THardpointGroupType m_groupType = THardpointGroupType::None;
    // Actor id of the group's target, 0xFFFF for none.
    std::unique_ptr<Orvane::Engine::CPropertyValue<std::uint16_t>> m_target;
    // Bit 0 selected, bit 1 auto-aim allowed, bit 2 fire only in range, bit 3 gimbals track the target.
    std::unique_ptr<Orvane::Engine::CPropertyValue<std::uint8_t>> m_props;
    double m_maxRange = 0.0;
    Orvane::Engine::CArray<unsigned int> m_hardpoints;
    // 255 until a weapon gives it.
    std::uint8_t m_ammoType = 255;
    double m_maxSpeed = 0.0;
    std::uint8_t m_lockReference = 0;
    std::int32_t m_defaultWeapon = -1;

    // The props' value; 0 for a group that has no properties (a hole in the id range).
    std::uint8_t getProps() const;
    bool isSelected() const { return (getProps() & 0x1) != 0; }
};

// One weapon mount on a socket.
struct SHardpointData
{
    SHardpointData();

    // Bits 0-7 of the weapon property; C_INVALID_HARDPOINT_WEAPON for 255.
    std::uint32_t getWeaponID() const;
    // Bits 8-11 of the weapon property.
    std::uint32_t getGroupID() const;
    // Created, a weapon id and a group.
    bool hasWeapon() const;
    // Bit 12: the mounted weapon is out of action.
    bool isDisabled() const;

    std::uint8_t m_created = 0;
    std::uint32_t m_socket = 0;
    Orvane::Engine::SVec3DD m_position;
    Orvane::Engine::SQuaternionF m_orientation;
    Orvane::Engine::SMatrix44F m_localTransform;
    Orvane::Engine::SMatrix44F m_inverseLocalTransform;
    std::int32_t m_module = -1;
    std::int32_t m_class = -1;
    // Bits 0-7 weapon id (255 none), 8-11 group id (15 none), 12 disabled.
    std::unique_ptr<Orvane::Engine::CPropertyValue<std::uint16_t>> m_weapon;
    float m_fireTimer = 0.0f;
    float m_yaw = 0.0f;
    float m_pitch = 0.0f;
    Orvane::Engine::SVec3DD m_aimPoint;
    bool m_inFireCone = false;
    bool m_inLockCone = false;
    bool m_inRange = false;
    bool m_aimableInRange = false;
    std::uint8_t m_ready = 1;
    std::uint8_t m_hasAmmo = 1;
    std::int32_t m_lockTarget = -1;
    std::uint8_t m_locked = 0;
    float m_lockTimer = 0.0f;
    std::unique_ptr<Orvane::Engine::CPropertyValue<TWeaponLockingState>> m_lock;
    // Only for the magazine ammunition types.
    std::unique_ptr<Orvane::Engine::CPropertyCValue<std::uint16_t>> m_ammo;
    std::uint16_t m_ammoCapacity = 0;
    // The hardpoint's own target, 0xFFFF when the group's applies.
    std::unique_ptr<Orvane::Engine::CPropertyValue<std::uint16_t>> m_target;
    std::unique_ptr<Orvane::Engine::CPropertyValue<float>> m_hitPoints;
    float m_maxHitPoints = 0.0f;
    Orvane::Engine::SVec3DF m_hitBoxMin;
    Orvane::Engine::SVec3DF m_hitBoxMax;
    // Restarted at every shot; until the first it reads the time since the counter's start.
    Orvane::Engine::CTimer m_shotTimer;
    // The text of its socket's name, which the HUD's debug view writes beside the mount.
    Orvane::Engine::CString m_name;
};

// What a weapon aims at: a group's (entries 0-15) or a hardpoint's own target (16 + hardpoint id).
struct SHardpointTargetInfo
{
    std::int32_t m_target = -1;
    Orvane::Engine::SVec3DD m_position;
    Orvane::Engine::SVec3DD m_velocity;
    Orvane::Engine::SVec3DD m_acceleration;
    double m_projectileSpeed = 0.0;
};

// An actor's weapon mounts: hardpoints on hull (or module) sockets, fire groups, ammunition pools and
// magazines, locks, and the replicated properties through which server and client agree on them.
// Updated by "updateHardpoints" in a job per entity; fire runs on the main thread.
class CHardpointComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr std::uint32_t C_MAX_GROUPS = 16;
    static constexpr std::uint32_t C_MAX_HARDPOINTS = 256;
    static constexpr std::uint32_t C_AMMO_TYPE_COUNT = 7;
    static constexpr std::uint32_t C_TARGET_INFO_COUNT = C_MAX_GROUPS + C_MAX_HARDPOINTS;

    // Every property belongs to the actor component.
    explicit CHardpointComponent(CActorComponent* actorComp);
    ~CHardpointComponent() override;

    // "Mesh", "Group", "Hardpoint" and "Ammo"; false only when the mesh's sockets cannot be read.
    bool load(Orvane::Engine::CXMLNode* element);
    // A hardpoint on the socket of that name, placed in the actor's frame through the node the sockets
    // belong to. Id -1 appends. The id, or -1 when the socket is not in the list.
    std::int32_t createHardpoint(std::int32_t hardpointID, std::int32_t hardpointClass,
                                 const Orvane::Engine::CNameTag& socket,
                                 const Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CMeshSocket>>& sockets,
                                 Orvane::Engine::CTransformNode* node);
    // Installs a weapon; group -1 picks the first group that is empty or fires the same ammunition.
    bool setHardpointWeapon(std::uint32_t hardpointID, std::uint32_t weaponID, std::int32_t groupID,
                            std::uint32_t ammo);

    // 0 may fire, 1 no engine or no power, 2 warp under way.
    std::uint32_t getFireBlockReason();
    std::uint32_t getAmmoCount(TAmmoType ammoType);
    std::uint32_t getHardpointAmmo(std::uint32_t hardpointID);
    std::uint32_t getHardpointMaxAmmo(std::uint32_t hardpointID);
    std::int32_t getSelectedMissileAmmo();
    std::int32_t getReadyMissileCount();
    void toggleGroup(std::uint32_t groupID);
    // Clears every group and hardpoint target naming the actor, without notification.
    void forgetActor(std::uint32_t actorID);
    // Rebuilds the group statistics when a weapon changed.
    void updateGroups();
    // One shot of the hardpoint; the same seed gives the same spread on every machine.
    void fire(std::uint32_t hardpointID, std::uint16_t seed);
    // The authority's trigger, once a tick: counts every fire timer down by dt and appends to due the
    // hardpoints that shoot now, taking their ammunition. They are those of selected groups whose trigger is
    // held (the primary trigger: Primary and Automatic groups; the secondary: Secondary and Missile groups),
    // ready, in action, with ammunition, with their fire timer run out and, where the weapon needs a lock
    // while the safety lock is on, locked; none while the actor may not fire. The caller fires each of them.
    void takeDueShots(float dt, std::vector<std::uint8_t>& due);

    // The muzzle frame in the actor's frame.
    Orvane::Engine::SMatrix44F computeMountTransform(const CGameWeapon& weapon, const SHardpointData& hardpoint) const;
    // The turret angles that point the weapon along the world direction.
    void computeGimbalAngles(const Orvane::Engine::SVec3DD& direction, const CGameWeapon& weapon,
                             const SHardpointData& hardpoint, const Orvane::Engine::SMatrix44D& actorWorld,
                             float& pitch, float& yaw) const;

    // The procedure of "updateHardpoints".
    static void updateHardpoints(float dt, Orvane::Engine::CMyEntity* entity);

    // The weapon of a hardpoint that has one, else null.
    const CGameWeapon* getWeapon(const SHardpointData& hardpoint) const;

    CActorComponent* m_actorComp;
    Orvane::Engine::CArray<SHardpointData> m_hardpoints;
    Orvane::Engine::CArray<SHardpointGroup> m_groups;
    Orvane::Engine::CArray<unsigned int> m_primaryGroups;
    Orvane::Engine::CArray<unsigned int> m_secondaryGroups;
    Orvane::Engine::CPropertyValue<bool> m_primaryFireState;
    Orvane::Engine::CPropertyValue<bool> m_secondaryFireState;
    double m_maxRange = 0.0;
    std::unique_ptr<Orvane::Engine::CPropertyCValue<std::uint16_t>> m_globalAmmo[C_AMMO_TYPE_COUNT];
    std::uint16_t m_globalMaxAmmo[C_AMMO_TYPE_COUNT] = {};
    Orvane::Engine::CPropertyValue<bool> m_safetyLock;
    std::uint8_t m_groupsDirty = 0;
    // The controlling player's aim point in the actor's frame.
    Orvane::Engine::SVec3DD m_aimPoint;
    SHardpointTargetInfo m_targetInfo[C_TARGET_INFO_COUNT];
    float m_ammoRatioTimer = 0.0f;
    float m_ammoRatio = 1.0f;

private:
    CGameWeaponManager* _weaponManager() const;
    // The weapon and group of a hardpoint that has both, else null.
    const CGameWeapon* _armed(std::uint32_t hardpointID, SHardpointGroup*& group);
    std::uint32_t _hardpointAmmo(std::uint32_t hardpointID, bool capacity);
    // Takes one shot's ammunition from what the hardpoint draws on.
    void _takeAmmo(std::uint32_t hardpointID, const CGameWeapon& weapon);
    void _loadGroups(Orvane::Engine::CXMLNode* element);
    void _loadHardpoints(Orvane::Engine::CXMLNode* element,
                         const Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CMeshSocket>>& sockets);
    void _loadAmmo(Orvane::Engine::CXMLNode* element);
    // The warp component's in-warp flag, and whether a warp has begun (warm-up or warping).
    bool _inWarp(Orvane::Engine::CMyEntity* entity);
    bool _warpUnderWay(Orvane::Engine::CMyEntity* entity);
    // Creates the pool or magazine a weapon of this ammunition type draws on.
    void _createAmmoStorage(std::uint32_t hardpointID, TAmmoType ammoType);
    // Shares a magazine type's amount out over the hardpoints that fire it.
    void _distributeAmmo(TAmmoType ammoType, std::uint32_t amount);
    void _update(float dt, Orvane::Engine::CMyEntity* entity);
    // Fire timer, heat, muzzle, seeded spread: where the shot leaves, how fast and turned how.
    void _prepareShot(std::uint32_t hardpointID, std::uint16_t seed, const CGameWeapon& weapon,
                      Orvane::Engine::SVec3DD& origin, Orvane::Engine::SVec3DD& shotVelocity,
                      Orvane::Engine::SQuaternionF& orientation);
    void _updateTargetInfo(SHardpointTargetInfo& info, const CGameWeapon& weapon, std::uint16_t target, bool inWarp);
    // The Speed of the weapon in the first hardpoint of the first group of the list, else the fallback.
    double _leadSpeed(const Orvane::Engine::CArray<unsigned int>& groups, double fallback) const;
    void _updateHardpoint(float dt, std::uint32_t hardpointID, const Orvane::Engine::SVec3DD& position,
                          const Orvane::Engine::SVec3DD& velocity, const Orvane::Engine::SMatrix44D& world,
                          bool inWarp, bool safetyLock, Orvane::Engine::CMyEntity* entity);
};
