#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    // Distance from the surface to the camera in a coordinate space (0 to 3), optionally scaled.
    class CMaterialNodeCameraDistance : public CMaterialNode
    {
    public:
        CMaterialNodeCameraDistance() = default;

        std::uint32_t getOperationID() const override { return 62; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeCameraDistance(*this));
        }

        std::uint32_t m_space = 1;
        float m_scale = 1.0f;
        // 1: to the scene camera's world position, valid in space 1 only.
        std::uint32_t m_useSceneCamera = 1;

    protected:
        CMaterialNodeCameraDistance(const CMaterialNodeCameraDistance& source) = default;
    };
} // namespace Orvane::Engine
