/*
 * Swells and dims a light along half a sine wave per period, scaling the intensity taken at
 * attachment so that updates do not compound.
 */
#include "IEngine/Components/Lights/CLightPulseComponent.h"

#include "ISceneGraph/Components/CLightBlinkComponent.h"
#include "ISceneGraph/Nodes/CLight.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    void CLightPulseComponent::onAttach(CEntity* entity)
    {
        m_baseIntensity = static_cast<float>(attachLightComponent(*this, entity)->getIntensity());
    }

    std::int32_t CLightPulseComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = static_cast<std::int32_t>(hashString("LightPulse"));
        return s_typeID;
    }

    void CLightPulseComponent::update(float dt)
    {
        CTimedComponent::update(dt);
        // Never quite dark from here: the light's own cut-off may hold it higher still.
        const float factor = std::max(0.001f, std::sin(m_time / m_period * 3.1415927f));
        // A quarter into the period the sine gives about 0.707, so a base of 10 becomes about
        // 7.07. The cast is unchecked: it relies on onAttach having refused nodes that are not
        // lights.
        static_cast<CLight*>(getNode())->setIntensity(static_cast<double>(factor * m_baseIntensity));
    }
} // namespace Orvane::Engine
