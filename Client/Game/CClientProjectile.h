#pragma once

#include "Common/Game/CGameProjectile.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Nodes/CPointLight.h"

#include <cstdint>

class CClientWeapon;

namespace Orvane::Engine
{
    struct SParticle;
}

// A shot as the client shows it: one particle of its weapon's shot instance and, where the light quality
// allows, a small point light. Its visuals are removed with it, which happens on the main thread: every
// reference a pool thread took is handed back there.
class CClientProjectile : public CGameProjectile
{
public:
    using CGameProjectile::CGameProjectile;
    // Kills the particle and takes the light out of the scene.
    ~CClientProjectile() override;
    CClientProjectile(const CClientProjectile&) = delete;
    CClientProjectile& operator=(const CClientProjectile&) = delete;

    // Once the shot is launched: its particle, and its light when lights are on (the weapon manager's
    // projectile effects switch) and the light quality allows one.
    void attachShotVisuals(CClientWeapon* weapon, bool effectsEnabled);
    // Once a frame: the trail particle behind the drawn position along the orientation, the light at it.
    void followShot(const CClientWeapon* weapon);

    std::int32_t m_particleIndex = -1;
    Orvane::Engine::CRefPtr<Orvane::Engine::CPointLight> m_light;
    // Seconds since firing, advanced by the client's frame.
    float m_clientAge = 0.0f;

private:
    // The trail particle while it is still this shot's: an ended instance has none left.
    Orvane::Engine::SParticle* _trailParticle(const CClientWeapon* weapon) const;
    // Whether the shot of this weapon gets a light at the application's light quality.
    bool _lightAllowed(const CClientWeapon& weapon) const;
};
