#pragma once

#include "IRenderer/3DRenderer/C3DRenderResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMaterialNode;
    class CString;
    class CStringWriter;
    struct SMaterialParameter;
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

    // The shading-language back end of the material compiler: every type name, intrinsic, entry point,
    // stage structure, register binding and sampling form of the generated text comes from here.
    // Operations given a text append to it.
    class CMaterialCompilerInstructions : public C3DRenderResource
    {
    public:
        explicit CMaterialCompilerInstructions(C3DRenderer* renderer);

        virtual const char* float4TypeName() const = 0;
        virtual const char* float3TypeName() const = 0;
        virtual const char* float2TypeName() const = 0;
        virtual const char* double4TypeName() const = 0;
        virtual const char* double3TypeName() const = 0;
        virtual const char* double2TypeName() const = 0;
        virtual const char* int4TypeName() const = 0;
        virtual const char* int3TypeName() const = 0;
        virtual const char* int2TypeName() const = 0;
        virtual const char* uint4TypeName() const = 0;
        virtual const char* uint3TypeName() const = 0;
        virtual const char* uint2TypeName() const = 0;
        // By component count: 1 float ... 4 float4, 9 float3x3, 16 float4x4; "unknown_type" otherwise.
        virtual const char* typeName(std::uint32_t componentCount) const = 0;
        virtual const char* float4x4TypeName() const = 0;
        virtual const char* float3x3TypeName() const = 0;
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
        // Opening of the pixel entry point up to the declaration of the stage output.
        virtual void beginPixelMain(CStringWriter& text) = 0;
        // Returns the stage output and closes the pixel entry point.
        virtual void endPixelMain(CStringWriter& text) = 0;
        virtual void beginVertexMain(SMaterialCompilerContext& context, CStringWriter& text) = 0;
        // Copies the projected depth when the pixel stage reads it, returns the output and closes the function.
        virtual void endVertexMain(SMaterialCompilerContext& context, CStringWriter& text) = 0;
        // Assigns the clip position (and the projection-space position when requested) the matrix times the
        // position, by default the object-space input position; answers the clip position's access text.
        virtual const char* writeClipPosition(SMaterialCompilerContext& context, CStringWriter& text, const char* matrix,
                                              const char* position) = 0;
        // Multiplies the clip position's z by its w.
        virtual void writeClipDepthTimesW(CStringWriter& text) = 0;
        // A suffix is an array index; null for none.
        virtual void sampleTexture(CStringWriter& text, const char* texture, const char* coordinates, const char* suffix) = 0;
        virtual void sampleTextureLevel(CStringWriter& text, const char* texture, const char* coordinates, const char* level) = 0;
        // The gradients are the texts of the derivative expressions.
        virtual void sampleTextureGrad(CStringWriter& text, const char* texture, const char* ddx, const char* ddy,
                                       const char* coordinates) = 0;
        virtual void sampleTextureCube(CStringWriter& text, const char* texture, const char* direction) = 0;
        virtual void sampleTextureCubeLevel(CStringWriter& text, const char* texture, const char* direction,
                                            const char* level) = 0;
        // The direction of the vector transformed by the upper 3x3 of the matrix.
        virtual void transformDirection(CStringWriter& text, const char* vector, const char* matrix) = 0;
        // The direction of the vector node (a float4 or float3) transformed by the matrix node.
        virtual void transformNodeDirection(SMaterialCompilerContext& context, CStringWriter& expression,
                                            CStringWriter& declarations, CMaterialNode* vector, CMaterialNode* matrix) = 0;
        virtual void beginConstantBuffer(CStringWriter& text, const char* name, std::uint32_t registerIndex) = 0;
        virtual void endConstantBuffer(CStringWriter& text) = 0;
        virtual void beginStruct(CStringWriter& text, const char* name) = 0;
        virtual void endStruct(CStringWriter& text) = 0;
        // The tangent-to-view matrix from the input tangent frame carried by the world-view matrix.
        virtual void writeWorldTangentFrame(SMaterialCompilerContext& context, CStringWriter& text) = 0;
        // The object-to-tangent matrix of the input tangent frame.
        virtual void writeTangentFrame(SMaterialCompilerContext& context, CStringWriter& text) = 0;
        // The product of the two nodes, the matrix operand first.
        virtual void multiplyNodes(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& declarations,
                                   CMaterialNode* a, CMaterialNode* b) = 0;
        // The product y times x.
        virtual void multiply(CStringWriter& text, const char* x, const char* y) = 0;
        // Element access of a 4x4 matrix; row and column 0 to 3.
        virtual void writeMatrixElement(CStringWriter& text, int row, int column) = 0;
        // A whole vertex shader that passes the position through; replaces the text.
        virtual void writeNullVertexShader(CString& text) = 0;
        virtual const char* viewMatrixName() const = 0;
        virtual const char* inverseViewMatrixName() const = 0;
        virtual const char* viewProjectionMatrixName() const = 0;
        virtual const char* inverseViewProjectionMatrixName() const = 0;
        virtual const char* inverseProjectionMatrixName() const = 0;
        virtual const char* previousViewProjectionMatrixName() const;
        virtual void unrollAttribute(CStringWriter& text) = 0;
        // The keyword alone, without a semicolon.
        virtual void discardStatement(CStringWriter& text) = 0;
        // The output structure of the context's stage; bit 0 of the flags suppresses the depth output.
        virtual void declareStageOutput(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t flags) = 0;
        // The input structure of the context's stage.
        virtual void declareStageInput(SMaterialCompilerContext& context, CStringWriter& text) = 0;
        // The texture and its sampler as function arguments; a suffix is an array index, null for none.
        virtual void writeTextureArguments(CStringWriter& text, const char* texture, const char* suffix) = 0;
        // Text written with a blank before a parameter declaration; null for none.
        virtual const char* parameterQualifier(SMaterialCompilerContext& context, CStringWriter& text,
                                               const SMaterialParameter& parameter);
        // Textures of the pixel stage, then its input and output structures.
        virtual void declarePixelStage(CStringWriter& text, SMaterialCompilerContext& context) = 0;
        // Textures of the vertex stage, then its output and input structures.
        virtual void declareVertexStage(CStringWriter& text, SMaterialCompilerContext& context) = 0;

        // "ObjectSpace" ... "ProjectionSpace".
        static void writeSpaceName(CStringWriter& text, TMaterialSpaceCoord space);
        // The member name of a built-in value (normal in tangent space is the object-space normal).
        static void writeBuiltinValueName(CStringWriter& text, TMaterialBuiltinValue value, TMaterialSpaceCoord space,
                                          std::uint32_t index);
    };
} // namespace Orvane::Engine
