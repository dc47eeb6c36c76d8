#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntity;
    class CObject;
    class CParticleSystemInstance;
    class CPointLight;
    class CTransformNode;
    class CXMLNode;
} // namespace Orvane::Engine

class CClient;
class CGameSpawnPoint;
class CModulesComponent;
struct SSpawnData;

enum class TClientModuleState : std::uint8_t
{
    Alive = 0,
    Dying = 1,
    Dead = 2,
};

// The marker of one spawn slot: a landing pad lit in the colour of the slot's state.
struct SClientSpawnData
{
    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> m_marker;
    Orvane::Engine::CRefPtr<Orvane::Engine::CPointLight> m_markerLight;
    // 0 clear (blue), 1 held by a ship of the player's team and of the slot's type (green), 2 blocked or
    // inactive (red).
    std::uint32_t m_relation = 0;
};

struct SClientModuleData
{
    TClientModuleState m_state = TClientModuleState::Alive;
    float m_dyingTime = 0.0f;
    // One per spawn slot of a hangar or docking module.
    Orvane::Engine::CArray<SClientSpawnData> m_markerObjs;
};

// What the modules of a station or carrier show on the client: a module whose hit points reach zero takes its
// damage materials, vents gas, explodes and burns, its lights blink and its glow rises until it is dead and
// its lights go out; hangar and docking modules light a marker at each spawn slot in the colour of its state.
// The hit-point callback runs where the property is set; "updateClientModules" runs on thread-pool jobs and
// raises its effects under the client lock.
class CClientModulesComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr const char* C_DEGASSING_EFFECT = "Particles/MiningOp/Effect/P_MiningDegassing_optimized";
    // Marker and light colours by state.
    static constexpr float C_MARKER_COLORS[3][3] = {{0.1f, 0.2f, 1.0f}, {0.2f, 1.0f, 0.1f}, {1.0f, 0.2f, 0.1f}};
    // The marker sound's distance range by spawn type.
    static constexpr float C_MARKER_SOUND_RANGES[5] = {1.0f, 1.0f, 2.0f, 5.0f, 3.0f};

    explicit CClientModulesComponent(CClient* client);
    // Takes the markers and their lights out of the scene.
    ~CClientModulesComponent() override;

    // "DyingDuration" and "EmissivePower"; a missing or empty child keeps its default. True.
    bool load(Orvane::Engine::CXMLNode* element);
    // One entry per module of the shared component, each listening to its hit points, with the markers of the
    // hangar and docking modules.
    void initModules();
    // A module's hit points changed; quiet is the flag of message 18 (non-zero: the module was already dead).
    void onHitPointsChanged(std::uint32_t moduleIndex, float hitPoints, const void* context);
    // The procedure of "updateClientModules".
    static void updateClientModules(float dt, Orvane::Engine::CMyEntity* entity);

    // An effect at a random point of the module's collision mesh, its Y axis along the inward normal, offset
    // that far inwards. Through the manager (nothing returned) or as a new instance under the parent; empty
    // when the module has no mesh body or the mesh no triangle.
    Orvane::Engine::CRefPtr<Orvane::Engine::CParticleSystemInstance> spawnModuleEffect(
        std::uint32_t moduleIndex, Orvane::Engine::CTransformNode* parent, const Orvane::Engine::CNameTag& effect,
        bool throughManager, float scale, float delay, float offset);
    void applyDamageMaterials(Orvane::Engine::CObject* object);
    void setEmissive(Orvane::Engine::CObject* object, float factor);
    void removeModuleLights(std::uint32_t moduleIndex);
    void startLightBlink(std::uint32_t moduleIndex);
    void createSpawnMarkers(std::uint32_t moduleIndex);
    void updateSpawnMarkers();

    Orvane::Engine::CWeakPtr<CClient> m_client;
    float m_effectTimer = 0.0f;
    float m_dyingDuration = 10.0f;
    float m_emissivePower = 30000.0f;
    Orvane::Engine::CArray<SClientModuleData> m_modules;
    float m_markerTimer = 0.0f;

private:
    CModulesComponent* _shared() const;
    // The module's node when it is a drawn object, else null.
    Orvane::Engine::CObject* _moduleObject(std::uint32_t moduleIndex) const;
    // A dithered count of the effect through the manager under the module node; scales and delays drawn per
    // effect by the functions.
    template <typename TScale, typename TDelay>
    void _raise(std::uint32_t moduleIndex, const char* effect, float count, TScale scale, TDelay delay,
                float offsetFactor);
    void _update(float dt);
    // Markers and lights out of the scene, the marker array emptied.
    void _dropMarkers(SClientModuleData& module);
    // The state a spawn slot's marker shows.
    std::uint32_t _spawnState(const SSpawnData& spawn, CGameSpawnPoint* point) const;
    // A changed state plays "SpawnMarker" at the slot, except the first turn to green after entering the game.
    void _announceMarker(std::uint32_t state, CGameSpawnPoint& point);
};
