#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"

namespace Orvane::Engine::Testing
{
    // A material compiler for tests of the node compiler: the passes that later parts of the compiler
    // write (matrices, light occluders, material calls) leave recognisable text of their own.
    class CTestMaterialCompiler : public CMaterialCompiler
    {
    public:
        explicit CTestMaterialCompiler(CMaterialCompilerInstructions* instructions)
            : CMaterialCompiler(nullptr, CNameTag::fromID(CNameTag::UnnamedID), instructions)
        {
        }

        // "float4x4 _orvane_mmg_invwv = _test_matrix2;\n" once per stage for matrix 2.
        void emitMatrix(SMaterialCompilerContext& context, CStringWriter& statements, std::uint32_t matrix) override;
        // "_orvane_lightocc_factor = 1.0;\n".
        void emitLightOcclusion(SMaterialCompilerContext& context, CStringWriter& statements, const char* lightDirection) override;
        // "_test_materialCall".
        void _compileTargetInputs(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& statements,
                                  CMaterialNode* node) override;
    };
} // namespace Orvane::Engine::Testing
