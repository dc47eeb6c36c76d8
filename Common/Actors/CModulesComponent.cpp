/*
 * Keeps the list of an actor's modules and connects each of them to the rest of the game:
 * hardpoints, weapons, physics bodies, spawn points and the ground of a planet. load appends the
 * records, createHardpoints turns their sockets into hardpoints, and loadWeaponTargets then mounts
 * weapons through the hardpoint ids stored in those sockets, so the three have to run in that
 * order. bindModuleBodies finds the bodies that the mesh and area queries read later. A module's
 * index in m_modules is its identity throughout: it goes into property names, hardpoints, body
 * user data and spawn points. updateModules sets the modules down on the closest planet, and does
 * so once.
 */
#include "Common/Actors/CModulesComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/CKorvessa.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Game/CGameWeapon.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/HashRandom.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/Bodies/CPhysicsMeshBody.h"
#include "IPhysics/Bodies/CPhysicsStreamingMeshBody.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "ISceneGraph/Components/Physics/CPhysicsBodyComponent.h"
#include "ISceneGraph/Components/Physics/XMLTransformReaders.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <iterator>
#include <mutex>

using namespace Orvane::Engine;

CModulesComponent::CModulesComponent() = default;

CModulesComponent::~CModulesComponent()
{
    // The hit-point properties go before the rest of the records.
    for (std::uint64_t i = 0; i < m_modules.getSize(); ++i)
    {
        m_modules[i].m_hitPoints.reset();
        m_modules[i].m_maxHitPoints.reset();
    }
    m_modules.clear();
}

namespace
{
    // The comparison ignores ASCII case. Text that matches nothing, empty text included, gives 0,
    // which is also the answer for the first name, so callers cannot tell the two apart.
    template <std::size_t N> std::uint32_t indexOfName(const char* const (&names)[N], const CString& text)
    {
        for (std::size_t i = 0; i < N; ++i)
        {
            if (equalsNoCaseAscii(text, CString(names[i])))
            {
                return static_cast<std::uint32_t>(i);
            }
        }
        return 0;
    }

    // "<prefix><module index>".
    CString modulePropertyName(const char* prefix, std::uint32_t index)
    {
        // Index 3 with the prefix "m_moduleHitPoints_" gives "m_moduleHitPoints_3".
        CString name;
        name.format("%s%u", prefix, index);
        return name;
    }

    // A number child's value; the default when the child is missing or empty.
    double numberOf(CXMLNode* element, const char* name, double defaultValue)
    {
        CXMLNode* child = element->getChild(name);
        return child->isEmpty() || child->getValue().isEmpty() ? defaultValue : parseDoubleC(child->getValue().getBuffer());
    }

    // Rows x' = up x z', up, z' = a x up, made unit.
    SMatrix44D frameAround(const SVec3DD& a, const SVec3DD& up)
    {
        // a must not be parallel to up, or the cross product has no length to normalise. The x row
        // comes out as a with its part along up removed: a = (1, 0, 0) and up = (0, 1, 0) give z =
        // (0, 0, 1) and x = (1, 0, 0). The up row is stored as passed, so it has to be a unit
        // vector already.
        const SVec3DD z = a.cross(up).normalized();
        const SVec3DD x = up.cross(z).normalized();
        SMatrix44D frame;
        const SVec3DD rows[3] = {x, up, z};
        for (int r = 0; r < 3; ++r)
        {
            frame(r, 0) = rows[r].x;
            frame(r, 1) = rows[r].y;
            frame(r, 2) = rows[r].z;
        }
        return frame;
    }

    SMatrix44F toFloat(const SMatrix44D& matrix)
    {
        SMatrix44F result;
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                result(r, c) = static_cast<float>(matrix(r, c));
            }
        }
        return result;
    }

    // A null entity gives null, so a lookup that may have failed, such as the planet in
    // mapToPlanet, can be passed in untested.
    template <typename T> T* componentOf(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }
} // namespace

