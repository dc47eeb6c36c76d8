#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/GameTypes.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Properties/CPropertyCValue.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    class CMeshSocket;
    class CMyEntity;
    class CPhysicsBody;
    class CPhysicsCollisionMeshInstance;
    class CTransformNode;
    class CXMLNode;
} // namespace Orvane::Engine

enum class TModuleClass : std::uint8_t
{
    Unknown = 0,
    DefenseTowerA = 1,
    DefenseTowerB = 2,
    DefenseStation = 3,
    Reactor = 4,
    Sensors = 5,
    Shields = 6,
    HangarSpawn = 7,
    DockingSpawn = 8,
    StorageTank = 9,
    SupplyBay = 10,
    Indestructible = 11,
    CarrierSpawn = 12,
};
// The data's own spelling of the first name.
inline constexpr const char* C_MODULE_CLASS_NAMES[] = {
    "Unkown",      "DefenseTowerA", "DefenseTowerB", "DefenseStation", "Reactor",        "Sensors",     "Shields",
    "HangarSpawn", "DockingSpawn",  "StorageTank",   "SupplyBay",      "Indestructible", "CarrierSpawn"};

enum class TModuleSocketType : std::uint8_t
{
    Unknown = 0,
    FrontLight = 1,
    Hardpoint = 2,
};
inline constexpr const char* C_MODULE_SOCKET_TYPE_NAMES[] = {"Unknown", "FrontLight", "Hardpoint"};

// One spawn slot of a module, in the space of the module's node.
struct SSpawnData
{
    std::uint32_t m_spawnID = 0xFFFFFFFFu;
    Orvane::Engine::SVec3DD m_position;
    // x, y, z, w.
    float m_rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Orvane::Engine::SVec3DF m_size;
    Orvane::Engine::SVec3DF m_alignDir{0.0f, 1.0f, 0.0f};
    TSpawnPointType m_spawnType = TSpawnPointType::Unknown;
};

struct SModuleSocketData
{
    std::uint32_t m_nameID = 0;
    TModuleSocketType m_type = TModuleSocketType::Unknown;
    // 0..6 for "MK1".."MK7" on hardpoint sockets, -1 on the others.
    std::int32_t m_socketClass = -1;
    std::int32_t m_hardpointID = -1;
};

struct SModuleData
{
    std::uint32_t m_moduleIndex = 0;
    TModuleClass m_class = TModuleClass::Unknown;
    Orvane::Engine::CRefPtr<Orvane::Engine::CTransformNode> m_node;
    Orvane::Engine::CArray<SSpawnData> m_spawns;
    Orvane::Engine::CRefPtr<Orvane::Engine::CPhysicsBody> m_body;
    bool m_mapToPlanet = false;
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CMeshSocket>> m_meshSockets;
    Orvane::Engine::CArray<SModuleSocketData> m_sockets;
    std::unique_ptr<Orvane::Engine::CPropertyCValue<float>> m_hitPoints;
    std::unique_ptr<Orvane::Engine::CPropertyValue<float>> m_maxHitPoints;
    float m_area = 0.0f;
    float m_score = 0.0f;
};

// The modules of a large actor (station, tower, carrier, installation): their classes, hit points, spawn
// slots and sockets, filled while the actor's scene description loads; wired to the hardpoints, weapons,
// bodies and spawn manager when the actor is created; snapped once onto the planet below.
class CModulesComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr std::uint32_t C_NO_SPAWN = 0xFFFFFFFFu;

    CModulesComponent();
    ~CModulesComponent() override;

    // "MappedAltitude" and "MapToPlanet" of the class element, each kept when missing or empty. True.
    bool readSettings(Orvane::Engine::CXMLNode* element);
    // Appends the module of a "Module" element of the scene description with the node made for it. The
    // entity must carry the actor component. True.
    bool load(Orvane::Engine::CXMLNode* element, Orvane::Engine::CTransformNode* node);
    // A hardpoint on every "Hardpoint" socket of every module.
    void createHardpoints();
    // The "Target" children of the element's "Weapons" child; null does nothing. A weapon that is not in
    // the list throws the list's range error after the report.
    void loadWeaponTargets(Orvane::Engine::CXMLNode* element);
    // The weapon on every hardpoint of the class's modules on that socket whose hashed draw falls in
    // [minimum, maximum); the same ones on every machine.
    void mountWeapon(TModuleClass moduleClass, const Orvane::Engine::CNameTag& socket,
                     const Orvane::Engine::CNameTag& weapon, std::int32_t group, float minimum, float maximum);
    // Each module takes the first physics body of its node, whose user data then names the module too.
    void bindModuleBodies();
    void registerSpawnPoints();
    void unregisterSpawnPoints();
    // The area of the module's collision mesh at its body's scale; 0 for a body that is no mesh.
    float getModuleArea(std::uint32_t moduleIndex);
    // The collision mesh instance of a module's mesh body; null for another body or one without a mesh.
    Orvane::Engine::CPhysicsCollisionMeshInstance* getModuleMeshInstance(std::uint32_t moduleIndex) const;
    // 0 no carrier bay, 1 not ready (engine off, moving or spinning), 2 ready.
    std::uint32_t getCarrierSpawnState();
    // Puts the actor (owning side only) and the modules that ask for it onto the closest planet's
    // terrain, once. The caller holds the game lock.
    void mapToPlanet();

    // The procedure of "updateModules".
    static void updateModules(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CArray<SModuleData> m_modules;
    bool m_hasSpawnPoints = false;
    bool m_mappedToPlanet = false;
    bool m_mapToPlanet = false;
    double m_mappedAltitude = 0.25;
};
