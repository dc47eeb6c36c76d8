#pragma once

#include "ISceneGraph/Components/CTimedComponent.h"

namespace Orvane::Engine
{
    class CLight;

    // Pulses its light once a period: the intensity follows the positive half of a sine of the time,
    // from a thousandth of the light's intensity at attachment up to all of it at mid-period.
    class CLightPulseComponent : public CTimedComponent
    {
    public:
        CLightPulseComponent(CScene* scene, float period, float phase) : CTimedComponent(scene, period, phase) {}

        void update(float dt) override;
        // Throws CInvalidArgumentException for a node that is not a light; keeps its intensity as the base.
        void onAttach(CEntity* entity) override;
        std::int32_t getTypeID() const override;

        float getBaseIntensity() const { return m_baseIntensity; }

    private:
        float m_baseIntensity = 0.0f;
    };
} // namespace Orvane::Engine
