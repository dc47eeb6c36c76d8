#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    // Tri-planar mapping over the normal on input 0. Mode 0 blends the values projected along x, y and
    // z (inputs 1 to 3) by the normal's weights; mode 1 blends the three projected tangent-space
    // normals into one object-space normal.
    class CMaterialNodeTriPlanar : public CMaterialNode
    {
    public:
        static constexpr std::uint32_t Weights = 0;
        static constexpr std::uint32_t NormalMapping = 1;

        CMaterialNodeTriPlanar();

        std::uint32_t getOperationID() const override { return 77; }
        // Mode 0: the widest of the linked projected values (None while none is linked); otherwise a
        // float3 normal.
        TMaterialValueType getOutputType() const override;
        CRefPtr<CMaterialNode> clone() const override { return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeTriPlanar(*this)); }

        std::uint32_t m_mode = Weights;

    protected:
        CMaterialNodeTriPlanar(const CMaterialNodeTriPlanar& source) = default;
    };
} // namespace Orvane::Engine
