/*
 * Stands in for a real compiler kind: it records each requested pass, then raises, assembles
 * shader text, leaves the texts alone or writes short marker strings, as its public fields choose.
 * The emit methods write configured snippets into the shader text, and the context carries flags
 * and pass details between the steps. Set the fields before a compile starts, since they are read
 * at each call.
 */
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

#include <cstdio>

namespace Orvane::Engine::Testing
{
    void CTestMaterialCompiler::gatherCalledMaterial(CMaterialNode*, SMaterialCompilerContext&) {}

    void CTestMaterialCompiler::compileTargetPass(SMaterialCompilerContext& context, CMaterialTarget* target, CString& vertexText,
                                                  CString& pixelText, int runtime, std::uint32_t subsystem)
    {
        // Recorded before the throw check, so a pass that raises still appears in m_passes.
        m_passes.push_back(SPass{target, context.m_shaderModel, runtime, subsystem});
        if (m_throw)
        {
            ORVANE_RAISE(CInvalidOperationException, "test pass failure\n");
        }
        context.m_hasTransparency = m_transparency;
        context.m_hasEmissive = m_emissive;
        if (m_assemble)
        {
            // The pass details go into the context before the built-in parameters and the
            // assembly, which both receive that context. This branch returns before
            // m_failSubsystem is looked at, so that field has no effect here.
            context.m_target = target;
            context.m_runtime = runtime;
            context.m_subsystem = static_cast<int>(subsystem);
            registerBuiltinParameters(context);
            if (runtime == 1)
            {
                assembleForwardPass(context, vertexText, pixelText);
            }
            else
            {
                assembleDeferredPass(context, vertexText, pixelText);
            }
            return;
        }
        // Both texts keep whatever the caller passed in, while the transparency and emissive flags
        // are already set.
        if (static_cast<int>(subsystem) == m_failSubsystem)
        {
            return;
        }
        char text[64];
        // Shader model 5 and subsystem 2 give "vs 5 2" and "ps 5 2".
        std::snprintf(text, sizeof(text), "vs %d %u", context.m_shaderModel, subsystem);
        vertexText = text;
        std::snprintf(text, sizeof(text), "ps %d %u", context.m_shaderModel, subsystem);
        pixelText = text;
    }

    void CTestMaterialCompiler::emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int, int stage)
    {
        // The flag is only raised, never cleared, so a value set earlier in the context survives.
        // Any stage other than 2 gets the vertex inputs.
        if (stage == 2 && m_needsCameraDirection)
        {
            context.m_needsCameraDirection = true;
        }
        text.write((stage == 2 ? m_pixelInputs : m_vertexInputs).c_str());
    }

    void CTestMaterialCompiler::emitTargetEmissive(SMaterialCompilerContext&, CStringWriter& text, const char* name)
    {
        text.printf("float3 %s = %s;\n", name, m_emissiveValue.c_str());
    }

    void CTestMaterialCompiler::emitTargetTransparency(SMaterialCompilerContext& context, CStringWriter& text, const char* name)
    {
        text.printf("float %s = %s;\n", name, m_transparencyValue.c_str());
        // Blended materials weigh their alpha by the blend type, as the standard kind's inputs do.
        const std::uint32_t blendMode = context.m_settings != nullptr ? context.m_settings->m_blendMode : 0;
        // Missing settings count as mode 0, which declares no blend type.
        if (blendMode == 1 || blendMode == 3)
        {
            text.printf("float %s = 1;\n", "_orvane_blendType");
        }
    }
} // namespace Orvane::Engine::Testing
