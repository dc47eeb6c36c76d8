/*
 * Shows the weapons on a ship's hardpoints: builds their meshes, turns them with the aim, and adds
 * explosions and smoke when they are destroyed. _update compares the shared CHardpointComponent
 * with m_hardpoints, index by index, and creates or removes visuals by view, camera distance and
 * fitted weapon. Damage takes another path: registerHardpoint hooks the weapon property, and its
 * callback leads to onHardpointWeaponChanged. Creating and removing visuals happens under the
 * client's game lock, except in the destructor, which detaches the parts directly.
 */
#include "Client/Actors/CClientHardpointComponent.h"

#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientHullComponent.h"
#include "Client/Actors/ClientSceneChanges.h"
#include "Client/CClient.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Client/Game/CClientWeapon.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // After the shared hardpoints' update too, which writes the aim this one shows: without it the two race on
    // the same entity's angles.
    const CClientEntitySystemDeclaration s_hardpointSystem("updateClientHardpoint",
                                                           {getComponentTypeID<CClientHardpointComponent>()},
                                                           {"updateCamera", "updateHardpoints"},
                                                           CClientHardpointComponent::updateClientHardpoint);

    // Mount types: 0 "StaticSingle" is never turned.
    constexpr std::uint32_t C_GIMBAL_SINGLE = 1;
    // The mount with three parts, each hanging under the one before: attach, base, barrel. It is
    // also the highest type that gets visuals.
    constexpr std::uint32_t C_ATTACH_BASE_BARREL = 2;
    // Multiplied by the weapon's m_smokeDamageScale: a weapon with 0.5 there explodes at 12.5.
    constexpr float C_EXPLOSION_SCALE = 25.0f;
    // Smoke comes once every d / 7 seconds at a camera distance d.
    constexpr double C_SMOKE_DISTANCE = 7.0;

    CApplication* mountApplicationOf(CClient* client)
    {
        return client != nullptr ? client->m_application.get() : nullptr;
    }

    CScene* mountSceneOf(CClient* client)
    {
        CApplication* application = mountApplicationOf(client);
        return application != nullptr ? application->m_scene.get() : nullptr;
    }

    // The client weapon of the index; the list's range error for an index beyond it.
    CClientWeapon* mountWeaponOf(CClient* client, std::uint32_t index)
    {
        CGameWeaponManager* weapons = client != nullptr ? client->m_weaponManager.get() : nullptr;
        if (weapons == nullptr)
        {
            return nullptr;
        }
        // Null as well when the entry is not a client weapon.
        return dynamic_cast<CClientWeapon*>(weapons->getWeapons()[index].get());
    }

    std::uint32_t mountWeaponCount(CClient* client)
    {
        CGameWeaponManager* weapons = client != nullptr ? client->m_weaponManager.get() : nullptr;
        return weapons != nullptr ? static_cast<std::uint32_t>(weapons->getWeapons().getSize()) : 0u;
    }

    // The low byte is the weapon's index, and C_DESTROYED is tested on the whole value. A
    // hardpoint without the property reads as 0x0FFF, so its index is 0xFF.
    std::uint16_t mountProperty(const SHardpointData& hardpoint)
    {
        return hardpoint.m_weapon != nullptr ? hardpoint.m_weapon->getValue() : std::uint16_t(0x0FFF);
    }

    // 0 for a set without a first mesh level, so an absent part never decides the largest radius
    // in registerHardpoint.
    double firstLevelRadius(const SWeaponMeshSet& set)
    {
        return set.m_levels.getSize() > 0 && set.m_levels[0] ? set.m_levels[0]->getSharedBoundingSphere().radius
                                                            : 0.0;
    }
} // namespace

CClientHardpointComponent::CClientHardpointComponent() = default;

CClientHardpointComponent::~CClientHardpointComponent()
{
    for (std::uint64_t i = 0; i < m_hardpoints.getSize(); ++i)
    {
        SClientHardpointData& data = m_hardpoints[i];
        if (data.m_created)
        {
            // Goes from the innermost part outwards. The references in data keep the parts alive
            // until the array is cleared below.
            for (CObject* part : {data.m_barrel.get(), data.m_base.get(), data.m_attach.get()})
            {
                if (part != nullptr && part->getParent() != nullptr)
                {
                    part->getParent()->removeChild(part);
                }
            }
        }
    }
    m_hardpoints.clear();
}

