/*
 * Scales a light's intensity by a curve read at the elapsed share of the period, working from the
 * intensity taken at attachment so that the factors do not compound between updates.
 */
#include "IEngine/Components/Lights/CLightCurveComponent.h"

#include "ISceneGraph/Components/CLightBlinkComponent.h"
#include "ISceneGraph/Nodes/CLight.h"

namespace Orvane::Engine
{
    void CLightCurveComponent::onAttach(CEntity* entity)
    {
        m_baseIntensity = static_cast<float>(attachLightComponent(*this, entity)->getIntensity());
    }

    std::int32_t CLightCurveComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = static_cast<std::int32_t>(hashString("LightCurve"));
        return s_typeID;
    }

    void CLightCurveComponent::update(float dt)
    {
        CTimedComponent::update(dt);
        // With a period of 2 and a time of 0.5 the curve is read at 0.25.
        const float value = m_curve.getValue(m_time / m_period);
        static_cast<CLight*>(getNode())->setIntensity(static_cast<double>(value * m_baseIntensity));
    }
} // namespace Orvane::Engine
