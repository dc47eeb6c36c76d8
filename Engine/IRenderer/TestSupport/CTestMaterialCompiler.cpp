#include "IRenderer/TestSupport/CTestMaterialCompiler.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

#include <cstdio>

namespace Orvane::Engine::Testing
{
    void CTestMaterialCompiler::emitLightOcclusion(SMaterialCompilerContext&, CStringWriter& statements, const char*)
    {
        statements.write("_orvane_lightocc_factor = 1.0;\n");
    }

    void CTestMaterialCompiler::gatherCalledMaterial(CMaterialNode*, SMaterialCompilerContext&) {}

    void CTestMaterialCompiler::_compileTargetInputs(SMaterialCompilerContext&, CStringWriter& expression, CStringWriter&,
                                                     CMaterialNode*)
    {
        expression.write("_test_materialCall");
    }

    void CTestMaterialCompiler::compileTargetPass(SMaterialCompilerContext& context, CMaterialTarget* target, CString& vertexText,
                                                  CString& pixelText, int runtime, std::uint32_t subsystem)
    {
        m_passes.push_back(SPass{target, context.m_shaderModel, runtime, subsystem});
        if (m_throw)
        {
            ORVANE_RAISE(CInvalidOperationException, "test pass failure\n");
        }
        context.m_hasTransparency = m_transparency;
        context.m_hasEmissive = m_emissive;
        if (static_cast<int>(subsystem) == m_failSubsystem)
        {
            return;
        }
        char text[64];
        std::snprintf(text, sizeof(text), "vs %d %u", context.m_shaderModel, subsystem);
        vertexText = text;
        std::snprintf(text, sizeof(text), "ps %d %u", context.m_shaderModel, subsystem);
        pixelText = text;
    }
} // namespace Orvane::Engine::Testing
