// Layered planet materials into compiled materials: the CPU height program, the generation techniques, one
// program pair per enabled subsystem that blends the material's layers by the layer table's weights, the
// render states and the layer-table texture.

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Types/CStringWriter.h"

#include <cstdio>
#include <vector>

namespace Orvane::Engine
{
    namespace PlanetLayers
    {
        // Subsystems are numbered 0 to 9. The program loop in compileLayeredTarget and the
        // render-state loop in compileLayeredMaterial both run to this bound, so the two stay in
        // step when it changes.
        constexpr std::uint32_t SubsystemCount = 10;
        constexpr int Float3Channel = 2;
        constexpr std::uint32_t OptimisedFlags = 128;
        constexpr std::uint32_t WeightsTableFormat = 10; // RGBA16 float
        // One shader local shared by the lit layers. It is declared once ahead of the light loop
        // and set back to zeros before a layer adds its light.
        constexpr const char* LayerResult = "_orvane_layerResult";
        // The forward runtime sums the layers' normals into this name and gives a single layer's
        // normal the slot number as a suffix. The deferred runtime uses the bare name for a single
        // layer's normal and sums into GroundNormal instead.
        constexpr const char* Normal = "_orvane_normal";
        constexpr const char* GroundNormal = "_orvane_groundLayerNormal";

        // The forward runtime's names of a layer's input variables (suffixed with the layer).
        constexpr struct
        {
            // Name of the material target input whose variable is renamed. Normal is not in the
            // table, because the lit pass computes and blends the normals before the light loop
            // starts.
            const char* input;
            // Prefix of the shader variable. The slot number is appended, so Diffuse of slot 3
            // becomes _orvane_diffuse3.
            const char* variable;
        } LayerVariables[] = {
            {"Diffuse", "_orvane_diffuse"},
            {"Specular", "_orvane_specular"},
            {"SpecPower", "_orvane_specularPower"},
            {"Emissive", "_orvane_emissive"},
            {"IndexOfRefraction", "_orvane_refraction"},
            {"AbsorptionCoefficient", "_orvane_absorption"},
            {"AmbientOcclusion", "_orvane_ambientOcclusion"},
            {"Transparency", "_orvane_transparency"},
            {"BlendType", "_orvane_blendType"},
            {"Metallic", "_orvane_metallic"},
            {"Displacement", "_orvane_displacement"},
        };

        // Four layers share one float4 of weights. Slot 6 is in vector 6 / 4 = 1 at component 6 %
        // 4 = 2, which gives _orvane_weights1.z. The order of the entries is therefore the mapping
        // itself.
        const char* const WeightNames[16] = {
            "_orvane_weights0.x", "_orvane_weights0.y", "_orvane_weights0.z", "_orvane_weights0.w",
            "_orvane_weights1.x", "_orvane_weights1.y", "_orvane_weights1.z", "_orvane_weights1.w",
            "_orvane_weights2.x", "_orvane_weights2.y", "_orvane_weights2.z", "_orvane_weights2.w",
            "_orvane_weights3.x", "_orvane_weights3.y", "_orvane_weights3.z", "_orvane_weights3.w",
        };

        // Returns the shader expression of a pixel output as text, so that callers can paste it
        // into several printf calls. The writer is local, hence the copy into a CString.
        CString renderTarget(CMaterialCompilerInstructions& language, SMaterialCompilerContext& context, std::uint32_t index)
        {
            CStringWriter text;
            language.writeStageOutputValue(context, text, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, index);
            return CString(text.getString());
        }

        CString stageInput(CMaterialCompilerInstructions& language, SMaterialCompilerContext& context, TMaterialBuiltinValue value,
                           TMaterialSpaceCoord space)
        {
            CStringWriter text;
            language.writeStageInputValue(context, text, value, space, 0);
            return CString(text.getString());
        }

        // Reads the name the target holds at the time of the call. Names set through
        // setVariableName stay on the target, so the deferred code asks here instead of assuming a
        // default name.
        CString variableOf(const CMaterialTarget& target, const char* input)
        {
            return target.getVariableName(CNameTag(input)).getString();
        }

        // The link of a target input when it has a source.
        CMaterialNodeLink* linkOf(const CMaterialTarget& target, const char* input)
        {
            // The reference taken here ends with the function, so the returned raw pointer relies
            // on the target still holding the link. A link without a source counts as no link, and
            // callers then fall back to a constant or skip the input.
            CRefPtr<CMaterialNodeLink> link = target.getInputLink(CNameTag(input));
            return link && link->getSource() != nullptr ? link.get() : nullptr;
        }

        // The layers in slot order; removed slots are left out, a slot without a material comes as null.
        std::vector<std::pair<std::int32_t, CRenderMaterial*>> layersOf(const CPlanetLayeredMaterial& material)
        {
            // The slot number travels with the layer because it selects the weight. With slots 0
            // and 2 taken the list has two entries, and the second must still use the weight of
            // slot 2, not that of its position 1.
            std::vector<std::pair<std::int32_t, CRenderMaterial*>> layers;
            const CPlanetLayerTable& table = material.getLayerTable();
            for (std::uint32_t id = 0; id < table.getLayerSlotCount(); ++id)
            {
                if (table.isLayerSlotTaken(id))
                {
                    layers.emplace_back(static_cast<std::int32_t>(id), table.getLayer(static_cast<std::int32_t>(id)));
                }
            }
            return layers;
        }

