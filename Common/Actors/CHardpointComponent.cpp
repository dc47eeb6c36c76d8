/*
 * Runs an actor's weapon mounts, from reading the groups, hardpoints and ammunition out of XML to
 * aiming, locking, firing and spending ammunition. What a mount carries is packed into one 16-bit
 * property, and a change to that word marks the groups dirty so that their ranges and speeds are
 * worked out again before the next aim step. Each step refreshes target data per group and per
 * hardpoint, then turns the mounts and records whether each is ready, locked and supplied.
 * takeDueShots reads those results, takes the ammunition and lists the hardpoints that shoot, and
 * fire turns one listed hardpoint and a seed into a projectile. Loading has to go groups,
 * hardpoints, ammunition, as each stage looks up what the one before it made.
 */
#include "Common/Actors/CHardpointComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/CMathHelpers.h"
#include "IKernel/Maths/HashRandom.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_HARDPOINT_PI = 3.14159265358979323846f;
    constexpr float C_HARDPOINT_TWO_PI = 2.0f * C_HARDPOINT_PI;
    // Targets travel as 16-bit actor ids, so this value can't be an actor's id; _updateTargetInfo
    // turns it into -1.
    constexpr std::uint16_t C_NO_TARGET = 0xFFFF;
    // Weapon 255 in the low byte and group 15 in the next four bits, both meaning none, with bit
    // 12 (disabled) clear. Weapon 7 in group 2 would read 0x0207, and 0x1207 while disabled.
    constexpr std::uint16_t C_EMPTY_WEAPON = 0x0FFF;
    constexpr std::uint32_t C_GROUP_NONE = 15;
    constexpr std::uint32_t C_WEAPON_NONE = 255;
    constexpr std::uint8_t C_PROPS_SELECTED = 0x1;
    constexpr std::uint8_t C_PROPS_AUTO_AIM = 0x2;
    constexpr std::uint8_t C_PROPS_AUTO_FIRE = 0x4;
    constexpr std::uint8_t C_PROPS_TRACK = 0x8;
    // Pitch limits are met this far outside them.
    constexpr float C_PITCH_TOLERANCE = 0.02f;

    // A value loaded or given by the game is written unless only the other side may set it.
    bool writableHere(const CPropertyBase& property)
    {
        // Two cases pass: a property without the authority-only restriction, and a restricted one
        // on the side that holds the authority. Callers still set plain fields such as capacities
        // when this is false, since those are not properties.
        const std::uint32_t flags = property.getFlags();
        return (flags & CPropertyBase::C_FLAG_AUTHORITY_ONLY) == 0 || (flags & CPropertyBase::C_FLAG_AUTHORITY) != 0;
    }

    // A missing ID gives -1, which the loaders cast to unsigned; it becomes 0xFFFFFFFF and fails
    // the same upper-limit test that catches ids that are too large.
    std::int32_t idAttribute(CXMLNode* node)
    {
        const CString text = node->getAttribute("ID", CString());
        return text.isEmpty() ? -1 : parseIntC(text.getBuffer());
    }

    // Index 3 with "m_hardpointWeapon_" gives "m_hardpointWeapon_3". The index keeps the names of
    // one actor's properties apart, so two records must not be built for the same index at once.
    CString indexedName(const char* prefix, std::uint32_t index)
    {
        CString name;
        name.format("%s%u", prefix, index);
        return name;
    }

    SVec3DD direction(const SVec3DD& v)
    {
        return v.normalized();
    }

    // Once into [-pi, pi].
    float wrapAngle(float angle)
    {
        if (angle < -C_HARDPOINT_PI)
        {
            return angle + C_HARDPOINT_TWO_PI;
        }
        if (angle > C_HARDPOINT_PI)
        {
            return angle - C_HARDPOINT_TWO_PI;
        }
        return angle;
    }

    // Behind counts as a quarter turn; a rounding past 1 on the axis is still straight ahead.
    double coneAngle(double cosine)
    {
        return std::acos(std::min(std::max(0.0, cosine), 1.0));
    }

    // The last step lands exactly on the target instead of overshooting and swinging about it.
    // From 0.1 toward 0.5 with a step of 0.25 the value goes to 0.35, and then to 0.5 because the
    // remaining 0.15 is within the step.
    float moveToward(float current, float target, float step)
    {
        if (std::fabs(target - current) <= step)
        {
            return target;
        }
        return target > current ? current + step : current - step;
    }

    float clampTo(float value, float low, float high)
    {
        return std::min(std::max(value, low), high);
    }

    // A uniform float in [-1, 1) from the low 29 bits of a hash.
    float unitOfHash(std::uint32_t x)
    {
        return static_cast<float>(x & 0x1FFFFFFFu) * (1.0f / 536870912.0f) * 2.0f - 1.0f;
    }

    // Launchers that start with a zero fire timer in setHardpointWeapon; other types start at a
    // random point of their interval.
    bool firesWithoutDelay(TAmmoType ammoType)
    {
        return ammoType == TAmmoType::LightMissile || ammoType == TAmmoType::Torpedo ||
               ammoType == TAmmoType::ProximityMine;
    }
} // namespace

// Groups that merely fill a gap between loaded ids have no property; they read as unselected and
// without any automatic behaviour.
std::uint8_t SHardpointGroup::getProps() const
{
    return m_props != nullptr ? m_props->getValue() : 0;
}

// The shot timer stays unstarted: it counts from the counter's start, so a mount that never fired reads no
// recent shot.
SHardpointData::SHardpointData() = default;

// The low byte of the word is the weapon's index in the weapon manager's list. 255 is widened to
// the 32-bit invalid id, so callers have one value to test against.
std::uint32_t SHardpointData::getWeaponID() const
{
    const std::uint32_t id = m_weapon != nullptr ? (m_weapon->getValue() & 0xFFu) : C_WEAPON_NONE;
    return id == C_WEAPON_NONE ? C_INVALID_HARDPOINT_WEAPON : id;
}

// Bits 8 to 11. The result may still be a number for which no group exists, so it has to be
// checked against m_groups before indexing, as _armed does.
std::uint32_t SHardpointData::getGroupID() const
{
    return m_weapon != nullptr ? ((m_weapon->getValue() >> 8) & 0xFu) : C_GROUP_NONE;
}

// A record counts as armed when it was created and names both a weapon and a group. Gap records
// fail on the first test, freshly created ones on the other two.
bool SHardpointData::hasWeapon() const
{
    return m_created != 0 && getWeaponID() != C_INVALID_HARDPOINT_WEAPON && getGroupID() != C_GROUP_NONE;
}

bool SHardpointData::isDisabled() const
{
    return m_weapon != nullptr && (m_weapon->getValue() & 0x1000u) != 0;
}

// Both triggers start released and the safety lock starts on. While it is on, weapons with a lock
// type gather lock time and may not fire until locked; with it off they fire without a lock and
// gather none.
CHardpointComponent::CHardpointComponent(CActorComponent* actorComp)
    : m_actorComp(actorComp),
      m_primaryFireState(actorComp, "m_primaryFireState", false, 13),
      m_secondaryFireState(actorComp, "m_secondaryFireState", false, 13),
      m_safetyLock(actorComp, "m_safetyLock", true, 13)
{
}

CHardpointComponent::~CHardpointComponent()
{
    m_hardpoints.clear();
    m_groups.clear();
    for (auto& pool : m_globalAmmo)
    {
        pool.reset();
    }
}

CGameWeaponManager* CHardpointComponent::_weaponManager() const
{
    CKorvessa* game = m_actorComp != nullptr ? m_actorComp->m_game.get() : nullptr;
    return game != nullptr ? game->m_weaponManager.get() : nullptr;
}

// The id comes from a property value, so it is checked against the weapon list before use. Null
// covers an unarmed mount, a missing manager and an unknown id alike. The pointer is borrowed from
// the manager's list.
const CGameWeapon* CHardpointComponent::getWeapon(const SHardpointData& hardpoint) const
{
    if (!hardpoint.hasWeapon())
    {
        return nullptr;
    }
    CGameWeaponManager* manager = _weaponManager();
    const std::uint32_t id = hardpoint.getWeaponID();
    return manager != nullptr && id < manager->getWeapons().getSize() ? manager->getWeapons()[id].get() : nullptr;
}

// Either both results are set or both are null, so callers that test the weapon may use the group
// without another check. The hardpoint id must already be within m_hardpoints.
const CGameWeapon* CHardpointComponent::_armed(std::uint32_t hardpointID, SHardpointGroup*& group)
{
    group = nullptr;
    const CGameWeapon* weapon = getWeapon(m_hardpoints[hardpointID]);
    // A group id from the wire may name no group: such a weapon takes no part.
    const std::uint32_t groupID = m_hardpoints[hardpointID].getGroupID();
    if (weapon == nullptr || groupID >= m_groups.getSize())
    {
        return nullptr;
    }
    group = &m_groups[groupID];
    return weapon;
}

