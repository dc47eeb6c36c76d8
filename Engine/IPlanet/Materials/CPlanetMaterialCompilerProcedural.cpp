// Procedural planet materials: the surface's own compiled target and one pass per procedural input that
// renders the input's graph into a terrain node's texture.

#include "IPlanet/Materials/CCompiledPlanetProceduralMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Materials/CPlanetProceduralMaterial.h"

#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

#include <cstdio>

namespace Orvane::Engine
{
    namespace
    {
        constexpr int kProceduralInput = 5;
        // IEEE-strict arithmetic in the pixel stage.
        constexpr std::uint32_t kProceduralPixelFlags = 1;
        // Subsystem indices run from 0 to 9. The state loop in compileProceduralMaterial visits
        // each and leaves out those the runtime and lighting model do not support.
        constexpr std::uint32_t kProceduralSubsystems = 10;
    } // namespace

    // Returns null when no target slot is usable or the surface target fails to compile, and
    // raises when a supported subsystem's states cannot be set. The surface is compiled first and
    // the input passes last, because both share one context and the passes start by resetting it.
    CRefPtr<CCompiledPlanetProceduralMaterial> CPlanetMaterialCompiler::compileProceduralMaterial(
        CPlanetProceduralMaterial& material)
    {
        // 1: the runtime follows the material's own render settings.
        const int runtime = material.m_settings.m_lightingModel != 0 || material.m_settings.m_blendMode == 1 ? 1 : 2;
        // Two settings objects are in play: the runtime above comes from m_settings, while the
        // lighting model, blend mode and subsystem states below come from this one. Changing one
        // does not change the other.
        const SMaterialSettings& settings = material.m_planetSettings.m_materialSettings;

        // 2, 3. A builder names the result through the compiled name, so that the description, alive while the
        // compiled material is made, does not hold the name the compiled material needs.
        const CNameTag& given = material.m_compiledName.isEmptyOrUnnamed() ? material.getName() : material.m_compiledName;
        CString name = given.isEmptyOrUnnamed() ? CString() : given.getString();
        if (name.isEmpty())
        {
            // Room to spare: "Material_" takes 9 characters, a 32-bit value at most 8 hex digits
            // and the terminator 1, so 18 of the 32 bytes at worst.
            char text[32];
            std::snprintf(text, sizeof(text), "Material_%x", static_cast<unsigned int>(Orvane::Engine::rand()));
            name = text;
        }
        const CNameTag nameTag(name);
        CRefPtr<CCompiledPlanetProceduralMaterial> compiled =
            CRefPtr<CCompiledPlanetProceduralMaterial>::adopt(new CCompiledPlanetProceduralMaterial(nameTag, getRenderer()));
        compiled->setRuntime(runtime);
        compiled->setLightingModel(static_cast<int>(settings.m_lightingModel));
        compiled->setBlendMode(static_cast<int>(settings.m_blendMode));

        // 4: the highest usable target of models 5 to 2.
        CMaterialTarget* target = nullptr;
        // Model n lives in slot n - 1, so the search reads slots 4, 3, 2 and 1 and never slot 0.
        // It stops at the first hit, which makes the highest model win.
        for (int model = 5; model >= 2 && target == nullptr; --model)
        {
            CMaterialTarget* candidate = material.getTargetSlot(static_cast<std::uint32_t>(model - 1)).get();
            if (candidate != nullptr && candidate->isUsed())
            {
                target = candidate;
            }
        }
        if (target == nullptr)
        {
            return {};
        }

        // 5: compiled as the target of shader model 5.
        SMaterialCompilerContext context;
        // The 5 is fixed whatever slot the target came from: a target found in slot 2, for model
        // 3, is still compiled and stored under model 5.
        CRefPtr<CCompiledMaterialTarget> compiledTarget =
            compileTargetForShaderModel(context, target, settings, 5, runtime, nameTag);
        if (!compiledTarget)
        {
            return {};
        }
        SMaterialInputFlags inputs;
        // Read after the target is compiled, since the flags come from what that compilation left
        // in the context.
        inputs.merge(context);
        compiled->setTarget(5, compiledTarget.get());

        // 6, 7.
        for (std::uint32_t subsystem = 0; subsystem < kProceduralSubsystems; ++subsystem)
        {
            // The support test comes first, so an unsupported subsystem is skipped quietly and
            // only a supported one whose states are refused reaches the exception.
            if (isSubsystemSupported(runtime, settings.m_lightingModel, subsystem) &&
                !_setSubsystemStates(*compiled, runtime, settings, inputs, subsystem))
            {
                ORVANE_RAISE(CNotImplementedException, "Unsupported material runtime!\n");
            }
        }
        // Still needs the surface's context, so it has to stay ahead of the reset below.
        _setCompiledFlags(*compiled, context, inputs, settings);

        // 8: one pass per linked input.
        context.reset();
        for (std::uint32_t j = 0; j < CPlanetProceduralMaterial::InputCount; ++j)
        {
            CMaterialNodeLink* link = material.getProceduralInputLink(j);
            // An unlinked input keeps its entry as the constructor left it. Entries are indexed by
            // input, not packed, so a gap does not shift the later ones.
            if (link == nullptr)
            {
                continue;
            }
            SProceduralTextureEntry& entry = compiled->getEntry(j);
            entry.m_textureSize = material.getProceduralInputSize(j);
            entry.m_pixelFormat = material.getProceduralInputFormat(j);
            CString technique;
            // Built from the resolved name, the generated one included: input 2 of "Material_1f"
            // gives "Material_1f_ProcTexTech2".
            technique.format("%s_ProcTexTech%u", name.getBuffer(), j);
            entry.m_technique = _buildProceduralTextureTechnique(context, material, link, CNameTag(technique));
        }
        return compiled;
    }

