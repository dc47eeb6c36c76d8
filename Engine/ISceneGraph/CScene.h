#pragma once

#include "IKernel/Patterns/CReferenced.h"
#include "ISceneGraph/Nodes/CTransformNodeInvalidator.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;

    // One world: its renderer, the invalidator its transform nodes share and the squared-change
    // thresholds of their setters.
    class CScene : public CReferenced
    {
    public:
        explicit CScene(C3DRenderer* renderer);
        ~CScene() override;
        CScene(const CScene&) = delete;
        CScene& operator=(const CScene&) = delete;

        C3DRenderer* getRenderer() const { return m_renderer; }
        CTransformNodeInvalidator* getInvalidator() const { return m_invalidator; }

        double m_positionEpsilon = 1e-16;
        float m_rotationEpsilon = 1e-11f;
        double m_scaleEpsilon = 1e-7;

    private:
        C3DRenderer* m_renderer = nullptr;
        CTransformNodeInvalidator* m_invalidator = nullptr;
    };
} // namespace Orvane::Engine
