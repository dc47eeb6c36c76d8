/*
 * Puts an ocean around a planet by joining three wave spectra, one noise spectrum and a material
 * graph into a compiled fluid material on a sphere surface. Each wave spectrum gets a slice of two
 * shared texture arrays as its output, and the material samples those arrays for displacement and
 * normals. The ground must exist before the ocean is built, because the colour and foam branches
 * depend on it at that moment. The order inside a build matters: the old ocean is released first,
 * then resources are named and created, then the graph is filled and compiled, and only then are
 * the textures bound by name. The planet's members keep the spectra and textures for later use,
 * while the graph is taken apart at the end of the build.
 */
#include "IPlanet/Planets/CTerrestrialPlanet.h"

#include "IPlanet/Materials/COceanMaterialCompiler.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/PlanetProceduralSurfaces.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CFluidMaterial.h"
#include "ISceneGraph/Pipes/Fluids/CFluidPipe.h"
#include "ISceneGraph/Pipes/Fluids/CNoiseSpectrum.h"
#include "ISceneGraph/Pipes/Fluids/CPhillipsSpectrum.h"

#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        // The helper functions called below (fluidScatteringColor, generateFoam and the two
        // sampleSpectrumArray variants) all name this header, so their argument lists here must
        // agree with it.
        constexpr const char* kFluidHelpers = "$StdShaderLib/Fluids/fluidHelpers.$ShaderHeaderExt";
        // The target is created, compiled and looked up again under this one number; a different
        // value in one of those places would miss the target.
        constexpr std::uint32_t kOceanShaderModel = 5;
        constexpr std::uint32_t kOceanLightingModel = 5;
        constexpr std::uint32_t kSpectrumSide = 256;
        // Also the length of the wave table, the view arrays and the coordinate scales. The planet
        // has four spectrum slots, so it cannot exceed 4, and a larger value would leave zeroed
        // entries in the tables and need helper functions with more coordinates.
        constexpr std::uint32_t kSpectrumSlices = 3;
        // Shared by the arrays and their slice views, so that both agree on the texel layout.
        constexpr std::uint32_t kFormatRGBA32F = 2;
        constexpr float kSpectrumUpdateInterval = 0.05f;

        // Texture argument kinds and scopes of a function call.
        constexpr std::uint32_t kTexture2D = 1;
        constexpr std::uint32_t kTexture2DArray = 6;
        // Global textures are set once on the compiled target after compilation; object textures
        // come from the surface's own texture bindings.
        constexpr std::uint32_t kGlobalScope = 1;
        constexpr std::uint32_t kObjectScope = 2;

        // Fluid target inputs.
        enum : std::uint32_t
        {
            // Slot numbers of the fluid target, passed straight to setInput. They are not
            // consecutive: foam is slot 8, so a new entry needs its explicit number.
            DisplacementInput = 0,
            DiffuseInput = 1,
            NormalInput = 2,
            SpecularInput = 3,
            SpecPowerInput = 4,
            FoamInput = 8,
        };

        // One row of constants per wave spectrum. The description's amplitude, wind and time scale
        // are applied on top, so these rows set only how the three spectra differ from each other.
        struct SWaveSpectrum
        {
            const char* m_name;
            float m_patchSize;
            // Not exactly unit length: (-0.136, 1) measures about 1.009.
            SVec2DF m_windDirection;
            float m_amplitude;
            // Ends up as the spectrum's normal scale; the wave height is governed by the amplitude
            // above.
            float m_outputScale;
        };
        // The row index is also the array slice and the slot in m_waveSpectra, so reordering rows
        // moves their output to other slices. The amplitude factor grows as the patch shrinks,
        // from 0.0312 at 8059.87 to 0.25 at 1000.
        constexpr SWaveSpectrum kWaveSpectra[kSpectrumSlices] = {
            {"waterSpectrum1", 8059.87f, {0.041f, 1.0f}, 0.0312f, 0.5f},
            {"waterSpectrum2", 2514.96f, {-0.136f, 1.0f}, 0.0625f, 1.0f},
            {"waterSpectrum3", 1000.0f, {0.114f, 1.0f}, 0.25f, 2.0f},
        };

        // Nodes not yet linked into the target when a step throws would keep each other alive through
        // their links: every graph root is taken apart when the build ends, its target having compiled it.
        class CGraphRoots
        {
        public:
            CGraphRoots() = default;
            // A copy would take the shared nodes apart when it died, possibly before the graph was
            // compiled.
            CGraphRoots(const CGraphRoots&) = delete;
            CGraphRoots& operator=(const CGraphRoots&) = delete;
            // Runs on normal exit and during unwinding alike. A build must therefore compile
            // before this object leaves its scope, since afterwards the kept nodes have no links
            // left.
            ~CGraphRoots()
            {
                for (CMaterialNodeRef& node : m_nodes)
                {
                    node->disconnectUpstream();
                    node->disconnect();
                }
            }

            // Returns the node it was given, so a creation call can be wrapped in place. The node
            // must not be null, because the destructor dereferences every entry.
            template <typename TNode> CRefPtr<TNode> keep(CRefPtr<TNode> node)
            {
                m_nodes.push_back(CMaterialNodeRef(node.get()));
                return node;
            }

        private:
            std::vector<CMaterialNodeRef> m_nodes;
        };

        // The planet's own name for an ocean resource while another planet's ocean holds the plain one (its
        // probe, the name plus the suffix, is alive): named resources may exist once.
        CString oceanResourceName(const char* base, const char* probeSuffix, CNameTag planet)
        {
            // For example, "waterSpectrum1" with suffix "_h0Tex" looks for "waterSpectrum1_h0Tex".
            // If that is loaded, the result is "waterSpectrum1_" plus the planet name, otherwise
            // plain "waterSpectrum1". With an empty suffix the resource is its own probe. The
            // planet's previous ocean has to be released before this is asked, or its own
            // resources would count as another planet's.
            const CString plain(base);
            if (!CNameManager::findLoaded(CNameTag(plain + probeSuffix)))
            {
                return plain;
            }
            return plain + "_" + planet.getString();
        }

        CMaterialNodeRef constVec(const SVec4DF& v) { return makeConstantVectorNode(v.x, v.y, v.z, v.w); }

        // The patch coordinates TexCoord(0).zw under a patch transform (xy scale, zw offset).
        CMaterialNodeRef patchCoordinates(const char* transform)
        {
            const SVec4DF identity(1.0f, 1.0f, 0.0f, 0.0f);
            // The vector parameter is read twice, through output 0 for the scale and output 7 for
            // the offset. With (0.5, 0.5, 0.25, 0) the coordinate (1, 1) becomes (0.75, 0.5); the
            // identity default leaves coordinates unchanged until a transform is supplied under
            // the name.
            return makeAddNode(makeMulNode(makeSwizzleNode(makeTexCoordNode(0), "zw"),
                                           makeUserVectorParameterNode(transform, identity, 0), TMaterialValueType::Float2),
                               makeUserVectorParameterNode(transform, identity, 7), TMaterialValueType::SameAsSource);
        }

        void linkArgument(CMaterialNode& call, std::uint32_t index, const CMaterialNodeRef& source)
        {
            // The index follows the order of the type list given to makeFunctionCallNode. No
            // conversion is requested, so the source must already have the type declared there.
            call.setInput(index, source.get(), TMaterialValueType::SameAsSource);
        }

        CRefPtr<CTexture> makeSpectrumArray(CTextureManager& textures, const CString& name,
                                            CRefPtr<CRenderTargetView> (&views)[kSpectrumSlices])
        {
            // One array holds all spectra, which lets the material sample them through a single
            // texture argument.
            STextureDesc desc;
            desc.m_type = TTexType::Tex2D;
            desc.m_width = kSpectrumSide;
            desc.m_height = kSpectrumSide;
            desc.m_mipCount = 1;
            desc.m_arraySize = kSpectrumSlices;
            desc.m_format = kFormatRGBA32F;
            desc.m_usage = TTextureUsage::Default;
            desc.m_renderable = true;
            CRefPtr<CTexture> texture = textures.createTexture(CNameTag(name), desc, nullptr);
            // The material multiplies its coordinates by up to 16, far outside 0 to 1, so the
            // waves must repeat rather than stretch the border texels.
            texture->setAddressMode(TTexAddressMode::Wrap);
            texture->setFilter(TTexFilter::Trilinear);
            for (std::uint32_t k = 0; k < kSpectrumSlices; ++k)
            {
                // Each view covers exactly one slice, so a spectrum writing through view k leaves
                // the other slices alone. The views are unnamed and so need no name per planet.
                SRenderTargetViewDesc view;
                view.m_format = kFormatRGBA32F;
                view.m_viewType = TTexViewType::TexSlice;
                view.m_firstArraySlice = k;
                view.m_arraySize = 1;
                views[k] = textures.createRenderTargetView(CNameTag(), view, texture.get());
            }
            return texture;
        }
    } // namespace

    // Depth first, a pipe before its children, so with several fluid pipes the first one met in
    // child order wins. A null child simply yields no result, because the recursion handles a null
    // root.
    CFluidPipe* CTerrestrialPlanet::findFluidPipe(CRenderPipe* root)
    {
        if (root == nullptr)
        {
            return nullptr;
        }
        if (auto* fluid = dynamic_cast<CFluidPipe*>(root))
        {
            return fluid;
        }
        for (unsigned int i = 0; i < root->getChildCount(); ++i)
        {
            if (CFluidPipe* fluid = findFluidPipe(root->getChildren()[i]))
            {
                return fluid;
            }
        }
        return nullptr;
    }

    void CTerrestrialPlanet::createOcean(const SPlanetOceanDesc& desc)
    {
        // Checked before anything is released, so this failure leaves an existing ocean as it was.
        // Errors raised further down come after the old ocean has been let go.
        auto* manager = dynamic_cast<CPlanetManager*>(getManager());
        if (manager == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "A terrestrial planet needs its planet manager to build an ocean\n");
        }
        // A second build replaces the first: its spectra and arrays hold the names the new ones take.
        _releaseOcean();
        // The stored copy is adjusted below (foam switched off, a derived foam parameter), so
        // getOceanDesc reports the values in effect rather than the caller's.
        m_oceanDesc = desc;
        CPlanetSurface* ground = m_groundSurface.get();
        if (ground == nullptr)
        {
            // Foam samples the terrain heightmap and the coordinates that go with it, and neither
            // exists without ground.
            m_oceanDesc.m_foamEnabled = false;
        }
        C3DRenderer* renderer = manager->getRenderer();

        SPlanetSurfaceDesc surface;
        surface.m_patchSize = 65;
        surface.m_heightmapSize = 0;
        surface.m_maxDepthLevel = 16;
        surface.m_horizonCulling = true;
        surface.m_elevationRange = SVec2DF(0.0f, 12.0f);
        surface.m_radius = m_desc.m_radius;
        surface.m_uvSets[0] = 13;
        surface.m_uvSets[1] = 12;
        surface.m_skirts = false;
        surface.m_castShadows = false;
        surface.m_receiveShadows = true;
        surface.m_cullingMode = 3;
        surface.m_cullingMinLevel = 5;
        surface.m_referenceSurface = ground;
        if (ground != nullptr)
        {
            // Supplies the object-scope "terrainHeightMap" argument of the scattering and foam
            // calls; the name here must equal the name given to those calls.
            surface.m_textureBindingCount = 1;
            surface.m_textureBindingNames[0] = "terrainHeightMap";
            surface.m_textureBindingSources[0] = -1;
            surface.m_textureBindingSkip[0] = true;
        }
        surface.m_createFaces = m_desc.m_createTerrainFaces;

        // Headless, the block is skipped: no spectra or textures are made, and the surface is
        // created below without a material.
        if (renderer != nullptr)
        {
            CFluidPipe* fluidPipe = findFluidPipe(manager->getRootPipe());
            if (fluidPipe == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException,
                             "Planet ocean needs the fluid pipe of the planet manager's root pipe\n");
            }
            CMaterialManager* materials = renderer->getMaterialManager();
            CTextureManager* textures = renderer->getTextureManager();

            CRefPtr<COceanMaterialCompiler> compiler = CRefPtr<COceanMaterialCompiler>::adopt(
                new COceanMaterialCompiler(renderer, CNameTag("OceanCompiler"), nullptr));
            CRefPtr<CMaterialTarget> target = materials->createFluidMaterialTarget(kOceanShaderModel);
            CRefPtr<CFluidMaterial> material = materials->createFluidMaterial();
            // The target is attached while still empty; the inputs set on it from here on are part
            // of the material by the time it is compiled.
            material->setTarget(target.get());
            material->m_settings.m_lightingModel = kOceanLightingModel;
            material->m_settings.m_blendMode = 1;
            material->m_settings.m_cullMode = 0;
            material->m_settings.m_lightProbePass = 0;

            // Declared after the target and material, so it is destroyed before them, also when a
            // step below throws.
            CGraphRoots roots;
            CMaterialNodeRef uvDep;
            if (ground != nullptr)
            {
                // A sea level of 0.5 gives 1 / 0.4001, about 2.5. The value travels in the x
                // component of the scattering call's fourth argument.
                const float m = 1.0f / (m_groundDesc.m_seaLevel - 0.0999f);
                // Kept in a variable because the foam call needs the same coordinates; it stays
                // null without ground, when foam is off as well.
                uvDep = roots.keep(patchCoordinates("_orvane_terrainUVDep"));
                CRefPtr<CMaterialNodeFunctionCall> scattering = roots.keep(makeFunctionCallNode(
                    "fluidScatteringColor", kFluidHelpers, TMaterialValueType::Float3,
                    {TMaterialValueType::Float4, TMaterialValueType::Float4, TMaterialValueType::Float2,
                     TMaterialValueType::Float4, TMaterialValueType::Float}));
                linkArgument(*scattering, 0, constVec(m_oceanDesc.m_deepColor));
                linkArgument(*scattering, 1, constVec(m_oceanDesc.m_shallowColor));
                linkArgument(*scattering, 2, uvDep);
                linkArgument(*scattering, 3, makeConstantVectorNode(m, 0.0f, 0.0f, 0.0f));
                linkArgument(*scattering, 4, makeConstantFloatNode(8.0f));
                scattering->addTextureArgument("terrainHeightMap", kTexture2D, kObjectScope);
                target->setInput(DiffuseInput, scattering.get(), TMaterialValueType::Float4);
            }
            else
            {
                // Without a heightmap there is nothing to blend by, so the deep colour is used
                // everywhere and the shallow colour is ignored.
                target->setInput(DiffuseInput, constVec(m_oceanDesc.m_deepColor).get(), TMaterialValueType::Float4);
            }
            target->setInput(SpecularInput, makeConstantVectorNode(0.001f, 0.001f, 0.001f, 0.001f).get(),
                             TMaterialValueType::Float3);
            target->setInput(SpecPowerInput, makeConstantFloatNode(8.0f).get(), TMaterialValueType::Float);
            // The value for an ocean without foam; the foam branch below sets the same slot again
            // and so replaces it.
            target->setInput(FoamInput, makeConstantFloatNode(1.0f).get(), TMaterialValueType::Float);

            // One node feeds the foam, displacement and normal calls, so all three work from the
            // same patch coordinates. It has its own transform, separate from the one used for the
            // heightmap.
            const CMaterialNodeRef uv0 = roots.keep(patchCoordinates("_orvane_terrainUV0"));

            m_noiseSpectrum = CRefPtr<CNoiseSpectrum>::adopt(
                new CNoiseSpectrum(renderer, CNameTag(oceanResourceName("waterNoiseSpectrum", "_dispMap", getName()))));
            m_noiseSpectrum->setManager(fluidPipe);
            m_noiseSpectrum->m_normalScale = 5.0f;

            // Element k of both sets goes to wave spectrum k, pairing its displacement slice with
            // the normal slice of the same index.
            CRefPtr<CRenderTargetView> displacementViews[kSpectrumSlices];
            CRefPtr<CRenderTargetView> normalViews[kSpectrumSlices];
            m_spectrumTexture =
                makeSpectrumArray(*textures, oceanResourceName("waterSpectrumArray", "", getName()), displacementViews);
            m_spectrumNormalTexture =
                makeSpectrumArray(*textures, oceanResourceName("waterNMapsArray", "", getName()), normalViews);

            if (m_oceanDesc.m_foamEnabled)
            {
                // A negative x asks for a value derived from the sea level: 0.5 gives 1 / 0.5001,
                // about 1.9996. Zero and positive values are taken as given.
                if (m_oceanDesc.m_foamParameters.x < 0.0f)
                {
                    m_oceanDesc.m_foamParameters.x = 1.0f / (m_groundDesc.m_seaLevel + 0.0001f);
                }
                // Tested before loading so that a wrong path is reported as such. By now the noise
                // spectrum and both arrays are already members; they stay until the next build
                // releases them.
                if (!CFileUtils::exists(m_oceanDesc.m_foamTexture))
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid foam texture path\n");
                }
                m_foamTexture = textures->loadTexture(m_oceanDesc.m_foamTexture, 0, true);
                m_foamTexture->setAddressMode(TTexAddressMode::Wrap);
                m_foamTexture->setFilter(TTexFilter::Trilinear);

                CRefPtr<CMaterialNodeFunctionCall> foam = roots.keep(makeFunctionCallNode(
                    "generateFoam", kFluidHelpers, TMaterialValueType::Float3,
                    {TMaterialValueType::Float2, TMaterialValueType::Float2, TMaterialValueType::Float4}));
                linkArgument(*foam, 0, uv0);
                linkArgument(*foam, 1, uvDep);
                linkArgument(*foam, 2, constVec(m_oceanDesc.m_foamParameters));
                foam->addTextureArgument("foamTex", kTexture2D, kGlobalScope);
                foam->addTextureArgument("terrainHeightMap", kTexture2D, kObjectScope);
                // Foam reads the same displacement array as the vertices, so it can follow the
                // waves being drawn.
                foam->addTextureArgument("spectrumDispTex", kTexture2DArray, kGlobalScope);
                target->setInput(FoamInput,
                                 makeMulNode(CMaterialNodeRef(foam.get()), makeConstantFloatNode(m_oceanDesc.m_foamIntensity),
                                             TMaterialValueType::SameAsSource)
                                     .get(),
                                 TMaterialValueType::Float4);
            }

            for (std::uint32_t k = 0; k < kSpectrumSlices; ++k)
            {
                const SWaveSpectrum& wave = kWaveSpectra[k];
                const CNameTag name(oceanResourceName(wave.m_name, "_h0Tex", getName()));
                // The index is passed beside each view because the slice number has to match the
                // slice that the view covers.
                m_waveSpectra[k] = fluidPipe->createPhillipsSpectrum(name, wave.m_patchSize, m_oceanDesc.m_wind,
                                                                     wave.m_windDirection, displacementViews[k].get(),
                                                                     static_cast<std::int32_t>(k), normalViews[k].get(),
                                                                     static_cast<std::int32_t>(k));
                m_waveSpectra[k]->m_normalScale = wave.m_outputScale;
                m_waveSpectra[k]->m_timeScale = m_oceanDesc.m_timeScale;
                // The description scales all three spectra together: an amplitude of 2 gives
                // 0.0624, 0.125 and 0.5, keeping their proportions.
                m_waveSpectra[k]->m_amplitudeFactor = m_oceanDesc.m_amplitude * wave.m_amplitude;
                m_waveSpectra[k]->m_updateInterval = kSpectrumUpdateInterval;
            }

            // The three spectra at three scales of the surface coordinates.
            auto scaledCoordinates = [&](CRefPtr<CMaterialNodeFunctionCall>& call)
            {
                // The index picks both the scale and the call argument. A coordinate of 0.3 is
                // passed as 0.3, 1.2 and 4.8, so the later arguments repeat their pattern more
                // often across a patch.
                const float scales[kSpectrumSlices] = {1.0f, 4.0f, 16.0f};
                for (std::uint32_t k = 0; k < kSpectrumSlices; ++k)
                {
                    linkArgument(*call, k, makeMulNode(uv0, makeConstantFloatNode(scales[k]), TMaterialValueType::SameAsSource));
                }
            };
            // The list's backing array lives as long as this variable, so both sampling calls
            // below can use it.
            const std::initializer_list<TMaterialValueType> threeCoordinates = {
                TMaterialValueType::Float2, TMaterialValueType::Float2, TMaterialValueType::Float2};
            CRefPtr<CMaterialNodeFunctionCall> displacement = roots.keep(
                makeFunctionCallNode("sampleSpectrumArrayVS", kFluidHelpers, TMaterialValueType::Float3, threeCoordinates));
            scaledCoordinates(displacement);
            displacement->addTextureArgument("spectrumDispTex", kTexture2DArray, kGlobalScope);
            // The sampled displacement is scaled down before it reaches the target: 250 becomes
            // 0.025.
            target->setInput(DisplacementInput,
                             makeMulNode(CMaterialNodeRef(displacement.get()), makeConstantFloatNode(0.0001f),
                                         TMaterialValueType::SameAsSource)
                                 .get(),
                             TMaterialValueType::Float3);

            CRefPtr<CMaterialNodeFunctionCall> normal = roots.keep(
                makeFunctionCallNode("sampleSpectrumArrayPS", kFluidHelpers, TMaterialValueType::Float3, threeCoordinates));
            scaledCoordinates(normal);
            normal->addTextureArgument("spectrumNMapTex", kTexture2DArray, kGlobalScope);
            // The noise spectrum's normals enter here, as a second texture beside the wave
            // normals. This call is their only use in the graph.
            normal->addTextureArgument("fractalNoiseTex", kTexture2D, kGlobalScope);
            target->setInput(NormalInput, normal.get(), TMaterialValueType::Float4);

            // Every input has to be set by this point, because the texture parameters bound next
            // are those of the compiled result.
            CRefPtr<CCompiledMaterial> compiled = compiler->compile(*material, static_cast<int>(kOceanShaderModel));
            if (!compiled)
            {
                ORVANE_RAISE(CInvalidOperationException, "Planet ocean material compilation failed\n");
            }
            if (CCompiledMaterialTarget* bound = compiled->getTarget(static_cast<int>(kOceanShaderModel)).get())
            {
                // Parameters are found by the hash of their name, so each string must match a
                // global-scope texture argument above exactly. The terrain heightmap is absent
                // here because it is bound per object through the surface.
                bound->setTextureParameter(CString("spectrumDispTex").getHash(), m_spectrumTexture.get());
                bound->setTextureParameter(CString("spectrumNMapTex").getHash(), m_spectrumNormalTexture.get());
                CRenderTargetView* noise = m_noiseSpectrum->getNormalView();
                // The spectrum may have no normal view, in which case the parameter is set to
                // null.
                bound->setTextureParameter(CString("fractalNoiseTex").getHash(), noise != nullptr ? noise->getTexture() : nullptr);
                // Null when foam is off: the release at the start cleared the member and only the
                // foam branch loads it.
                bound->setTextureParameter(CString("foamTex").getHash(), m_foamTexture.get());
            }
            surface.m_material = compiled;
        }

        CRefPtr<CPlanetSurface> ocean =
            manager->createSurface(CNameTag(CString(getName().getString().getBuffer()) + "_ocean"), surface);
        // The member is assigned only here, after every step that can raise an error above has
        // passed.
        PlanetProceduralSurfaces::replaceSurface(*this, m_oceanSurface, ocean);
    }

    // Drops everything a build stores except the description. It also works on a planet without an
    // ocean or after a build that stopped halfway, since clearing an empty reference does nothing.
    void CTerrestrialPlanet::_releaseOcean()
    {
        m_noiseSpectrum = nullptr;
        // Walks all four slots, although a build fills only the first three.
        for (CRefPtr<CPhillipsSpectrum>& spectrum : m_waveSpectra)
        {
            spectrum = nullptr;
        }
        m_spectrumTexture = nullptr;
        m_spectrumNormalTexture = nullptr;
        m_foamTexture = nullptr;
        PlanetProceduralSurfaces::releaseSurface(*this, m_oceanSurface);
    }
} // namespace Orvane::Engine