// A missing or empty element is an actor without weapons and counts as success. The one failure is
// an unreadable mesh cache, found before any group or hardpoint is made, so a false result leaves
// the component as it was.
bool CHardpointComponent::load(CXMLNode* element)
{
    if (element == nullptr || element->isEmpty())
    {
        return true;
    }
    CArray<CRefPtr<CMeshSocket>> sockets;
    const CString mesh = element->getChild("Mesh")->getValue();
    if (!mesh.isEmpty())
    {
        CKorvessa* game = m_actorComp != nullptr ? m_actorComp->m_game.get() : nullptr;
        CGameMeshCache* cache = game != nullptr ? game->m_meshCache.get() : nullptr;
        if (cache == nullptr || !cache->getHardpointSockets(mesh, sockets))
        {
            logPrint("Warning: cannot read hardpoints from mesh cache file '%s'\n", mesh.getBuffer());
            return false;
        }
    }
    // Hardpoints are dropped when their group doesn't exist and take their weapon from it, so
    // groups come first. Ammunition comes after them because per-mount types are shared out among
    // the hardpoints already armed.
    _loadGroups(element);
    _loadHardpoints(element, sockets);
    _loadAmmo(element);
    updateGroups();
    return true;
}

void CHardpointComponent::_loadGroups(CXMLNode* element)
{
    CGameWeaponManager* manager = _weaponManager();
    bool typeSeen[std::size(C_HARDPOINT_GROUP_TYPE_NAMES)] = {};
    const CArray<CXMLNode*> groups = element->getChildren("Group");
    for (std::uint64_t i = 0; i < groups.getSize(); ++i)
    {
        CXMLNode* node = groups[i];
        const std::int32_t id = idAttribute(node);
        if (static_cast<std::uint32_t>(id) >= C_MAX_GROUPS)
        {
            logPrint("Warning: invalid weapons group ID %d\n", id);
            continue;
        }
        const auto type = static_cast<THardpointGroupType>(
            node->getChild("GroupType")->getEnum(C_HARDPOINT_GROUP_TYPE_NAMES, std::size(C_HARDPOINT_GROUP_TYPE_NAMES),
                                                 static_cast<unsigned int>(THardpointGroupType::Primary)));
        std::uint8_t props = 0;
        // The first group of each type in file order starts selected. With two primary groups
        // listed, the first begins with the selected bit and the second has to be switched on
        // through toggleGroup.
        if (!typeSeen[static_cast<std::size_t>(type)])
        {
            typeSeen[static_cast<std::size_t>(type)] = true;
            props |= C_PROPS_SELECTED;
        }
        if (node->getChild("AutoAim")->getBool(false))
        {
            props |= C_PROPS_AUTO_AIM;
        }
        if (node->getChild("AutoFire")->getBool(false))
        {
            props |= C_PROPS_AUTO_FIRE;
        }
        // Free aim switches on both automatic flags, whatever the two elements above say.
        if (node->getChild("AllowFreeAim")->getBool(false))
        {
            props |= C_PROPS_AUTO_AIM | C_PROPS_AUTO_FIRE;
        }
        std::int32_t defaultWeapon = -1;
        const CString& weaponName = node->getChild("Weapon")->getValue();
        if (!weaponName.isEmpty() && manager != nullptr)
        {
            // An unknown weapon name becomes -1, the same as no name at all, so the group is still
            // made and its hardpoints start empty.
            const std::uint32_t found = manager->findWeapon(CNameTag(weaponName));
            defaultWeapon = found == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(found);
        }
        const auto index = static_cast<std::uint32_t>(id);
        // Ids may come out of order or with gaps. Loading id 3 first creates groups 0 to 3, and
        // the ones that stay unfilled keep null properties, which is why other methods test
        // m_target and m_props before use.
        while (m_groups.getSize() <= index)
        {
            m_groups.add(SHardpointGroup());
        }
        SHardpointGroup& group = m_groups[index];
        // A repeated id replaces the group; its properties go before their names are taken again.
        group.m_target.reset();
        group.m_props.reset();
        group.m_target = std::make_unique<CPropertyValue<std::uint16_t>>(
            m_actorComp, indexedName("m_hardpointGroupTarget_", index), C_NO_TARGET, 5);
        group.m_props = std::make_unique<CPropertyValue<std::uint8_t>>(
            m_actorComp, indexedName("m_hardpointGroupProps_", index), props, 5);
        group.m_groupType = type;
        group.m_defaultWeapon = defaultWeapon;
        // The lists keep file order, and their first entry matters: updateGroups puts the lock
        // reference on it and _leadSpeed takes its weapon's speed.
        if (type == THardpointGroupType::Primary)
        {
            m_primaryGroups.add(index);
        }
        else if (type == THardpointGroupType::Secondary)
        {
            m_secondaryGroups.add(index);
        }
    }
}

void CHardpointComponent::_loadHardpoints(CXMLNode* element, const CArray<CRefPtr<CMeshSocket>>& sockets)
{
    CGameWeaponManager* manager = _weaponManager();
    CMyEntity* entity = m_entity.get();
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    CTransformNode* actorNode = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    const CArray<CXMLNode*> hardpoints = element->getChildren("Hardpoint");
    for (std::uint64_t i = 0; i < hardpoints.getSize(); ++i)
    {
        CXMLNode* node = hardpoints[i];
        const std::int32_t id = idAttribute(node);
        if (static_cast<std::uint32_t>(id) >= C_MAX_HARDPOINTS)
        {
            logPrint("Warning: invalid hardpoint ID %d\n", id);
            continue;
        }
        const CString& groupText = node->getChild("GroupID")->getValue();
        // A missing GroupID turns into 0xFFFFFFFF and is skipped by the same test as a number
        // beyond the loaded groups.
        const auto groupID = static_cast<std::uint32_t>(groupText.isEmpty() ? -1 : parseIntC(groupText.getBuffer()));
        if (groupID >= m_groups.getSize())
        {
            continue;
        }
        const std::int32_t defaultWeapon = m_groups[groupID].m_defaultWeapon;
        // The number of class names, one past the last valid value, stands for a class that is
        // absent or not recognised. The class is then taken from the group's default weapon, and
        // without one the hardpoint is skipped.
        std::int32_t hardpointClass = static_cast<std::int32_t>(
            node->getChild("Class")->getEnum(C_WEAPON_CLASS_NAMES, std::size(C_WEAPON_CLASS_NAMES),
                                             static_cast<unsigned int>(std::size(C_WEAPON_CLASS_NAMES))));
        if (hardpointClass == static_cast<std::int32_t>(std::size(C_WEAPON_CLASS_NAMES)))
        {
            if (defaultWeapon < 0 || manager == nullptr)
            {
                continue;
            }
            hardpointClass = static_cast<std::int32_t>(manager->getWeapons()[static_cast<std::uint32_t>(defaultWeapon)]->m_class);
        }
        const CNameTag socket(node->getChild("Socket")->getValue());
        // The sockets' node passed here is the actor's own node, so createHardpoint skips its
        // change of frame.
        const std::int32_t created = createHardpoint(id, hardpointClass, socket, sockets, actorNode);
        // Armed with no ammunition at first. _loadAmmo fills magazines and pools afterwards, when
        // the number of mounts sharing each type is known.
        if (created != -1 && defaultWeapon >= 0)
        {
            setHardpointWeapon(static_cast<std::uint32_t>(created), static_cast<std::uint32_t>(defaultWeapon),
                               static_cast<std::int32_t>(groupID), 0);
        }
    }
}

void CHardpointComponent::_loadAmmo(CXMLNode* element)
{
    const CArray<CXMLNode*> entries = element->getChildren("Ammo");
    for (std::uint64_t i = 0; i < entries.getSize(); ++i)
    {
        CXMLNode* node = entries[i];
        const auto ammoType = static_cast<TAmmoType>(
            node->getChild("Type")->getEnum(C_AMMO_TYPE_NAMES, std::size(C_AMMO_TYPE_NAMES), 0));
        const std::int32_t amount = node->getChild("Amount")->getIntValue(0);
        // The amount must fit the 16-bit properties and capacities it is stored in; a negative one
        // also fails this test, since it becomes a huge unsigned number.
        ORVANE_ASSERT_TEXT(static_cast<std::uint32_t>(amount) < 65536u, "amount < 65536");
        const auto value = static_cast<std::uint16_t>(amount);
        if (ammoType == TAmmoType::Energy)
        {
            // Energy is the engine's.
            continue;
        }
        if (!isAmmoGlobal(ammoType))
        {
            _distributeAmmo(ammoType, value);
            continue;
        }
        const auto type = static_cast<std::uint32_t>(ammoType);
        // A shared pool belongs to no mount, so the hardpoint id of 0 is ignored on this path. The
        // call does nothing when arming a hardpoint has already made the pool.
        _createAmmoStorage(0, ammoType);
        // The capacity is a plain field and is set on either side, while the content is written
        // only where writableHere allows it.
        m_globalMaxAmmo[type] = value;
        if (writableHere(*m_globalAmmo[type]))
        {
            m_globalAmmo[type]->setStoredValues(value);
        }
    }
}

