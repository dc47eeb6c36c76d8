/*
 * Supplies the HLSL wording for the material compiler: type and intrinsic names, stage entry
 * points, texture samples, constant buffers and structs. Fixed words are returned inline as string
 * literals, while longer pieces go into a text object the caller passes in, so the order of calls
 * is the order of the shader text. Begin and end methods bracket what is written between them.
 * Operands passed as strings are already HLSL, whereas operands passed as CMaterialNode still have
 * to be written out, which needs the compiler held in m_compiler.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"

namespace Orvane::Engine
{
    class CMaterialCompiler;

    // The HLSL back end of the material compiler.
    class CDX11MaterialCompiler : public CMaterialCompilerInstructions
    {
    public:
        // The compiler whose node compiler writes node operands; it may be given later, since the compiler
        // takes its instructions when it is constructed.
        explicit CDX11MaterialCompiler(C3DRenderer* renderer, CMaterialCompiler* compiler = nullptr);

        // Completes a two-step construction: this object can be built with a null compiler, handed
        // to the compiler's constructor, and then given that compiler here. Do this before node
        // operands are written. The previous pointer is overwritten, not released.
        void setCompiler(CMaterialCompiler* compiler) { m_compiler = compiler; }
        CMaterialCompiler* getCompiler() const { return m_compiler; }

        const char* float4TypeName() const override { return "float4"; }
        const char* float3TypeName() const override { return "float3"; }
        const char* float2TypeName() const override { return "float2"; }
        const char* double4TypeName() const override { return "double4"; }
        const char* double3TypeName() const override { return "double3"; }
        const char* double2TypeName() const override { return "double2"; }
        const char* int4TypeName() const override { return "int4"; }
        const char* int3TypeName() const override { return "int3"; }
        const char* int2TypeName() const override { return "int2"; }
        const char* uint4TypeName() const override { return "uint4"; }
        const char* uint3TypeName() const override { return "uint3"; }
        const char* uint2TypeName() const override { return "uint2"; }
        // Chooses the name at run time from a component count, so it is defined out of line,
        // unlike the fixed names around it.
        const char* typeName(std::uint32_t componentCount) const override;
        const char* float4x4TypeName() const override { return "float4x4"; }
        const char* float3x3TypeName() const override { return "float3x3"; }
        // These are HLSL intrinsics. GLSL spells the four mix, fract, dFdx and dFdy, so shared
        // code has to ask for the names.
        const char* lerpFunctionName() const override { return "lerp"; }
        const char* fracFunctionName() const override { return "frac"; }
        const char* ddxFunctionName() const override { return "ddx"; }
        const char* ddyFunctionName() const override { return "ddy"; }
        void writeStageInputValue(SMaterialCompilerContext& context, CStringWriter& text, TMaterialBuiltinValue value,
                                  TMaterialSpaceCoord space, std::uint32_t index) override;
        void writeStageOutputValue(SMaterialCompilerContext& context, CStringWriter& text, TMaterialBuiltinValue value,
                                   TMaterialSpaceCoord space, std::uint32_t index) override;
        void beginPixelMain(CStringWriter& text) override;
        void endPixelMain(CStringWriter& text) override;
        void beginVertexMain(SMaterialCompilerContext& context, CStringWriter& text) override;
        void endVertexMain(SMaterialCompilerContext& context, CStringWriter& text) override;
        // Takes the matrix first and the position second, the reverse of transformDirection. Both
        // are plain strings, so the C++ compiler does not notice a swap.
        const char* writeClipPosition(SMaterialCompilerContext& context, CStringWriter& text, const char* matrix,
                                      const char* position) override;
        void writeClipDepthTimesW(CStringWriter& text) override;
        // In HLSL a plain Sample picks its mip level from screen-space derivatives, which a vertex
        // shader does not have; there the level has to be given, as in sampleTextureLevel.
        void sampleTexture(CStringWriter& text, const char* texture, const char* coordinates, const char* suffix) override;
        void sampleTextureLevel(CStringWriter& text, const char* texture, const char* coordinates, const char* level) override;
        // The derivatives come before the coordinates here, while HLSL's SampleGrad takes the
        // location first. The operands are all strings, so a wrong order still compiles as C++.
        void sampleTextureGrad(CStringWriter& text, const char* texture, const char* ddx, const char* ddy,
                               const char* coordinates) override;
        void sampleTextureCube(CStringWriter& text, const char* texture, const char* direction) override;
        void sampleTextureCubeLevel(CStringWriter& text, const char* texture, const char* direction, const char* level) override;
        void transformDirection(CStringWriter& text, const char* vector, const char* matrix) override;
        void transformNodeDirection(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& declarations,
                                    CMaterialNode* vector, CMaterialNode* matrix) override;
        void beginConstantBuffer(CStringWriter& text, const char* name, std::uint32_t registerIndex) override;
        void endConstantBuffer(CStringWriter& text) override;
        void beginStruct(CStringWriter& text, const char* name) override;
        void endStruct(CStringWriter& text) override;
        void writeWorldTangentFrame(SMaterialCompilerContext& context, CStringWriter& text) override;
        void writeTangentFrame(SMaterialCompilerContext& context, CStringWriter& text) override;
        void multiplyNodes(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& declarations,
                           CMaterialNode* a, CMaterialNode* b) override;
        // Operand order matters: HLSL's mul treats a vector on the left as a row and one on the
        // right as a column, so swapping x and y acts like transposing the matrix.
        void multiply(CStringWriter& text, const char* x, const char* y) override;
        void writeMatrixElement(CStringWriter& text, int row, int column) override;
        void writeNullVertexShader(CString& text) override;
        // A shader that uses one of these identifiers compiles only if the same spelling is
        // declared in it, so renaming one means changing its declaration too.
        const char* viewMatrixName() const override { return "_orvane_matV"; }
        const char* inverseViewMatrixName() const override { return "_orvane_matInvV"; }
        const char* viewProjectionMatrixName() const override { return "_orvane_matVP"; }
        const char* inverseViewProjectionMatrixName() const override { return "_orvane_matInvVP"; }
        const char* inverseProjectionMatrixName() const override { return "_orvane_matInvP"; }
        void unrollAttribute(CStringWriter& text) override;
        void discardStatement(CStringWriter& text) override;
        void declareStageOutput(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t flags) override;
        void declareStageInput(SMaterialCompilerContext& context, CStringWriter& text) override;
        void writeTextureArguments(CStringWriter& text, const char* texture, const char* suffix) override;
        void declarePixelStage(CStringWriter& text, SMaterialCompilerContext& context) override;
        void declareVertexStage(CStringWriter& text, SMaterialCompilerContext& context) override;

        // The texture and sampler declarations of the textures the stage bits read, in map order.
        static void writeTextureDeclarations(const SMaterialCompilerContext& context, CStringWriter& text,
                                             std::uint32_t stageMask);

    private:
        // The values the vertex stage hands on to the pixel stage, as the stage bit's output or input.
        void _writeInterpolants(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t stage, bool input);

        // Null until a compiler is given to the constructor or to setCompiler.
        CMaterialCompiler* m_compiler;
    };
} // namespace Orvane::Engine