// Only ever grows, and new entries start with default data. If the shared list gets shorter, the
// entries beyond its end stay here.
void CClientHardpointComponent::_grow(std::uint64_t count)
{
    if (m_hardpoints.getSize() < count)
    {
        m_hardpoints.resize(count, SClientHardpointData());
    }
}

void CClientHardpointComponent::init()
{
    CMyEntity* entity = m_entity.get();
    CHardpointComponent* hardpointComp = entity != nullptr ? *entity->getComponent<CHardpointComponent>() : nullptr;
    if (hardpointComp == nullptr)
    {
        return;
    }
    // The entries must exist before the loop, which indexes both lists with the same i.
    _grow(hardpointComp->m_hardpoints.getSize());
    for (std::uint64_t i = 0; i < hardpointComp->m_hardpoints.getSize(); ++i)
    {
        SHardpointData& hardpoint = hardpointComp->m_hardpoints[i];
        if (hardpoint.getWeaponID() != C_INVALID_HARDPOINT_WEAPON &&
            (mountProperty(hardpoint) & 0xFFu) != C_NO_WEAPON)
        {
            registerHardpoint(static_cast<std::uint32_t>(i), m_hardpoints[i], hardpoint);
        }
    }
}

// Sets the values by which _update judges whether the mount is large enough to show, and installs
// the callback for weapon changes. It runs at init for fitted hardpoints and again after each
// creation, so the radius follows the weapon now fitted.
void CClientHardpointComponent::registerHardpoint(std::uint32_t index, SClientHardpointData& data,
                                                  SHardpointData& hardpoint)
{
    CMyEntity* entity = m_entity.get();
    CClient* client = CClientActorComponent::clientOf(entity);
    CApplication* application = mountApplicationOf(client);
    data.m_minCoverage =
        C_COVERAGE_PER_DIVISOR * (application != nullptr ? application->m_rejectionFactor : 1.0f);
    // Remains 1 when the index is outside the weapon list or the weapon's type has no visuals.
    data.m_mountRadius = 1.0;
    const std::uint32_t weaponIndex = mountProperty(hardpoint) & 0xFFu;
    CClientWeapon* weapon = weaponIndex < mountWeaponCount(client) ? mountWeaponOf(client, weaponIndex) : nullptr;
    if (weapon != nullptr)
    {
        const auto type = static_cast<std::uint32_t>(weapon->m_type);
        double radius = firstLevelRadius(weapon->m_attachMeshSet);
        if (type == C_ATTACH_BASE_BARREL)
        {
            // The largest part counts, not the sum. First-level radii of 1.5, 2 and 3 with a
            // weapon scale of 2 give a mount radius of 6.
            radius = std::max({radius, firstLevelRadius(weapon->m_baseMeshSet),
                               firstLevelRadius(weapon->m_barrelMeshSet)});
        }
        if (type <= C_ATTACH_BASE_BARREL)
        {
            data.m_mountRadius = radius * weapon->m_scale;
        }
    }
    if (hardpoint.m_weapon == nullptr)
    {
        return;
    }
    // The shared component's own reaction, the groups' refresh, stays with the new callback.
    CHardpointComponent* hardpointComp = entity != nullptr ? *entity->getComponent<CHardpointComponent>() : nullptr;
    // The callback is stored in the shared hardpoint's property and can outlive this component.
    // The weak pointer then yields null and the visual reaction is skipped.
    CWeakPtr<CClientHardpointComponent> self(this);
    hardpoint.m_weapon->setOnChanged(
        [self, hardpointComp, index](CPropertyValue<std::uint16_t>* property, const std::uint16_t& oldValue, void*)
        {
            if (hardpointComp != nullptr)
            {
                hardpointComp->m_groupsDirty = 1;
            }
            if (CClientHardpointComponent* component = self.get())
            {
                component->onHardpointWeaponChanged(index, oldValue, property->getValue());
            }
        });
}

