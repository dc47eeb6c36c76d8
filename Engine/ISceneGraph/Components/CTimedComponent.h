#pragma once

#include "ISceneGraph/Components/CSceneComponent.h"

namespace Orvane::Engine
{
    // A looping timer: the time runs up to the period and starts again at 0, dropping the excess.
    class CTimedComponent : public CSceneComponent
    {
    public:
        // The period is at least 1 ms; the phase (0 to 1) places the start within it.
        CTimedComponent(CScene* scene, float period, float phase);

        void update(float dt) override;

        float getTime() const { return m_time; }
        float getPeriod() const { return m_period; }

    protected:
        float m_time = 0.0f;
        float m_period = 0.001f;
    };
} // namespace Orvane::Engine
