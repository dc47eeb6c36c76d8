/*
 * Keeps the one selected target and spreads it to whatever depends on it. The select methods
 * gather indicator slots through collectCandidates, choose one by screen distance, world distance
 * or list order, and pass it to setTarget. That method stores the id, writes it to the controlled
 * ship's replicated properties and tells the active input scheme. validate runs apart from this
 * path and only forgets a selection whose slot has gone. The HUD pointer is weak, so the methods
 * look up the HUD, client and player again on each call.
 */
#include "Client/GUI/CClientTargetSelector.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/GameTypes.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CNameTag.h"

#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // Starting score of the closest search; a candidate has to score below it to be chosen.
    constexpr double C_NO_CANDIDATE = 1e25;
    // Starting distance of the cursor search, in the units of the screen size.
    constexpr double C_CENTER_START = 999999.0;
    // Squared distance within which ships are taken before anything farther.
    constexpr double C_CLOSE_SQUARED = 1000.0;
    // Added to the squared distance of actors that neither threaten the player nor carry a message.
    constexpr double C_CALM_PENALTY = 10000.0;
    // Ids below this pass unchanged through the cut to 16 bits in setTarget.
    constexpr std::uint32_t C_ID_LIMIT = 65536;
    // The 16-bit none for fire groups, equal to the low half of C_NONE.
    constexpr std::uint32_t C_NO_WEAPON_TARGET = 0xFFFFu;

    // A null entity gives a null component, so a failed actor lookup can be passed straight in and
    // one check at the end is enough.
    template <typename T> T* selectorComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }

    // Gives null when the client or its actor manager is absent or the id is none, so callers test
    // only the result.
    CMyEntity* actorOf(CClient* client, std::uint32_t actorID)
    {
        CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
        return actors != nullptr && actorID != CClientPlayer::C_NONE ? actors->getActor(actorID) : nullptr;
    }

} // namespace

CClientTargetSelector::CClientTargetSelector(CHUDPipe* pipe) : m_hud(pipe) {}

CClientTargetSelector::~CClientTargetSelector() = default;

// Stays silent when the HUD, the client or the audio manager is gone, so refusals can call it
// without checks of their own.
void CClientTargetSelector::_play(const char* sound) const
{
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    if (client != nullptr && client->m_audioManager != nullptr)
    {
        client->m_audioManager->create2DSound(CNameTag::computeHash(sound), true, true);
    }
}

// Walks the slots in index order and appends the slot index, not the indicator's m_actorID. The
// ascending order is what gives _cycle its stable sequence. Without indicators or a player nothing
// is appended, which callers treat as no candidates.
void CClientTargetSelector::collectCandidates(CArray<std::uint32_t>& out, std::uint32_t mode) const
{
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    const CIndicatorsManager* indicators = hud != nullptr ? hud->getIndicators() : nullptr;
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (indicators == nullptr || player == nullptr)
    {
        return;
    }
    const std::uint32_t viewed = player->m_viewedActorID;
    const std::uint8_t team = player->getTeamID();
    const CActorComponent* viewer = selectorComponent<CActorComponent>(actorOf(client, viewed));
    // The slot tracked by the viewed actor, which may be a weapon. C_NONE stands in when there is
    // no viewed actor, so that no slot matches.
    const std::uint32_t tracked = viewer != nullptr ? viewer->m_trackedActorID.getValue() : C_NONE;
    const CArray<SClientIndicatorInfo>& slots = indicators->getIndicators();
    for (std::uint32_t i = 0; i < slots.getSize(); ++i)
    {
        const SClientIndicatorInfo& indicator = slots[i];
        // The viewed actor can't target itself, and indicators flagged Distant are left out in
        // both modes.
        if (indicator.isFree() || indicator.m_actorID == viewed ||
            (indicator.m_displayFlags & TIndicatorDisplayFlags::Distant) != 0)
        {
            continue;
        }
        const auto type = static_cast<TTargetIndicatorType>(indicator.m_type);
        const bool weapon = type == TTargetIndicatorType::Missile || type == TTargetIndicatorType::Torpedo ||
                            type == TTargetIndicatorType::Mine;
        // Missiles, torpedoes and mines count in the all mode; in the enemies mode just the
        // tracked one gets past this test, and it must still pass the team test below.
        if (weapon && mode != C_MODE_ALL && i != tracked)
        {
            continue;
        }
        // Team 255 is not taken as an enemy although it may differ from the player's. A mode other
        // than the two named ones lets nothing through.
        const bool teamPasses = mode == C_MODE_ALL ||
                                (mode == C_MODE_ENEMIES && indicator.m_teamID != team && indicator.m_teamID != 255);
        if (teamPasses)
        {
            out.add(i);
        }
    }
}

