#pragma once

#include "Common/Game/CGameWeapon.h"
#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CObject;
    class CParticleSystem;
    class CParticleSystemInstance;
    class CStaticMeshInstance;
    class CXMLNode;
}

// One part of a weapon as drawn: an instance per level of detail (empty levels stay null) and the LOD power.
struct SWeaponMeshSet
{
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CStaticMeshInstance>> m_levels;
    float m_lodPower = 0.0f;
};

// What a shot does where it lands, for one surface material.
struct SWeaponImpact
{
    Orvane::Engine::CNameTag m_effect;
    float m_scale = 1.0f;
    Orvane::Engine::CNameTag m_selfEffect;
    float m_selfScale = 1.0f;
    float m_offset = 0.0f;
    float m_bounce = 0.0f;
    Orvane::Engine::CNameTag m_bounceEffect;
    float m_bounceEffectScale = 1.0f;
};

// Impact materials, in the order of the impact records and of the actor component's surface types.
enum class TImpactMaterial : std::uint32_t
{
    Metal = 0,
    Rock = 1,
    Surface = 2,
    Liquid = 3,
    Shield = 4,
};

inline constexpr std::uint32_t C_IMPACT_MATERIAL_COUNT = 5;
inline constexpr const char* C_IMPACT_MATERIAL_NAMES[C_IMPACT_MATERIAL_COUNT] = {"Metal", "Rock", "Surface", "Liquid",
                                                                                  "Shield"};

// A weapon as the client draws and hears it: the shared definition plus its meshes, icon, sounds, muzzle
// flash, shot particles and lights and its impact effects, read from the same "Weapon" element. All shots of
// the weapon are particles of one shot instance that stays in the scene while the weapon lives.
class CClientWeapon : public CGameWeapon
{
public:
    CClientWeapon(CGameWeaponManager* manager, std::int32_t weaponID);
    // Takes the shot instance out of the scene first.
    ~CClientWeapon() override;
    CClientWeapon(const CClientWeapon&) = delete;
    CClientWeapon& operator=(const CClientWeapon&) = delete;

    // The shared keys, then the visual ones; false (logged) when a mesh or a named effect is missing.
    // A "LOD" element without a mesh throws CInvalidOperationException.
    bool load(Orvane::Engine::CXMLNode* node) override;

    // One mesh element ("Attach", "Base" or "Barrel") into the set.
    static bool loadMeshSet(CClientWeapon* weapon, Orvane::Engine::CXMLNode* element, SWeaponMeshSet& set);
    // A scene object of the set's meshes for a hardpoint; null for an empty set.
    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> createMeshObject(const SWeaponMeshSet& set);

    SWeaponMeshSet m_attachMeshSet;
    SWeaponMeshSet m_baseMeshSet;
    SWeaponMeshSet m_barrelMeshSet;
    Orvane::Engine::CNameTag m_icon;
    bool m_showReticle = true;
    Orvane::Engine::CNameTag m_sound{"GenericAction"};
    std::int32_t m_soundVariantCount = -1;
    float m_soundDistanceScale = 1.0f;
    Orvane::Engine::CRefPtr<Orvane::Engine::CParticleSystem> m_muzzleEffect;
    float m_muzzleScale = 1.0f;
    float m_muzzleOffset = 0.0f;
    float m_muzzleLightIntensity = C_DEFAULT_LIGHT_FACTOR * 50.0f * 50.0f;
    Orvane::Engine::CRGBSpectrum m_muzzleLightColor{1.0f, 1.0f, 1.0f};
    float m_muzzleLightCutoff = 50.0f;
    float m_muzzleLightDuration = 0.1f;
    Orvane::Engine::CRefPtr<Orvane::Engine::CParticleSystem> m_shotEffect;
    Orvane::Engine::SVec3DF m_shotScale{1.0f, 1.0f, 1.0f};
    float m_shotOffset = 0.0f;
    std::int32_t m_shotLightQuality = 4;
    float m_shotLightIntensity = C_DEFAULT_LIGHT_FACTOR * 50.0f * 50.0f;
    Orvane::Engine::CRGBSpectrum m_shotLightColor{1.0f, 1.0f, 1.0f};
    float m_shotLightCutoff = 50.0f;
    SWeaponImpact m_impacts[C_IMPACT_MATERIAL_COUNT];
    float m_smokeDamageScale = 1.0f;
    Orvane::Engine::CRefPtr<Orvane::Engine::CParticleSystemInstance> m_shotInstance;

    // A light's intensity without its own key: this times its cut-off squared.
    static constexpr float C_DEFAULT_LIGHT_FACTOR = 2048.0f;

private:
    // Shot particles only: no start burst, kept in the scene while empty.
    void _createShotInstance();
};