// Builds the record for one mount and its four properties, and returns its index, or -1 when the
// socket isn't found. An id of -1 appends at the end; any other id must name a slot with no
// created hardpoint. The mount comes out unarmed, and setHardpointWeapon has to follow before it
// takes part in anything.
std::int32_t CHardpointComponent::createHardpoint(std::int32_t hardpointID, std::int32_t hardpointClass,
                                                  const CNameTag& socket,
                                                  const CArray<CRefPtr<CMeshSocket>>& sockets, CTransformNode* node)
{
    CMyEntity* entity = m_entity.get();
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(nodeComp != nullptr, "nodeComp != nullptr");
    const std::uint32_t index =
        hardpointID == -1 ? static_cast<std::uint32_t>(m_hardpoints.getSize()) : static_cast<std::uint32_t>(hardpointID);
    const CRefPtr<CMeshSocket> found = CMeshSocket::findSocket(sockets, socket.getID());
    if (found.get() == nullptr)
    {
        logPrint("Warning: hardpoint socket '%s' not found in hull mesh\n", socket.getString().getBuffer());
        return -1;
    }

    // From the sockets' node into the actor node's frame.
    CTransformNode* actorNode = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    SMatrix44D toActor;
    if (node != nullptr && actorNode != nullptr && node != actorNode)
    {
        // Vectors are rows here, so the left factor applies first: from the sockets' node out to
        // the world, then back into the actor's frame.
        toActor = node->getWorldMatrix() * actorNode->getInverseWorldMatrix();
    }
    // Rounded to float before it is kept, so the stored position equals the translation row of
    // m_localTransform written below.
    const SVec3DD position(SVec3DF(toActor.transformPoint(SVec3DD(found->m_position))));
    const SQuaternionF socketRotation(found->m_rotation.x, found->m_rotation.y, found->m_rotation.z,
                                      found->m_rotation.w);
    const SQuaternionF orientation(SMatrix44F(SMatrix44D(socketRotation.toMatrix()) * toActor));

    if (index < m_hardpoints.getSize())
    {
        ORVANE_ASSERT_TEXT(!m_hardpoints[index].m_created, "!other->m_created");
        // The old record's properties go first: the new ones take their names.
        m_hardpoints[index] = SHardpointData();
    }
    // Skipped indices get empty records with null properties and m_created at 0, which hasWeapon
    // rejects.
    while (m_hardpoints.getSize() <= index)
    {
        m_hardpoints.add(SHardpointData());
    }
    SHardpointData& record = m_hardpoints[index];
    record.m_created = 1;
    record.m_socket = socket.getID();
    record.m_name = socket.getString();
    record.m_class = hardpointClass;
    record.m_position = position;
    record.m_orientation = orientation;
    record.m_localTransform = orientation.toMatrix();
    record.m_localTransform(3, 0) = static_cast<float>(position.x);
    record.m_localTransform(3, 1) = static_cast<float>(position.y);
    record.m_localTransform(3, 2) = static_cast<float>(position.z);
    record.m_inverseLocalTransform = record.m_localTransform.inverse();
    record.m_weapon = std::make_unique<CPropertyValue<std::uint16_t>>(
        m_actorComp, indexedName("m_hardpointWeapon_", index), C_EMPTY_WEAPON, 21);
    // The callback holds this component, so the property must not outlive it; the record owns the
    // property and the destructor clears the records. It just raises the flag, and several changes
    // between two steps cost a single rebuild in updateGroups.
    record.m_weapon->setOnChanged([this](CPropertyValue<std::uint16_t>*, const std::uint16_t&, void*)
                                  { m_groupsDirty = 1; });
    record.m_lock = std::make_unique<CPropertyValue<TWeaponLockingState>>(
        m_actorComp, indexedName("m_hardpointLock_", index), TWeaponLockingState::None, 29);
    record.m_target = std::make_unique<CPropertyValue<std::uint16_t>>(
        m_actorComp, indexedName("m_hardpointTarget_", index), C_NO_TARGET, 21);
    record.m_hitPoints = std::make_unique<CPropertyValue<float>>(
        m_actorComp, indexedName("m_hardpointHitPoints_", index), 0.0f, 29);
    return static_cast<std::int32_t>(index);
}

// Puts a weapon on a created, empty hardpoint and sets up what goes with it: the packed word, the
// fire timer, the ammunition store, the hit box and the hit points. With groupID -1 the group is
// chosen here. Returns false when there is no weapon manager or the hardpoint was never created.
bool CHardpointComponent::setHardpointWeapon(std::uint32_t hardpointID, std::uint32_t weaponID, std::int32_t groupID,
                                             std::uint32_t ammo)
{
    ORVANE_ASSERT_TEXT(hardpointID < m_hardpoints.getSize(), "hardpointID < m_hardpoints.getSize()");
    CGameWeaponManager* manager = _weaponManager();
    ORVANE_ASSERT_TEXT(manager != nullptr, "weaponManager != nullptr");
    if (manager == nullptr)
    {
        return false;
    }
    ORVANE_ASSERT_TEXT(weaponID < manager->getWeapons().getSize(),
                       "weaponID < actorComp->m_game->getWeaponManager()->getWeapons().getSize()");
    ORVANE_ASSERT_TEXT(weaponID <= 255, "weaponID <= 255");
    const CGameWeapon& weapon = *manager->getWeapons()[weaponID];
    SHardpointData& hardpoint = m_hardpoints[hardpointID];
    const TAmmoType ammoType = weapon.getAmmoType();
    if (groupID == -1)
    {
        // The first group that is empty or already uses this ammunition type wins, in index order.
        // An empty group 1 is therefore taken even when group 2 holds the same type. The type is
        // noted at once, and updateGroups derives it again from the mounted weapons.
        for (std::uint32_t i = 0; i < m_groups.getSize(); ++i)
        {
            SHardpointGroup& candidate = m_groups[i];
            if (candidate.m_hardpoints.isEmpty())
            {
                candidate.m_ammoType = static_cast<std::uint8_t>(ammoType);
                groupID = static_cast<std::int32_t>(i);
                break;
            }
            if (candidate.m_ammoType == static_cast<std::uint8_t>(ammoType))
            {
                groupID = static_cast<std::int32_t>(i);
                break;
            }
        }
        ORVANE_ASSERT_TEXT(groupID != -1, "groupID != -1");
    }
    ORVANE_ASSERT_TEXT(static_cast<std::uint32_t>(groupID) <= 15u, "groupID <= 15");
    // Without a group this throws the array's range error before the hardpoint changes.
    SHardpointGroup& group = m_groups[static_cast<std::uint32_t>(groupID)];
    ORVANE_ASSERT_TEXT(hardpoint.m_created, "hardpointData->m_created");
    if (!hardpoint.m_created)
    {
        return false;
    }
    ORVANE_ASSERT_TEXT(hardpoint.getWeaponID() == C_INVALID_HARDPOINT_WEAPON,
                       "hardpointData->getWeaponID() == C_INVALID_HARDPOINT_WEAPON");

    // The top four bits survive, so a disabled hardpoint stays disabled when it is armed. Kept
    // 0x1000 with group 2 and weapon 7 gives 0x1207.
    const std::uint16_t kept = hardpoint.m_weapon->getValue() & 0xF000u;
    hardpoint.m_weapon->setStoredValues(static_cast<std::uint16_t>(
        kept | ((static_cast<std::uint32_t>(groupID) & 0xFu) << 8) | (weaponID & 0xFFu)));

    // Weapons start out of step with each other; launchers are ready at once.
    hardpoint.m_fireTimer =
        firesWithoutDelay(ammoType)
            ? 0.0f
            : std::fmod(static_cast<float>(Orvane::Engine::rand() / 32767.0 * 1000.0), weapon.m_fireInterval);

    // The group lists its hardpoints in the order they were armed, and the first one speaks for
    // the group in _update, _leadSpeed and toggleGroup.
    group.m_hardpoints.add(hardpointID);
    _createAmmoStorage(hardpointID, ammoType);
    if (hardpoint.m_ammo != nullptr)
    {
        ORVANE_ASSERT_TEXT(ammo < 65536u, "ammoCount < 65536");
        // Capacity equals the amount given at arming, so the magazine starts full. Later loading
        // through _distributeAmmo replaces both numbers.
        hardpoint.m_ammoCapacity = static_cast<std::uint16_t>(ammo);
        if (writableHere(*hardpoint.m_ammo))
        {
            hardpoint.m_ammo->setStoredValues(static_cast<std::uint16_t>(ammo));
        }
    }
    hardpoint.m_hitBoxMin = weapon.m_hitBoxMin;
    hardpoint.m_hitBoxMax = weapon.m_hitBoxMax;
    hardpoint.m_maxHitPoints = weapon.m_hitPoints;
    hardpoint.m_hitPoints->setStoredValues(weapon.m_hitPoints);
    m_groupsDirty = 1;
    return true;
}

// Makes the store for a weapon's ammunition type the first time it is needed: none for energy, one
// pool per actor for shared types, one magazine per hardpoint for the rest. An existing store
// keeps its content and capacity, so arming a second mount doesn't empty a pool the first one
// uses.
void CHardpointComponent::_createAmmoStorage(std::uint32_t hardpointID, TAmmoType ammoType)
{
    if (ammoType == TAmmoType::Energy)
    {
        return;
    }
    const auto type = static_cast<std::uint32_t>(ammoType);
    if (isAmmoGlobal(ammoType))
    {
        if (m_globalAmmo[type] == nullptr)
        {
            m_globalAmmo[type] = std::make_unique<CPropertyCValue<std::uint16_t>>(
                m_actorComp, indexedName("m_global_ammo_", type), 0, 29, 0.5f);
            m_globalMaxAmmo[type] = 0;
        }
        return;
    }
    ORVANE_ASSERT_TEXT(hardpointID != 0xFFFFFFFFu, "hardpointID != -1");
    SHardpointData& hardpoint = m_hardpoints[hardpointID];
    if (hardpoint.m_ammo == nullptr)
    {
        hardpoint.m_ammo = std::make_unique<CPropertyCValue<std::uint16_t>>(
            m_actorComp, indexedName("m_weapon_ammo_", hardpointID), 0, 29, 0.5f);
        hardpoint.m_ammoCapacity = 0;
    }
}