        bool hasLayers(const CPlanetLayeredMaterial& material)
        {
            // Counts slots and not layers: a table whose slots have all been freed still passes
            // this test, while layersOf returns an empty list for it.
            return material.getLayerTable().getLayerSlotCount() > 0;
        }

        void selectPixelStage(SMaterialCompilerContext& context)
        {
            // Stage 1 is the pixel stage and the mask holds one bit per stage, so 1 << 1 = 2. Both
            // fields have to change together, since registrations take the mask.
            context.m_stage = 1;
            context.m_stageMask = 2;
        }
    } // namespace PlanetLayers

    const char* CPlanetMaterialCompiler::layerWeightName(std::int32_t layer)
    {
        // The range is tested before the table is read, so an index such as -1, the starting value
        // of m_currentLayer, gives an empty string and not a read outside the sixteen entries.
        return layer >= 0 && layer < 16 ? PlanetLayers::WeightNames[layer] : "";
    }

    // The steps share one context, which is reset between them. The layered step leaves its state
    // in the context, and that state is read for the render states and flags before the biome step
    // resets it, so the order of those steps matters.
    CRefPtr<CCompiledPlanetLayeredMaterial> CPlanetMaterialCompiler::compileLayeredMaterial(CPlanetLayeredMaterial& material)
    {
        using namespace PlanetLayers;
        const SMaterialSettings& settings = material.m_settings.m_materialSettings;
        C3DRenderer* renderer = getRenderer();

        // 1: any lit layer makes the whole material forward.
        int runtime = settings.m_lightingModel != 0 || settings.m_blendMode == 1 ? 1 : 2;
        // The choice can move from 2 to 1 but not back. A material with lighting model 0 and a
        // blend mode other than 1 starts at 2, and a single layer with a non-zero lighting model
        // then takes it to 1. Slots without a material have no say.
        for (const auto& [id, layer] : layersOf(material))
        {
            if (runtime == 2 && layer != nullptr && layer->m_settings.m_lightingModel != 0)
            {
                runtime = 1;
            }
        }
        // 2, 3.
        CString name = material.m_materialName.getString();
        // The name becomes the prefix of the shader, technique and image names below. An unnamed
        // material gets a random suffix, so that several of them do not all build the same names.
        if (name.isEmpty())
        {
            char text[32];
            // The prefix has 15 characters and a 32-bit value prints as at most 8 hex digits, so
            // with the terminator 24 of the 32 bytes are used.
            std::snprintf(text, sizeof(text), "PlanetMaterial_%x", static_cast<unsigned int>(Orvane::Engine::rand()));
            name = text;
        }
        const CNameTag nameTag(name);
        CRefPtr<CCompiledMaterial> made = createCompiledMaterial(nameTag);
        // The cast is unchecked. It holds because this class overrides createCompiledMaterial to
        // make compiled layered planet materials; a subclass that overrides it again must keep to
        // that kind.
        CRefPtr<CCompiledPlanetLayeredMaterial> compiled(static_cast<CCompiledPlanetLayeredMaterial*>(made.get()));
        compiled->setRuntime(runtime);
        compiled->setLightingModel(static_cast<int>(settings.m_lightingModel));
        compiled->setBlendMode(static_cast<int>(settings.m_blendMode));
        // Taken from the material on each compilation, because selectNoiseFunctions may lower the
        // member to what the device or shader model carries. Without this line one material's
        // lowered precision would carry over to the next.
        m_noisePrecision = static_cast<TNoisePrecision>(material.m_settings.m_noisePrecision);
        SMaterialCompilerContext context;

        // 4: heights, on the CPU always, on the GPU unless the material is for the CPU alone.
        if (CMaterialNodeLink* height = material.getHeightLink())
        {
            compiled->m_hasHeight = true;
            context.reset();
            context.m_inputId = 5;
            compiled->m_heightGenerator = compileHeightGenerator(context, height);
            // A material for the CPU alone, or a compiler without a renderer, ends here with the
            // height program as its result: no generation techniques, shader targets, biome
            // technique or layer table are made.
            if (renderer == nullptr || material.isCPUOnly())
            {
                return compiled;
            }
            compiled->m_heightTechnique = compileHeightTechnique(context, material, nameTag);
            compiled->m_normalTechnique = compileNormalMapTechnique(context, nameTag);
            context.reset();
        }

        // 5 to 7: the layered programs, their render states and flags.
        if (renderer != nullptr && hasLayers(material))
        {
            // The context comes back holding the state of the last subsystem emitted, because
            // compileLayeredTarget resets it at the start of each one. The input flags merged
            // below are taken from that state.
            CRefPtr<CCompiledMaterialTarget> target = compileLayeredTarget(context, material, settings, 5, runtime, name);
            compiled->setTarget(5, target.get());
            SMaterialInputFlags inputs;
            inputs.merge(context);
            for (std::uint32_t subsystem = 0; subsystem < SubsystemCount; ++subsystem)
            {
                // The same test as in compileLayeredTarget, with the same runtime and lighting
                // model, so render states are set for exactly the subsystems whose programs were
                // attempted.
                if (!isSubsystemSupported(runtime, settings.m_lightingModel, subsystem))
                {
                    continue;
                }
                // The base class reports a runtime it has no states for by returning false, and
                // that is turned into an exception here so that no half-configured material is
                // returned.
                if (!_setSubsystemStates(*compiled, runtime, settings, inputs, subsystem))
                {
                    ORVANE_RAISE(CNotImplementedException, "Unsupported material runtime!\n");
                }
            }
            // The flags of the last subsystem compiled.
            _setCompiledFlags(*compiled, context, inputs, settings);
        }

        // 8: biomes.
        if (material.getBiomeLink() != nullptr && renderer != nullptr)
        {
            compiled->m_hasBiome = true;
            // The reset drops what the layered programs registered, so the biome pass starts with
            // its own inputs. It must stay after the flags above have been read.
            context.reset();
            context.m_inputId = 17;
            compiled->m_biomeTechnique = compileBiomeTechnique(context, material, nameTag);
        }

        // 9, 10: the textures every layered program samples.
        if (hasLayers(material) && renderer != nullptr)
        {
            _createLayerTable(*compiled, material, name);
        }
        // The texture is bound by the hash of its shader name, so the string here must match the
        // name used in the shader text. Shader models without a target are skipped, as is the
        // whole step when there is no such texture.
        if (CTexture* fractal = compiled->getNoiseTexture(2))
        {
            for (int model = 2; model <= 5; ++model)
            {
                if (const CRefPtr<CCompiledMaterialTarget>& target = compiled->getTarget(model))
                {
                    target->setTextureParameter(CString("_orvane_fractalNoiseTex").getHash(), fractal);
                }
            }
        }
        context.reset();
        return compiled;
    }

