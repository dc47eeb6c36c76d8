#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    // A float4 the user sets per material instance.
    class CMaterialNodeUserVectorParameter : public CMaterialNodeParameter
    {
    public:
        CMaterialNodeUserVectorParameter() = default;

        std::uint32_t getOperationID() const override { return 11; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeUserVectorParameter(*this));
        }

        SVec4DF m_defaultValue{0.0f, 0.0f, 0.0f, 1.0f};

    protected:
        CMaterialNodeUserVectorParameter(const CMaterialNodeUserVectorParameter& source) = default;
    };

    // A texture the user sets per material instance, sampled at the coordinates on input 0.
    class CMaterialNodeTexture2DParameter : public CMaterialNodeParameter
    {
    public:
        CMaterialNodeTexture2DParameter();

        std::uint32_t getOperationID() const override { return 10; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeTexture2DParameter(*this));
        }

        // The empty and the unnamed tag store the dummy texture.
        virtual void setDefaultTexture(const CNameTag& texture);

        CNameTag m_defaultTexture;

    protected:
        CMaterialNodeTexture2DParameter(const CMaterialNodeTexture2DParameter& source) = default;
    };

    // A float4 whose value a compiler kind writes itself (for example the planet position).
    class CMaterialNodeVariableVectorParameter : public CMaterialNodeParameter
    {
    public:
        CMaterialNodeVariableVectorParameter() = default;

        std::uint32_t getOperationID() const override { return 43; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeVariableVectorParameter(*this));
        }

    protected:
        CMaterialNodeVariableVectorParameter(const CMaterialNodeVariableVectorParameter& source) = default;
    };
} // namespace Orvane::Engine