// Shares a per-mount ammunition type equally among the hardpoints whose weapon uses it, replacing
// what their magazines held. An amount of 100 over three mounts gives each 33 and drops the last
// one; 2 over three gives each 0. With no such mount the whole amount is dropped.
void CHardpointComponent::_distributeAmmo(TAmmoType ammoType, std::uint32_t amount)
{
    ORVANE_ASSERT_TEXT(!isAmmoGlobal(ammoType), "!isAmmoGlobal(ammoType)");
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < m_hardpoints.getSize(); ++i)
    {
        const CGameWeapon* weapon = getWeapon(m_hardpoints[i]);
        count += weapon != nullptr && weapon->getAmmoType() == ammoType ? 1 : 0;
    }
    if (count == 0)
    {
        return;
    }
    // The remainder of the division is not given out.
    const std::uint32_t share = amount / count;
    std::uint32_t remaining = amount;
    for (std::uint32_t i = 0; i < m_hardpoints.getSize(); ++i)
    {
        SHardpointData& hardpoint = m_hardpoints[i];
        const CGameWeapon* weapon = getWeapon(hardpoint);
        if (weapon == nullptr || weapon->getAmmoType() != ammoType || hardpoint.m_ammo == nullptr)
        {
            continue;
        }
        const auto given = static_cast<std::uint16_t>(std::min(share, remaining));
        hardpoint.m_ammoCapacity = given;
        if (writableHere(*hardpoint.m_ammo))
        {
            hardpoint.m_ammo->setStoredValues(given);
        }
        remaining -= given;
    }
}

// 0 means firing is allowed, 1 that the engine is missing or lacks power, 2 that a warp is under
// way. Power is looked at first, so an unpowered ship in warp reports 1.
std::uint32_t CHardpointComponent::getFireBlockReason()
{
    CMyEntity* entity = m_entity.get();
    CEngineComponent* engineComp = entity != nullptr ? *entity->getComponent<CEngineComponent>() : nullptr;
    if (engineComp == nullptr)
    {
        return 1;
    }
    const float powered = engineComp->m_powerState.getValue() == TPowerState::On ? 1.0f : 0.0f;
    // With the power on, an output factor of 0.5 still allows firing and 0.49 blocks it; with the
    // power off the product is 0 and blocks at any factor.
    if (powered * engineComp->m_outputFactor < 0.5f)
    {
        return 1;
    }
    return _warpUnderWay(entity) ? 2 : 0;
}

// A shared pool is the answer by itself however many mounts draw on it. Other types are summed
// over the magazines of the mounts whose present weapon uses them.
std::uint32_t CHardpointComponent::getAmmoCount(TAmmoType ammoType)
{
    const auto type = static_cast<std::uint32_t>(ammoType);
    if (type < C_AMMO_TYPE_COUNT && m_globalAmmo[type] != nullptr)
    {
        return m_globalAmmo[type]->getCachedValue();
    }
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < m_hardpoints.getSize(); ++i)
    {
        const SHardpointData& hardpoint = m_hardpoints[i];
        const CGameWeapon* weapon = getWeapon(hardpoint);
        if (weapon != nullptr && weapon->getAmmoType() == ammoType && hardpoint.m_ammo != nullptr)
        {
            sum += hardpoint.m_ammo->getCachedValue();
        }
    }
    return sum;
}

std::uint32_t CHardpointComponent::getHardpointAmmo(std::uint32_t hardpointID)
{
    return _hardpointAmmo(hardpointID, false);
}

std::uint32_t CHardpointComponent::getHardpointMaxAmmo(std::uint32_t hardpointID)
{
    return _hardpointAmmo(hardpointID, true);
}

// What a hardpoint draws on: engine energy, its type's shared pool or its own magazine; content or capacity.
std::uint32_t CHardpointComponent::_hardpointAmmo(std::uint32_t hardpointID, bool capacity)
{
    const SHardpointData& hardpoint = m_hardpoints[hardpointID];
    const CGameWeapon* weapon = getWeapon(hardpoint);
    if (weapon == nullptr)
    {
        return 0;
    }
    const TAmmoType ammoType = weapon->getAmmoType();
    if (ammoType == TAmmoType::Energy)
    {
        CMyEntity* entity = m_entity.get();
        CEngineComponent* engineComp = entity != nullptr ? *entity->getComponent<CEngineComponent>() : nullptr;
        if (engineComp == nullptr)
        {
            return 0;
        }
        // Energy has no lower bound; below zero there is none to draw on.
        const float energy =
            capacity ? engineComp->m_maxEnergyPoints.getValue() : engineComp->m_energyPoints.getCachedValue();
        // Fractions are cut off, so 7.9 points count as 7 and a weapon that costs 8 has to wait.
        // The clamp also keeps a negative float from being converted to an unsigned number, which
        // has no defined result.
        return static_cast<std::uint32_t>(std::max(energy, 0.0f));
    }
    if (isAmmoGlobal(ammoType))
    {
        const auto type = static_cast<std::uint32_t>(ammoType);
        if (m_globalAmmo[type] == nullptr)
        {
            return 0;
        }
        return capacity ? m_globalMaxAmmo[type] : m_globalAmmo[type]->getCachedValue();
    }
    if (capacity)
    {
        return hardpoint.m_ammoCapacity;
    }
    return hardpoint.m_ammo != nullptr ? hardpoint.m_ammo->getCachedValue() : 0;
}

// Two selected launchers on a shared pool of 12 add 12 once, not 24; a third with 3 rounds in its
// own magazine brings the total to 15.
std::int32_t CHardpointComponent::getSelectedMissileAmmo()
{
    bool poolCounted[C_AMMO_TYPE_COUNT] = {};
    std::int32_t sum = 0;
    for (std::uint32_t i = 0; i < m_hardpoints.getSize(); ++i)
    {
        SHardpointGroup* group = nullptr;
        const CGameWeapon* weapon = _armed(i, group);
        if (weapon == nullptr || group->m_groupType != THardpointGroupType::Missile || !group->isSelected())
        {
            continue;
        }
        const TAmmoType ammoType = weapon->getAmmoType();
        const auto type = static_cast<std::uint32_t>(ammoType);
        if (!isAmmoGlobal(ammoType))
        {
            const SHardpointData& hardpoint = m_hardpoints[i];
            sum += hardpoint.m_ammo != nullptr ? hardpoint.m_ammo->getCachedValue() : 0;
        }
        else if (m_globalAmmo[type] != nullptr && !poolCounted[type])
        {
            poolCounted[type] = true;
            sum += m_globalAmmo[type]->getCachedValue();
        }
    }
    return sum;
}

// Counts mounts in selected missile groups, not rounds, and doesn't look at ammunition. With the
// safety lock on, a weapon that has a lock type counts only while its lock property reads locked;
// that property is set at the end of each _updateHardpoint.
std::int32_t CHardpointComponent::getReadyMissileCount()
{
    const bool safetyLock = m_safetyLock.getValue();
    std::int32_t count = 0;
    for (std::uint32_t i = 0; i < m_hardpoints.getSize(); ++i)
    {
        SHardpointGroup* group = nullptr;
        const CGameWeapon* weapon = _armed(i, group);
        if (weapon == nullptr || group->m_groupType != THardpointGroupType::Missile || !group->isSelected())
        {
            continue;
        }
        if (safetyLock && weapon->m_lockType != TWeaponLockType::None &&
            m_hardpoints[i].m_lock->getValue() != TWeaponLockingState::Locked)
        {
            continue;
        }
        ++count;
    }
    return count;
}

// Flips a group's selected bit. If the weapon of its first hardpoint is group exclusive, the other
// groups of the same type are deselected first. Toggling a group that is already selected switches
// it off, which can leave no group of that type selected. Unknown and empty groups are ignored.
void CHardpointComponent::toggleGroup(std::uint32_t groupID)
{
    if (groupID >= m_groups.getSize() || m_groups[groupID].m_hardpoints.isEmpty())
    {
        return;
    }
    SHardpointGroup& group = m_groups[groupID];
    const SHardpointData& first = m_hardpoints[group.m_hardpoints[0]];
    ORVANE_ASSERT_TEXT(first.getGroupID() == groupID, "hardpoint->getGroupID() == groupID");
    const CGameWeapon* weapon = getWeapon(first);
    if (weapon != nullptr && weapon->m_groupExclusive)
    {
        for (std::uint32_t i = 0; i < m_groups.getSize(); ++i)
        {
            SHardpointGroup& other = m_groups[i];
            if (i != groupID && other.m_groupType == group.m_groupType && other.m_props != nullptr)
            {
                other.m_props->setValue(static_cast<std::uint8_t>(other.m_props->getValue() & ~C_PROPS_SELECTED));
            }
        }
    }
    if (group.m_props != nullptr)
    {
        group.m_props->setValue(static_cast<std::uint8_t>(group.m_props->getValue() ^ C_PROPS_SELECTED));
    }
}