// The entry must hold no visuals, and the weapon index must lie within the weapon list, as
// mountWeaponOf raises a range error otherwise; _update checks both. It also takes the game lock
// before the call.
void CClientHardpointComponent::createHardpointVisuals(std::uint32_t index, SClientHardpointData& data,
                                                       SHardpointData& hardpoint)
{
    ORVANE_ASSERT_TEXT(!data.m_created, "!target->m_created");
    CMyEntity* entity = m_entity.get();
    CClient* client = CClientActorComponent::clientOf(entity);
    const std::uint8_t weaponIndex = static_cast<std::uint8_t>(mountProperty(hardpoint) & 0xFFu);
    CClientWeapon* clientWeapon = mountWeaponOf(client, weaponIndex);
    ORVANE_ASSERT_TEXT(clientWeapon != nullptr, "clientWeapon != nullptr");
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    CTransformNode* ship = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    const auto type = clientWeapon != nullptr ? static_cast<std::uint32_t>(clientWeapon->m_type) : 0xFFu;
    // A weapon without meshes for its mount shows nothing there.
    if (clientWeapon != nullptr && ship != nullptr && type <= C_ATTACH_BASE_BARREL &&
        clientWeapon->m_attachMeshSet.m_levels.getSize() > 0 && clientWeapon->m_attachMeshSet.m_levels[0])
    {
        CApplication* application = mountApplicationOf(client);
        const float coverage =
            C_COVERAGE_PER_DIVISOR * (application != nullptr ? application->m_rejectionFactor : 1.0f);
        const auto scale = static_cast<double>(clientWeapon->m_scale);
        data.m_attach = clientWeapon->createMeshObject(clientWeapon->m_attachMeshSet);
        if (data.m_attach != nullptr)
        {
            // The hardpoint's place, orientation and the weapon's scale go on the attach part
            // alone. Base and barrel hang below it and get just a socket position.
            data.m_attach->setPosition(hardpoint.m_position);
            data.m_attach->setOrientation(hardpoint.m_orientation);
            data.m_attach->setScale(SVec3DD(scale, scale, scale));
            data.m_attach->m_rejectionSize = coverage;
        }
        // Returns an empty reference when the parent or the first mesh level is missing. If the
        // base could not be made, the barrel is therefore left out too.
        const auto part = [&](const SWeaponMeshSet& set, CObject* parent, const SVec3DD& position)
        {
            CRefPtr<CObject> object;
            if (parent == nullptr || set.m_levels.getSize() == 0 || !set.m_levels[0])
            {
                return object;
            }
            object = clientWeapon->createMeshObject(set);
            if (object != nullptr)
            {
                object->setPosition(position);
                object->m_rejectionSize = coverage;
                // Not yet in the scene: it joins its parent at once.
                parent->addChild(object.get());
            }
            return object;
        };
        if (type == C_ATTACH_BASE_BARREL)
        {
            data.m_base = part(clientWeapon->m_baseMeshSet, data.m_attach.get(), clientWeapon->m_attachSocketPosition);
            data.m_barrel = part(clientWeapon->m_barrelMeshSet, data.m_base.get(), clientWeapon->m_baseSocketPosition);
        }
        if (data.m_attach != nullptr)
        {
            // Comes last, when base and barrel already hang below the attach part, so the mount is
            // handed to the scene complete.
            requestClientAddChild(mountSceneOf(client), ship, data.m_attach.get());
        }
    }
    // Set even when the weapon had nothing to show. Otherwise _update would try to create the
    // visuals again every frame.
    data.m_created = true;
    data.m_weaponIndex = weaponIndex;
    data.m_smokeTimer = 0.0f;
    registerHardpoint(index, data, hardpoint);
}

