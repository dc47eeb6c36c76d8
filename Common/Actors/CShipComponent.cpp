/*
 * Manages a ship's equipment as bits in two 64-bit masks, one private and one public, and counts
 * down the mine cooldown. Adding or removing by name goes through _findEquipment, which gets the
 * entry from the actor manager and picks mask and bit; _changeEquipment then attaches or detaches
 * the matching component and updates the mask if it is owned here. load adds the equipment listed
 * in XML, and updateShip runs the cooldown.
 */
#include "Common/Actors/CShipComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/GlobalNameTags.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CNameTag.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_PRIVATE_EQUIPMENT_FLAGS = 29;
    constexpr std::uint32_t C_PUBLIC_EQUIPMENT_FLAGS = 21;
    constexpr float C_COOLDOWN_EPSILON = 1.1920928955078125e-7f;

    // Null if the actor component, the game or the manager is absent, so callers need only one
    // test.
    CGameActorManager* actorManagerOf(CActorComponent* actorComp)
    {
        CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
        return game != nullptr ? game->m_actorManager.get() : nullptr;
    }
} // namespace

CShipComponent::CShipComponent(CActorComponent* actorComp)
    : m_actorComp(actorComp)
    , m_privEquipments(actorComp, "m_privEquipments", 0, C_PRIVATE_EQUIPMENT_FLAGS)
    , m_pubEquipments(actorComp, "m_pubEquipments", 0, C_PUBLIC_EQUIPMENT_FLAGS)
{
}

CShipComponent::~CShipComponent() = default;

bool CShipComponent::load(CXMLNode* element)
{
    if (element->isEmpty())
    {
        return true;
    }
    m_spawnType = static_cast<TSpawnPointType>(
        element->getChild("SpawnType")->getEnum(C_SPAWN_POINT_TYPE_NAMES, std::size(C_SPAWN_POINT_TYPE_NAMES), 0));
    // Where the private mask is not owned, the equipment list is skipped, public items included;
    // the spawn type has been read by then.
    if (!isOwnedHere(m_privEquipments))
    {
        return true;
    }
    CGameActorManager* manager = actorManagerOf(m_actorComp.get());
    const CArray<CXMLNode*> equipments = element->getChildren("Equipment");
    for (std::uint64_t i = 0; i < equipments.getSize(); ++i)
    {
        const CString& name = equipments[i]->getValue();
        const CNameTag tag(name);
        // Looked up beforehand because addEquipment returns false for other reasons as well, and
        // only an unknown name deserves the warning.
        if (manager != nullptr && manager->findEquipment(tag) != nullptr)
        {
            addEquipment(tag);
        }
        else
        {
            logPrint("Warning: cannot find equipment name '%s' when loading actor ship component\n", name.getBuffer());
        }
    }
    return true;
}

// Writes mask and bit only on success, so callers must check the returned entry before using
// either.
const SActorEquipmentEntry* CShipComponent::_findEquipment(const CNameTag& name, CPropertyValue<std::uint64_t>*& mask,
                                                           std::uint64_t& bit)
{
    CGameActorManager* manager = actorManagerOf(m_actorComp.get());
    const SActorEquipmentEntry* equipment = manager != nullptr ? manager->findEquipment(name) : nullptr;
    if (equipment == nullptr)
    {
        return nullptr;
    }
    ORVANE_ASSERT_TEXT(equipment->m_eqID < 64, "eqData->m_eqID < 64");
    // The id is the bit position: id 5 gives 32. Masking with 63 keeps the shift defined even if
    // the assertion lets a larger id through, but id 69 would then share bit 5.
    bit = std::uint64_t(1) << (static_cast<std::uint32_t>(equipment->m_eqID) & 63u);
    mask = equipment->m_private ? &m_privEquipments : &m_pubEquipments;
    return equipment;
}

bool CShipComponent::addEquipment(const CNameTag& name)
{
    return _changeEquipment(name, true);
}

bool CShipComponent::removeEquipment(const CNameTag& name)
{
    return _changeEquipment(name, false);
}

// Returns true only if the component was really attached or detached.
bool CShipComponent::_changeEquipment(const CNameTag& name, bool add)
{
    CPropertyValue<std::uint64_t>* mask = nullptr;
    std::uint64_t bit = 0;
    const SActorEquipmentEntry* equipment = _findEquipment(name, mask, bit);
    if (equipment == nullptr)
    {
        return false;
    }
    const bool owned = isOwnedHere(*mask);
    // Adding what is present or removing what is absent changes nothing. A mask that is not owned
    // here is neither tested nor written, yet the component is still changed.
    if (owned && ((mask->getValue() & bit) != 0) == add)
    {
        return false;
    }
    CActorComponent* actorComp = m_actorComp.get();
    // Manager and actor component cannot be null here, since _findEquipment reached the entry
    // through both.
    CGameActorManager* manager = actorManagerOf(actorComp);
    const CNameTag component = CNameTag::fromID(equipment->m_component);
    // The component changes before the mask, so a failure leaves the bit matching what is
    // attached.
    if (add ? !manager->attachComponent(actorComp->m_actorID, component, equipment->m_node)
            : !manager->detachComponent(actorComp->m_actorID, component))
    {
        return false;
    }
    if (owned)
    {
        mask->setValue(add ? mask->getValue() | bit : mask->getValue() & ~bit);
    }
    if (name.getID() == g_nameTags.m_mineLauncher)
    {
        // Reset on removal as well, so no remaining wait carries over to the next launcher.
        m_mineCooldown = 0.0f;
        if (add)
        {
            m_mineCooldownDuration =
                equipment->m_node != nullptr
                    ? equipment->m_node->getChild("Cooldown")->getFloatValue(C_DEFAULT_MINE_COOLDOWN)
                    : C_DEFAULT_MINE_COOLDOWN;
        }
    }
    else if (add && name.getID() == g_nameTags.m_scanner1)
    {
        // Needs the attachment above to have succeeded, as the scanner component is looked up on
        // the entity. The reset makes it start with scanning off and no echoes.
        CMyEntity* entity = m_entity.get();
        CScannerComponent* scannerComp = entity != nullptr ? *entity->getComponent<CScannerComponent>() : nullptr;
        ORVANE_ASSERT_TEXT(scannerComp != nullptr, "scannerComp != nullptr");
        if (scannerComp != nullptr)
        {
            scannerComp->resetScan();
        }
    }
    return true;
}

bool CShipComponent::hasEquipment(const CNameTag& name)
{
    CPropertyValue<std::uint64_t>* mask = nullptr;
    std::uint64_t bit = 0;
    // The order matters: mask stays null when the name is unknown.
    return _findEquipment(name, mask, bit) != nullptr && (mask->getValue() & bit) != 0;
}

void CShipComponent::updateShip(float dt, CMyEntity* entity)
{
    CShipComponent* shipComp = *entity->getComponent<CShipComponent>();
    ORVANE_ASSERT_TEXT(shipComp != nullptr, "shipComp != nullptr");
    // With no cooldown duration, as before a mine launcher is first added, there is nothing to
    // count down.
    if (shipComp != nullptr && shipComp->m_mineCooldownDuration > C_COOLDOWN_EPSILON)
    {
        // Stops at 0: with 0.3 seconds left, a step of 0.5 gives 0, not -0.2.
        shipComp->m_mineCooldown = std::max(shipComp->m_mineCooldown - dt, 0.0f);
    }
}