// Actor ids name slots that are emptied and can be filled again, so a target left behind could end
// up pointing at a different actor. Group targets and the hardpoints' own targets are separate
// properties, and both have to be cleared.
void CHardpointComponent::forgetActor(std::uint32_t actorID)
{
    ORVANE_ASSERT_TEXT(actorID != 0xFFFFFFFFu, "actorID != -1");
    for (std::uint32_t i = 0; i < m_groups.getSize(); ++i)
    {
        auto& target = m_groups[i].m_target;
        if (target != nullptr && target->getValue() == actorID)
        {
            target->setStoredValues(C_NO_TARGET);
        }
    }
    for (std::uint32_t i = 0; i < m_hardpoints.getSize(); ++i)
    {
        auto& target = m_hardpoints[i].m_target;
        if (target != nullptr && target->getValue() == actorID)
        {
            target->setStoredValues(C_NO_TARGET);
        }
    }
}

// Recomputes what the groups derive from their mounted weapons. It returns at once unless the
// dirty flag is set, so calling it every step is cheap, and anything that changes a mounted weapon
// has to raise that flag.
void CHardpointComponent::updateGroups()
{
    if (m_groupsDirty == 0)
    {
        return;
    }
    m_groupsDirty = 0;
    m_maxRange = 0.0;
    // Every group is reset before the loop over the weapons, because a weapon may set the lock
    // reference on a group other than its own. 255 marks a group whose ammunition type is not
    // known yet, and a group without weapons keeps it.
    for (std::uint32_t i = 0; i < m_groups.getSize(); ++i)
    {
        SHardpointGroup& group = m_groups[i];
        group.m_maxRange = 0.0;
        group.m_maxSpeed = 0.0;
        group.m_lockReference = 0;
        group.m_ammoType = 255;
    }
    for (std::uint32_t i = 0; i < m_hardpoints.getSize(); ++i)
    {
        SHardpointGroup* group = nullptr;
        const CGameWeapon* weapon = _armed(i, group);
        if (weapon == nullptr)
        {
            continue;
        }
        // A shot's reach is its lifetime times its speed: 3 at a speed of 800 gives 2400. The
        // speed and range maxima are kept apart, as they may come from different weapons.
        const double range = static_cast<double>(weapon->m_lifeTime) * weapon->m_speed;
        group->m_maxSpeed = std::max(group->m_maxSpeed, weapon->m_speed);
        group->m_maxRange = std::max(group->m_maxRange, range);
        m_maxRange = std::max(m_maxRange, range);
        const auto ammoType = static_cast<std::uint8_t>(weapon->getAmmoType());
        if (group->m_ammoType == 255)
        {
            group->m_ammoType = ammoType;
        }
        else
        {
            ORVANE_ASSERT_TEXT(group->m_ammoType == ammoType, "group->m_ammoType == weapon->getAmmoType()");
        }
        // A weapon that locks by way of the primary or secondary guns marks the first group of
        // that kind, the same group whose projectile speed _leadSpeed hands to the aiming.
        if (weapon->m_lockType == TWeaponLockType::Primary && !m_primaryGroups.isEmpty() &&
            m_primaryGroups[0] < m_groups.getSize())
        {
            m_groups[m_primaryGroups[0]].m_lockReference = 1;
        }
        else if (weapon->m_lockType == TWeaponLockType::Secondary && !m_secondaryGroups.isEmpty() &&
                 m_secondaryGroups[0] < m_groups.getSize())
        {
            m_groups[m_secondaryGroups[0]].m_lockReference = 1;
        }
    }
}

// Reads the warp component's m_inWarp flag, which drops targets and aim in _update. Blocking fire
// goes by the warp mode instead, through _warpUnderWay.
bool CHardpointComponent::_inWarp(CMyEntity* entity)
{
    CWarpComponent* warpComp = entity != nullptr ? *entity->getComponent<CWarpComponent>() : nullptr;
    return warpComp != nullptr && warpComp->m_inWarp;
}

bool CHardpointComponent::_warpUnderWay(CMyEntity* entity)
{
    CWarpComponent* warpComp = entity != nullptr ? *entity->getComponent<CWarpComponent>() : nullptr;
    return warpComp != nullptr && warpComp->m_warpMode.getValue() != TWarpMode::None;
}

void CHardpointComponent::updateHardpoints(float dt, CMyEntity* entity)
{
    CHardpointComponent* hardpointComp = *entity->getComponent<CHardpointComponent>();
    ORVANE_ASSERT_TEXT(hardpointComp != nullptr, "hardpointComp != nullptr");
    if (hardpointComp != nullptr)
    {
        hardpointComp->_update(dt, entity);
    }
}

// One step of aiming for the whole actor. Group data must be current before targets are refreshed,
// and targets before the mounts are turned, since _updateHardpoint reads its group's range and one
// entry of m_targetInfo.
void CHardpointComponent::_update(float dt, CMyEntity* entity)
{
    updateGroups();
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    ORVANE_ASSERT_TEXT(actorComp != nullptr, "actorComp != nullptr");
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
    ORVANE_ASSERT_TEXT(nodeComp != nullptr, "nodeComp != nullptr");
    CGameWeaponManager* manager = _weaponManager();
    if (actorComp == nullptr)
    {
        return;
    }
    // The pose is copied once under the game lock; everything after works on the copy.
    SVec3DD position;
    SVec3DD velocity;
    SMatrix44D world;
    if (manager != nullptr)
    {
        manager->getActorTransform(actorComp, position, velocity, world);
    }
    const bool inWarp = _inWarp(entity);
    const bool safetyLock = m_safetyLock.getValue();
    ORVANE_ASSERT_TEXT(m_groups.getSize() < C_MAX_GROUPS, "hardpointComp->m_groups.getSize() < 16");
    ORVANE_ASSERT_TEXT(m_hardpoints.getSize() < C_MAX_HARDPOINTS, "hardpointComp->m_hardpoints.getSize() < 256");
    const auto groupCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_groups.getSize(), C_MAX_GROUPS));
    const auto hardpointCount =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(m_hardpoints.getSize(), C_MAX_HARDPOINTS));

    m_ammoRatioTimer += dt;
    if (m_ammoRatioTimer >= 1.0f)
    {
        // Starting the timer between -0.1 and 0.1 puts the next refresh 0.9 to 1.1 later, so
        // components that began together drift apart instead of recomputing in the same step.
        m_ammoRatioTimer = static_cast<float>(Orvane::Engine::rand()) / 32767.0f * 0.2f - 0.1f;
        float sum = 0.0f;
        std::uint32_t counted = 0;
        for (std::uint32_t i = 0; i < hardpointCount; ++i)
        {
            SHardpointGroup* group = nullptr;
            if (_armed(i, group) == nullptr || group->m_ammoType == static_cast<std::uint8_t>(TAmmoType::Energy))
            {
                continue;
            }
            // The epsilon keeps a capacity of 0 from dividing by zero; such a mount counts as
            // empty.
            const float fill = static_cast<float>(getHardpointAmmo(i)) /
                               (static_cast<float>(getHardpointMaxAmmo(i)) + C_EPSILON);
            sum += clampTo(fill, 0.0f, 1.0f);
            ++counted;
        }
        // The mean fill over the mounts that use ammunition: one at full and one at half give
        // 0.75. With none to count the ratio reads full.
        m_ammoRatio = counted > 0 ? clampTo(sum / static_cast<float>(counted), 0.0f, 1.0f) : 1.0f;
    }

    for (std::uint32_t g = 0; g < groupCount; ++g)
    {
        SHardpointTargetInfo& info = m_targetInfo[g];
        const SHardpointGroup& group = m_groups[g];
        // The group's first hardpoint stands for the whole group, so its weapon decides the lock
        // type and projectile speed that group members without a target of their own aim with.
        const CGameWeapon* weapon = group.m_hardpoints.isEmpty() ? nullptr : getWeapon(m_hardpoints[group.m_hardpoints[0]]);
        if (weapon == nullptr)
        {
            info.m_target = -1;
            info.m_projectileSpeed = 0.0;
            continue;
        }
        _updateTargetInfo(info, *weapon, group.m_target != nullptr ? group.m_target->getValue() : C_NO_TARGET,
                          inWarp);
    }
    for (std::uint32_t i = 0; i < hardpointCount; ++i)
    {
        SHardpointGroup* group = nullptr;
        const CGameWeapon* weapon = _armed(i, group);
        const SHardpointData& hardpoint = m_hardpoints[i];
        // Entries from C_MAX_GROUPS upward belong to single hardpoints. One without a target of
        // its own is left as it was, which does no harm because _updateHardpoint then reads the
        // group's entry.
        if (weapon != nullptr && hardpoint.m_target->getValue() != C_NO_TARGET)
        {
            _updateTargetInfo(m_targetInfo[C_MAX_GROUPS + i], *weapon, hardpoint.m_target->getValue(), inWarp);
        }
    }
    for (std::uint32_t i = 0; i < hardpointCount; ++i)
    {
        _updateHardpoint(dt, i, position, velocity, world, inWarp, safetyLock, entity);
    }
}

