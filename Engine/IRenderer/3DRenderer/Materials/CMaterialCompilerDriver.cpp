// The material compiler's driver: which targets are compiled for which shader models, one shader pair and
// technique per supported subsystem, the compiled material's flags and order, and recompilation.

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Maths/Rand.h"

#include <cstdio>

namespace Orvane::Engine
{
    namespace MaterialCompilerDriver
    {
        constexpr std::uint32_t SubsystemCount = 10;
        constexpr std::uint32_t LightingModelCount = 7;

        // [runtime - 1][lighting model][subsystem]: 1 when the subsystem is compiled.
        constexpr std::uint8_t SubsystemTable[2][LightingModelCount][SubsystemCount] = {
            {
                {1, 1, 1, 1, 1, 1, 0, 0, 1, 1},
                {1, 1, 1, 1, 1, 1, 0, 0, 1, 1},
                {0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
                {1, 1, 1, 1, 1, 1, 0, 0, 1, 1},
                {1, 1, 1, 1, 1, 1, 0, 0, 1, 1},
                {1, 1, 1, 1, 1, 1, 0, 0, 0, 0},
                {1, 1, 1, 1, 1, 1, 0, 0, 1, 1},
            },
            {
                {1, 0, 0, 0, 0, 0, 0, 0, 1, 1},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                {1, 0, 0, 0, 0, 0, 0, 0, 1, 1},
            },
        };

        // The null test comes first, so callers may pass the content of an empty slot.
        bool isUsable(const CMaterialTarget* target)
        {
            return target != nullptr && target->isUsed();
        }

        // Appends a random number in hex to the prefix. The buffer holds 31 characters and the
        // number takes up to 8, so a prefix of up to 23 fits whole; "_recompileTemp_" has 15.
        // snprintf cuts off anything longer instead of writing past the end.
        CString randomSuffix(const char* prefix)
        {
            char text[32];
            std::snprintf(text, sizeof(text), "%s%x", prefix, static_cast<unsigned int>(Orvane::Engine::rand()));
            return CString(text);
        }
    } // namespace MaterialCompilerDriver

    // Only ever sets flags, so after several merges an input counts as used when any of the merged
    // contexts used it.
    void SMaterialInputFlags::merge(const SMaterialCompilerContext& context)
    {
        m_diffuse |= context.m_hasDiffuse;
        m_normal |= context.m_hasNormal;
        m_specular |= context.m_hasSpecular;
        m_specPower |= context.m_hasSpecPower;
        m_emissive |= context.m_hasEmissive;
        m_unlit |= context.m_isUnlit;
        m_indexOfRefraction |= context.m_hasIndexOfRefraction;
        m_absorption |= context.m_hasAbsorption;
        m_ambientOcclusion |= context.m_hasAmbientOcclusion;
        m_transparency |= context.m_hasTransparency;
        // A summary of the four inputs that count as lit. Normal, specular power, ambient
        // occlusion and transparency do not, so a material with only emissive and normal inputs
        // stays unlit here and gets flag 0x4 in compile.
        m_lit |= context.m_hasDiffuse || context.m_hasSpecular || context.m_hasIndexOfRefraction || context.m_hasAbsorption;
    }

    // Looks up the table that decides which subsystems get shaders and states. Runtime 1 with
    // lighting model 5 has subsystems 0 to 5 but not 8 and 9; runtime 2 has 0, 8 and 9, and only
    // for lighting models 0 and 6.
    bool CMaterialCompiler::isSubsystemSupported(int runtime, std::uint32_t lightingModel, std::uint32_t subsystem) const
    {
        using namespace MaterialCompilerDriver;
        // Runtime 0 is answered as runtime 1. compile raises for runtime 0 before it gets here, so
        // this matters to other callers only.
        const int row = runtime == 0 ? 1 : runtime;
        // Lighting models and runtimes outside the table compile nothing.
        if (row < 1 || row > 2 || lightingModel >= LightingModelCount || subsystem >= SubsystemCount)
        {
            return false;
        }
        return SubsystemTable[row - 1][lightingModel][subsystem] != 0;
    }

    // The runtime comes from the material's settings alone; the target index has no influence on
    // it.
    int CMaterialCompiler::getMaterialRuntime(const CRenderMaterial& material, int) const
    {
        return static_cast<int>(material.m_settings.getRuntime());
    }

    CRefPtr<CCompiledMaterial> CMaterialCompiler::createCompiledMaterial(CNameTag name)
    {
        return CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(name, m_renderer));
    }