// Reads the settings that hold for the whole actor. The present values serve as defaults, so an
// absent or empty child changes nothing. The flag read here decides whether updateModules maps the
// actor at all; the flag of the same name in a module decides whether that module is moved as
// well.
bool CModulesComponent::readSettings(CXMLNode* element)
{
    m_mappedAltitude = numberOf(element, "MappedAltitude", m_mappedAltitude);
    CXMLNode* mapToPlanet = element->getChild("MapToPlanet");
    if (!mapToPlanet->isEmpty() && !mapToPlanet->getValue().isEmpty())
    {
        m_mapToPlanet = mapToPlanet->getValue().toBool();
    }
    return true;
}

// Appends one module for each call and returns true even when its socket file cannot be read,
// which is merely logged.
bool CModulesComponent::load(CXMLNode* element, CTransformNode* node)
{
    CActorComponent* actorComp = componentOf<CActorComponent>(m_entity.get());
    ORVANE_ASSERT_TEXT(actorComp != nullptr, "actorComp != nullptr");
    // The count before the append becomes the new module's index, so modules are numbered from 0
    // in the order of the calls. It has to be taken here because the property names below are
    // built from it.
    const std::uint32_t n = static_cast<std::uint32_t>(m_modules.getSize());
    SModuleData module;
    module.m_moduleIndex = n;
    module.m_node = node;
    module.m_class = static_cast<TModuleClass>(element->getChild("Class")->getEnum(C_MODULE_CLASS_NAMES, std::size(C_MODULE_CLASS_NAMES), 0));
    module.m_mapToPlanet = element->getChild("MapToPlanet")->getValue().toBool();
    module.m_score = static_cast<float>(numberOf(element, "Score", 10.0));
    float hitPoints = static_cast<float>(numberOf(element, "HitPoints", 500.0));
    // This class ignores the HitPoints of the document. The override has to come before the
    // properties are made, since both take their initial value from this variable.
    if (module.m_class == TModuleClass::Indestructible)
    {
        hitPoints = 10.0f;
    }
    // The properties need the actor component as their owner; without it they are not created.
    if (actorComp != nullptr)
    {
        module.m_hitPoints = std::make_unique<CPropertyCValue<float>>(actorComp, modulePropertyName("m_moduleHitPoints_", n),
                                                                      hitPoints, 21, 1.0f);
        module.m_maxHitPoints = std::make_unique<CPropertyValue<float>>(actorComp, modulePropertyName("m_moduleMaxHitPoints_", n),
                                                                        hitPoints, 21);
    }

    const CArray<CXMLNode*> spawns = element->getChildren("Spawn");
    for (std::uint64_t i = 0; i < spawns.getSize(); ++i)
    {
        CXMLNode& spawn = *spawns[i];
        SSpawnData data;
        // The two vectors add up: Position (1, 0, 0) with Offset (0, 2, 0) gives (1, 2, 0).
        data.m_position = readXMLPosition(spawn, "Position", SVec3DD()) + readXMLPosition(spawn, "Offset", SVec3DD());
        const SQuaternionF rotation(readXMLRotation(spawn, SQuaternionF()).toMatrix());
        data.m_rotation[0] = rotation.x;
        data.m_rotation[1] = rotation.y;
        data.m_rotation[2] = rotation.z;
        data.m_rotation[3] = rotation.w;
        const SVec3DD size = readXMLPosition(spawn, "Size", SVec3DD());
        data.m_size = SVec3DF(static_cast<float>(size.x), static_cast<float>(size.y), static_cast<float>(size.z));
        const SVec3DD align = readXMLPosition(spawn, "AlignDir", SVec3DD(0.0, 1.0, 0.0));
        data.m_alignDir = SVec3DF(static_cast<float>(align.x), static_cast<float>(align.y), static_cast<float>(align.z));
        data.m_spawnType =
            static_cast<TSpawnPointType>(spawn.getChild("Type")->getEnum(C_SPAWN_POINT_TYPE_NAMES, std::size(C_SPAWN_POINT_TYPE_NAMES), 0));
        ORVANE_ASSERT_TEXT(data.m_spawnType != TSpawnPointType::Unknown,
                           "spawnData.m_spawnType != TSpawnPointType::Unknown");
        module.m_spawns.add(data);
        // The flag belongs to the component, not the module: one spawn in one module is enough to
        // set it.
        m_hasSpawnPoints = true;
    }

    CXMLNode* sockets = element->getChild("Sockets");
    if (!sockets->isEmpty())
    {
        CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
        const CString file = sockets->getChild("FileName")->getValue();
        // A missing game, a missing mesh cache and an unreadable file all end in the same warning,
        // and loading goes on. The sockets declared below are still recorded, but a name that is
        // not in m_meshSockets gets no hardpoint later, because createHardpoint answers -1 for it.
        if (game == nullptr || !game->m_meshCache || !game->m_meshCache->getHardpointSockets(file, module.m_meshSockets))
        {
            logPrint("Warning: cannot read the sockets of module %u from '%s'\n", n, file.getBuffer());
        }
        const CArray<CXMLNode*> declared = sockets->getChildren("Socket");
        for (std::uint64_t i = 0; i < declared.getSize(); ++i)
        {
            const CString name = declared[i]->getAttribute("Name", CString());
            // The name is what ties a declared socket to the mesh and to a weapon target, so an
            // entry without one is skipped.
            if (name.isEmpty())
            {
                continue;
            }
            SModuleSocketData socket;
            // Kept as an id: mountWeapon compares ids, and createHardpoints turns the id back into
            // a tag.
            socket.m_nameID = CNameTag(name).getID();
            socket.m_type = static_cast<TModuleSocketType>(
                indexOfName(C_MODULE_SOCKET_TYPE_NAMES, declared[i]->getAttribute("Type", CString())));
            // Sockets of other types have no weapon class and get -1. For a hardpoint, a Class
            // that matches no name becomes class 0 through indexOfName.
            socket.m_socketClass = socket.m_type == TModuleSocketType::Hardpoint
                                       ? static_cast<std::int32_t>(indexOfName(C_WEAPON_CLASS_NAMES,
                                                                               declared[i]->getAttribute("Class", CString())))
                                       : -1;
            module.m_sockets.add(socket);
        }
    }
    // The record owns its hit-point properties through unique pointers, so it is moved, and module
    // must not be read after this.
    m_modules.add(std::move(module));
    return true;
}

