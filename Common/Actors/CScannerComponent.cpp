/*
 * Keeps a list of scan echoes and prepares their values for display. addOrUpdateEcho stores the
 * reported values as targets, and _update, reached through updateScanner, ages the echoes, moves
 * the smoothed values towards those targets and removes echoes that have expired and faded. Once
 * per second it also compares each value with the previous sample. Turning m_scan off empties the
 * list at the next update.
 */
#include "Common/Actors/CScannerComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Entities/CMyEntity.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"

#include <cmath>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_SCAN_FLAGS = 13;
    constexpr float C_MAX_PHASE = 360.0f;
    constexpr float C_SAMPLE_TIME = 1.0f;
} // namespace

CScannerComponent::CScannerComponent(CActorComponent* actorComp)
    : m_actorComp(actorComp), m_scan(actorComp, "m_scan", false, C_SCAN_FLAGS)
{
}

CScannerComponent::~CScannerComponent() = default;

bool CScannerComponent::load(CXMLNode* element)
{
    if (!element->isEmpty())
    {
        m_power = element->getChild("Power")->getFloatValue(m_power);
    }
    return true;
}

void CScannerComponent::addOrUpdateEcho(std::int32_t actorID, float value, float period, float baseStrength,
                                        float lifeTime)
{
    // Ids come from the network; one the actor table cannot hold would only grow the list.
    if (static_cast<std::uint32_t>(actorID) >= CGameActorManager::C_ACTOR_ID_LIMIT)
    {
        // Logged once per component, so repeated bad reports cannot flood the log. Negative ids
        // land here too: the cast turns -1 into 4294967295.
        if (!m_refusedIDLogged)
        {
            m_refusedIDLogged = true;
            logPrint("Warning: scan echo of actor id %d refused: actor ids stop at %u\n", actorID,
                     CGameActorManager::C_ACTOR_ID_LIMIT - 1);
        }
        return;
    }
    const std::int32_t index = findScanEcho(actorID);
    if (index >= 0)
    {
        SScanEcho& echo = m_echoes[static_cast<std::uint64_t>(index)];
        // A new age also revives an echo that has expired but is still fading out.
        echo.m_age = 0.0f;
        echo.m_value = value;
        echo.m_period = period;
        echo.m_baseStrength = baseStrength;
        echo.m_lifeTime = lifeTime;
        return;
    }
    SScanEcho echo;
    echo.m_actorID = actorID;
    echo.m_lifeTime = lifeTime;
    echo.m_value = value;
    echo.m_period = period;
    echo.m_strength = baseStrength;
    echo.m_baseStrength = baseStrength;
    // Previous and smoothed values start at the reported ones, so a new echo shows its true values
    // at once and its first ratio is 1 unless the value changes before the sample.
    echo.m_previousValue = value;
    echo.m_previousPeriod = period;
    echo.m_smoothedValue = value;
    echo.m_smoothedPeriod = period;
    echo.m_smoothedStrength = baseStrength;
    m_echoes.add(echo);
}

// An actor has at most one echo, because addOrUpdateEcho looks here before appending. The index
// holds only until an echo is removed.
std::int32_t CScannerComponent::findScanEcho(std::int32_t actorID) const
{
    for (std::uint64_t i = 0; i < m_echoes.getSize(); ++i)
    {
        if (m_echoes[i].m_actorID == actorID)
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

void CScannerComponent::resetScan()
{
    m_scan.setStoredValues(false);
    m_echoes.clear();
}

void CScannerComponent::updateScanner(float dt, CMyEntity* entity)
{
    CScannerComponent* scannerComp = *entity->getComponent<CScannerComponent>();
    ORVANE_ASSERT_TEXT(scannerComp != nullptr, "scannerComp != nullptr");
    if (scannerComp != nullptr)
    {
        scannerComp->_update(dt);
    }
}

void CScannerComponent::_update(float dt)
{
    if (!m_scan.getValue() && m_echoes.getSize() > 0)
    {
        resetScan();
    }
    // Halves the distance to the target every second, whatever the frame time.
    const float e = 1.0f - std::pow(0.5f, dt);
    const auto smooth = [e](float& smoothed, float target) { smoothed = (1.0f - e) * smoothed + e * target; };
    // The index advances only for echoes that stay; after a removal the same index is examined
    // again.
    for (std::uint64_t i = 0; i < m_echoes.getSize();)
    {
        SScanEcho& echo = m_echoes[i];
        echo.m_phase += dt;
        if (echo.m_phase >= C_MAX_PHASE)
        {
            echo.m_phase = 0.0f;
        }
        echo.m_age += dt;
        const bool expired = echo.m_age > echo.m_lifeTime;
        // Pulses between 0.75 and 1.25 times the base strength, more slowly for longer periods.
        // The added 0.001 avoids a division by zero when the period is 0.
        echo.m_strength = (std::cos(echo.m_phase * 0.1f / (echo.m_smoothedPeriod + 0.001f)) * 0.25f + 1.0f) *
                          echo.m_baseStrength;
        if (expired)
        {
            // The target drops to 0 but the echo stays until its smoothed strength has faded:
            // starting from 1, it takes about 8 seconds to fall below 0.005.
            echo.m_strength = 0.0f;
            if (echo.m_smoothedStrength < C_VISIBLE_STRENGTH)
            {
                // The selection is cleared before the removal, since the echo reference must not
                // be used afterwards.
                if (m_trackedEcho == echo.m_actorID)
                {
                    m_trackedEcho = -1;
                }
                m_echoes.removeAt(i);
                continue;
            }
        }
        smooth(echo.m_smoothedValue, echo.m_value);
        smooth(echo.m_smoothedPeriod, echo.m_period);
        smooth(echo.m_smoothedStrength, echo.m_strength);
        smooth(echo.m_smoothedRatio, echo.m_valueRatio);
        ++i;
    }
    m_sampleTimer += dt;
    if (m_sampleTimer >= C_SAMPLE_TIME)
    {
        // Set to 0 rather than reduced by one second, so a long frame causes a single sample, not
        // several in a row.
        m_sampleTimer = 0.0f;
        for (std::uint64_t i = 0; i < m_echoes.getSize(); ++i)
        {
            SScanEcho& echo = m_echoes[i];
            // From a value of 0 no ratio is measurable; a NaN would stay in the smoothed ratio for good.
            echo.m_valueRatio = echo.m_previousValue != 0.0f ? echo.m_value / echo.m_previousValue : 1.0f;
            // Must follow the ratio, which would otherwise always be 1. A rise from 8 to 10
            // between samples gives 1.25.
            echo.m_previousValue = echo.m_value;
            echo.m_previousPeriod = echo.m_period;
        }
    }
}