// Takes the parts out from the barrel up to the attach part. The mount radius and minimum coverage
// are kept, because _update needs them to decide when the visuals come back. Callers hold the game
// lock if there is a client.
void CClientHardpointComponent::destroyHardpointVisuals(SClientHardpointData& data)
{
    ORVANE_ASSERT_TEXT(data.m_created, "target->m_created");
    CScene* scene = mountSceneOf(CClientActorComponent::clientOf(m_entity.get()));
    requestClientRemoveChild(scene, data.m_barrel.get());
    data.m_barrel = nullptr;
    requestClientRemoveChild(scene, data.m_base.get());
    data.m_base = nullptr;
    requestClientRemoveChild(scene, data.m_attach.get());
    data.m_attach = nullptr;
    data.m_created = false;
    data.m_weaponIndex = 0;
}

void CClientHardpointComponent::onHardpointWeaponChanged(std::uint32_t index, std::uint16_t oldValue,
                                                         std::uint16_t newValue)
{
    // Only the step from intact to destroyed passes. A change of weapon, a repair or a further
    // change while destroyed returns here.
    if ((oldValue & C_DESTROYED) != 0 || (newValue & C_DESTROYED) == 0)
    {
        return;
    }
    CMyEntity* entity = m_entity.get();
    CHardpointComponent* hardpointComp = entity != nullptr ? *entity->getComponent<CHardpointComponent>() : nullptr;
    if (hardpointComp == nullptr)
    {
        return;
    }
    // The index was captured when the callback was installed, so it is checked against both lists
    // as they are now.
    if (index >= hardpointComp->m_hardpoints.getSize() || index >= m_hardpoints.getSize())
    {
        ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range\n");
    }
    SHardpointData& hardpoint = hardpointComp->m_hardpoints[index];
    const std::uint32_t weaponIndex = mountProperty(hardpoint) & 0xFFu;
    if (weaponIndex == C_NO_WEAPON)
    {
        return;
    }
    CClient* client = CClientActorComponent::clientOf(entity);
    CClientWeapon* clientWeapon = mountWeaponOf(client, weaponIndex);
    ORVANE_ASSERT_TEXT(clientWeapon != nullptr, "clientWeapon != nullptr");
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    if (clientWeapon == nullptr || effects == nullptr)
    {
        return;
    }
    const float s = clientWeapon->m_smokeDamageScale;
    // Taken before m_created and m_attach are read, since _update builds and removes visuals under
    // the same lock. It is recursive, so a caller that already holds it does not block itself.
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    const std::uint32_t effectID = CNameTag("DyingExplosion").getID();
    SClientHardpointData& data = m_hardpoints[index];
    // With visuals, the explosion is tied to the attach part, at half the damage scale along its y
    // axis. Without them, the ship's node is used with the hardpoint's own position and
    // orientation.
    if (data.m_created && data.m_attach != nullptr)
    {
        effects->generateEffect(effectID, SVec3DD(0.0, 0.5 * s, 0.0), SQuaternionF(), SVec3DD(0.0, 0.0, 0.0),
                                C_EXPLOSION_SCALE * s, data.m_attach.get(), false, 0.0f, 1.0f);
        return;
    }
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
    effects->generateEffect(effectID, hardpoint.m_position, hardpoint.m_orientation, SVec3DD(0.0, 0.0, 0.0),
                            C_EXPLOSION_SCALE * s, nodeComp != nullptr ? nodeComp->m_node.get() : nullptr, false,
                            0.0f, 1.0f);
}

void CClientHardpointComponent::updateClientHardpoint(float dt, CMyEntity* entity)
{
    CClientHardpointComponent* component =
        entity != nullptr ? *entity->getComponent<CClientHardpointComponent>() : nullptr;
    if (component != nullptr)
    {
        component->_update(dt, entity);
    }
}