// Makes a hardpoint for each module socket of type Hardpoint. It needs the modules loaded and has
// to run before loadWeaponTargets, because mountWeapon passes over sockets whose id is -1. Run it
// once per actor: the -1 passed as id appends, so a second run would add a second set of
// hardpoints.
void CModulesComponent::createHardpoints()
{
    CHardpointComponent* hardpoints = componentOf<CHardpointComponent>(m_entity.get());
    if (hardpoints == nullptr)
    {
        return;
    }
    for (std::uint64_t i = 0; i < m_modules.getSize(); ++i)
    {
        SModuleData& module = m_modules[i];
        for (std::uint64_t j = 0; j < module.m_sockets.getSize(); ++j)
        {
            SModuleSocketData& socket = module.m_sockets[j];
            if (socket.m_type != TModuleSocketType::Hardpoint)
            {
                continue;
            }
            socket.m_hardpointID = hardpoints->createHardpoint(-1, socket.m_socketClass, CNameTag::fromID(socket.m_nameID),
                                                               module.m_meshSockets, module.m_node.get());
            if (socket.m_hardpointID != -1)
            {
                // The returned id is also the index into m_hardpoints. Storing the module index
                // there gives the link back from the hardpoint, while the socket keeps the link
                // forward.
                hardpoints->m_hardpoints[static_cast<std::uint64_t>(socket.m_hardpointID)].m_module =
                    static_cast<std::int32_t>(i);
            }
        }
    }
}