// The projectile speed of the first weapon in the first listed group, or the fallback when that
// group is missing, empty or unarmed.
double CHardpointComponent::_leadSpeed(const CArray<unsigned int>& groups, double fallback) const
{
    if (groups.isEmpty() || groups[0] >= m_groups.getSize() || m_groups[groups[0]].m_hardpoints.isEmpty())
    {
        return fallback;
    }
    const CGameWeapon* weapon = getWeapon(m_hardpoints[m_groups[groups[0]].m_hardpoints[0]]);
    return weapon != nullptr ? weapon->m_speed : fallback;
}

void CHardpointComponent::_updateTargetInfo(SHardpointTargetInfo& info, const CGameWeapon& weapon,
                                            std::uint16_t target, bool inWarp)
{
    info.m_target = target == C_NO_TARGET ? -1 : static_cast<std::int32_t>(target);
    CKorvessa* game = m_actorComp->m_game.get();
    CGameActorManager* actors = game != nullptr ? game->m_actorManager.get() : nullptr;
    if (info.m_target != -1 && actors != nullptr)
    {
        // An auto-aiming weapon that aims at its target uses the target's plain state; the others
        // use the state given for this actor as the observer.
        const SActorSnapshot state = weapon.m_aimType == TWeaponAimType::Target && weapon.m_autoAim
                                         ? actors->getActorState(target)
                                         : actors->getActorStateFor(target, m_actorComp->m_actorID);
        info.m_position = state.m_position;
        info.m_velocity = state.m_linearVelocity;
        info.m_acceleration = state.m_acceleration;
    }
    // The target is dropped after its motion was copied, so during warp the mounts see no target
    // while the projectile speed below is still filled in.
    if (inWarp)
    {
        info.m_target = -1;
    }
    // This speed sets both the lead and the range test in _updateHardpoint, and it need not be the
    // weapon's own. A weapon locking through the primary guns is aimed as if it flew at their
    // speed, so the lock shows where to point those guns.
    switch (weapon.m_lockType)
    {
    case TWeaponLockType::Target:
        info.m_projectileSpeed = 1000.0;
        break;
    case TWeaponLockType::Primary:
        info.m_projectileSpeed = _leadSpeed(m_primaryGroups, weapon.m_speed);
        break;
    case TWeaponLockType::Secondary:
        info.m_projectileSpeed = _leadSpeed(m_secondaryGroups, weapon.m_speed);
        break;
    default:
        info.m_projectileSpeed = weapon.m_speed;
        break;
    }
}

// Aims one mount and decides whether it may fire and whether it holds a lock. Fixed weapons don't
// turn and just measure how far the target lies off axis, while the rest turn toward an aim point
// at a limited speed. Ammunition, lock and heat are judged after that from the result. An unarmed
// mount returns with its state untouched.
void CHardpointComponent::_updateHardpoint(float dt, std::uint32_t hardpointID, const SVec3DD& position,
                                           const SVec3DD& velocity, const SMatrix44D& world, bool inWarp,
                                           bool safetyLock, CMyEntity* entity)
{
    SHardpointGroup* group = nullptr;
    const CGameWeapon* armed = _armed(hardpointID, group);
    if (armed == nullptr)
    {
        return;
    }
    const CGameWeapon& weapon = *armed;
    SHardpointData& hardpoint = m_hardpoints[hardpointID];
    // A hardpoint's own target goes before the one of its group.
    const SHardpointTargetInfo& info = hardpoint.m_target->getValue() != C_NO_TARGET
                                           ? m_targetInfo[C_MAX_GROUPS + hardpointID]
                                           : m_targetInfo[hardpoint.getGroupID()];
    // Clears the results of aiming and the lock progress, but leaves the turret angles and the
    // last aim point alone.
    const auto clearAim = [&hardpoint]()
    {
        hardpoint.m_inFireCone = false;
        hardpoint.m_inLockCone = false;
        hardpoint.m_inRange = false;
        hardpoint.m_aimableInRange = false;
        hardpoint.m_ready = 0;
        hardpoint.m_locked = 0;
        hardpoint.m_lockTarget = -1;
        hardpoint.m_lockTimer = 0.0f;
    };
    if (hardpoint.isDisabled())
    {
        // The lock property keeps the value it had.
        clearAim();
        return;
    }

    const double groupRange = group->m_maxRange;
    // Built with the speed from the target data, whereas groupRange comes from the speeds of the
    // group's own weapons, so the two can differ for lock-on weapons.
    const double range = static_cast<double>(weapon.m_lifeTime) * info.m_projectileSpeed;
    double distance = 0.0;
    // From the muzzle to the ship, then to the world. Row 3 of the product is the muzzle's
    // position; the forward axis below is the ship's and not the barrel's.
    const SMatrix44D muzzle = SMatrix44D(computeMountTransform(weapon, hardpoint)) * world;
    const SVec3DD origin = muzzle.getRow(3);
    const SVec3DD forward = world.getRow(2);
    const bool hasTarget = info.m_target != -1;
    SVec3DD lead;
    if (hasTarget)
    {
        // A shot starts with the ship's own velocity added to it, see _prepareShot, so just the
        // difference between the two velocities has to be led.
        const SVec3DD relative = info.m_velocity - velocity;
        const SVec3DD acceleration = info.m_acceleration.scaled(weapon.m_leadAimAcceleration);
        double t = computeInterceptTime(info.m_position, relative, acceleration, origin, info.m_projectileSpeed);
        if (t == NoInterceptTime)
        {
            // No shot can meet it: aim where it is now.
            t = 0.0;
        }
        // Motion over the flight time t: a relative speed of 50 and an acceleration of 10 over 2
        // put the aim 100 + 20 = 120 ahead. The distance below goes to where the target is now,
        // not to this point.
        lead = info.m_position + relative.scaled(t) + acceleration.scaled(0.5 * t * t);
        distance = (info.m_position - origin).length();
    }
    const SVec3DD straight = origin + forward.scaled(groupRange);
    const SVec3DD playerAim = world.transformPoint(m_aimPoint);
    SVec3DD aim = hardpoint.m_aimPoint;
    bool keepAim = false;

    if (weapon.m_aimType == TWeaponAimType::Fixed)
    {
        // A fixed weapon can shoot straight ahead at any time, target or not; the cones and the
        // range worked out below serve the lock and the display values, not readiness.
        hardpoint.m_ready = 1;
        hardpoint.m_aimableInRange = true;
        if (!hasTarget)
        {
            hardpoint.m_inFireCone = false;
            hardpoint.m_inLockCone = false;
            hardpoint.m_inRange = false;
            // Without a target the last aim point stands, instead of jumping to a new one.
            keepAim = true;
        }
        else
        {
            // The lead point is used up to twice the range, so aim settles before the target can
            // be hit. With a range of 1000, a target at 1900 is led but not in range, and one at
            // 2100 gives way to the point straight ahead.
            aim = 2.0 * range >= distance ? lead : straight;
            // Half a turn, for any other lock source; it fails every cone that isn't wider than
            // that.
            double angle = M_PI;
            if (weapon.m_lockSource == TWeaponLockSource::Weapon)
            {
                angle = coneAngle(direction(aim - origin).dot(forward));
            }
            else if (weapon.m_lockSource == TWeaponLockSource::Forward)
            {
                // Here the angle lies between the lead point and the point the player aims at,
                // both seen from the muzzle, and the ship's axis plays no part.
                angle = coneAngle(direction(lead - origin).dot(direction(playerAim - origin)));
            }
            hardpoint.m_inFireCone = static_cast<double>(weapon.m_fireCone.x) > angle;
            hardpoint.m_inLockCone = static_cast<double>(weapon.m_lockCone.x) > angle;
            hardpoint.m_inRange = range >= distance;
        }
    }
    else
    {
        const bool tracking = weapon.m_autoTrack || (group->getProps() & C_PROPS_TRACK) != 0;
        if (!tracking)
        {
            // Without tracking the mount follows the player's aim point, and the distance used for
            // range and lock becomes the distance to that point, capped at the group's range.
            aim = playerAim;
            distance = std::min((playerAim - origin).length(), groupRange);
        }
        else if (!hasTarget)
        {
            // The distance stays 0 in this case, so the range test further down passes.
            aim = straight;
        }
        else
        {
            aim = 2.0 * range >= distance ? lead : straight;
            if (weapon.m_aimType == TWeaponAimType::Converging)
            {
                // Converging guns meet on the ship's axis at the target's distance.
                distance = (aim - position).length();
                aim = position + forward.scaled(std::min(distance, groupRange));
            }
        }
        float pitch = 0.0f;
        float yaw = 0.0f;
        computeGimbalAngles(direction(aim - origin), weapon, hardpoint, world, pitch, yaw);
        // The tolerance applies to pitch alone. Wanted angles are tested before any clamping, so a
        // mount pressed against its limit still knows that the target is out of reach.
        const bool outOfLimits = pitch < weapon.m_pitchRange.x - C_PITCH_TOLERANCE ||
                                 pitch > weapon.m_pitchRange.y + C_PITCH_TOLERANCE || yaw < weapon.m_yawRange.x ||
                                 yaw > weapon.m_yawRange.y;
        const bool returnsToRest =
            weapon.m_aimType == TWeaponAimType::Converging || weapon.m_aimType == TWeaponAimType::Gimbaled;
        // Converging and gimbaled mounts swing back to the middle when the target leaves their
        // limits. Other turrets keep turning toward it and stop at the limit.
        if (outOfLimits && returnsToRest)
        {
            pitch = 0.0f;
            yaw = 0.0f;
        }
        // The yaw target on the side of the turn that is shorter from where the turret stands.
        const float y1 = std::fmod(yaw + C_HARDPOINT_PI, C_HARDPOINT_TWO_PI) - C_HARDPOINT_PI;
        const float y2 = y1 >= 0.0f ? y1 - C_HARDPOINT_TWO_PI : y1 + C_HARDPOINT_TWO_PI;
        // The same angle can be reached both ways round. With the turret at 3.0 and a wanted yaw
        // of -3.0, y1 is 6.0 away while y2, 3.283, is 0.283 away, so the turret goes on past half
        // a turn and wrapAngle brings it back.
        const float yawTarget = std::fabs(y1 - hardpoint.m_yaw) < std::fabs(y2 - hardpoint.m_yaw) ? y1 : y2;

        const float degrees = C_HARDPOINT_PI / 180.0f;
        // Turn speeds are in degrees per unit of dt: 90 with a dt of 0.02 allows 1.8 degrees, or
        // about 0.031 radians, in this step.
        hardpoint.m_pitch = moveToward(hardpoint.m_pitch, pitch, weapon.m_turnSpeed.x * degrees * dt);
        hardpoint.m_yaw = wrapAngle(moveToward(hardpoint.m_yaw, yawTarget, weapon.m_turnSpeed.y * degrees * dt));
        // Clamped after the turn, because the aim may lie outside the limits, and the yaw after
        // wrapping, since its limits are compared with the wrapped angle.
        hardpoint.m_pitch = clampTo(hardpoint.m_pitch, weapon.m_pitchRange.x, weapon.m_pitchRange.y);
        hardpoint.m_yaw = clampTo(hardpoint.m_yaw, weapon.m_yawRange.x, weapon.m_yawRange.y);

        const float pitchError = std::fabs(hardpoint.m_pitch - pitch);
        const float yawError = std::fabs(hardpoint.m_yaw - yawTarget);
        hardpoint.m_inFireCone =
            weapon.m_fireCone.x >= pitchError && weapon.m_fireCone.y >= yawError && !outOfLimits;
        hardpoint.m_inLockCone =
            weapon.m_lockCone.x >= pitchError && weapon.m_lockCone.y >= yawError && !outOfLimits;
        hardpoint.m_inRange = range >= distance;
        hardpoint.m_aimableInRange = !outOfLimits && hardpoint.m_inRange;
        // A group on automatic fire also needs the target in range, so that it doesn't waste
        // shots; a mount fired by hand needs just an angle within its limits.
        const bool aimed = (group->getProps() & C_PROPS_AUTO_FIRE) != 0 ? hardpoint.m_aimableInRange : !outOfLimits;
        hardpoint.m_ready = aimed && hardpoint.m_inFireCone ? 1 : 0;
        // Mounts that return to the middle are ready at any time, like fixed ones: with the target
        // out of limits they shoot along their rest direction. This overrides the readiness worked
        // out above.
        if (returnsToRest)
        {
            hardpoint.m_ready = 1;
            hardpoint.m_aimableInRange = true;
        }
    }
    if (!keepAim)
    {
        hardpoint.m_aimPoint = aim;
    }
    // Done after the aiming, so the turrets keep moving in warp but come out neither ready nor
    // locked.
    if (inWarp)
    {
        clearAim();
    }
    hardpoint.m_hasAmmo =
        static_cast<std::int64_t>(getHardpointAmmo(hardpointID)) >= static_cast<std::int64_t>(weapon.m_ammoCost) ? 1 : 0;

    TWeaponLockingState state = TWeaponLockingState::None;
    // Lock time grows only while every condition holds, and one step without them starts it again
    // from zero. With a lock time of 2 and steps of 0.5 the fourth step in a row gives the lock.
    if (hardpoint.m_inLockCone && weapon.m_lockType != TWeaponLockType::None && group->isSelected() &&
        hardpoint.m_hasAmmo != 0 && weapon.m_maxLockDistance > distance && safetyLock)
    {
        hardpoint.m_lockTimer += dt;
        hardpoint.m_locked = hardpoint.m_lockTimer >= weapon.m_lockTime ? 1 : 0;
        state = hardpoint.m_locked != 0 ? TWeaponLockingState::Locked : TWeaponLockingState::Locking;
    }
    else
    {
        hardpoint.m_lockTimer = 0.0f;
        hardpoint.m_locked = 0;
    }
    // A new target must not inherit the progress made on the old one. This comes after the timer
    // has run, so what this step added is thrown away too.
    if (info.m_target != hardpoint.m_lockTarget)
    {
        hardpoint.m_lockTarget = info.m_target;
        hardpoint.m_lockTimer = 0.0f;
        hardpoint.m_locked = 0;
        state = TWeaponLockingState::None;
    }
    // While the engine dissipates heat, weapons that use ammunition hold fire. Energy weapons are
    // not stopped here.
    if (hardpoint.m_ready != 0 && weapon.getAmmoType() != TAmmoType::Energy)
    {
        CEngineComponent* engineComp = *entity->getComponent<CEngineComponent>();
        if (engineComp != nullptr && engineComp->m_dissipateHeat.getValue())
        {
            hardpoint.m_ready = 0;
        }
    }
    hardpoint.m_lock->setValue(state);
}

