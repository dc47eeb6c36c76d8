#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

class CHUDPipe;

// One pending warning; posting its id again updates it.
struct SClientWarningMessage
{
    std::uint32_t m_id = 0;
    // Higher wins; negative ones are kept but never shown.
    std::int32_t m_priority = 0;
    // Seconds left before it starts to fade out.
    float m_duration = 0.0f;
    Orvane::Engine::CString m_text;
    Orvane::Engine::CString m_subtext;
    float m_fade = 0.0f;
};

// One warning at a time in a band near the top centre of the HUD: a large blinking line with an optional smaller
// one below, over a dark band fading out to both sides. Parts of the client post warnings by id; each fades in
// within 0.5 s, stays for its duration counted from its last posting and fades out within 0.5 s; of the pending
// ones the highest priority is shown, the later posted among equals. Main thread only.
class CClientWarningArea : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_TEXT_FONT = 52;
    static constexpr std::uint32_t C_SUBTEXT_FONT = 20;

    // rect: left, top, right, bottom in the reference frame.
    CClientWarningArea(CHUDPipe* pipe, const Orvane::Engine::SVec4DF& rect);
    ~CClientWarningArea() override;

    // Posts a new warning or updates the one of this id, keeping its fade so a shown warning does not flash
    // again. An empty text takes a warning away at the next update.
    void setWarning(const Orvane::Engine::CNameTag& id, const Orvane::Engine::CString& text,
                    const Orvane::Engine::CString& subtext, float duration, std::int32_t priority);
    // Ages and fades the warnings; those faded out leave.
    void update(float dt);
    // The chosen warning's band and texts; nothing while the player has hidden the HUD.
    void render();
    // The warning shown now: the last of the highest non-negative priority; null when none.
    const SClientWarningMessage* chooseWarning() const;

    Orvane::Engine::CWeakPtr<CHUDPipe> m_pipe;
    Orvane::Engine::SVec4DF m_rect;
    // Seconds since creation: the blink's clock.
    float m_blinkTime = 0.0f;
    // In the order of their first posting.
    Orvane::Engine::CArray<SClientWarningMessage> m_warnings;
};
