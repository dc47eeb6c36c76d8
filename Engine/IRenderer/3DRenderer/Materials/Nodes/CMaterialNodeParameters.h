#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Maths/3D/SMatrix44F.h"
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

    // A float the user sets per material instance.
    class CMaterialNodeUserFloatParameter : public CMaterialNodeParameter
    {
    public:
        CMaterialNodeUserFloatParameter() = default;

        std::uint32_t getOperationID() const override { return 12; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeUserFloatParameter(*this));
        }

        float m_defaultValue = 0.0f;

    protected:
        CMaterialNodeUserFloatParameter(const CMaterialNodeUserFloatParameter& source) = default;
    };

    // A float4x4 the user sets per material instance; identity until set.
    class CMaterialNodeUserMatrixParameter : public CMaterialNodeParameter
    {
    public:
        CMaterialNodeUserMatrixParameter() = default;

        std::uint32_t getOperationID() const override { return 42; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float4x4; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeUserMatrixParameter(*this));
        }

        SMatrix44F m_defaultValue;

    protected:
        CMaterialNodeUserMatrixParameter(const CMaterialNodeUserMatrixParameter& source) = default;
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

    // A 2D texture array the user sets per material instance, sampled at the coordinates on input 0
    // in the layer on input 1.
    class CMaterialNodeTextureArray2DParameter : public CMaterialNodeTexture2DParameter
    {
    public:
        CMaterialNodeTextureArray2DParameter();

        std::uint32_t getOperationID() const override { return 65; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeTextureArray2DParameter(*this));
        }

    protected:
        CMaterialNodeTextureArray2DParameter(const CMaterialNodeTextureArray2DParameter& source) = default;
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
