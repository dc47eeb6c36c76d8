/*
 * Drives a light's intensity from the value it had on attachment down a power curve as time
 * passes, then asks the scene to remove the light.
 */
#include "ISceneGraph/Components/CLightFadeComponent.h"

#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CLightBlinkComponent.h"
#include "ISceneGraph/Nodes/CLight.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    void CLightFadeComponent::onAttach(CEntity* entity)
    {
        m_startIntensity = static_cast<float>(attachLightComponent(*this, entity)->getIntensity());
    }

    std::int32_t CLightFadeComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = componentTypeID("LightFade");
        return s_typeID;
    }

    void CLightFadeComponent::update(float dt)
    {
        auto* light = static_cast<CLight*>(getNode());
        if (light == nullptr)
        {
            return;
        }
        m_time += dt;
        const float t = std::clamp(m_time / m_period, 0.0f, 1.0f);
        // With a period of 2, a power of 2 and a start of 8, time 0.5 gives t = 0.25 and intensity
        // 0.75 * 0.75 * 8 = 4.5. The clamp above keeps the base from going negative when time
        // overshoots the period.
        light->setIntensity(std::pow(1.0f - t, m_fadePower) * m_startIntensity);
        if (m_time >= m_period && m_removeAtEnd)
        {
            if (CSceneNode* parent = light->getParent())
            {
                // Off the main thread the removal waits for the scene's next update.
                m_scene->requestRemoveChild(parent, light);
            }
        }
    }
} // namespace Orvane::Engine