// Brings the cursor and each marker into screen coordinates and keeps the smallest distance
// between them.
void CClientTargetSelector::selectCenter()
{
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    CIndicatorsManager* indicators = hud != nullptr ? hud->getIndicators() : nullptr;
    CClientInputSystem* input = client != nullptr ? client->m_inputSystem.get() : nullptr;
    CClientCursor* cursor = input != nullptr ? input->getCursor() : nullptr;
    // The order matters: indicators is non-null only if hud is, and cursor only if client is, so
    // the later tests may dereference both.
    if (indicators == nullptr || cursor == nullptr || hud->getAreas().isEmpty() || client->m_player == nullptr)
    {
        _play("GenericFailure");
        return;
    }
    const SVec2DF position = cursor->getHUDPosition();
    const SVec4DF& area = hud->getAreas()[0].m_rect;
    // Maps the cursor from the reference frame into the first area. With area.x 100 and area.z
    // 800, a cursor at half of C_FRAME_WIDTH gives 100 + 0.5 * 800 = 500.
    const double px = area.x + position.x / CHUDPipe::C_FRAME_WIDTH * area.z;
    const double py = area.y + position.y / CHUDPipe::C_FRAME_HEIGHT * area.w;
    CArray<std::uint32_t> candidates;
    collectCandidates(candidates, C_MODE_ALL);
    const std::uint32_t viewed = client->m_player->m_viewedActorID;
    double best = C_CENTER_START;
    std::uint32_t found = C_NONE;
    for (std::uint64_t k = 0; k < candidates.getSize(); ++k)
    {
        const SClientIndicatorInfo& indicator = indicators->getIndicators()[candidates[k]];
        // Indicators not on the helmet display are skipped, so a target can't be picked by a
        // marker the player doesn't see there.
        if (indicator.m_actorID == C_NONE || indicator.m_actorID == viewed || !indicator.m_onHelmet)
        {
            continue;
        }
        // Helmet coordinates are fractions of the screen; scaling them makes them comparable with
        // px and py.
        const double x = indicator.m_helmetCoords.x * hud->m_screenSize.x;
        const double y = indicator.m_helmetCoords.y * hud->m_screenSize.y;
        const double distance = std::hypot(x - px, y - py);
        // The strict comparison leaves a tie with the lower slot.
        if (distance < best)
        {
            best = distance;
            found = candidates[k];
        }
    }
    if (found == C_NONE)
    {
        _play("GenericFailure");
        return;
    }
    setTarget(found);
    _play("Selected");
}

// Scores the enemy candidates by squared distance from the viewed actor, in up to two passes over
// the same list.
void CClientTargetSelector::selectClosest()
{
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    CIndicatorsManager* indicators = hud != nullptr ? hud->getIndicators() : nullptr;
    const std::uint32_t viewed = client != nullptr && client->m_player != nullptr ? client->m_player->m_viewedActorID
                                                                                  : C_NONE;
    CActorComponent* viewer = selectorComponent<CActorComponent>(actorOf(client, viewed));
    if (viewer == nullptr || indicators == nullptr)
    {
        _play("GenericFailure");
        return;
    }
    const SVec3DD centre = viewer->getPosition();
    const std::uint32_t tracked = viewer->m_trackedActorID.getValue();
    CArray<std::uint32_t> candidates;
    collectCandidates(candidates, C_MODE_ENEMIES);
    const CArray<SClientIndicatorInfo>& slots = indicators->getIndicators();
    // One search over the candidates. With closeShipsOnly it takes just ships and the tracked
    // slot, within the close limit; without it, every candidate competes.
    const auto pass = [&](bool closeShipsOnly)
    {
        double best = C_NO_CANDIDATE;
        std::uint32_t found = C_NONE;
        for (std::uint64_t k = 0; k < candidates.getSize(); ++k)
        {
            const std::uint32_t i = candidates[k];
            const SClientIndicatorInfo& indicator = slots[i];
            if (indicator.m_actorID == C_NONE || indicator.m_actorID == viewed)
            {
                continue;
            }
            const double squared = indicator.m_position.squaredDistance(centre);
            const bool calm = !(indicator.m_threatTimer > SClientIndicatorInfo::C_TIMER_EPSILON) && !(indicator.m_messageTimer > SClientIndicatorInfo::C_TIMER_EPSILON);
            // The penalty is added to a squared distance, so its weight shrinks with range. A calm
            // actor at 50 units scores 2500 + 10000 = 12500 and loses to a threatening one at 110
            // units with 12100.
            const double score = squared + (calm ? C_CALM_PENALTY : 0.0);
            // The limit tests the plain squared distance, not the score; otherwise the penalty
            // alone would push every calm ship out of the close pass.
            if (closeShipsOnly && (squared > C_CLOSE_SQUARED || !(SClientIndicatorInfo::isShipType(indicator.m_type) || i == tracked)))
            {
                continue;
            }
            if (score < best)
            {
                best = score;
                found = i;
            }
        }
        return found;
    };
    // A close ship wins outright: a calm one at 30 units is taken before a threatening one at 40,
    // because the second pass runs only when the first finds nothing.
    std::uint32_t found = pass(true);
    if (found == C_NONE)
    {
        found = pass(false);
    }
    if (found == C_NONE)
    {
        _play("GenericFailure");
        return;
    }
    setTarget(found);
    _play("Selected");
}

