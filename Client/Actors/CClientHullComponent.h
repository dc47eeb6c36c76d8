#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CLight;
    class CMyEntity;
    class CObject;
    class CParticleSystemInstance;
    class CXMLNode;
} // namespace Orvane::Engine

// What the hull's paint does to one mesh instance's material.
enum class TClientHullPaintType : std::uint8_t
{
    Default = 0,
    None = 1,
    Primary = 2,
    Secondary = 3,
};

// One selectable skin: materials for some mesh instances and a colour texture.
struct SClientHullSkin
{
    // Name hash of the lower-cased "Name", matched against the hull's replicated skin name.
    std::uint32_t m_name = 0;
    Orvane::Engine::CArray<unsigned int> m_meshInstIDs;
    // Parallel to m_meshInstIDs; id 0 for an empty text.
    Orvane::Engine::CArray<Orvane::Engine::CNameTag> m_materials;
    Orvane::Engine::CNameTag m_colorMap;
};

// One light of the hull's object, culled and switched by the light pass.
struct SClientHullLight
{
    double m_radius = 0.0;
    Orvane::Engine::CRefPtr<Orvane::Engine::CLight> m_light;
};

// The look of a ship on the client: skins and paints, the glow that follows the engine, the hull's lights and
// steerable front light, the thrusters' inputs, damage and dying explosions, damage smoke, contrails and the
// repair fireflies. The replicated hull state is the shared hull component's; this one only shows it.
class CClientHullComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    // A Paint "ID" at or above this is reported and skipped.
    static constexpr std::uint32_t C_MAX_PAINTED_INSTANCES = 64;
    static constexpr std::uint32_t C_FRONT_LIGHT_GROUPS = 256;
    static constexpr float C_LIGHT_PASS_PERIOD = 0.1f;

    CClientHullComponent();
    // Takes the fireflies out of the scene.
    ~CClientHullComponent() override;

    // The class's element; a null element keeps every default. Always true.
    bool load(Orvane::Engine::CXMLNode* element);
    // Paints, the selected skin with its colour map, and the thrusters' draw distance.
    void applySkinAndPaints();
    // Finds the front light on first use, then switches it with the front-light state.
    void refreshFrontLight();
    // Rebuilds the hull's lights from the scene node's subtree; the next update runs a light pass.
    void collectHullLights();
    void setRepairFireflies(bool create);

    // The procedure of "updateClientHull".
    static void updateClientHull(float dt, Orvane::Engine::CMyEntity* entity);
    static TClientHullPaintType parsePaintType(const char* name);

    float m_emissiveIntensity = 50000.0f;
    float m_mainThrustersEmissive = 35000.0f;
    Orvane::Engine::CRefPtr<Orvane::Engine::CLight> m_frontLight;
    float m_smoothedPitch = 0.0f;
    float m_smoothedYaw = 0.0f;
    Orvane::Engine::CArray<TClientHullPaintType> m_paints;
    Orvane::Engine::CArray<SClientHullSkin> m_skins;
    float m_dyingTimer = 0.0f;
    Orvane::Engine::CNameTag m_dyingEffect;
    float m_dyingEffectScale = 1.0f;
    std::int32_t m_dyingExplosions = 1;
    float m_contrailEffectSize = 0.01f;
    float m_damageEffectSize = 0.01f;
    Orvane::Engine::SVec3DD m_lastContrailPosition;
    Orvane::Engine::SVec3DD m_lastDamageSmokePosition;
    Orvane::Engine::CRefPtr<Orvane::Engine::CParticleSystemInstance> m_repairFireflies;
    double m_thrusterDrawDistance = 4.0;
    Orvane::Engine::CArray<SClientHullLight> m_hullLights;
    bool m_inView = false;
    float m_lastEmissivePower = -1000.0f;
    float m_lightTimer = 1.0f;
    float m_turboLevel = 0.0f;
    float m_atmoFlightLevel = 0.0f;

private:
    void _update(float dt, Orvane::Engine::CMyEntity* entity);
    // False when a level's render object is no static mesh instance: the frame's update ends there.
    bool _writeEmissive(Orvane::Engine::CObject& object, float power);
    void _lightPass(Orvane::Engine::CObject& object, double distance, double fov, bool lightsOn);
    void _updateThrusters(Orvane::Engine::CObject& object, Orvane::Engine::CMyEntity* entity, float engine);
    void _updateFrontLight(float dt, Orvane::Engine::CMyEntity* entity, float engine);
    void _explode(float dt, Orvane::Engine::CMyEntity* entity);
    void _emitTrails(float dt, Orvane::Engine::CMyEntity* entity, double distance);
    // False when the update ends with the repair.
    void _updateFireflies(Orvane::Engine::CMyEntity* entity);
};
