#pragma once

#include "ISceneGraph/Components/CSceneComponent.h"

namespace Orvane::Engine
{
    class CLight;

    // Switches its light on and off: at the end of every period, with a probability.
    class CLightBlinkComponent : public CSceneComponent
    {
    public:
        CLightBlinkComponent(CScene* scene, float period, float probability);

        void update(float dt) override;
        // Throws CInvalidArgumentException for a node that is not a light.
        void onAttach(CEntity* entity) override;
        std::int32_t getTypeID() const override;

        float getTime() const { return m_time; }
        float getPeriod() const { return m_period; }
        float getProbability() const { return m_probability; }

    private:
        float m_time = 0.0f;
        float m_period = 1.0f;
        float m_probability = 0.0f;
    };

    // The scene-node check, then the light check of the light components: the light, or a throw.
    CLight* attachLightComponent(CSceneComponent& component, CEntity* entity);
} // namespace Orvane::Engine
