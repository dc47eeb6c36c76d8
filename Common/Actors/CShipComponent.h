#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "Common/GameTypes.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntity;
    class CNameTag;
    class CXMLNode;
} // namespace Orvane::Engine

class CActorComponent;
struct SActorEquipmentEntry;

// A player-flyable ship: its spawn type, its equipment as one bit per equipment id in a private and a
// public mask, and the cool-down of its mine launcher. Equipment brings and takes its component
// (warp jammer, scanner) with it.
class CShipComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    static constexpr float C_DEFAULT_MINE_COOLDOWN = 25.0f;

    // The masks belong to the actor component.
    explicit CShipComponent(CActorComponent* actorComp);
    ~CShipComponent() override;

    // "SpawnType"; where this side owns the private mask, the "Equipment" children. Always true.
    bool load(Orvane::Engine::CXMLNode* element);

    // Where this side owns the mask, refuses an equipment the ship has (add) or lacks (remove) and
    // records the change; elsewhere the masks arrive from the owner and only the component follows.
    bool addEquipment(const Orvane::Engine::CNameTag& name);
    bool removeEquipment(const Orvane::Engine::CNameTag& name);
    bool hasEquipment(const Orvane::Engine::CNameTag& name);

    // The procedure of "updateShip".
    static void updateShip(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CWeakPtr<CActorComponent> m_actorComp;
    TSpawnPointType m_spawnType = TSpawnPointType::Unknown;
    Orvane::Engine::CPropertyValue<std::uint64_t> m_privEquipments;
    Orvane::Engine::CPropertyValue<std::uint64_t> m_pubEquipments;
    float m_mineCooldown = 0.0f;
    float m_mineCooldownDuration = 0.0f;

private:
    // The equipment entry of the name, or null; its mask and bit.
    const SActorEquipmentEntry* _findEquipment(const Orvane::Engine::CNameTag& name,
                                               Orvane::Engine::CPropertyValue<std::uint64_t>*& mask,
                                               std::uint64_t& bit);
    // Both equipment changes: the owned-only check, the component step, the mask, the side effects.
    bool _changeEquipment(const Orvane::Engine::CNameTag& name, bool add);
};