// The muzzle's transform in the ship's frame for the mount's present pitch and yaw. Products read
// from the left: out along the muzzle, pitch, yaw, then onto the mount. A static weapon has no
// moving parts and takes the mount's transform as it is.
SMatrix44F CHardpointComponent::computeMountTransform(const CGameWeapon& weapon, const SHardpointData& hardpoint) const
{
    const SMatrix44D mount(hardpoint.m_localTransform);
    if (weapon.m_type == TWeaponType::StaticSingle)
    {
        return hardpoint.m_localTransform;
    }
    // The base stands on the attach mesh's "s_base" socket and the barrel on the base mesh's "s_barrel".
    const SMatrix44D scaledMount =
        SMatrix44D::makeScale(SVec3DD(static_cast<double>(weapon.m_scale))) * mount;
    const SMatrix44D onBase = SMatrix44D::makeTranslation(weapon.m_attachSocketPosition) * scaledMount;
    const SMatrix44D yaw = SMatrix44D(SMatrix44F::rotationY(hardpoint.m_yaw));
    const SMatrix44D pitch = SMatrix44D(SMatrix44F::rotationX(hardpoint.m_pitch));
    const SMatrix44D muzzle = SMatrix44D::makeTranslation(weapon.m_muzzlePosition);
    if (weapon.m_type == TWeaponType::GimbalSingle)
    {
        // Pitch and yaw turn about the same point here. The form with a separate barrel puts the
        // base's socket offset between them, so the barrel pitches about its own joint while the
        // base yaws beneath it.
        return SMatrix44F(muzzle * pitch * yaw * onBase);
    }
    const SMatrix44D onBarrel = SMatrix44D::makeTranslation(weapon.m_baseSocketPosition);
    return SMatrix44F(muzzle * pitch * onBarrel * yaw * onBase);
}

// Turns a world direction into the pitch and yaw the mount would need, both measured from its rest
// position. Weapon types without moving parts get 0 for both. Limits are not applied here;
// _updateHardpoint does that.
void CHardpointComponent::computeGimbalAngles(const SVec3DD& worldDirection, const CGameWeapon& weapon,
                                              const SHardpointData& hardpoint, const SMatrix44D& actorWorld,
                                              float& pitch, float& yaw) const
{
    pitch = 0.0f;
    yaw = 0.0f;
    if (weapon.m_type != TWeaponType::GimbalSingle && weapon.m_type != TWeaponType::AttachBaseBarrel)
    {
        return;
    }
    // The ship's rotation is taken out first and the mount's second. The translation is dropped
    // because a direction has no position.
    const SVec3DD inActor = actorWorld.withoutTranslation().inverse().rotateVector(worldDirection);
    const SVec3DD inMount = SMatrix44D(hardpoint.m_orientation.toMatrix()).inverse().rotateVector(inActor);
    const SQuaternionF q(
        SMatrix44F::lookAtRotation(SVec3DF(0.0f, 0.0f, 0.0f), SVec3DF(inMount), SVec3DF(0.0f, 1.0f, 0.0f)));
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const float c = q.x * q.y + q.z * q.w;
    // Near the pole of this conversion, where c reaches half of n, both arctangents lose their
    // meaning; the yaw is set to a quarter turn and the pitch stays 0. Comparing with n rather
    // than 1 makes the test hold for a quaternion that isn't of unit length.
    if (c > 0.499f * n)
    {
        yaw = 1.5707963f;
    }
    else if (c < -0.499f * n)
    {
        yaw = -1.5707963f;
    }
    else
    {
        pitch = std::atan2(2.0f * (q.x * q.w - q.y * q.z), q.y * q.y - q.x * q.x - q.z * q.z + q.w * q.w);
        yaw = std::atan2(2.0f * (q.y * q.w - q.x * q.z), q.x * q.x - q.y * q.y - q.z * q.z + q.w * q.w);
    }
    yaw = wrapAngle(yaw);
}

