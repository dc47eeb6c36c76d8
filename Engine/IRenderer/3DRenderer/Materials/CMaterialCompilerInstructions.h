#pragma once

#include "IRenderer/3DRenderer/C3DRenderResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMaterialNode;
    class CStringWriter;
    struct SMaterialCompilerContext;

    // Coordinate space of a built-in value.
    enum class TMaterialSpaceCoord : std::uint32_t
    {
        Object = 0,
        World = 1,
        Tangent = 2,
        View = 3,
        Projection = 4,
    };

    // Built-in values of the stage structures, by the member name each gets.
    enum class TMaterialBuiltinValue : std::uint32_t
    {
        Position = 1,
        Tangent = 2,
        Bitangent = 3,
        TexCoord = 4,
        Color = 5,
        Normal = 6,
        Depth = 7,
        TangentToView = 8,
        ViewSpaceLightDirection = 9,
        ViewSpaceSurfaceToViewDirection = 10,
        RenderTarget = 11,
        InstanceID = 12,
        PreviousPosition = 13,
        ObjectToTangent = 14,
    };

    // The shading-language back end of the material compiler: every type name, intrinsic and
    // sampling form of the generated text comes from here.
    class CMaterialCompilerInstructions : public C3DRenderResource
    {
    public:
        explicit CMaterialCompilerInstructions(C3DRenderer* renderer);

        virtual const char* float4TypeName() const = 0;
        virtual const char* float3TypeName() const = 0;
        virtual const char* float2TypeName() const = 0;
        // By component count: 1 float ... 4 float4, 9 float3x3, 16 float4x4.
        virtual const char* typeName(std::uint32_t componentCount) const = 0;
        virtual const char* float4x4TypeName() const = 0;
        virtual const char* lerpFunctionName() const = 0;
        virtual const char* fracFunctionName() const = 0;
        virtual const char* ddxFunctionName() const = 0;
        virtual const char* ddyFunctionName() const = 0;
        // The stage input structure's member of a built-in value.
        virtual void writeStageInputValue(SMaterialCompilerContext& context, CStringWriter& text, TMaterialBuiltinValue value,
                                          TMaterialSpaceCoord space, std::uint32_t index) = 0;
        // The stage output structure's member of a built-in value.
        virtual void writeStageOutputValue(SMaterialCompilerContext& context, CStringWriter& text, TMaterialBuiltinValue value,
                                           TMaterialSpaceCoord space, std::uint32_t index) = 0;
        // A suffix is an array index; null for none.
        virtual void sampleTexture(CStringWriter& text, const char* texture, const char* coordinates, const char* suffix) = 0;
        virtual void sampleTextureLevel(CStringWriter& text, const char* texture, const char* coordinates, const char* level) = 0;
        virtual void sampleTextureGrad(CStringWriter& text, const char* texture, const char* ddx, const char* ddy,
                                       const char* coordinates) = 0;
        // The direction of the vector node (a float4 or float3) transformed by the matrix node.
        virtual void transformNodeDirection(SMaterialCompilerContext& context, CStringWriter& expression,
                                            CStringWriter& declarations, CMaterialNode* vector, CMaterialNode* matrix) = 0;
        // The product of the two nodes, the matrix operand first.
        virtual void multiplyNodes(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& declarations,
                                   CMaterialNode* a, CMaterialNode* b) = 0;
        // The product y times x.
        virtual void multiply(CStringWriter& text, const char* x, const char* y) = 0;
        virtual const char* inverseViewMatrixName() const = 0;
        virtual const char* previousViewProjectionMatrixName() const;
        // The texture and its sampler as function arguments; a suffix is an array index, null for none.
        virtual void writeTextureArguments(CStringWriter& text, const char* texture, const char* suffix) = 0;

        // "ObjectSpace" ... "ProjectionSpace".
        static void writeSpaceName(CStringWriter& text, TMaterialSpaceCoord space);
        // The member name of a built-in value (normal in tangent space is the object-space normal).
        static void writeBuiltinValueName(CStringWriter& text, TMaterialBuiltinValue value, TMaterialSpaceCoord space,
                                          std::uint32_t index);
    };
} // namespace Orvane::Engine