// Measures the camera distance, removes everything if the hull is out of view, and otherwise
// decides hardpoint by hardpoint. Those that stay visible are then aimed and, if destroyed, give
// off smoke.
void CClientHardpointComponent::_update(float dt, CMyEntity* entity)
{
    CHardpointComponent* hardpointComp = *entity->getComponent<CHardpointComponent>();
    ORVANE_ASSERT_TEXT(hardpointComp != nullptr, "hardpointComp != nullptr");
    CClientHullComponent* hull = *entity->getComponent<CClientHullComponent>();
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    if (hardpointComp == nullptr || hull == nullptr || actorComp == nullptr)
    {
        return;
    }
    CClient* client = CClientActorComponent::clientOf(entity);
    CApplication* application = mountApplicationOf(client);
    CScene* scene = mountSceneOf(client);
    // Without a camera the distance stays 0. A mount with a positive radius then gets a coverage
    // of 2 at the default field of view, a right angle in radians.
    double distance = 0.0;
    double fov = 1.5707964;
    if (CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr)
    {
        // Starts out empty and locks only if there is a scene; it is held while the camera's
        // transform is brought up to date and read.
        std::unique_lock<std::mutex> guard;
        if (scene != nullptr)
        {
            guard = std::unique_lock<std::mutex>(scene->getSharedNodeLock());
        }
        if (camera->isTransformDirty())
        {
            camera->updateTransform();
        }
        distance = camera->getWorldPosition().distance(actorComp->getPosition());
        if (auto* perspective = dynamic_cast<CPerspectiveCamera*>(camera))
        {
            fov = perspective->getFov();
        }
    }
    // Must come before the loops: the main one indexes m_hardpoints by the shared list's indices.
    _grow(hardpointComp->m_hardpoints.getSize());
    // A teardown the busy lock refuses waits for a later frame.
    const auto tryDestroy = [this, client](SClientHardpointData& data)
    {
        std::unique_lock<std::recursive_mutex> guard;
        if (client != nullptr)
        {
            guard = std::unique_lock<std::recursive_mutex>(client->m_gameLock, std::try_to_lock);
            if (!guard.owns_lock())
            {
                return;
            }
        }
        destroyHardpointVisuals(data);
    };
    if (!hull->m_inView)
    {
        // Walks the component's own list, which may be longer than the shared one, so visuals of
        // hardpoints that no longer exist go as well.
        for (std::uint64_t i = 0; i < m_hardpoints.getSize(); ++i)
        {
            if (m_hardpoints[i].m_created)
            {
                tryDestroy(m_hardpoints[i]);
            }
        }
        return;
    }
    const std::uint32_t weaponCount = mountWeaponCount(client);
    for (std::uint64_t i = 0; i < hardpointComp->m_hardpoints.getSize(); ++i)
    {
        SHardpointData& hardpoint = hardpointComp->m_hardpoints[i];
        SClientHardpointData& data = m_hardpoints[i];
        const std::uint32_t weaponIndex = mountProperty(hardpoint) & 0xFFu;
        // An index the weapon list does not hold (a server's mistake) shows nothing rather than throwing on a job.
        const bool armed = hardpoint.getWeaponID() != C_INVALID_HARDPOINT_WEAPON && weaponIndex != C_NO_WEAPON &&
                           weaponIndex < weaponCount;
        // The angle the mount's radius fills, as a share of half the field of view. Radius 2 at
        // distance 100 with the default field gives 0.02 / 0.785, about 0.025.
        const auto coverage = static_cast<float>(std::atan(data.m_mountRadius / distance) / (fov * 0.5));
        // Written as a negated comparison so that NaN counts as too small. That value arises from
        // radius 0 at distance 0.
        if (!armed || !(data.m_minCoverage <= coverage))
        {
            if (data.m_created)
            {
                tryDestroy(data);
            }
            continue;
        }
        if (!data.m_created)
        {
            // Unlike tryDestroy, this waits for the lock, so an armed mount that is large enough
            // has its visuals before _aim and _smoke run.
            std::unique_lock<std::recursive_mutex> guard;
            if (client != nullptr)
            {
                guard = std::unique_lock<std::recursive_mutex>(client->m_gameLock);
            }
            createHardpointVisuals(static_cast<std::uint32_t>(i), data, hardpoint);
        }
        // Another weapon was fitted while the old one was on show. Removal and creation share one
        // lock, so no other holder of it sees the mount half changed.
        if (weaponIndex != data.m_weaponIndex)
        {
            std::unique_lock<std::recursive_mutex> guard;
            if (client != nullptr)
            {
                guard = std::unique_lock<std::recursive_mutex>(client->m_gameLock);
            }
            destroyHardpointVisuals(data);
            createHardpointVisuals(static_cast<std::uint32_t>(i), data, hardpoint);
        }
        _aim(data, hardpoint);
        _smoke(dt, distance, data, hardpoint, entity);
    }
}

