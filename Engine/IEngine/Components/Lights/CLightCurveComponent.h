#pragma once

#include "IKernel/Maths/Curves/C1DLookup.h"
#include "ISceneGraph/Components/CTimedComponent.h"

namespace Orvane::Engine
{
    // Drives its light's intensity by a curve over the period (parameter 0 to 1), as a factor of the
    // light's intensity at attachment.
    class CLightCurveComponent : public CTimedComponent
    {
    public:
        CLightCurveComponent(CScene* scene, float period, float phase, const C1DLookup& curve)
            : CTimedComponent(scene, period, phase), m_curve(curve)
        {
        }

        void update(float dt) override;
        // Throws CInvalidArgumentException for a node that is not a light; keeps its intensity as the base.
        void onAttach(CEntity* entity) override;
        std::int32_t getTypeID() const override;

        float getBaseIntensity() const { return m_baseIntensity; }
        const C1DLookup& getCurve() const { return m_curve; }

    private:
        float m_baseIntensity = 0.0f;
        C1DLookup m_curve;
    };
} // namespace Orvane::Engine
