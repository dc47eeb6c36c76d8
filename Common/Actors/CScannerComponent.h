#pragma once

#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntity;
    class CXMLNode;
} // namespace Orvane::Engine

class CActorComponent;

// One scan contact: the reported values and what the radar shows of them.
struct SScanEcho
{
    std::int32_t m_actorID = -1;
    // Seconds since the last report.
    float m_age = 0.0f;
    float m_lifeTime = 0.0f;
    float m_value = 0.0f;
    float m_period = 0.0f;
    // Pulsing, 0 once expired.
    float m_strength = 0.0f;
    float m_baseStrength = 0.0f;
    // Seconds, wrapping to 0 at 360.
    float m_phase = 0.0f;
    float m_previousValue = 0.0f;
    float m_previousPeriod = 0.0f;
    float m_valueRatio = 1.0f;
    float m_smoothedValue = 0.0f;
    float m_smoothedPeriod = 0.0f;
    float m_smoothedStrength = 0.0f;
    float m_smoothedRatio = 1.0f;
};

// An actor's scanner: while scanning is on it keeps the echoes the server reports, ages them and
// smooths their values for the radar; it remembers the echo the player tracks.
class CScannerComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    // Strength below which an expired echo is dropped.
    static constexpr float C_VISIBLE_STRENGTH = 0.005f;

    // "m_scan" belongs to the actor component.
    explicit CScannerComponent(CActorComponent* actorComp);
    ~CScannerComponent() override;

    // "Power"; always true.
    bool load(Orvane::Engine::CXMLNode* element);

    // A report of an actor: renews its echo (keeping the smoothed values) or appends a new one. Ids no
    // actor can have are refused.
    void addOrUpdateEcho(std::int32_t actorID, float value, float period, float baseStrength, float lifeTime);
    // Index of the actor's echo, or -1.
    std::int32_t findScanEcho(std::int32_t actorID) const;
    // Scanning off in place, without notification, and no echoes.
    void resetScan();

    // The procedure of "updateScanner".
    static void updateScanner(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CWeakPtr<CActorComponent> m_actorComp;
    Orvane::Engine::CPropertyValue<bool> m_scan;
    Orvane::Engine::CArray<SScanEcho> m_echoes;
    float m_sampleTimer = 0.0f;
    float m_power = 10.0f;
    // Actor id of the echo the player selected, or -1.
    std::int32_t m_trackedEcho = -1;

private:
    void _update(float dt);

    bool m_refusedIDLogged = false;
};