// Launches one shot without testing trigger, timer or ammunition, which takeDueShots has done
// beforehand. The seed fixes the spread, so a shot repeated elsewhere must use the same one. An
// unknown or unarmed hardpoint does nothing.
void CHardpointComponent::fire(std::uint32_t hardpointID, std::uint16_t seed)
{
    if (hardpointID >= m_hardpoints.getSize())
    {
        return;
    }
    SHardpointData& hardpoint = m_hardpoints[hardpointID];
    const CGameWeapon* armed = getWeapon(hardpoint);
    CKorvessa* game = m_actorComp != nullptr ? m_actorComp->m_game.get() : nullptr;
    CGameWeaponManager* manager = _weaponManager();
    if (armed == nullptr || game == nullptr || manager == nullptr)
    {
        return;
    }
    const CGameWeapon& weapon = *armed;
    // The shot is prepared under the weapon manager's lock and then the game lock, the order every holder
    // of both keeps. The projectile is made after both are left: its impact ray is queued on the physics
    // space, whose ray pass takes the manager's lock inside the space's own.
    SVec3DD origin;
    SVec3DD shotVelocity;
    SQuaternionF orientation;
    {
        std::lock_guard<std::recursive_mutex> managerGuard(manager->m_lock);
        std::lock_guard<std::recursive_mutex> gameGuard(game->m_gameLock);
        _prepareShot(hardpointID, seed, weapon, origin, shotVelocity, orientation);
    }
    CRefPtr<CGameProjectile> projectile =
        manager->fireWeapon(static_cast<std::int32_t>(m_actorComp->m_actorID), static_cast<std::int32_t>(hardpointID),
                            origin, orientation, shotVelocity, hardpoint.getWeaponID(), seed);
    if (weapon.m_detonates && projectile.get() != nullptr && weapon.m_speed > 0.0)
    {
        // It bursts at the aim point: its detonation comes before its lifetime ends.
        std::lock_guard<std::recursive_mutex> managerGuard(manager->m_lock);
        // With the aim point 500 away and a speed of 1000 the flight lasts 0.5 and the burst comes
        // at 0.4995. A point out of reach leaves the weapon's own lifetime as the limit. The speed
        // test above keeps this division from meeting zero.
        const float flight = std::min(
            weapon.m_lifeTime, static_cast<float>((hardpoint.m_aimPoint - origin).length() / weapon.m_speed));
        projectile->m_lifeTime = flight;
        projectile->m_detonationTime = flight * 0.999f;
    }
}

// Appends the hardpoints that shoot in this step and takes their ammunition, but launches nothing.
// The fire timer is restarted in _prepareShot, so fire has to follow for each listed id; otherwise
// the same mount is due again next step and pays again. The list is not cleared here.
void CHardpointComponent::takeDueShots(float dt, std::vector<std::uint8_t>& due)
{
    const bool mayFire = getFireBlockReason() == 0;
    const bool primary = mayFire && m_primaryFireState.getValue();
    const bool secondary = mayFire && m_secondaryFireState.getValue();
    for (std::uint32_t i = 0; i < m_hardpoints.getSize() && i < C_MAX_HARDPOINTS; ++i)
    {
        SHardpointData& hardpoint = m_hardpoints[i];
        SHardpointGroup* group = nullptr;
        const CGameWeapon* weapon = _armed(i, group);
        if (weapon == nullptr)
        {
            continue;
        }
        // Timers run down whether or not a trigger is held, so a weapon left alone is ready at the
        // next press.
        hardpoint.m_fireTimer = std::max(hardpoint.m_fireTimer - dt, 0.0f);
        const THardpointGroupType type = group->m_groupType;
        // Automatic groups follow the primary trigger, and missile groups the secondary one.
        const bool held = (primary && (type == THardpointGroupType::Primary || type == THardpointGroupType::Automatic)) ||
                          (secondary && (type == THardpointGroupType::Secondary || type == THardpointGroupType::Missile));
        const bool lockHeld = weapon->m_lockType == TWeaponLockType::None || !m_safetyLock.getValue() ||
                              hardpoint.m_locked != 0;
        if (!held || !group->isSelected() || hardpoint.isDisabled() || hardpoint.m_ready == 0 || !lockHeld ||
            hardpoint.m_fireTimer > 0.0f ||
            static_cast<std::int64_t>(getHardpointAmmo(i)) < static_cast<std::int64_t>(weapon->m_ammoCost))
        {
            continue;
        }
        // Paid inside the loop, so later mounts see what is left. Two launchers on a shared pool
        // holding one round, each costing one, make just the first of them due.
        _takeAmmo(i, *weapon);
        due.push_back(static_cast<std::uint8_t>(i));
    }
}

void CHardpointComponent::_takeAmmo(std::uint32_t hardpointID, const CGameWeapon& weapon)
{
    SHardpointData& hardpoint = m_hardpoints[hardpointID];
    const TAmmoType ammoType = weapon.getAmmoType();
    const auto cost = static_cast<float>(weapon.m_ammoCost);
    if (ammoType == TAmmoType::Energy)
    {
        CMyEntity* entity = m_entity.get();
        if (CEngineComponent* engineComp = entity != nullptr ? *entity->getComponent<CEngineComponent>() : nullptr)
        {
            engineComp->m_energyPoints.setCachedValue(engineComp->m_energyPoints.getCachedValue() - cost);
        }
        return;
    }
    CPropertyCValue<std::uint16_t>* store =
        isAmmoGlobal(ammoType) ? m_globalAmmo[static_cast<std::uint32_t>(ammoType)].get() : hardpoint.m_ammo.get();
    if (store != nullptr)
    {
        const auto left = static_cast<std::int64_t>(store->getCachedValue()) - weapon.m_ammoCost;
        // Held at 0, because a negative number would wrap in the 16-bit store: -1 would read as
        // 65535 rounds.
        store->setCachedValue(static_cast<std::uint16_t>(std::max<std::int64_t>(left, 0)));
    }
}

// Restarts the mount's timers, adds the shot's heat and works out where the projectile starts, how
// it moves and how it is turned. The caller holds the weapon manager's lock and the game lock, and
// has checked that the manager exists.
void CHardpointComponent::_prepareShot(std::uint32_t hardpointID, std::uint16_t seed, const CGameWeapon& weapon,
                                       SVec3DD& origin, SVec3DD& shotVelocity, SQuaternionF& orientation)
{
    SHardpointData& hardpoint = m_hardpoints[hardpointID];
    // The interval varies a little from shot to shot: a rand() of 0 gives 0.95 of it and 32767
    // about 1.052. This variation doesn't come from the seed, unlike the spread.
    hardpoint.m_fireTimer =
        weapon.m_fireInterval * (0.95f + static_cast<float>(Orvane::Engine::rand()) / 32767.0f * 0.10200006f);
    hardpoint.m_shotTimer.start();
    CMyEntity* entity = m_entity.get();
    CEngineComponent* engineComp = entity != nullptr ? *entity->getComponent<CEngineComponent>() : nullptr;
    if (engineComp != nullptr && engineComp->m_overchargeMode.getValue() == TOverchargeMode::Weapons)
    {
        // With the overcharge on weapons the wait is 30 percent shorter: 1.0 becomes 0.7.
        hardpoint.m_fireTimer *= 0.7f;
    }
    if (weapon.m_heat > C_EPSILON && engineComp != nullptr)
    {
        engineComp->addPendingHeat(weapon.m_heat);
    }

    SVec3DD position;
    SVec3DD velocity;
    SMatrix44D world;
    // The pose is read afresh at the moment of the shot, not taken over from the last aiming step.
    _weaponManager()->getActorTransform(m_actorComp, position, velocity, world);
    const SMatrix44D muzzle = SMatrix44D(computeMountTransform(weapon, hardpoint)) * world;
    origin = muzzle.getRow(3);

    // The spread from the seed alone, so that server and client agree.
    const std::uint32_t s = 2u * hardpointID + seed;
    const std::uint32_t h2 = hashInt(hashInt(s));
    const float u = unitOfHash(hashInt(hashInt(h2)));
    const float v = unitOfHash(hashInt(hashInt(h2 + 1u)));
    // The two small turns stand left of the muzzle's transform and so act in the muzzle's own
    // frame. A spread of 0 leaves the shot straight along the barrel.
    const SMatrix44F spread =
        SMatrix44F::rotationX(weapon.m_spread * u) * SMatrix44F::rotationY(weapon.m_spread * v) * SMatrix44F(muzzle);
    // The projectile carries the ship's velocity: fired straight ahead at 1000 from a ship moving
    // at 200, it travels at 1200. This is why the aiming leads by relative velocity.
    shotVelocity = velocity + SVec3DD(spread.getRowXYZ(2).normalized()).scaled(weapon.m_speed);
    SMatrix44F rotation;
    // The weapon's scale is still in these rows. Each is brought to unit length, since a
    // quaternion can be taken only from a pure rotation.
    for (int row = 0; row < 3; ++row)
    {
        const SVec3DF axis = spread.getRowXYZ(row).normalized();
        rotation(row, 0) = axis.x;
        rotation(row, 1) = axis.y;
        rotation(row, 2) = axis.z;
    }
    orientation = SQuaternionF(rotation);
}