// Each Target element becomes one mountWeapon call, in document order, so when two targets accept
// the same socket the later one is installed last. A null element is accepted and mounts nothing.
void CModulesComponent::loadWeaponTargets(CXMLNode* element)
{
    if (element == nullptr)
    {
        return;
    }
    const CArray<CXMLNode*> targets = element->getChild("Weapons")->getChildren("Target");
    for (std::uint64_t i = 0; i < targets.getSize(); ++i)
    {
        CXMLNode& target = *targets[i];
        const auto moduleClass = static_cast<TModuleClass>(indexOfName(C_MODULE_CLASS_NAMES, target.getAttribute("Class", CString())));
        ORVANE_ASSERT_TEXT(moduleClass != TModuleClass::Unknown, "modClass != TModuleClass::Unknown");
        const CString group = target.getAttribute("Group", CString());
        const CString minimum = target.getAttribute("ProbaRangeMin", CString());
        const CString maximum = target.getAttribute("ProbaRangeMax", CString());
        // Without a Group the weapon goes in with -1, which lets setHardpointWeapon pick the
        // group. Without the range attributes the bounds are 0 and 1.
        mountWeapon(moduleClass, CNameTag(target.getAttribute("Socket", CString())),
                    CNameTag(target.getAttribute("Weapon", CString())), group.isEmpty() ? -1 : parseIntC(group.getBuffer()),
                    minimum.isEmpty() ? 0.0f : static_cast<float>(parseDoubleC(minimum.getBuffer())),
                    maximum.isEmpty() ? 1.0f : static_cast<float>(parseDoubleC(maximum.getBuffer())));
    }
}

// Mounts the weapon on the matching sockets of all modules of the class, thinned out by a
// pseudo-random draw per socket that must fall between minimum and maximum.
void CModulesComponent::mountWeapon(TModuleClass moduleClass, const CNameTag& socket, const CNameTag& weapon,
                                    std::int32_t group, float minimum, float maximum)
{
    CActorComponent* actorComp = componentOf<CActorComponent>(m_entity.get());
    CHardpointComponent* hardpoints = componentOf<CHardpointComponent>(m_entity.get());
    CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
    CGameWeaponManager* weapons = game != nullptr ? game->m_weaponManager.get() : nullptr;
    // weapons can be non-null only if actorComp and game are too, so this test also covers the use
    // of actorComp further down.
    if (hardpoints == nullptr || weapons == nullptr)
    {
        return;
    }
    const std::uint32_t weaponID = weapons->findWeapon(weapon);
    if (weaponID == 0xFFFFFFFFu)
    {
        logPrint("Failed to mount weapon '%s' on actor class %d\n", weapon.getString().getBuffer(),
                 static_cast<int>(actorComp->m_actorClassID));
        ORVANE_ASSERT_TEXT(weaponID != 0xFFFFFFFFu, "weaponID != -1");
    }
    const CGameWeapon& definition = *weapons->getWeapons()[weaponID];
    for (std::uint64_t i = 0; i < m_modules.getSize(); ++i)
    {
        SModuleData& module = m_modules[i];
        if (module.m_class != moduleClass || module.m_sockets.getSize() == 0)
        {
            continue;
        }
        // Module i takes its seeds from 1000 * i upwards: socket 3 of module 2 has seed 2003. The
        // seeds of different modules stay apart as long as a module has no more than 1000 sockets.
        const std::uint32_t base = 1000u * static_cast<std::uint32_t>(i);
        for (std::uint64_t j = 0; j < module.m_sockets.getSize(); ++j)
        {
            const SModuleSocketData& data = module.m_sockets[j];
            if (data.m_type != TModuleSocketType::Hardpoint || data.m_nameID != socket.getID() || data.m_hardpointID == -1)
            {
                continue;
            }
            // The seed depends on the two indices alone and not on the target, so a socket gets
            // the same draw for each Target element. That lets several targets share out the
            // sockets of one name: ranges 0 to 0.5 and 0.5 to 1 split them between two weapons.
            const std::uint32_t draw = hashInt(hashInt(base + static_cast<std::uint32_t>(j)));
            // Scales the low 29 bits by 1 / 2^29: a masked draw of 0x08000000, which is 134217728,
            // gives 0.25.
            const float p = static_cast<float>(draw & 0x1FFFFFFFu) * (1.0f / 536870912.0f);
            // The lower bound is included and the upper one is not, so ranges that meet do not
            // overlap: a draw of 0.5 belongs to 0.5 to 1 and not to 0 to 0.5.
            if (minimum <= p && p < maximum)
            {
                // The weapon's m_ammoMax is handed over as its ammunition.
                hardpoints->setHardpointWeapon(static_cast<std::uint32_t>(data.m_hardpointID), weaponID, group,
                                               static_cast<std::uint32_t>(definition.m_ammoMax));
            }
        }
    }
}

