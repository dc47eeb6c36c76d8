#include "ISceneGraph/Components/CLightBlinkComponent.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/MathUtils.h"
#include "ISceneGraph/Nodes/CLight.h"

namespace Orvane::Engine
{
    CLight* attachLightComponent(CSceneComponent& component, CEntity* entity)
    {
        component.CSceneComponent::onAttach(entity);
        auto* node = static_cast<CSceneNode*>(entity);
        if ((node->getTypeMask() & CSceneResource::LightBit) == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Light component can only be attached to a light\n");
        }
        return static_cast<CLight*>(node);
    }

    CLightBlinkComponent::CLightBlinkComponent(CScene* scene, float period, float probability)
        : CSceneComponent(scene), m_period(period), m_probability(probability)
    {
    }

    void CLightBlinkComponent::onAttach(CEntity* entity)
    {
        attachLightComponent(*this, entity);
    }

    std::int32_t CLightBlinkComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = componentTypeID("LightBlink");
        return s_typeID;
    }

    void CLightBlinkComponent::update(float dt)
    {
        m_time += dt;
        if (m_time < m_period)
        {
            return;
        }
        m_time = 0.0f;
        if (MRandRange(0.0f, 1.0f) <= m_probability)
        {
            CSceneNode* node = getNode();
            const bool enabled = m_enabled;
            // Toggles while the component is on, keeps the light dark while it is off. The node forwards
            // the value to its components, which must not change this one's own switch.
            node->setEnabled(enabled && !node->CSceneNode::isEnabled());
            m_enabled = enabled;
        }
    }
} // namespace Orvane::Engine
