#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Maths/3D/SVec4DF.h"

namespace Orvane::Engine
{
    // Four clocks that run at their own rates while the material is drawn, each wrapping to 0 at its
    // own limit.
    class CMaterialNodeTime : public CMaterialNode
    {
    public:
        CMaterialNodeTime() = default;

        std::uint32_t getOperationID() const override { return 31; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override { return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeTime(*this)); }

        // Advance per second of each clock.
        SVec4DF m_rates{1.0f, 1.0f, 1.0f, 1.0f};
        // An hour keeps the clocks' float resolution well under a millisecond.
        SVec4DF m_limits{3600.0f, 3600.0f, 3600.0f, 3600.0f};

    protected:
        CMaterialNodeTime(const CMaterialNodeTime& source) = default;
    };

    // The camera's position in a coordinate space (0 object, 1 world, 3 view).
    class CMaterialNodeCameraPosition : public CMaterialNode
    {
    public:
        CMaterialNodeCameraPosition() = default;

        std::uint32_t getOperationID() const override { return 45; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeCameraPosition(*this));
        }

        std::uint32_t m_space = 1;
        // 1: the scene camera's world position, valid in space 1 only.
        std::uint32_t m_useSceneCamera = 1;

    protected:
        CMaterialNodeCameraPosition(const CMaterialNodeCameraPosition& source) = default;
    };
} // namespace Orvane::Engine
