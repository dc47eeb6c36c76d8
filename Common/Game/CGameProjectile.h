#pragma once

#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>

class CGameWeaponManager;

// Age and impact time that mean "expired" and "no predicted impact".
inline constexpr float C_PROJECTILE_EXPIRED_AGE = 9999.0f;
inline constexpr float C_PROJECTILE_NO_IMPACT = 9999.0f;

// The three positions of a record moving in a straight line on the physics step grid: where it was at
// the start and will be at the end of the running step, and where to draw it in between.
struct SGameMotion
{
    Orvane::Engine::SVec3DD m_previousPosition = Orvane::Engine::SVec3DD(0.0, 0.0, 0.0);
    Orvane::Engine::SVec3DD m_renderPosition = Orvane::Engine::SVec3DD(0.0, 0.0, 0.0);
    Orvane::Engine::SVec3DD m_currentPosition = Orvane::Engine::SVec3DD(0.0, 0.0, 0.0);
    Orvane::Engine::SVec3DD m_velocity = Orvane::Engine::SVec3DD(0.0, 0.0, 0.0);

    // Released at the position with the velocity while the physics world stands the accumulator ahead of
    // its last whole step of timeStep: placed as if launched that long before the running step began.
    void launch(const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SVec3DD& velocity, float timeStep,
                float accumulator);
    // One physics step.
    void move(float dt);
    void interpolate(float fraction);
};

// A fired shot: not an actor, a pooled record the weapon manager moves once per physics step.
class CGameProjectile : public Orvane::Engine::CReferenced, public SGameMotion
{
public:
    CGameProjectile(CGameWeaponManager* manager, std::uint32_t projectileID);

    // The next step removes it as past its lifetime.
    virtual void expire();
    virtual void forgetActor(std::uint32_t actorID);
    virtual void translate(const Orvane::Engine::SVec3DD& offset);
    virtual void setPositions(const Orvane::Engine::SVec3DD& previous, const Orvane::Engine::SVec3DD& render,
                              const Orvane::Engine::SVec3DD& current);

    Orvane::Engine::CWeakPtr<CGameWeaponManager> m_manager;
    std::int32_t m_projectileID;
    std::int32_t m_owner = -1;
    std::int32_t m_target = -1;
    float m_age = 0.0f;
    float m_lifeTime = 10.0f;
    float m_detonationTime = 100000.0f;
    Orvane::Engine::SQuaternionF m_orientation;
    std::uint32_t m_weaponID = 0;
    Orvane::Engine::SVec3DD m_impactPoint = Orvane::Engine::SVec3DD(0.0, 0.0, 0.0);
    Orvane::Engine::SVec3DF m_impactNormal = Orvane::Engine::SVec3DF(0.0f, 1.0f, 0.0f);
    float m_impactTime = C_PROJECTILE_NO_IMPACT;
    std::int32_t m_impactActor = -1;
    std::int32_t m_impactPart = -1;
    bool m_hit = false;
};

// A decoy cloud: drifts until its lifetime ends.
class CGameChaff : public Orvane::Engine::CReferenced, public SGameMotion
{
public:
    CGameChaff(CGameWeaponManager* manager, std::uint32_t chaffID);

    virtual void expire();

    Orvane::Engine::CWeakPtr<CGameWeaponManager> m_manager;
    std::int32_t m_chaffID;
    float m_age = 0.0f;
    float m_lifeTime = 10.0f;
    Orvane::Engine::SQuaternionF m_orientation;
};