// Finds the physics body on each module's node, remembers it and writes the module index into its
// user data, so that the body identifies both the actor and the module. The nodes must have their
// body components by then.
void CModulesComponent::bindModuleBodies()
{
    CActorComponent* actorComp = componentOf<CActorComponent>(m_entity.get());
    // The low 16 bits hold the actor id plus one, so that actor 0 does not look like a body
    // without user data: id 41 is stored as 42. An id of 0xFFFF would wrap to 0, the value used
    // when there is no actor component.
    const std::uint64_t actorBits = actorComp != nullptr ? ((actorComp->m_actorID + 1u) & 0xFFFFu) : 0u;
    for (std::uint64_t i = 0; i < m_modules.getSize(); ++i)
    {
        SModuleData& module = m_modules[i];
        if (!module.m_node)
        {
            continue;
        }
        // Cleared first, so that a node which no longer has a body does not leave the module with
        // the one from an earlier call.
        module.m_body = nullptr;
        const CPool<CRefPtr<CComponent>>* components = module.m_node->getComponentPool();
        for (std::uint64_t c = 0; components != nullptr && c < components->getSize(); ++c)
        {
            auto* bodyComp = dynamic_cast<CPhysicsBodyComponent*>((*components)[static_cast<unsigned int>(c)].get());
            if (bodyComp == nullptr || bodyComp->getBody() == nullptr)
            {
                continue;
            }
            CPhysicsBody* body = bodyComp->getBody();
            ORVANE_ASSERT_TEXT(body->getUserData() != 0, "bodyComp->getBody()->getUserData() != nullptr");
            // Only the low half is compared, so a body that already carries a module index from an
            // earlier call passes as well.
            ORVANE_ASSERT_TEXT((body->getUserData() & 0xFFFFu) == actorBits, "actorID == actorComp->m_actorID");
            // Module 3 of actor 41 gives (3 << 16) | 42, which is 196650.
            body->setUserData((i << 16) | actorBits);
            module.m_body = body;
            // The first body on the node is the module's; further ones keep the user data they
            // had.
            break;
        }
    }
}

// Creates a spawn point for each slot of each module and keeps the id in the slot. The ids are
// overwritten without a look at the old ones, so a repeated registration needs
// unregisterSpawnPoints in between.
void CModulesComponent::registerSpawnPoints()
{
    CActorComponent* actorComp = componentOf<CActorComponent>(m_entity.get());
    CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
    CGameSpawnManager* spawns = game != nullptr ? game->m_spawnManager.get() : nullptr;
    ORVANE_ASSERT_TEXT(spawns != nullptr, "spawnManager != nullptr");
    for (std::uint64_t i = 0; spawns != nullptr && i < m_modules.getSize(); ++i)
    {
        for (std::uint64_t j = 0; j < m_modules[i].m_spawns.getSize(); ++j)
        {
            SSpawnData& slot = m_modules[i].m_spawns[j];
            slot.m_spawnID = spawns->createSpawnPoint(actorComp->m_actorID, static_cast<std::uint32_t>(i), slot);
        }
    }
}

// Slots that hold C_NO_SPAWN are passed over and each slot is reset to it, so a second call in a
// row destroys nothing twice.
void CModulesComponent::unregisterSpawnPoints()
{
    CActorComponent* actorComp = componentOf<CActorComponent>(m_entity.get());
    CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
    CGameSpawnManager* spawns = game != nullptr ? game->m_spawnManager.get() : nullptr;
    for (std::uint64_t i = 0; i < m_modules.getSize(); ++i)
    {
        for (std::uint64_t j = 0; j < m_modules[i].m_spawns.getSize(); ++j)
        {
            SSpawnData& slot = m_modules[i].m_spawns[j];
            if (slot.m_spawnID != C_NO_SPAWN && spawns != nullptr)
            {
                spawns->destroySpawnPoint(slot.m_spawnID);
            }
            // Reset even when the spawn manager is already gone, because the id means nothing
            // without it.
            slot.m_spawnID = C_NO_SPAWN;
        }
    }
}

