#include "IRenderer/TestSupport/CTestMaterialCompiler.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine::Testing
{
    void CTestMaterialCompiler::emitMatrix(SMaterialCompilerContext& context, CStringWriter& statements, std::uint32_t matrix)
    {
        bool& declared = context.m_matricesDeclared[context.m_stage == 1 ? 1 : 0][matrix % 6];
        if (!declared)
        {
            declared = true;
            statements.printf("float4x4 _orvane_mmg_invwv = _test_matrix%u;\n", matrix);
        }
    }

    void CTestMaterialCompiler::emitLightOcclusion(SMaterialCompilerContext&, CStringWriter& statements, const char*)
    {
        statements.write("_orvane_lightocc_factor = 1.0;\n");
    }

    void CTestMaterialCompiler::_compileTargetInputs(SMaterialCompilerContext&, CStringWriter& expression, CStringWriter&,
                                                     CMaterialNode*)
    {
        expression.write("_test_materialCall");
    }
} // namespace Orvane::Engine::Testing