void CClientHardpointComponent::_aim(SClientHardpointData& data, const SHardpointData& hardpoint)
{
    // Uses the index stored at creation, so the mount type belongs to the meshes that are actually
    // shown.
    CClientWeapon* weapon = mountWeaponOf(CClientActorComponent::clientOf(m_entity.get()), data.m_weaponIndex);
    if (weapon == nullptr)
    {
        return;
    }
    const auto type = static_cast<std::uint32_t>(weapon->m_type);
    if (type == C_GIMBAL_SINGLE && data.m_attach != nullptr)
    {
        // setRotationMatrix replaces the rotation given at creation, so the hardpoint's
        // orientation has to be multiplied in again.
        data.m_attach->setRotationMatrix(SMatrix44F::rotationX(hardpoint.m_pitch) *
                                         SMatrix44F::rotationY(hardpoint.m_yaw) * hardpoint.m_orientation.toMatrix());
    }
    else if (type == C_ATTACH_BASE_BARREL)
    {
        if (data.m_base != nullptr)
        {
            // Yaw goes to the base and pitch to the barrel. The barrel hangs under the base and so
            // turns with it, while the attach part keeps the hardpoint's orientation.
            data.m_base->setRotationMatrix(SMatrix44F::rotationY(hardpoint.m_yaw));
        }
        if (data.m_barrel != nullptr)
        {
            data.m_barrel->setRotationMatrix(SMatrix44F::rotationX(hardpoint.m_pitch));
        }
    }
}

void CClientHardpointComponent::_smoke(float dt, double distance, SClientHardpointData& data,
                                       const SHardpointData& hardpoint, CMyEntity* entity)
{
    if ((mountProperty(hardpoint) & C_DESTROYED) == 0 || data.m_attach == nullptr)
    {
        return;
    }
    CClient* client = CClientActorComponent::clientOf(entity);
    CClientWeapon* weapon = mountWeaponOf(client, data.m_weaponIndex);
    CClientEffectManager* effects = client != nullptr ? client->m_effectManager.get() : nullptr;
    if (weapon == nullptr || effects == nullptr)
    {
        return;
    }
    const float s = weapon->m_smokeDamageScale;
    // The waiting time grows with the camera's distance: 0.5 seconds at 3.5 units and 1 second at
    // 7. Since the timer stops at 1, no smoke comes from farther away than 7.
    data.m_smokeTimer = std::min(data.m_smokeTimer + dt, 1.0f);
    if (!(data.m_smokeTimer >= distance / C_SMOKE_DISTANCE))
    {
        return;
    }
    // Starts again from 0 and drops any excess, so one call adds at most one puff.
    data.m_smokeTimer = 0.0f;
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    const SVec3DD velocity = actorComp->getLinearVelocity();
    // Held to the end of the method, for the attach part's transform as well as for adding the
    // smoke.
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    if (data.m_attach->isTransformDirty())
    {
        data.m_attach->updateTransform();
    }
    // Moves the puff back by one frame of the ship's travel: at a speed of 200 and a dt of 0.02 it
    // starts 4 units behind the mount.
    const SVec3DD position = data.m_attach->getWorldPosition() - velocity.scaled(static_cast<double>(dt));
    const SVec3DD up = data.m_attach->getWorldOrientation().toMatrix().rotateVector(SVec3DD(0.0, 1.0, 0.0));
    SVec3DD spread;
    spread.randomDirection(1.0);
    // The ship's velocity is added unscaled, so the smoke drifts relative to the ship. With a
    // damage scale of 2 that drift is 1 along the mount's up axis plus 0.2 of the random
    // direction.
    const SVec3DD smokeVelocity = (up.scaled(0.5) + spread.scaled(0.1)).scaled(static_cast<double>(s)) + velocity;
    const float colour[4] = {0.05f, 0.05f, 0.05f, 0.05f};
    effects->addWeaponDamageSmoke(position, smokeVelocity, colour, s);
}