    void CPlanetMaterialCompiler::_setCompiledFlags(CCompiledMaterial& compiled, const SMaterialCompilerContext& context,
                                                    const SMaterialInputFlags& inputs, const SMaterialSettings& settings)
    {
        // True when the pass needed the tangent frame or a view vector. An emissive material then
        // gets bit 0 alone; without those needs it gets 0x1 | 0x4 = 0x5. A material without an
        // emissive input gets neither bit.
        const bool combined = context.m_needsTangentFrame || context.m_needsObjectToTangent || context.m_needsCameraDirection ||
                              context.m_needsViewDirection;
        // Starts from the flags already on the material, so bits set earlier are kept; this method
        // adds bits and clears none.
        std::uint32_t flags = compiled.getFlags();
        if (inputs.m_emissive)
        {
            flags |= 0x1;
            if (!combined)
            {
                flags |= 0x4;
            }
        }
        compiled.setFlags(flags);
        compiled.setSortOrder(settings.m_sortOrder == -1 ? 0 : settings.m_sortOrder);
    }

    void CPlanetMaterialCompiler::_createLayerTable(CCompiledPlanetLayeredMaterial& compiled, CPlanetLayeredMaterial& material,
                                                    const CString& name)
    {
        // The weights are computed on the CPU into an image named after the material, which is
        // then uploaded once. The shaders look the weights up in it instead of evaluating the
        // layer rules per pixel.
        CRefPtr<C2DImage> image =
            material.getLayerTable().generateWeightsTable(CNameTag(name + "_layersImg"), CPlanetLayerTable::DefaultTableSize, 0);
        if (!image)
        {
            ORVANE_RAISE(CInvalidDataException, "This is not a 2D image");
        }
        // The conversion has to precede the upload, since the texture is created from the image as
        // it stands. Channels the source image lacks in alpha are filled with one.
        image->convert(PlanetLayers::WeightsTableFormat, TAlphaFill::One);
        CRefPtr<CTexture> texture = getRenderer()->getTextureManager()->createTexture2DFromImage(
            CNameTag::fromID(CNameTag::UnnamedID), image.get(), TTextureUsage::Static, 0, false);
        // An image that cannot be generated raises an exception, but a texture that cannot be
        // created ends the step quietly, leaving the targets and m_layerTableTexture as they were.
        if (!texture)
        {
            return;
        }
        // Linear filtering blends neighbouring entries, so weights change smoothly between them.
        // No mip levels are used, which would average unrelated entries of the table.
        texture->setFilter(TTexFilter::LinearNoMip);
        // Clamping makes a lookup past the border take the border entry. Wrapping would bring in
        // weights from the opposite end of the table.
        texture->setAddressMode(TTexAddressMode::Clamp);
        for (int model = 2; model <= 5; ++model)
        {
            if (const CRefPtr<CCompiledMaterialTarget>& target = compiled.getTarget(model))
            {
                target->setTextureParameter(CString("_orvane_layerTable").getHash(), texture.get());
            }
        }
        // The material keeps its own reference beside the ones given to the targets, so the
        // texture can be reached without going through a target.
        compiled.m_layerTableTexture = texture;
    }