// Finds the current selection in the candidate list and moves by step from there. The list is
// rebuilt on each call, so appearing and vanishing indicators change the neighbours.
void CClientTargetSelector::_cycle(std::int32_t step)
{
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    const std::uint32_t viewed = client != nullptr && client->m_player != nullptr ? client->m_player->m_viewedActorID
                                                                                  : C_NONE;
    if (actorOf(client, viewed) == nullptr)
    {
        _play("GenericFailure");
        return;
    }
    CArray<std::uint32_t> candidates;
    collectCandidates(candidates, C_MODE_ALL);
    if (candidates.isEmpty())
    {
        _play("GenericFailure");
        return;
    }
    const auto count = static_cast<std::int64_t>(candidates.getSize());
    // Used when the selection is not in the list, for either direction, as when its indicator has
    // since become Distant.
    std::uint32_t next = candidates[0];
    for (std::int64_t k = 0; k < count; ++k)
    {
        if (candidates[static_cast<std::uint64_t>(k)] == m_targetActorID)
        {
            // Adding count before the second remainder keeps the index from going negative: with k
            // 0, step -1 and count 5, -1 becomes 4, the last candidate. The arithmetic has to be
            // signed for this.
            next = candidates[static_cast<std::uint64_t>(((k + step) % count + count) % count)];
            break;
        }
    }
    setTarget(next);
    _play("Selected");
}

void CClientTargetSelector::selectPrevious()
{
    _cycle(-1);
}

void CClientTargetSelector::selectNext()
{
    _cycle(1);
}

void CClientTargetSelector::removeReferenceToActor(std::uint32_t actorID)
{
    // With C_NONE the call matches any existing selection. Testing that there is one keeps the
    // sound from playing when nothing was selected.
    const bool drop = actorID == C_NONE ? m_targetActorID != C_NONE : actorID == m_targetActorID;
    if (!drop)
    {
        return;
    }
    _play("Selected");
    setTarget(C_NONE);
}

// The one route by which a selection reaches the ship. C_NONE is a valid argument and clears the
// ship's selection and its fire groups' targets.
void CClientTargetSelector::setTarget(std::uint32_t actorID)
{
    // Stored before the ship is looked up, so the selection stands even without a controlled
    // actor; in that case nothing below runs.
    m_targetActorID = actorID;
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    CMyEntity* controlled = player != nullptr ? actorOf(client, player->m_controlledActorID) : nullptr;
    if (controlled == nullptr)
    {
        return;
    }
    ORVANE_ASSERT_TEXT(m_targetActorID < C_ID_LIMIT || m_targetActorID == C_NONE,
                       "m_targetActorID < 65536 || m_targetActorID == -1");
    // The properties carry 16 bits, and C_NONE becomes 0xFFFF here.
    const auto low = static_cast<std::uint16_t>(m_targetActorID & 0xFFFFu);
    CActorComponent* actorComp = selectorComponent<CActorComponent>(controlled);
    if (actorComp != nullptr)
    {
        actorComp->m_selectedActorID.setValue(low);
    }
    if (CHardpointComponent* hardpoints = selectorComponent<CHardpointComponent>(controlled))
    {
        // The owner id is compared without its low four bits: 0x1230 to 0x123F all match
        // controlled actor 0x123. A mismatch is reported, and the targets are still written.
        if (actorComp == nullptr || (actorComp->getPropertyOwnerID() >> 4) != (player->m_controlledActorID & 0xFFFFu))
        {
            logPrint("Warning: change actor target on an actor that isn't the player\n");
            breakIntoAttachedDebugger();
        }
        std::uint16_t weaponTarget = low;
        // Weapons aim only at what the actor manager can describe under the asked id.
        if (actorID != C_NONE &&
            client->m_actorManager->getActorState(actorID).m_actorID != static_cast<std::int32_t>(actorID))
        {
            // The ship's selected actor keeps the asked id; only the fire groups fall back to
            // none.
            weaponTarget = static_cast<std::uint16_t>(C_NO_WEAPON_TARGET);
        }
        for (std::uint64_t g = 0; g < hardpoints->m_groups.getSize(); ++g)
        {
            // Groups without a target property are passed over.
            if (hardpoints->m_groups[g].m_target != nullptr)
            {
                hardpoints->m_groups[g].m_target->setValue(weaponTarget);
            }
        }
    }
    // Comes last, so the scheme is told after the ship's properties hold the new target. It
    // receives the full 32-bit id.
    if (CClientInputController* scheme = CClientInputSystem::activeScheme(client))
    {
        scheme->onSelectedTargetChanged(actorID);
    }
}

// Clears the member directly instead of calling setTarget, so no property is written and no scheme
// is told. A missing HUD clears the selection as well.
void CClientTargetSelector::validate()
{
    if (m_targetActorID == C_NONE)
    {
        return;
    }
    CHUDPipe* hud = m_hud.get();
    CIndicatorsManager* indicators = hud != nullptr ? hud->getIndicators() : nullptr;
    const SClientIndicatorInfo* indicator = indicators != nullptr ? indicators->getIndicator(m_targetActorID) : nullptr;
    if (indicator == nullptr || indicator->isFree())
    {
        m_targetActorID = C_NONE;
    }
}
