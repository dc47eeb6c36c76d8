#pragma once

#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

class CHUDPipe;

// The player's selected target: the actor id the HUD marks, the player's ship reports to the server as its
// selected actor and its fire groups aim at. Candidates are the HUD's indicators, indexed by actor id. Every
// refusal is audible. Main thread only.
class CClientTargetSelector : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_NONE = 0xFFFFFFFFu;
    // Candidate modes: every shown indicator, or the enemies only.
    static constexpr std::uint32_t C_MODE_ALL = 0;
    static constexpr std::uint32_t C_MODE_ENEMIES = 3;

    explicit CClientTargetSelector(CHUDPipe* pipe);
    ~CClientTargetSelector() override;
    CClientTargetSelector(const CClientTargetSelector&) = delete;
    CClientTargetSelector& operator=(const CClientTargetSelector&) = delete;

    // -1 for none.
    std::int32_t getTargetActorID() const { return static_cast<std::int32_t>(m_targetActorID); }

    // The projected marker nearest the navigation cursor.
    void selectCenter();
    // The nearest enemy, ships within about 31.6 first, then any; threats and fresh messages before the rest.
    void selectClosest();
    // The shown indicators one back or on from the selection, wrapping; the first when the selection is none.
    void selectPrevious();
    void selectNext();
    // Drops the selection when it is the actor (any selection for -1), with "Selected".
    void removeReferenceToActor(std::uint32_t actorID);
    // The selection, the controlled ship's replicated selected actor and its fire groups' targets.
    void setTarget(std::uint32_t actorID);
    // The HUD's per-frame check: a selection whose indicator slot is gone or free becomes none, silently.
    void validate();
    // Appends the candidate actor ids of a mode.
    void collectCandidates(Orvane::Engine::CArray<std::uint32_t>& out, std::uint32_t mode) const;

    Orvane::Engine::CWeakPtr<CHUDPipe> m_hud;
    std::uint32_t m_targetActorID = C_NONE;

private:
    void _play(const char* sound) const;
    // Steps through the candidates of mode 0 by one place back (-1) or on (+1).
    void _cycle(std::int32_t step);
};
