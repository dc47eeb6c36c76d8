/*
 * Declares a concrete CMaterialCompilerInstructions that answers with HLSL spellings, so that a
 * test can look at material compiler output as plain text. The short name getters return string
 * literals, while the write, sample, transform and multiply overrides put their text into a
 * CStringWriter supplied by the caller. Operands arrive either as finished text or as
 * CMaterialNode pointers. The node forms rely on the compiler given to setCompiler, so that call
 * has to come before them.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"

namespace Orvane::Engine
{
    class CMaterialCompiler;
}

namespace Orvane::Engine::Testing
{
    // A shading-language back end for tests of the material compiler that writes the HLSL texts the
    // Direct3D 11 back end writes for the operations the node compiler uses.
    class CTestMaterialCompilerInstructions : public CMaterialCompilerInstructions
    {
    public:
        CTestMaterialCompilerInstructions() : CMaterialCompilerInstructions(nullptr) {}

        // The compiler whose node compiler writes node operands.
        void setCompiler(CMaterialCompiler* compiler) { m_compiler = compiler; }

        const char* float4TypeName() const override { return "float4"; }
        const char* float3TypeName() const override { return "float3"; }
        const char* float2TypeName() const override { return "float2"; }
        const char* typeName(std::uint32_t componentCount) const override;
        const char* float4x4TypeName() const override { return "float4x4"; }
        const char* lerpFunctionName() const override { return "lerp"; }
        const char* fracFunctionName() const override { return "frac"; }
        const char* ddxFunctionName() const override { return "ddx"; }
        const char* ddyFunctionName() const override { return "ddy"; }
        void writeStageInputValue(SMaterialCompilerContext& context, CStringWriter& text, TMaterialBuiltinValue value,
                                  TMaterialSpaceCoord space, std::uint32_t index) override;

        void writeStageOutputValue(SMaterialCompilerContext& context, CStringWriter& text, TMaterialBuiltinValue value,
                                  TMaterialSpaceCoord space, std::uint32_t index) override;
        void sampleTexture(CStringWriter& text, const char* texture, const char* coordinates, const char* suffix) override;
        void sampleTextureLevel(CStringWriter& text, const char* texture, const char* coordinates, const char* level) override;
        void sampleTextureGrad(CStringWriter& text, const char* texture, const char* ddx, const char* ddy,
                               const char* coordinates) override;
        // The operands are nodes, not text, so they have to be compiled first. The caller passes
        // two writers to keep the resulting expression apart from the declarations.
        void transformNodeDirection(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& declarations,
                                    CMaterialNode* vector, CMaterialNode* matrix) override;
        void multiplyNodes(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& declarations,
                           CMaterialNode* a, CMaterialNode* b) override;
        // Both operands are already text here, so no node is left to compile, unlike in
        // multiplyNodes.
        void multiply(CStringWriter& text, const char* x, const char* y) override;
        const char* inverseViewMatrixName() const override { return "_orvane_matInvV"; }
        void writeTextureArguments(CStringWriter& text, const char* texture, const char* suffix) override;

    private:
        // Null until setCompiler is called. It is a plain pointer that this class does not
        // release, so the compiler must outlive its use here.
        CMaterialCompiler* m_compiler = nullptr;
    };
} // namespace Orvane::Engine::Testing
