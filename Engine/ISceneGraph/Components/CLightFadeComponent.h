#pragma once

#include "ISceneGraph/Components/CTimedComponent.h"

namespace Orvane::Engine
{
    // Fades its light out over the period and, when asked, takes it out of the tree at the end.
    class CLightFadeComponent : public CTimedComponent
    {
    public:
        CLightFadeComponent(CScene* scene, float duration) : CTimedComponent(scene, duration, 0.0f) {}

        void update(float dt) override;
        // Throws CInvalidArgumentException for a node that is not a light; keeps the light's intensity.
        void onAttach(CEntity* entity) override;
        std::int32_t getTypeID() const override;

        float m_startIntensity = 0.0f;
        float m_fadePower = 1.0f;
        bool m_removeAtEnd = true;
    };
} // namespace Orvane::Engine