// Two kinds of body carry a collision mesh, and they are tried in turn. A module without a bound
// body gives null too, since a dynamic_cast of null is null. The index must be that of an existing
// module, and bindModuleBodies has to have run.
CPhysicsCollisionMeshInstance* CModulesComponent::getModuleMeshInstance(std::uint32_t moduleIndex) const
{
    CPhysicsBody* body = m_modules[moduleIndex].m_body.get();
    if (auto* mesh = dynamic_cast<CPhysicsMeshBody*>(body))
    {
        return mesh->getInstance();
    }
    if (auto* streaming = dynamic_cast<CPhysicsStreamingMeshBody*>(body))
    {
        return streaming->getInstance();
    }
    return nullptr;
}

float CModulesComponent::getModuleArea(std::uint32_t moduleIndex)
{
    CPhysicsCollisionMeshInstance* instance = getModuleMeshInstance(moduleIndex);
    if (instance == nullptr || instance->getMesh() == nullptr)
    {
        return 0.0f;
    }
    const double scale = instance->getScale();
    // Area grows with the square of the scale: a mesh of area 10 at scale 2 counts as 40.
    return static_cast<float>(instance->getMesh()->getArea() * scale * scale);
}

// Answers 0 when no module is a CarrierSpawn, 1 when there is one but the actor's state holds it
// back, and 2 when it is ready.
std::uint32_t CModulesComponent::getCarrierSpawnState()
{
    bool carrier = false;
    for (std::uint64_t i = 0; i < m_modules.getSize(); ++i)
    {
        carrier = carrier || m_modules[i].m_class == TModuleClass::CarrierSpawn;
    }
    if (!carrier)
    {
        return 0;
    }
    CMyEntity* entity = m_entity.get();
    CEngineComponent* engine = componentOf<CEngineComponent>(entity);
    // Power counts only for an actor that has an engine; one without goes straight on to the
    // motion test.
    if (engine != nullptr && engine->m_powerState.getValue() != TPowerState::On)
    {
        return 1;
    }
    CActorComponent* actorComp = componentOf<CActorComponent>(entity);
    // The actor has to be nearly at rest in both ways: a speed of 0.1 still passes and 0.101 does
    // not, and turning at 0.05 is enough to hold it back.
    if (actorComp != nullptr &&
        (actorComp->getLinearVelocity().length() >= 0.101 || actorComp->getAngularVelocity().length() >= 0.05))
    {
        return 1;
    }
    return 2;
}

