/*
 * Counts time up by each update's step and restarts at 0 once the period is passed; landing
 * exactly on the period does not restart it.
 */
#include "ISceneGraph/Components/CTimedComponent.h"

#include <algorithm>

namespace Orvane::Engine
{
    CTimedComponent::CTimedComponent(CScene* scene, float period, float phase)
        : CSceneComponent(scene), m_period(std::max(period, 0.001f))
    {
        m_time = std::clamp(phase, 0.0f, 1.0f) * m_period;
    }

    void CTimedComponent::update(float dt)
    {
        m_time += dt;
        if (m_time > m_period)
        {
            m_time = 0.0f;
        }
    }
} // namespace Orvane::Engine
