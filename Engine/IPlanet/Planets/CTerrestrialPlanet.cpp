/*
 * Builds the ground of a planet from a description and an XML tree, then answers height queries
 * against it. createGround derives and checks the surface sizes, creates a layered material, has
 * addGroundLayers fill its layer table from the Layers and Rules elements, compiles it and swaps
 * the finished surface in. The small node helpers at the top assemble the shader graph of each
 * layer. The ocean surface refers to the ground surface, so replacing or destroying the ground has
 * to update that reference too. Until a ground exists, the planet radius stands in for it.
 */
#include "IPlanet/Planets/CTerrestrialPlanet.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Materials/CPlanetMaterialManager.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/PlanetProceduralSurfaces.h"

#include "IPlanet/Planets/TextureReference.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace Orvane::Engine
{
    namespace
    {
        // Ground materials of every planet of the process are named apart; the first build is 1.
        std::atomic<std::uint32_t> s_groundCounter{0};

        constexpr std::uint32_t kGroundPatchSize = 65;

        // Inputs of a standard material target.
        constexpr std::uint32_t kDiffuse = 0;
        constexpr std::uint32_t kNormal = 1;
        constexpr std::uint32_t kSpecular = 2;
        constexpr std::uint32_t kSpecPower = 3;
        constexpr std::uint32_t kEmissive = 4;

        // The default covers an attribute that is absent or empty; other text goes to the parser.
        // Callers pass -1 for IDs, so a missing ID and a written -1 are treated alike.
        std::int32_t intAttribute(const CXMLNode& node, const char* name, std::int32_t value)
        {
            const CString text = node.getAttribute(name, CString());
            return text.isEmpty() ? value : parseIntC(text.getBuffer());
        }

        // A parameter the planet compiler resolves (the terrain's noise, the altitude).
        CMaterialNodeRef variableNode(const char* name)
        {
            CRefPtr<CMaterialNodeVariableVectorParameter> node = CMaterialManager::_registerNode(
                CMaterialManager::getCurrent(), new CMaterialNodeVariableVectorParameter());
            node->m_name = name;
            return CMaterialNodeRef(node.get());
        }

        CMaterialNodeRef constantNode(float value)
        {
            return CMaterialNodeRef(makeConstantFloatNode(value).get());
        }

        CMaterialNodeRef constantNode(const SVec4DF& v)
        {
            return CMaterialNodeRef(makeConstantVectorNode(v.x, v.y, v.z, v.w).get());
        }

        // The patch's texture coordinates scaled and offset by its transform in the terrain.
        CMaterialNodeRef terrainUV()
        {
            // The default changes nothing: a scale of (1, 1) and an offset of (0, 0). The multiply
            // and the add read the same named parameter, so the name and default must stay equal
            // in both.
            const SVec4DF identity(1.0f, 1.0f, 0.0f, 0.0f);
            CMaterialNodeRef scaled(
                makeMulNode(CMaterialNodeRef(makeSwizzleNode(CMaterialNodeRef(makeTexCoordNode(0).get()), "zw").get()),
                            CMaterialNodeRef(makeUserVectorParameterNode("_orvane_terrainUV0", identity, 0).get()),
                            TMaterialValueType::Float2)
                    .get());
            return CMaterialNodeRef(
                makeAddNode(scaled,
                            CMaterialNodeRef(makeUserVectorParameterNode("_orvane_terrainUV0", identity, 7).get()),
                            TMaterialValueType::SameAsSource)
                    .get());
        }

        // A slice of a texture array sampled at two scales (the far one with its coordinates swapped, dimmed on
        // request) and blended by the terrain's detail noise, so that the tiling does not show.
        CMaterialNodeRef twoScaleSample(const CString& reference, const CMaterialNodeRef& uv, float tiling, bool dim)
        {
            CNameTag texture;
            // One reference string yields both the texture name, through the out parameter, and
            // the slice index. The index becomes a float because it enters the graph as a constant
            // node.
            const auto slice = static_cast<float>(parseTextureReference(reference, texture));
            CMaterialNodeRef near(
                makeSampleTextureArray2DNode(
                    texture,
                    CMaterialNodeRef(
                        makeMulNode(uv, constantNode(tiling * 1024.0f), TMaterialValueType::SameAsSource).get()),
                    constantNode(slice))
                    .get());
            // The far factor is twice the near one: a tiling of 0.5 gives 512 and 1024. Swapping x
            // and y as well keeps the two patterns from lining up.
            CMaterialNodeRef farUV(
                makeSwizzleNode(
                    CMaterialNodeRef(
                        makeMulNode(uv, constantNode(tiling * 2048.0f), TMaterialValueType::SameAsSource).get()),
                    "yx")
                    .get());
            CMaterialNodeRef far(makeSampleTextureArray2DNode(texture, farUV, constantNode(slice)).get());
            if (dim)
            {
                // Halves the colour but takes alpha only down to 0.8 of its value, which matters
                // where alpha carries the roughness.
                far =
                    makeMulNode(far, constantNode(SVec4DF(0.5f, 0.5f, 0.5f, 0.8f)), TMaterialValueType::SameAsSource).get();
            }
            const CMaterialNodeRef noise = variableNode("_orvane_noise");
            // The factor is 2 x noise + 0.5, clamped to [0, 1]. Noise of -0.25 or less shows the
            // near sample alone, 0 mixes both equally, and 0.25 or more shows the far sample
            // alone.
            CMaterialNodeRef factor(
                makeSaturateNode(
                    CMaterialNodeRef(makeMulAddNode(CMaterialNodeRef(makeVectorNode(noise, noise, noise, noise).get()),
                                                    constantNode(2.0f), constantNode(0.5f), TMaterialValueType::SameAsSource)
                                         .get()))
                    .get());
            return CMaterialNodeRef(makeLerpNode(near, far, factor).get());
        }

        // The standard material of one Layer element, drawn with the ground's render settings.
        CRefPtr<CRenderMaterial> buildLayer(CMaterialManager& manager, CXMLNode& layer,
                                            const SPlanetGroundMaterialSection& section, bool emissiveChannel,
                                            const SMaterialSettings& groundSettings)
        {
            const float tiling = layer.getChild("Tiling")->getFloatValue(1.0f);
            const SVec4DF diffuseColor = layer.getChildVec4DF("DiffuseColor", SVec4DF(1.0f, 1.0f, 1.0f, 1.0f));
            const CMaterialNodeRef uv = terrainUV();

            const CString diffusePack = layer.getAttribute("DiffuseTexPack", CString());
            // Without a texture pack the texture is plain white, so the multiply below leaves
            // DiffuseColor as it is.
            const CMaterialNodeRef texture = diffusePack.isEmpty() ? constantNode(SVec4DF(1.0f, 1.0f, 1.0f, 1.0f))
                                                                   : twoScaleSample(diffusePack, uv, tiling, true);
            const CMaterialNodeRef diffuse(
                makeMulNode(texture, constantNode(diffuseColor), TMaterialValueType::SameAsSource).get());
            // The alpha is read after the tint, so it already includes the alpha of DiffuseColor
            // and, where the far sample shows, its factor of 0.8. The constant is used when the
            // flag is off.
            const CMaterialNodeRef specPower = layer.getAttribute("RoughnessInAlpha", CString()).toBool()
                                                   ? CMaterialNodeRef(makeSwizzleNode(diffuse, "w").get())
                                                   : constantNode(layer.getAttributeFloat("RoughnessValue", 0.95f));
            const float specular = layer.getAttributeFloat("Specular", 0.01f);
            // Normal maps store the tangent-space normal in [0, 1]; the Normal input takes it in [-1, 1].
            const CMaterialNodeRef normal(
                makeMulAddNode(twoScaleSample(layer.getAttribute("NormalTexPack", CString()), uv, tiling, false),
                               constantNode(2.0f), constantNode(-1.0f), TMaterialValueType::SameAsSource)
                    .get());

            CRefPtr<CMaterialTarget> target = manager.createStandardMaterialTarget(5);
            target->setInput(kDiffuse, diffuse.get(), TMaterialValueType::Float3);
            target->setInput(kSpecPower, specPower.get(), TMaterialValueType::Float);
            target->setInput(kSpecular, constantNode(SVec4DF(specular, specular, specular, 0.0f)).get(),
                             TMaterialValueType::Float3);
            target->setInput(kNormal, normal.get(), TMaterialValueType::Float3);
            // The flag belongs to the whole ground, not to this layer: once one layer has an
            // emissive pack, this input is set for the others as well. The illumination colour is
            // used only inside this branch, so a ground with no emissive pack gets none of it.
            if (emissiveChannel)
            {
                CMaterialNodeRef emissive(
                    makeMulNode(twoScaleSample(layer.getAttribute("EmissiveTexPack", CString()), uv, tiling, true),
                                constantNode(section.m_emissiveIntensity), TMaterialValueType::SameAsSource)
                        .get());
                const SVec4DF& c = section.m_illumColor;
                // The length covers all four components, so a colour with only w set still adds
                // the altitude term. A near-zero colour leaves those nodes out of the graph.
                if (std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z + c.w * c.w) > 0.0001f)
                {
                    // The illumination fades with altitude: 2^(-decay x altitude).
                    const CMaterialNodeRef altitude = variableNode("_orvane_altitude");
                    // With a decay of 0.01 the factor is 1 at altitude 0, 0.5 at 100 and 0.25 at
                    // 200.
                    CMaterialNodeRef decay(
                        makeExp2Node(CMaterialNodeRef(
                                         makeMulNode(CMaterialNodeRef(
                                                         makeVectorNode(altitude, altitude, altitude, altitude).get()),
                                                     constantNode(-section.m_illumAltDecay), TMaterialValueType::X)
                                             .get()))
                            .get());
                    // The faded illumination is added to the emissive texture, so at great height
                    // the texture's own glow remains.
                    emissive = makeMulAddNode(constantNode(section.m_illumColor), decay, emissive,
                                              TMaterialValueType::SameAsSource)
                                   .get();
                }
                target->setInput(kEmissive, emissive.get(), TMaterialValueType::Float3);
            }

            CRefPtr<CRenderMaterial> material(manager.createStandardMaterial().get());
            material->setTarget(target.get());
            material->m_settings = groundSettings;
            return material;
        }

    } // namespace

    // Works in two stages: first a render material for each layer that has an ID, then the rules,
    // which name those layers by number. The material's render settings must already be final,
    // since each layer receives them as it is built.
    void addGroundLayers(CXMLNode& root, CPlanetLayeredMaterial& material, CMaterialManager& manager,
                         const SPlanetGroundMaterialSection& section)
    {
        CArray<CXMLNode*> layers;
        root.getChild("Layers")->_collectChildren("Layer", layers, true);
        bool emissiveChannel = false;
        // This pass runs before the first layer is built because the answer must be the same for
        // them all: a pack found only on the last layer still changes how the first one is wired.
        for (std::uint64_t i = 0; i < layers.getSize(); ++i)
        {
            emissiveChannel = emissiveChannel || !layers[i]->getAttribute("EmissiveTexPack", CString()).isEmpty();
        }
        CPlanetLayerTable& table = material.getLayerTable();
        for (std::uint64_t i = 0; i < layers.getSize(); ++i)
        {
            const std::int32_t id = intAttribute(*layers[i], "ID", -1);
            // A layer without an ID cannot be named by a rule, so no material is built for it.
            if (id != -1)
            {
                CRefPtr<CRenderMaterial> layer =
                    buildLayer(manager, *layers[i], section, emissiveChannel, material.m_settings.m_materialSettings);
                table.addLayer(id, layer.get());
            }
        }

        CArray<CXMLNode*> biomes;
        root.getChild("Rules")->_collectChildren("Biome", biomes, true);
        for (std::uint64_t b = 0; b < biomes.getSize(); ++b)
        {
            const std::int32_t biome = intAttribute(*biomes[b], "ID", -1);
            // Skipping the biome skips its rules too, and keeps -1 from becoming a huge number in
            // the unsigned cast below.
            if (biome == -1)
            {
                continue;
            }
            CArray<CXMLNode*> rules;
            biomes[b]->_collectChildren("Rule", rules, true);
            for (std::uint64_t r = 0; r < rules.getSize(); ++r)
            {
                const CXMLNode& rule = *rules[r];
                const std::int32_t id = intAttribute(rule, "ID", -1);
                if (id == -1)
                {
                    continue;
                }
                const std::int32_t layer1 = intAttribute(rule, "Layer1", 0);
                // -1 marks a rule with a single layer. It is replaced by Layer1 when the rule is
                // added, so the table gets the same layer twice rather than an invalid number.
                const std::int32_t layer2 = intAttribute(rule, "Layer2", -1);
                const float altMin = rule.getAttributeFloat("AltMin", 0.0f);
                const float altMax = rule.getAttributeFloat("AltMax", 1.0f);
                const float slopeMin = rule.getAttributeFloat("SlopeMin", 0.0f);
                const float slopeMax = rule.getAttributeFloat("SlopeMax", 1.0f);
                // Four points in rising order: outer minimum, inner minimum, inner maximum, outer
                // maximum. AltMin 0.2 with delta 0.1 and AltMax 0.8 with delta 0.2 give {0.2, 0.3,
                // 0.6, 0.8}; with all defaults they are {0, 0, 1, 1}. The order holds only while
                // the deltas are not negative and together do not exceed the range.
                const float altitude[4] = {altMin, altMin + rule.getAttributeFloat("AltMinDelta", 0.0f),
                                           altMax - rule.getAttributeFloat("AltMaxDelta", 0.0f), altMax};
                // Built in the same way as the altitude points, from the slope attributes.
                const float slope[4] = {slopeMin, slopeMin + rule.getAttributeFloat("SlopeMinDelta", 0.0f),
                                        slopeMax - rule.getAttributeFloat("SlopeMaxDelta", 0.0f), slopeMax};
                table.addRule(static_cast<std::uint32_t>(biome), id, intAttribute(rule, "ParentID", -1), layer1,
                              layer2 == -1 ? layer1 : layer2, altitude, slope);
            }
        }
    }

    CTerrestrialPlanet::CTerrestrialPlanet(CNameTag name, const SPlanetDesc& desc, CScene* scene)
        : CStandardPlanet(name, scene, desc)
    {
    }

    CTerrestrialPlanet::~CTerrestrialPlanet()
    {
        // The ocean must let go of the ground before the ground is released, or it would be left
        // referring to a surface that its planet has given up.
        if (m_oceanSurface)
        {
            m_oceanSurface->setReferenceSurface(nullptr);
        }
        PlanetProceduralSurfaces::releaseSurface(*this, m_groundSurface);
        _releaseOcean();
        PlanetProceduralSurfaces::releaseSurface(*this, m_cloudSurface);
        // The stored descriptions hold references of their own to the material and the graph
        // nodes, which are dropped once the surfaces are released.
        m_cloudDesc.m_material = nullptr;
        m_groundDesc.m_heightNode = nullptr;
        m_groundDesc.m_biomeNode = nullptr;
    }

    // Can be called again to replace the ground. The order matters: sizes are checked before
    // anything is stored, the material is complete before it is compiled, and the old surface
    // stays attached until the new one has been created.
    void CTerrestrialPlanet::createGround(const SPlanetGroundDesc& desc, CXMLNode& root)
    {
        // The cast gives null both when there is no manager and when it is of another type, so one
        // test covers both cases.
        auto* manager = dynamic_cast<CPlanetManager*>(getManager());
        if (manager == nullptr || manager->getMaterialManager() == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "A terrestrial planet needs its planet manager to build ground\n");
        }
        const bool createFaces = m_desc.m_createTerrainFaces;
        C3DRenderer* renderer = manager->getRenderer();
        const SPlanetGroundMaterialSection section =
            readGroundMaterialSection(root, createFaces && renderer != nullptr);

        SPlanetSurfaceDesc surface;
        surface.m_patchSize = kGroundPatchSize;
        surface.m_heightmapSize = static_cast<std::uint32_t>(desc.m_heightmapSize);
        surface.m_maxDepthLevel = static_cast<std::uint32_t>(desc.m_maxDepthLevel);
        surface.m_horizonCulling = true;
        surface.m_elevationRange = desc.m_elevationRange;
        // The planet radius is the sea level: the base sphere lies that far into the elevation range below it.
        surface.m_radius = m_desc.m_radius - (desc.m_elevationRange.y - desc.m_elevationRange.x) * desc.m_seaLevel;
        surface.m_uvSets[0] = section.m_uvLevel0;
        surface.m_uvSets[1] = section.m_uvLevel1;
        surface.m_fractalLevel = section.m_fractalLevel;
        surface.m_skirts = true;
        surface.m_biomeMapSize = static_cast<std::uint32_t>(desc.m_biomeMapSize);
        surface.m_heightmapMipmaps = desc.m_mipmaps;
        surface.m_createFaces = createFaces;
        // Sizes come from the file (a -1 is a huge unsigned size): refused before the material is made.
        CPlanetSurface::checkDesc(surface, true);

        // Stored only after the check, so refused sizes leave the previous description untouched.
        m_groundDesc = desc;
        CRefPtr<CPlanetMaterialCompiler> compiler = CRefPtr<CPlanetMaterialCompiler>::adopt(
            new CPlanetMaterialCompiler(renderer, CNameTag("PlanetCompiler"), nullptr));
        compiler->setManager(manager->getMaterialManager());
        // Without a renderer there is nothing to draw layers with: the ground gives heights only.
        const bool drawn = createFaces && renderer != nullptr;
        CRefPtr<CPlanetLayeredMaterial> material = compiler->createLayeredMaterial(!drawn);

        // This is a reference into the material, so the values written further down still count as
        // long as they come before the compile. Cull mode and wireframe cannot wait that long:
        // addGroundLayers hands them to the layers.
        SPlanetMaterialSettings& settings = material->m_settings;
        settings.m_materialSettings.m_cullMode = section.m_cullMode;
        settings.m_materialSettings.m_wireframe = section.m_wireframe ? 1 : 0;
        settings.m_noisePrecision = section.m_noisePrecision;

        char name[160];
        // fetch_add returns the value before the increment, hence the + 1. Being atomic, it gives
        // two builds running at once different numbers.
        std::snprintf(name, sizeof(name), "_orvane_cplm_%s_ground_%u", getName().getString().getBuffer(),
                      s_groundCounter.fetch_add(1) + 1);
        material->m_materialName = CNameTag(name);
        if (drawn)
        {
            addGroundLayers(root, *material, *renderer->getMaterialManager(), section);
        }

        // A height node is always set, with a constant 0 standing in when the description has
        // none. The biome node is optional and is simply left unset.
        material->setHeightNode(desc.m_heightNode ? desc.m_heightNode.get() : makeConstantFloatNode(0.0f).get());
        if (desc.m_biomeNode)
        {
            material->setBiomeNode(desc.m_biomeNode.get());
        }

        settings.m_slopePower = desc.m_slopePower;
        settings.m_fractalDetail = true;
        // The octave count and lacunarity are fixed here rather than read from the description. At
        // a lacunarity of 2 each octave doubles the frequency, so the twelfth runs at 2^11 = 2048
        // times the first.
        settings.m_fractalOctaves = 12;
        settings.m_fractalLacunarity = 2.0f;
        settings.m_seaLevel = desc.m_seaLevel;
        settings.m_fractalAltitudeStrength = desc.m_fractalAltitude;
        settings.m_fractalSlopeStrength = desc.m_fractalSlope;
        for (int i = 0; i < 3; ++i)
        {
            settings.m_blendFrequencies[i] = section.m_blendFrequencies[i];
            settings.m_blendWeights[i] = section.m_blendWeights[i];
        }
        // Comes after the last write to the settings and the graph, so that the compiled material
        // includes them all.
        surface.m_material = compiler->compileLayeredMaterial(*material);

        CRefPtr<CPlanetSurface> ground =
            manager->createSurface(CNameTag(CString(getName().getString().getBuffer()) + "_ground"), surface);
        // The old surface is detached while m_groundSurface still holds it; assigning first could
        // drop the last reference before the detach.
        if (m_groundSurface)
        {
            detachSurface(m_groundSurface.get());
        }
        m_groundSurface = ground;
        attachSurface(ground.get());
        getNode()->addChild(ground->getNode());
        // An ocean made earlier still refers to the previous ground, or to none, and is pointed at
        // the new one.
        if (m_oceanSurface)
        {
            m_oceanSurface->setReferenceSurface(ground.get());
        }
    }

    // Takes a world position, moves it into the surface's frame and adds the height found there to
    // the radius of the base sphere. That base is the lowered radius worked out in createGround,
    // not the planet radius: 950 with a height of 80 gives 1030.
    double CTerrestrialPlanet::getGroundRadius(const SVec3DD& point)
    {
        if (!m_groundSurface)
        {
            return static_cast<double>(m_desc.m_radius);
        }
        SVec3DD local;
        m_groundSurface->toLocal(local, point);
        return static_cast<double>(m_groundSurface->getDesc().m_radius) +
               static_cast<double>(m_groundSurface->getHeight(local));
    }

    double CTerrestrialPlanet::getAltitude(const SVec3DD& point)
    {
        // The world position read below could be out of date while the transform is dirty, so it
        // is refreshed first.
        if (getNode()->isTransformDirty())
        {
            getNode()->updateTransform();
        }
        // Altitude is measured from the terrain under the point, not from sea level: 1050 from the
        // centre above ground at 1030 gives 20, and a point below the ground gives a negative
        // value.
        return point.distance(getNode()->getWorldPosition()) - getGroundRadius(point);
    }
} // namespace Orvane::Engine