    CRefPtr<CCompiledMaterialTarget> CPlanetMaterialCompiler::compileLayeredTarget(SMaterialCompilerContext& context,
                                                                                   CPlanetLayeredMaterial& material,
                                                                                   const SMaterialSettings& settings,
                                                                                   int shaderModel, int runtime, const CString& name)
    {
        // No source target is passed, because the programs are blended from the targets of several
        // layers and not compiled from a single one.
        CRefPtr<CCompiledMaterialTarget> target = createCompiledTarget(shaderModel, nullptr, settings);
        target->setManager(getManager());
        // Without a renderer there is no shader manager. The shader text is then still emitted,
        // but nothing is compiled and the returned target has no techniques.
        CShaderManager* shaders = getRenderer() != nullptr ? getRenderer()->getShaderManager() : nullptr;
        const auto model = static_cast<TShaderModel>(shaderModel);
        const char* modelName = CShader::getShaderModelName(model);
        for (std::uint32_t subsystem = 0; subsystem < PlanetLayers::SubsystemCount; ++subsystem)
        {
            if (!isSubsystemSupported(runtime, settings.m_lightingModel, subsystem))
            {
                continue;
            }
            // Each subsystem collects its own texture coordinates, parameters and needs. Without
            // the reset, inputs requested by one pass would show up in the programs of the next.
            context.reset();
            context.m_shaderModel = shaderModel;
            // _enterLayer points the context at a layer's settings while a pass is emitted, so the
            // material's own settings have to be put back for each subsystem.
            context.m_settings = &settings;
            selectNoiseFunctions(static_cast<std::uint32_t>(shaderModel));
            CString vertexText;
            CString pixelText;
            emitLayeredSubsystem(context, material, vertexText, pixelText, runtime, subsystem);
            // The emitters leave both strings empty when the table has no layer slots; such a
            // subsystem is passed over instead of handing empty source to the compiler.
            if (shaders == nullptr || vertexText.isEmpty() || pixelText.isEmpty())
            {
                continue;
            }
            // A program that does not compile leaves its subsystem out; the shader manager reports it.
            CString shaderName;
            // The subsystem and the shader model are part of the name to keep the programs of one
            // material apart: material rock, subsystem 3 gives rock_vs_3_ followed by the model's
            // name.
            shaderName.format("%s_vs_%u_%s", name.getBuffer(), subsystem, modelName);
            CRefPtr<CVertexShader> vertex =
                shaders->createVertexShaderFromSource(CNameTag(shaderName), vertexText, model, PlanetLayers::OptimisedFlags, nullptr);
            if (!vertex)
            {
                continue;
            }
            shaderName.format("%s_ps_%u_%s", name.getBuffer(), subsystem, modelName);
            CRefPtr<CPixelShader> pixel =
                shaders->createPixelShaderFromSource(CNameTag(shaderName), pixelText, model, PlanetLayers::OptimisedFlags, nullptr);
            if (!pixel)
            {
                continue;
            }
            shaderName.format("%s_technique_%u_%s", name.getBuffer(), subsystem, modelName);
            CRefPtr<CShaderTechnique> technique = shaders->createTechnique(CNameTag(shaderName), vertex.get(), pixel.get(), nullptr);
            if (technique)
            {
                // The context still describes the pass just emitted, and the parameters are bound
                // from it. This must therefore happen before the next turn of the loop resets it.
                bindPassParameters(context, target.get(), subsystem, technique.get());
            }
        }
        return target;
    }