    // Builds one pass in a fixed sequence: open the pass, declare the textures of the graph, write
    // the pixel body, then hand the body over to be finished.
    CRefPtr<CShaderTechnique> CPlanetMaterialCompiler::_buildProceduralTextureTechnique(SMaterialCompilerContext& context,
                                                                                       CPlanetProceduralMaterial& material,
                                                                                       CMaterialNodeLink* link, CNameTag name)
    {
        if (link == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid node input for procedural texture technique\n");
        }
        // Kept on the compiler rather than in the context, so the value stays in force after this
        // pass until something sets it again.
        m_noisePrecision = static_cast<TNoisePrecision>(material.m_planetSettings.m_noisePrecision);
        // Doubles in a pixel shader need shader model 5; the other precisions make do with 3.
        const int shaderModel = m_noisePrecision == TNoisePrecision::Double ? 5 : 3;
        _beginGenerationPass(context, kProceduralInput, shaderModel, true);
        // Textures a graph's function calls take are declared only through the collection (a normal map made
        // from another procedural texture of the node).
        collectLinkTextures(link, context);
        CStringWriter body;
        _emitProceduralValue(context, body, link, "_orvane_procTex");
        // Writes only the left-hand side of the assignment; the printf that follows supplies the
        // value and the semicolon.
        getInstructions()->writeStageOutputValue(context, body, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, 0);
        body.printf(" = %s;\n", "_orvane_procTex");
        return _finishGenerationPass(context, body, name, "_vsProcTexGen", "_psProcTexGen", kProceduralPixelFlags, name);
    }

    // Declares the variable in either case, so the caller can use its name without knowing whether
    // the link has a source. A link without one gives four zeros, alpha included.
    void CPlanetMaterialCompiler::_emitProceduralValue(SMaterialCompilerContext& context, CStringWriter& text,
                                                       CMaterialNodeLink* link, const char* variable)
    {
        const char* float4 = getInstructions()->float4TypeName();
        if (link != nullptr && link->getSource() != nullptr)
        {
            _emitLinkValue(context, text, link, float4, variable);
            return;
        }
        text.printf("%s %s = %s(0.0, 0.0, 0.0, 0.0);\n", float4, variable, float4);
    }
} // namespace Orvane::Engine