    // The shader model alone decides what is created; the target and the settings are not used
    // here.
    CRefPtr<CCompiledMaterialTarget> CMaterialCompiler::createCompiledTarget(int shaderModel, CMaterialTarget*, const SMaterialSettings&)
    {
        return CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(m_renderer, shaderModel));
    }

    // Generates, compiles and binds one shader pair for each supported subsystem. It is all or
    // nothing: the first subsystem that fails makes the method return null and drops the partly
    // filled target. When the table supports no subsystem, the loop does nothing and the result is
    // a target with no passes, not null.
    CRefPtr<CCompiledMaterialTarget> CMaterialCompiler::compileTargetForShaderModel(SMaterialCompilerContext& context,
                                                                                    CMaterialTarget* target,
                                                                                    const SMaterialSettings& settings,
                                                                                    int shaderModel, int runtime,
                                                                                    CNameTag materialName)
    {
        if (shaderModel < 2)
        {
            ORVANE_RAISE(CInvalidOperationException, "Material compiler does not support old targets anymore");
        }
        CRefPtr<CCompiledMaterialTarget> compiled = createCompiledTarget(shaderModel, target, settings);
        compiled->setManager(getManager());
        // Without a renderer there is no shader manager, and the first supported subsystem then
        // ends in the null return below.
        CShaderManager* shaders = m_renderer != nullptr ? m_renderer->getShaderManager() : nullptr;
        // Unnamed, so that every compile makes shader objects of its own.
        const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
        const auto model = static_cast<TShaderModel>(shaderModel);
        for (std::uint32_t subsystem = 0; subsystem < MaterialCompilerDriver::SubsystemCount; ++subsystem)
        {
            if (!isSubsystemSupported(runtime, settings.m_lightingModel, subsystem))
            {
                continue;
            }
            // The context is reused for every subsystem and shader model, so it is reset before
            // each pass, and the fields below are filled in after the reset.
            context.reset();
            context.m_shaderModel = shaderModel;
            context.m_settings = &settings;
            context.m_materialStack.push(materialName);
            CString vertexText;
            CString pixelText;
            compileTargetPass(context, target, vertexText, pixelText, runtime, subsystem);
            // Both stages need text, because a technique is made from a vertex and a pixel shader
            // together.
            if (vertexText.isEmpty() || pixelText.isEmpty() || shaders == nullptr)
            {
                return CRefPtr<CCompiledMaterialTarget>();
            }
            CRefPtr<CVertexShader> vertex =
                shaders->createVertexShaderFromSource(unnamed, vertexText, model, settings.m_shaderCompileFlags, nullptr);
            CRefPtr<CPixelShader> pixel =
                shaders->createPixelShaderFromSource(unnamed, pixelText, model, settings.m_shaderCompileFlags, nullptr);
            if (!vertex || !pixel)
            {
                return CRefPtr<CCompiledMaterialTarget>();
            }
            CRefPtr<CShaderTechnique> technique = shaders->createTechnique(unnamed, vertex.get(), pixel.get(), nullptr);
            if (!technique)
            {
                return CRefPtr<CCompiledMaterialTarget>();
            }
            // Must run before the next reset, while the context still describes the pass whose
            // technique is being bound.
            bindPassParameters(context, compiled.get(), subsystem, technique.get());
        }
        return compiled;
    }

    // Compiles the material for one shader model (targetIndex 2 to 5) or for all four (0), then
    // derives states, flags and sort order from the settings and the inputs found. Any other index
    // compiles nothing. The result is null when no target compiled; a missing shading language or
    // runtime 0 raises instead.
    CRefPtr<CCompiledMaterial> CMaterialCompiler::compile(CRenderMaterial& material, int targetIndex)
    {
        using namespace MaterialCompilerDriver;
        // A renderer that writes no shading language (the recording renderer) gives no instructions.
        if (!m_instructions)
        {
            ORVANE_RAISE(CInvalidOperationException, "Material compiler has no shading language\n");
        }
        const int runtime = getMaterialRuntime(material, targetIndex);
        const SMaterialSettings& settings = material.m_settings;
        // A material without a compiled name gets a random one. recompile relies on a name that is
        // set being used as it is.
        const CNameTag name(material.m_compiledName.getString().isEmpty() ? randomSuffix("Material_")
                                                                           : material.m_compiledName.getString());
        SMaterialCompilerContext context;
        CRefPtr<CCompiledMaterial> compiled = createCompiledMaterial(name);
        if (runtime == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid material runtime");
        }
        compiled->setRuntime(runtime);
        compiled->setLightingModel(static_cast<int>(settings.m_lightingModel));
        compiled->setBlendMode(static_cast<int>(settings.m_blendMode));

        bool nothingCompiled = true;
        SMaterialInputFlags inputs;
        // Compiles one target for one model and stores it. A failure leaves that model without a
        // target but does not stop the others, so one success is enough for a result.
        auto compileFor = [&](CMaterialTarget* target, int shaderModel, bool mergeInputs) {
            CRefPtr<CCompiledMaterialTarget> made =
                compileTargetForShaderModel(context, target, settings, shaderModel, runtime, name);
            if (!made)
            {
                return;
            }
            compiled->setTarget(shaderModel, made.get());
            nothingCompiled = false;
            if (mergeInputs)
            {
                inputs.merge(context);
            }
        };

        if (targetIndex >= 2 && targetIndex <= 5)
        {
            // Slot n belongs to shader model n + 1, so model 4 starts at slot 3 and may fall back
            // to slots 2 and 1.
            CMaterialTarget* target = material.getTargetSlot(static_cast<std::uint32_t>(targetIndex - 1)).get();
            // An explicit model falls back to lower slots, never to slot 0.
            for (int slot = targetIndex - 2; !isUsable(target) && slot >= 1; --slot)
            {
                target = material.getTargetSlot(static_cast<std::uint32_t>(slot)).get();
            }
            if (isUsable(target))
            {
                // The requested model is used even when the target was found in a lower slot.
                compileFor(target, targetIndex, true);
            }
        }
        else if (targetIndex == 0)
        {
            // Carries the target of the previous model forward, so a model without a usable target
            // of its own compiles the last one found.
            CMaterialTarget* lastUsable = nullptr;
            for (int model = 2; model <= 5; ++model)
            {
                int slot = model - 1;
                // Stops at the first filled slot, whether or not its target is used, and here slot
                // 0 counts too. With targets in slots 1 and 3, models 2 and 3 compile slot 1, and
                // models 4 and 5 compile slot 3.
                while (slot >= 0 && !material.getTargetSlot(static_cast<std::uint32_t>(slot)))
                {
                    --slot;
                }
                CMaterialTarget* found = slot >= 0 ? material.getTargetSlot(static_cast<std::uint32_t>(slot)).get() : nullptr;
                if (isUsable(found) && found != lastUsable)
                {
                    // The first usable target, found above slot 1, also serves the lower models.
                    if (lastUsable == nullptr && slot >= 2)
                    {
                        // With slot 3 as the only filled slot, models 2 and 3 find nothing, and
                        // model 4 then compiles it for models 3 and 2 here before its own turn
                        // below. Inputs are not merged for these, since the same target is merged
                        // for its own model right after.
                        for (int lower = slot; lower >= 2; --lower)
                        {
                            compileFor(found, lower, false);
                        }
                    }
                    lastUsable = found;
                }
                if (lastUsable != nullptr)
                {
                    compileFor(lastUsable, model, true);
                }
            }
        }
        // The flags below read from inputs, which has already collected what they need from the
        // context.
        context.clear();
        if (nothingCompiled)
        {
            return CRefPtr<CCompiledMaterial>();
        }

        for (std::uint32_t subsystem = 0; subsystem < SubsystemCount; ++subsystem)
        {
            if (!isSubsystemSupported(runtime, settings.m_lightingModel, subsystem))
            {
                continue;
            }
            if (!_setSubsystemStates(*compiled, runtime, settings, inputs, subsystem))
            {
                addError(context, context.m_inputId, 0xFFFFFFFFu, "Material runtime isn't supported by material compiler.");
            }
        }

        // Starts from the flags the object already has and only adds bits. Emissive and
        // transparency without lit or unlit inputs add 0x1, 0x4 and 0x8, giving 0xD before the
        // bits that come from the settings.
        std::uint32_t flags = compiled->getFlags();
        if (inputs.m_emissive)
        {
            flags |= 0x1;
        }
        if (inputs.m_unlit)
        {
            flags |= 0x2;
        }
        if (inputs.m_emissive && !inputs.m_lit)
        {
            flags |= 0x4;
        }
        if (inputs.m_transparency)
        {
            flags |= 0x8;
        }
        if (settings.m_lightProbePass == 0)
        {
            flags |= 0x10;
        }
        // The limit is 2 to the power of -23, so a scale of zero or a tiny rounding remainder
        // counts as off.
        if (settings.m_softDepthScale > 1.0f / 8388608.0f && settings.m_blendMode == 1)
        {
            flags |= 0x20;
        }
        compiled->setFlags(flags);
        // -1 means that no order was set. An explicit 0 is therefore kept even for a transparent
        // material, which would otherwise get 1000.
        compiled->setSortOrder(settings.m_sortOrder != -1 ? settings.m_sortOrder : (inputs.m_transparency ? 1000 : 0));
        return compiled;
    }

    // Creates the blend, raster and depth-stencil blocks of one subsystem, with runtime 1 taking
    // the forward and runtime 2 the deferred path. Any other runtime returns false and leaves the
    // compiled material unchanged.
    bool CMaterialCompiler::_setSubsystemStates(CCompiledMaterial& compiled, int runtime, const SMaterialSettings& settings,
                                                 const SMaterialInputFlags& inputs, std::uint32_t subsystem)
    {
        CRefPtr<CBlendStateBlock> blend;
        CRefPtr<CRasterStateBlock> raster;
        CRefPtr<CDepthStencilStateBlock> depthStencil;
        if (runtime == 1)
        {
            createForwardRenderStates(runtime, settings, inputs, subsystem, blend, raster, depthStencil);
        }
        else if (runtime == 2)
        {
            createDeferredRenderStates(runtime, settings, inputs, subsystem, blend, raster, depthStencil);
        }
        else
        {
            return false;
        }
        compiled.setBlendState(subsystem, blend.get());
        compiled.setRasterState(subsystem, raster.get());
        compiled.setDepthStencilState(subsystem, depthStencil.get());
        return true;
    }

    // Compiles into a new object and copies the result into the existing one, so pointers to the
    // compiled material stay valid and see the new content. Nothing is copied until the compile
    // has succeeded: on a null result the method returns false, and on an exception it leaves
    // early, with the old content still in place.
    bool CMaterialCompiler::recompile(CCompiledMaterial* compiled, CRenderMaterial* material, int targetIndex)
    {
        if (compiled == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid compiled material!");
        }
        if (material == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid material!");
        }
        CRefPtr<CCompiledMaterial> fresh;
        {
            // The material carries a temporary name while it compiles, and gets its own back even when
            // the compile throws.
            struct SNameRestore
            {
                CRenderMaterial* m_material;
                CNameTag m_name;
                // Runs at the end of the enclosing block, on normal exit as well as during an
                // exception.
                ~SNameRestore() { m_material->m_compiledName = m_name; }
            } restore{material, material->m_compiledName};
            // Keeps the new object from taking the name of the one it is about to replace. The
            // name "Stone" would become something like "Stone_recompileTemp_1a2b"; even an empty
            // name becomes non-empty.
            material->m_compiledName =
                CNameTag(restore.m_name.getString() + MaterialCompilerDriver::randomSuffix("_recompileTemp_"));
            fresh = compile(*material, targetIndex);
        }
        if (!fresh)
        {
            return false;
        }
        // Index 0 replaces the targets of models 2 to 5; index 3 replaces only that of model 3,
        // and the other models keep theirs.
        for (int model = targetIndex == 0 ? 2 : targetIndex; model <= (targetIndex == 0 ? 5 : targetIndex); ++model)
        {
            compiled->setTarget(model, fresh->getTargetExact(model).get());
        }
        // States exist once per subsystem, not per shader model, so all ten are replaced even when
        // a single model was recompiled. Copying the unsupported ones too leaves no block behind
        // from an earlier lighting model or runtime.
        for (std::uint32_t subsystem = 0; subsystem < MaterialCompilerDriver::SubsystemCount; ++subsystem)
        {
            compiled->setRasterState(subsystem, fresh->getRasterState(subsystem));
            compiled->setBlendState(subsystem, fresh->getBlendState(subsystem));
            compiled->setDepthStencilState(subsystem, fresh->getDepthStencilState(subsystem));
        }
        compiled->setBlendMode(fresh->getBlendMode());
        compiled->setLightingModel(fresh->getLightingModel());
        compiled->setRuntime(fresh->getRuntime());
        compiled->setFlags(fresh->getFlags());
        compiled->setSortOrder(fresh->getSortOrder());
        // The default instance's targets still point to the replaced compiled targets.
        if (compiled->getDefaultInstanceName() != CNameTag::EmptyID)
        {
            CRefPtr<CNamed> named = CNameManager::findLoaded(CNameTag::fromID(compiled->getDefaultInstanceName()));
            // The cast gives null both when nothing is loaded under the name and when the object
            // is of another type, and the refresh is then skipped.
            if (auto* instance = dynamic_cast<CCompiledMaterialInstance*>(named.get()))
            {
                instance->refresh();
            }
        }
        return true;
    }

    // Produces only the two shader texts, with a context of its own and without creating shaders
    // or techniques. It does not consult isSubsystemSupported, so the caller chooses a suitable
    // runtime and subsystem, and it sets neither shader model nor settings in the context.
    void CMaterialCompiler::compileTargetTexts(CMaterialTarget* target, CString& vertexText, CString& pixelText, int runtime,
                                               std::uint32_t subsystem)
    {
        SMaterialCompilerContext context;
        context.reset();
        compileTargetPass(context, target, vertexText, pixelText, runtime, subsystem);
        context.clear();
    }
} // namespace Orvane::Engine