    void CPlanetMaterialCompiler::emitLayeredSubsystem(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material,
                                                       CString& vertexText, CString& pixelText, int runtime,
                                                       std::uint32_t subsystem)
    {
        // Texture units are released before declareTerrainTextures claims units for this pass, so
        // numbering does not continue from an earlier one.
        context._resetTextureUnits();
        context.m_runtime = runtime;
        context.m_subsystem = static_cast<int>(subsystem);
        PlanetLayers::selectPixelStage(context);
        // Subsystems 2 to 7 ask for the tangent frame and the four-component patch coordinate up
        // front. Passes 0, 1, 8 and 9 do without, and those among them that blend layers request
        // their coordinates later through _requirePatchCoordinates.
        if (subsystem != 0 && subsystem != 1 && subsystem != 8 && subsystem != 9)
        {
            context.m_needsTangentFrame = true;
            context.m_uvMapper.addUV(1, 4, static_cast<std::uint32_t>(context.m_stageMask));
        }
        declareTerrainTextures(context, material);
        // Decided before the pixel body is emitted; _finishLayeredPass later lets emitDepthOutput
        // append to that body. The shadow subsystems 8 and 9 are excluded whatever the renderer's
        // depth mode.
        context.m_needsDepth =
            getRenderer() != nullptr && getRenderer()->getDepthMode() == 1 && subsystem != 8 && subsystem != 9;
        if (runtime == 1)
        {
            emitForwardLayers(context, material, vertexText, pixelText);
        }
        else if (runtime == 2)
        {
            emitDeferredLayers(context, material, vertexText, pixelText);
        }
        else
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid material runtime!\n");
        }
    }

    CMaterialTarget* CPlanetMaterialCompiler::_enterLayer(SMaterialCompilerContext& context, std::int32_t id, CRenderMaterial* layer,
                                                         bool required, bool prepare)
    {
        // A slot without a material is treated like a material without a usable target, so both
        // cases share the choice below between an exception and null. The raw pointer stays good
        // as long as the layer keeps its target.
        CMaterialTarget* target =
            layer != nullptr ? layer->findTarget(static_cast<std::uint32_t>(context.m_shaderModel)).get() : nullptr;
        if (target == nullptr)
        {
            if (required)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid layer material target\n");
            }
            return nullptr;
        }
        // From here on the base class's emitters work on this layer, since they read settings and
        // target from the context. Nothing restores the old values at the end of a layer loop, so
        // code after the loop sees the last layer entered.
        context.m_settings = &layer->m_settings;
        context.m_target = target;
        m_currentLayer = id;
        if (prepare)
        {
            // The context's settings and target are already this layer's at this point. The flag
            // below is cleared after the call so that the call cannot set it again.
            compileTargetForRuntime(context, target);
            // The ground's blended normal replaces each layer's own.
            context.m_usesTargetNormal = false;
        }
        return target;
    }

    void CPlanetMaterialCompiler::_requirePatchCoordinates(SMaterialCompilerContext& context)
    {
        // The mapper counts coordinates from one: 1 is texture coordinate 0 and 3 is texture
        // coordinate 2. Mask 3 is 1 | 2, vertex and pixel stage together.
        context.m_uvMapper.addUV(1, 4, 3);
        context.m_uvMapper.addUV(3, 2, 3);
    }

    void CPlanetMaterialCompiler::_finishLayeredPass(SMaterialCompilerContext& context, CStringWriter& pixelBody,
                                                     CString& vertexText, CString& pixelText)
    {
        // Depth output and noise library come before the pixel stage is closed, because closing it
        // gathers the header and declarations from what has been registered up to then.
        emitDepthOutput(context, pixelBody);
        registerNoisePrecisionLibrary(context);
        CStringWriter pixelHeader;
        CStringWriter pixelDeclarations;
        _closePixelStage(context, pixelBody, pixelHeader, pixelDeclarations);
        // The vertex stage is written after the pixel stage on purpose: it passes on what the
        // pixel code turned out to need, and those needs are known in the context once the pixel
        // body is complete.
        CStringWriter vertexBody;
        if (context.m_runtime == 1)
        {
            emitVertexBody(context, vertexBody);
        }
        else
        {
            emitDeferredVertexBody(context, vertexBody);
        }
        _finishPass(context, pixelHeader, pixelDeclarations, vertexBody, vertexText, pixelText);
    }

    void CPlanetMaterialCompiler::emitForwardLayers(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material,
                                                    CString& vertexText, CString& pixelText)
    {
        // Returning with both strings untouched is the sign for compileLayeredTarget to leave this
        // subsystem out.
        if (!PlanetLayers::hasLayers(material))
        {
            return;
        }
        PlanetLayers::selectPixelStage(context);
        CStringWriter body;
        // Subsystems 0 and 1 sum emission, 2 to 5 are lights and 6 and 7 the atmosphere. The
        // remaining ones, 8 and 9, go to _finishLayeredPass with an empty body.
        switch (context.m_subsystem)
        {
        case 0:
        case 1:
            _emitEmissiveLayers(context, material, body);
            break;
        case 6:
            _emitExtinctionBody(context, body);
            break;
        case 7:
            _emitInscatteringBody(context, body);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            _emitLitLayers(context, material, body);
            break;
        default:
            // The shadow passes write depth only.
            break;
        }
        _finishLayeredPass(context, body, vertexText, pixelText);
    }

    void CPlanetMaterialCompiler::_emitEmissiveLayers(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material,
                                                      CStringWriter& body)
    {
        using namespace PlanetLayers;
        CMaterialCompilerInstructions& language = *getInstructions();
        const char* float4 = language.float4TypeName();
        const CString target0 = renderTarget(language, context, 0);
        if (_getEmissiveLayerMode(context, material) != 2)
        {
            body.printf("%s = %s(0, 0, 0, 1);\n", target0.getBuffer(), float4);
            emitTransparencyBlend(context, body, 0);
            return;
        }
        // Requested before the prologue, which works from the patch coordinates to find the
        // heightmap position and, from there, the layer weights used below.
        _requirePatchCoordinates(context);
        emitTerrainPrologue(context, material, body);
        body.printf("%s = %s(0, 0, 0, 1);\n", target0.getBuffer(), float4);
        for (const auto& [id, layer] : layersOf(material))
        {
            // A target is required here, so a taken slot without one raises an exception. The
            // layer is not prepared, since this pass reads a single input and needs none of the
            // layer's other flags or textures.
            CMaterialTarget* target = _enterLayer(context, id, layer, true, false);
            CMaterialNodeLink* emissive = linkOf(*target, "Emissive");
            if (emissive == nullptr)
            {
                continue;
            }
            CString variable;
            variable.format("_orvane_emissive%d", id);
            // The test skips the layer's texture reads and maths on pixels where it has no weight.
            // The braces also limit the scope of the variable declared inside.
            body.printf("if(%s > 0)\n{\n", layerWeightName(id));
            emitEmissive(context, body, variable.getBuffer(), emissive);
            // Contributions add up by weight: emissions of 4 and 2 with weights 0.25 and 0.75 give
            // 1 + 1.5 = 2.5.
            body.printf("%s.xyz += %s * %s;\n}\n", target0.getBuffer(), variable.getBuffer(), layerWeightName(id));
        }
        // Subsystem 1 also dims the light on its way through the atmosphere. The factor is the
        // same for the layers, so it is applied once to their sum. The virtual position is emitted
        // first because the extinction is computed from it.
        if (context.m_subsystem == 1)
        {
            emitAtmosphereVirtualPosition(context, body);
            emitAtmosphereExtinction(context, body);
            body.printf("%s.xyz *= %s;\n", target0.getBuffer(), "_orvane_extinction");
        }
        emitTransparencyBlend(context, body, 0);
    }

    void CPlanetMaterialCompiler::_emitLitLayers(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material,
                                                 CStringWriter& body)
    {
        using namespace PlanetLayers;
        CMaterialCompilerInstructions& language = *getInstructions();
        const char* float3 = language.float3TypeName();
        const char* float4 = language.float4TypeName();
        const auto stage = static_cast<std::uint32_t>(context.m_stageMask);
        const int subsystem = context.m_subsystem;

        // 1, 2.
        context.registerInclude("$StdShaderLib/lightingHelpers.$ShaderHeaderExt", stage);
        // The coordinates and the prologue come first: the code below uses the prologue's
        // altitude, patch normal and layer weights.
        _requirePatchCoordinates(context);
        emitTerrainPrologue(context, material, body);
        const CString target0 = renderTarget(language, context, 0);
        // The layers are added to this target with +=, so it has to start from zero.
        body.printf("%s = %s(0, 0, 0, 0);\n", target0.getBuffer(), float4);
        body.printf("%s %s;\n", float4, LayerResult);
        // 3: the ground's place in the atmosphere lies on the planet at its altitude.
        if (subsystem == 3 || subsystem == 5)
        {
            addPerObjectParameter(context, "_orvane_terrainHeightRange", static_cast<std::uint32_t>(TShaderConstantType::Float4),
                                  stage, 0, 1, 0);
            _registerScatteringInputs(context);
            // Asks for the object-space position to be handed to the pixel stage. It must be set
            // before the vertex stage is emitted, which happens in _finishLayeredPass.
            context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::Object)] = true;
            CStringWriter matrix;
            emitInstanceDataAccess(context, matrix, "_orvane_objToPlanetMat");
            const CString position = stageInput(language, context, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Object);
            body.printf("%s %s = (", float3, "_orvane_atmoVirtualPos");
            language.multiply(body, position.getBuffer(), matrix.getString());
            body.write(").xyz;\n");
            // Keeps the direction from the planet's centre and replaces the distance by w +
            // altitude * z. With w = 6000, z = 50 and an altitude of 0.5 the point lies 6025 from
            // the centre.
            body.printf("%s = normalize(%s) * (%s.w + %s * %s.z);\n", "_orvane_atmoVirtualPos", "_orvane_atmoVirtualPos",
                        "_orvane_terrainHeightRange", "_orvane_altitude", "_orvane_terrainHeightRange");
            // Set before the camera and extinction code is emitted, because the virtual position
            // now exists in this body and must not be declared a second time.
            context.m_atmospherePositionEmitted = true;
            emitAtmosphereCameraPosition(context, body);
            emitAtmosphereExtinction(context, body);
        }
        // 4.
        body.printf("%s %s = %s(0, 0, 0);\n", float3, Normal, float3);

        // The list is taken once, so the normal, surface and light loops below run over the same
        // layers in the same order.
        const auto layers = layersOf(material);
        // Unlike the emissive and deferred passes, a layer without a target is tolerated here and
        // gives null, which the loops skip. Each loop must enter the layer again, because the
        // context holds one layer at a time.
        auto enterLayer = [&](std::int32_t id, CRenderMaterial* layer) { return _enterLayer(context, id, layer, false, true); };

        // 5, 6: the layers' normals, weighted and blended onto the patch normal, in view space.
        CStringWriter lighting;
        CString tangentDefault;
        {
            const CString frame = stageInput(language, context, TMaterialBuiltinValue::TangentToView, TMaterialSpaceCoord::Object);
            // Takes the third component of each row of the tangent-to-view matrix, its third
            // column, as the default handed to compileInput for the normal.
            tangentDefault.format("%s[0][2], %s[1][2], %s[2][2]", frame.getBuffer(), frame.getBuffer(), frame.getBuffer());
        }
        for (const auto& [id, layer] : layers)
        {
            CMaterialTarget* target = enterLayer(id, layer);
            if (target == nullptr)
            {
                continue;
            }
            CString variable;
            // The suffix keeps the layer's normal apart from the sum, which has the bare name and
            // is updated inside the same braces.
            variable.format("%s%d", Normal, id);
            lighting.printf("if(%s > 0)\n{\n", layerWeightName(id));
            if (CMaterialNodeLink* normal = linkOf(*target, "Normal"))
            {
                compileInput(context, lighting, 1, normal, variable.getBuffer(), Float3Channel, 0,
                             context.m_needsTangentFrame ? tangentDefault.getBuffer() : patchNormalName());
            }
            else
            {
                // Without a normal input the layer counts as flat: (0, 0, 1) is the undisturbed
                // normal in tangent space.
                lighting.printf("%s %s = %s(0.0, 0.0, 1.0);\n", float3, variable.getBuffer(), float3);
            }
            lighting.printf("%s += %s * %s;\n}\n", Normal, layerWeightName(id), variable.getBuffer());
        }
        // The weighted sum lies in tangent space and need not have unit length. It is blended onto
        // the patch normal first, then turned into view space, and normalised last.
        lighting.printf("%s = BlendNormal(%s, %s);\n", Normal, patchNormalName(), Normal);
        context.m_needsTangentFrame = true;
        const CString frame = stageInput(language, context, TMaterialBuiltinValue::TangentToView, TMaterialSpaceCoord::Object);
        lighting.printf("%s = ", Normal);
        language.transformDirection(lighting, Normal, frame.getBuffer());
        lighting.write(";\n");
        lighting.printf("%s = normalize(%s);\n", Normal, Normal);

        // 7: each lighting model's surface set-up once, for its first layer, after the normal it reads.
        bool prepared[BRDFCount] = {};
        for (const auto& [id, layer] : layers)
        {
            CMaterialTarget* target = enterLayer(id, layer);
            // A slot without a material gets BRDFCount, one past the last valid model, so the
            // range test below rejects it before the array or getBRDF is indexed.
            const std::uint32_t model = layer != nullptr ? layer->m_settings.m_lightingModel : BRDFCount;
            // A layer that is skipped for lack of a target does not claim its model. With models
            // 1, 3 and 1 on usable layers, the set-up runs for the first and second layer and is
            // passed over for the third.
            if (target == nullptr || model >= BRDFCount || prepared[model])
            {
                continue;
            }
            prepared[model] = true;
            getBRDF(model)->prepareSurface(context, lighting, target);
        }

        // 8 to 10: every light lights every layer with a weight.
        _openLightList(context, lighting);
        emitLightTypeSwitch(context, lighting);
        for (const auto& [id, layer] : layers)
        {
            CMaterialTarget* target = enterLayer(id, layer);
            if (target == nullptr)
            {
                continue;
            }
            // All layers are compiled into one light loop, so their inputs need distinct
            // variables. The names are changed on the layer's own target and must be set before
            // compileStandardInputs writes the declarations.
            for (const auto& renamed : LayerVariables)
            {
                CString variable;
                variable.format("%s%d", renamed.variable, id);
                target->setVariableName(CNameTag(renamed.input), CNameTag(variable));
            }
            lighting.printf("if(%s > 0)\n{\n", layerWeightName(id));
            // No target is passed, so this depends on enterLayer having made the layer's target
            // and settings the context's.
            compileStandardInputs(context, lighting, nullptr);
            // Cleared for each layer inside the light loop, so that the light of one layer cannot
            // run into the next layer's weighted sum.
            lighting.printf("%s = %s(0, 0, 0, 0);\n", LayerResult, float4);
            addLightContribution(context, lighting, LayerResult, lightTypeForSubsystem(context));
            lighting.printf("%s.xyz += %s * %s.xyz;\n}\n", target0.getBuffer(), layerWeightName(id), LayerResult);
        }
        endLightLoop(context, lighting);

        // 11, 12.
        if (context.m_needsCameraDirection)
        {
            // The flag is set before the vertex stage is emitted, which then has to supply the
            // vector. The interpolated vector loses its unit length, hence the normalize in the
            // shader.
            context.m_needsViewDirection = true;
            const CString view =
                stageInput(language, context, TMaterialBuiltinValue::ViewSpaceSurfaceToViewDirection, TMaterialSpaceCoord::Object);
            body.printf("%s %s = normalize(%s.xyz);\n", float3, "_orvane_camDir", view.getBuffer());
        }
        // The layer and light code was collected in its own writer because the need for the camera
        // direction is known only once that code has been generated, while the direction's
        // declaration has to stand above it.
        body.write(lighting.getString());
        emitTransparencyBlend(context, body, 0);
    }

    void CPlanetMaterialCompiler::emitDeferredLayers(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material,
                                                     CString& vertexText, CString& pixelText)
    {
        using namespace PlanetLayers;
        if (!hasLayers(material))
        {
            return;
        }
        CMaterialCompilerInstructions& language = *getInstructions();
        const char* float2 = language.float2TypeName();
        const char* float3 = language.float3TypeName();
        const char* float4 = language.float4TypeName();
        selectPixelStage(context);
        // Set ahead of the early exit below, so passes without a surface body also carry the
        // five-target layout.
        context.m_renderTargetCount = 5;
        CStringWriter body;
        // Subsystems other than 0 have no surface to write in this runtime. They get an empty
        // pixel body, to which _finishLayeredPass adds the depth output where needed, and the
        // deferred vertex stage.
        if (context.m_subsystem != 0)
        {
            _finishLayeredPass(context, body, vertexText, pixelText);
            return;
        }
        const auto stage = static_cast<std::uint32_t>(context.m_stageMask);
        // 1, 2.
        context.registerInclude("$StdShaderLib/lightingHelpers.$ShaderHeaderExt", stage);
        context.registerInclude("$StdShaderLib/Deferred/DeferredPacking.$ShaderHeaderExt", stage);
        // Registered here because the atmosphere number is read per instance at the end of the
        // body, where it is packed into target 3.
        addPerInstanceParameter(context, "_orvane_atmoID", static_cast<std::uint32_t>(TShaderConstantType::UInt), stage, 0, 1, 0);
        _requirePatchCoordinates(context);
        emitTerrainPrologue(context, material, body);
        CString targets[5];
        for (std::uint32_t i = 0; i < 5; ++i)
        {
            targets[i] = renderTarget(language, context, i);
        }
        // Targets 0, 2 and 3 are built up with += and need a zero start. Target 1 is overwritten
        // later by normal and depth, and the fifth target is not cleared here.
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            body.printf("%s = %s(0, 0, 0, 0);\n", targets[i].getBuffer(), float4);
        }
        body.printf("%s %s = %s(0, 0, 0);\n", float3, GroundNormal, float3);

        // 3: the layers' surfaces, weighted.
        const SMaterialSettings* last = context.m_settings;
        for (const auto& [id, layer] : layersOf(material))
        {
            CMaterialTarget* target = _enterLayer(context, id, layer, true, true);
            // After the loop this holds the settings of the last layer in slot order, and its
            // two-sided mode decides the first argument of EncodeBRDF. With no layer in the list
            // the context's earlier settings are used.
            last = context.m_settings;
            const char* weight = layerWeightName(id);
            body.printf("if(%s > 0)\n{\n", weight);
            compileStandardInputs(context, body, nullptr);
            // Each layer adds its share to the surface: diffuse and specular power in target 0,
            // specular and ambient occlusion in target 2, emission in target 3. Normal and depth
            // share target 1.
            body.printf("%s.xyz += %s.xyz * %s;\n", targets[0].getBuffer(), variableOf(*target, "Diffuse").getBuffer(), weight);
            body.printf("%s.w += %s * %s;\n", targets[0].getBuffer(), variableOf(*target, "SpecPower").getBuffer(), weight);
            if (CMaterialNodeLink* normal = linkOf(*target, "Normal"))
            {
                // Declares the layer's normal under the same name for each layer, which works
                // because every layer has its own pair of braces. The ground sum is declared
                // outside them and survives.
                compileInput(context, body, 1, normal, Normal, Float3Channel, 0, "0.0, 0.0, 1.0");
                body.printf("%s +=  %s * %s;\n", GroundNormal, Normal, weight);
            }
            else
            {
                body.printf("%s +=  %s(0.0, 0.0, 1.0) * %s;\n", GroundNormal, float3, weight);
            }
            body.printf("%s.xyz += %s * %s;\n", targets[2].getBuffer(), variableOf(*target, "Specular").getBuffer(), weight);
            body.printf("%s.w += %s * %s;\n", targets[2].getBuffer(), variableOf(*target, "AmbientOcclusion").getBuffer(), weight);
            // A layer without an emissive link adds nothing, even when another layer's sets the flag.
            if (CMaterialNodeLink* emissive = context.m_hasEmissive ? linkOf(*target, "Emissive") : nullptr)
            {
                emitEmissive(context, body, "_orvane_emissive", emissive);
                body.printf("%s.xyz += %s.xyz * %s;\n", targets[3].getBuffer(), "_orvane_emissive", weight);
            }
            body.write("}\n");
        }
        // 4, 5: the blended normal and the depth.
        body.printf("%s = BlendNormal(%s, %s);\n", GroundNormal, patchNormalName(), GroundNormal);
        // Asked for before the matrix is read, so that the vertex stage supplies it. The blended
        // normal goes to view space before it is packed.
        context.m_needsTangentFrame = true;
        const CString frame = stageInput(language, context, TMaterialBuiltinValue::TangentToView, TMaterialSpaceCoord::Object);
        body.printf("%s = ", GroundNormal);
        language.transformDirection(body, GroundNormal, frame.getBuffer());
        body.write(";\n");
        body.printf("%s = normalize(%s);\n", GroundNormal, GroundNormal);
        body.printf("%s.xy = PackNormal(%s);\n", targets[1].getBuffer(), GroundNormal);
        // The projected position is needed twice, for the depth here and for the velocity at the
        // end, so the request has to be made before the vertex stage is emitted.
        context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::Projection)] = true;
        const CString position = stageInput(language, context, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Projection);
        // Dividing z by w gives the depth after projection, for example 5 / 10 = 0.5. It is split
        // over two components because the normal takes the other two of target 1.
        body.printf("%s depth = SplitDepthRG16UNORM(%s.z / %s.w);\n", float2, position.getBuffer(), position.getBuffer());
        body.printf("%s.zw = depth;\n", targets[1].getBuffer());
        // 6, 7.
        body.printf("%s.w = EncodeBRDF(%d, ", targets[3].getBuffer(), last != nullptr && last->m_twoSidedMode == 2 ? 1 : 0);
        // Written between the two halves of the EncodeBRDF call, so the instance access becomes
        // its second argument. The result goes to w, which the emission sums on xyz leave alone.
        emitInstanceDataAccess(context, body, "_orvane_atmoID");
        body.write(");\n");
        const CString previous =
            stageInput(language, context, TMaterialBuiltinValue::PreviousPosition, TMaterialSpaceCoord::Projection);
        // Takes the current and the previous projected position, in that order. It is the last
        // addition to the surface body before the pixel stage is closed.
        emitVelocity(context, body, position.getBuffer(), previous.getBuffer());
        _finishLayeredPass(context, body, vertexText, pixelText);
    }
} // namespace Orvane::Engine