// Puts the actor on the surface of its closest planet first, then sets the flagged modules down
// one by one, each at the surface point of its own position, so that they follow the ground rather
// than the actor's level.
void CModulesComponent::mapToPlanet()
{
    CMyEntity* entity = m_entity.get();
    CActorComponent* actorComp = componentOf<CActorComponent>(entity);
    CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
    CGameActorManager* manager = game != nullptr ? game->m_actorManager.get() : nullptr;
    const std::uint32_t planetID = actorComp != nullptr ? actorComp->m_closestPlanetID.load() : 0xFFFFFFFFu;
    CMyEntity* planet = manager != nullptr ? manager->getActor(planetID) : nullptr;
    CPlanetComponent* planetComp = componentOf<CPlanetComponent>(planet);
    // Leaves m_mappedToPlanet unset, so updateModules tries again at its next run. Past this test
    // manager and actorComp are known to be non-null, since the planet was found through them.
    if (planetComp == nullptr)
    {
        return;
    }
    const SVec3DD centre = planetComp->getCentre();
    // The actor itself is moved by the authority alone; the modules further down are placed
    // wherever this runs.
    if (manager->m_propertyManager && manager->m_propertyManager->isAuthority())
    {
        const SVec3DD surface = planetComp->getSurfacePoint(actorComp->getPosition());
        // Up is the direction from the planet's centre to the surface point, so a slope in the
        // terrain does not tilt the actor.
        const SVec3DD up = (surface - centre).normalized();
        const SMatrix44F orientation = actorComp->getOrientation();
        // The first row of the orientation is the actor's x axis. frameAround levels it against
        // up, so the actor keeps its heading.
        const SVec3DD a(orientation(0, 0), orientation(0, 1), orientation(0, 2));
        // The altitude lifts the actor alone: with 5 it sits 5 units above the surface point,
        // while modules are put on the point itself.
        actorComp->setPosition(surface + m_mappedAltitude * up, 1);
        actorComp->setOrientation(SQuaternionF(toFloat(frameAround(a, up))), 1);
    }
    for (std::uint64_t i = 0; i < m_modules.getSize(); ++i)
    {
        SModuleData& module = m_modules[i];
        if (!module.m_mapToPlanet || !module.m_node)
        {
            continue;
        }
        CTransformNode* node = module.m_node.get();
        CTransformNode* parent = node->getTransformParent();
        ORVANE_ASSERT_TEXT(parent != nullptr, "parent != nullptr");
        if (parent == nullptr)
        {
            continue;
        }
        const SMatrix44D& parentInverse = parent->getInverseWorldMatrix();
        const SVec3DD surface = planetComp->getSurfacePoint(node->getWorldPosition());
        const SVec3DD up = (surface - centre).normalized();
        // The heading in world axes, so that a module under a turned parent keeps it.
        const SMatrix44D& world = node->getWorldMatrix();
        const SVec3DD a(world(0, 0), world(0, 1), world(0, 2));
        // Rows are the axes here, so a world matrix is local times parent, and multiplying by the
        // parent's inverse on the right gives the local one.
        SMatrix44D local = frameAround(a.normalized(), up) * parentInverse;
        // The product also brings in the translation of the parent's inverse. It is dropped
        // because this matrix is used for the rotation alone.
        local(3, 0) = local(3, 1) = local(3, 2) = 0.0;
        SMatrix44F rotation = toFloat(local);
        for (int r = 0; r < 3; ++r)
        {
            // A scaled parent leaves its inverse scale in the rows: a parent scaled by 2 gives
            // rows of length 0.5. Normalising takes that out, so the node gets a pure rotation.
            const SVec3DF row = rotation.getRowXYZ(r).normalized();
            rotation(r, 0) = row.x;
            rotation(r, 1) = row.y;
            rotation(r, 2) = row.z;
        }
        // setPosition takes a place in the parent's space, so the world point goes through the
        // inverse first.
        node->setPosition(parentInverse.transformPoint(surface));
        node->setRotationMatrix(rotation);
    }
    // Comes after the loop, so that the sub-bodies are synced with the final places of the nodes.
    if (CBodyComponent* bodyComp = componentOf<CBodyComponent>(entity))
    {
        bodyComp->syncSubBodies();
    }
    // Set on machines that are not the authority as well, and it keeps updateModules from mapping
    // a second time.
    m_mappedToPlanet = true;
}

// Runs for an entity on each update and does nothing until the actor is meant to be mapped and has
// a closest planet; 0xFFFFFFFF stands for none yet.
void CModulesComponent::updateModules(float, CMyEntity* entity)
{
    CModulesComponent* modules = componentOf<CModulesComponent>(entity);
    CActorComponent* actorComp = componentOf<CActorComponent>(entity);
    if (modules == nullptr || actorComp == nullptr || modules->m_mappedToPlanet || !modules->m_mapToPlanet ||
        actorComp->m_closestPlanetID.load() == 0xFFFFFFFFu)
    {
        return;
    }
    CKorvessa* game = actorComp->m_game.get();
    if (game == nullptr)
    {
        return;
    }
    // Taken only once the tests above have passed, so that ordinary updates do not wait for the
    // lock. Being recursive, it can also be taken by a thread that already holds it, and it is
    // held until the mapping is done.
    std::lock_guard<std::recursive_mutex> guard(game->m_gameLock);
    modules->mapToPlanet();
}
