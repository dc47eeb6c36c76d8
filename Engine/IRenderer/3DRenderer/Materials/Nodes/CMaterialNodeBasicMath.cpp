#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeBasicMath.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace
    {
        // A matrix operand of a multiplication decides the result by the other operand's width.
        TMaterialValueType matrixProductType(std::uint32_t otherCount)
        {
            switch (otherCount)
            {
            case 1:
            case 16:
                return TMaterialValueType::Float4x4;
            case 3:
                return TMaterialValueType::Float3;
            case 4:
                return TMaterialValueType::Float4;
            default:
                return TMaterialValueType::None;
            }
        }
    } // namespace

    TMaterialValueType CMaterialNodeUnaryBasicMath::getOutputType() const
    {
        const TMaterialValueType type = _getInputType(0);
        if (type == TMaterialValueType::None)
        {
            return TMaterialValueType::None;
        }
        // Tested before the operation, so a matrix keeps its type under every id, including 63,
        // which gives Float for vectors.
        if (type == TMaterialValueType::Float4x4)
        {
            return TMaterialValueType::Float4x4;
        }
        const std::uint32_t count = getComponentCount(type);
        switch (m_operation)
        {
        case 63:
            return TMaterialValueType::Float;
        // Typed for three or four components; a scalar or a Float2 gives None.
        case 28:
            return (count == 3 || count == 4) ? getTypeFromComponentCount(count) : TMaterialValueType::None;
        case 18:
            return TMaterialValueType::None;
        default:
            return getTypeFromComponentCount(count);
        }
    }

    CRefPtr<CMaterialNode> CMaterialNodeUnaryBasicMath::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeUnaryBasicMath(*this));
    }

    TMaterialValueType CMaterialNodeBinaryBasicMath::getOutputType() const
    {
        const TMaterialValueType a = _getInputType(0);
        const TMaterialValueType b = _getInputType(1);
        if (a == TMaterialValueType::None || b == TMaterialValueType::None)
        {
            return TMaterialValueType::None;
        }
        if (a == TMaterialValueType::Float4x4 && b == TMaterialValueType::Float4x4)
        {
            return TMaterialValueType::Float4x4;
        }
        const std::uint32_t na = getComponentCount(a);
        const std::uint32_t nb = getComponentCount(b);
        if (m_operation == 2)
        {
            if (a == TMaterialValueType::Float4x4)
            {
                return matrixProductType(nb);
            }
            if (b == TMaterialValueType::Float4x4)
            {
                return matrixProductType(na);
            }
        }
        if (na == nb)
        {
            return getTypeFromComponentCount(na);
        }
        // A scalar is spread over the other operand, so Float with Float3 gives Float3.
        if (na == 1 || nb == 1)
        {
            return getTypeFromComponentCount(std::max(na, nb));
        }
        // Reached by a matrix beside a vector outside multiplication; taking the smaller count
        // below would hide that mismatch.
        if (na > 4 || nb > 4)
        {
            return TMaterialValueType::None;
        }
        // Two vectors of different width are cut to the narrower one: Float4 with Float2 gives
        // Float2, and _operandWidth in the compiler trims both operands to match.
        return getTypeFromComponentCount(std::min(na, nb));
    }

    CRefPtr<CMaterialNode> CMaterialNodeBinaryBasicMath::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeBinaryBasicMath(*this));
    }

    CMaterialNodeInterpolate::CMaterialNodeInterpolate()
    {
        // SameAsSource makes compileInput take the link's own type without converting it.
        _declareInput(TMaterialValueType::SameAsSource);
        _declareInput(TMaterialValueType::SameAsSource);
        _declareInput(TMaterialValueType::SameAsSource);
    }

    TMaterialValueType CMaterialNodeInterpolate::getOutputType() const
    {
        std::uint32_t widest = 0;
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            const TMaterialValueType type = _getInputType(i);
            if (type == TMaterialValueType::None)
            {
                return TMaterialValueType::None;
            }
            // Compared unsigned: an unknown type is wider than every real one and gives None.
            widest = std::max(widest, getComponentCount(type));
        }
        return getTypeFromComponentCount(widest);
    }

    CRefPtr<CMaterialNode> CMaterialNodeInterpolate::clone() const
    {
        return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeInterpolate(*this));
    }
} // namespace Orvane::Engine
