#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C2DSound;
}

class CClient;

// One cockpit warning as the HUD's warning area takes it: re-posted every frame while its condition holds.
struct SClientWarning
{
    // The name tag of the warning's text key; one threat warning shares the missile's.
    Orvane::Engine::CNameTag m_id;
    // Localised.
    Orvane::Engine::CString m_text;
    Orvane::Engine::CString m_subtext;
    // Replaces the text's first argument placeholder; empty when the text has none.
    Orvane::Engine::CString m_argument;
    float m_duration = 1.0f;
    std::int32_t m_priority = 0;
};

// Turns the state of the player's own ship into cockpit warnings, warning sounds and camera shake: speed in
// an atmosphere (with the ship's friction sound) and in warp, the moment warp may be engaged, flying above the
// safe warp speed, radiation, heat, incoming missiles, torpedoes and mines, and weapon locks. It only reads game
// state. Main thread only, once a frame.
class CClientAlerts : public Orvane::Engine::CReferenced
{
public:
    // Camera vibration slots of the atmosphere and the warp.
    static constexpr std::uint32_t C_AIR_SPEED_SLOT = 2;
    static constexpr std::uint32_t C_WARP_SPEED_SLOT = 3;

    // Holds the locking and scanning sounds, silent until needed.
    explicit CClientAlerts(CClient* client);
    ~CClientAlerts() override;
    CClientAlerts(const CClientAlerts&) = delete;
    CClientAlerts& operator=(const CClientAlerts&) = delete;

    void update(float dt);

    Orvane::Engine::CWeakPtr<CClient> m_client;
    // Seconds since the last missile beep.
    float m_missileAlertTimer = 0.0f;
    Orvane::Engine::CRefPtr<Orvane::Engine::C2DSound> m_lockingSound;
    // 0 no hardpoint locking, 1 some locking, 2 some locked, as the last update found.
    std::uint8_t m_lockState = 0;
    Orvane::Engine::CRefPtr<Orvane::Engine::C2DSound> m_scanSound;
    // The ship's speed at the last update, to see a threshold being crossed.
    double m_previousSpeed = 0.0;
    // The warnings the last update posted, in order.
    Orvane::Engine::CArray<SClientWarning> m_warnings;
    // The camera shake intensities of the two slots as last set, 0 to 1.
    float m_airSpeedShake = 0.0f;
    float m_warpSpeedShake = 0.0f;

private:
    // The camera vibrator's slot, when the effect manager exists.
    void _shake(std::uint32_t slot, float intensity);
    // The localised text of the key; empty without a string table.
    Orvane::Engine::CString _text(const Orvane::Engine::CNameTag& key) const;
    void _post(const Orvane::Engine::CNameTag& id, const Orvane::Engine::CNameTag& textKey,
               const Orvane::Engine::CString& subtext, float duration, std::int32_t priority,
               const Orvane::Engine::CString& argument = Orvane::Engine::CString());
    // A one-shot 2D sound that releases itself when done.
    void _play(const char* name);
    // The key names bound to the "Warp" event joined with "+"; empty without a binding.
    Orvane::Engine::CString _warpKeys() const;
};
