#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntity;
    class CObject;
} // namespace Orvane::Engine

class CHardpointComponent;
struct SHardpointData;

// The mount objects of one hardpoint as the client shows them.
struct SClientHardpointData
{
    bool m_created = false;
    // The weapon index the objects were built for.
    std::uint8_t m_weaponIndex = 0;
    // On the hull, every mount type.
    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> m_attach;
    // Turret base and barrel ("AttachBaseBarrel" only).
    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> m_base;
    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> m_barrel;
    double m_mountRadius = 0.0;
    // Smallest screen coverage at which the mount shows.
    float m_minCoverage = 0.0f;
    // Since the last smoke particle, at most 1.
    float m_smokeTimer = 0.0f;
};

// A ship's weapon mounts: for each hardpoint with a weapon that is large enough on screen, the weapon's mount
// objects on the hull, turned with the hardpoint's aim, smoking while destroyed, exploding when destroyed. Built
// lazily and torn down when the ship leaves the view or the mount becomes too small.
class CClientHardpointComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr std::uint16_t C_DESTROYED = 0x1000;
    static constexpr std::uint8_t C_NO_WEAPON = 255;
    static constexpr float C_COVERAGE_PER_DIVISOR = 0.008f;

    CClientHardpointComponent();
    // Tears every built mount down without the client lock.
    ~CClientHardpointComponent() override;

    // Sizes the entries from the shared hardpoints and registers those with a weapon.
    void init();
    // The entry's coverage threshold and radius, and the weapon property's change callback.
    void registerHardpoint(std::uint32_t index, SClientHardpointData& data, SHardpointData& hardpoint);
    // Under the client lock.
    void createHardpointVisuals(std::uint32_t index, SClientHardpointData& data, SHardpointData& hardpoint);
    void destroyHardpointVisuals(SClientHardpointData& data);
    // The explosion of a hardpoint that has just been destroyed.
    void onHardpointWeaponChanged(std::uint32_t index, std::uint16_t oldValue, std::uint16_t newValue);

    // The procedure of "updateClientHardpoint".
    static void updateClientHardpoint(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CArray<SClientHardpointData> m_hardpoints;

private:
    void _update(float dt, Orvane::Engine::CMyEntity* entity);
    void _grow(std::uint64_t count);
    void _aim(SClientHardpointData& data, const SHardpointData& hardpoint);
    void _smoke(float dt, double distance, SClientHardpointData& data, const SHardpointData& hardpoint,
                Orvane::Engine::CMyEntity* entity);
};
