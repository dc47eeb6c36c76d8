/*
 * Holds what fluid surfaces have in common: the two maps, a wrapping clock and the passes that
 * derive normals and blend two textures. The constructor settles the targets and slices first,
 * because the slice decides which normal-map shader is used. Nothing here writes the displacement
 * map; render() reads what it holds at that moment, so a derived kind has to fill it first. Each
 * pass goes through _drawPass, which sets its own states and leaves the default targets bound.
 */
#include "ISceneGraph/Pipes/Fluids/CFluidSpectrum.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/Fluids/FluidPasses.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace FluidSpectrumDetail
    {
        // Below this limit neighbouring floats are at most 2^-14 apart, so small time steps are
        // not lost however long the program runs.
        constexpr float TimeWrap = 1024.0f;

        CRefPtr<CRenderTargetView> ownOrGiven(C3DRenderer* renderer, CNameTag name, const char* suffix,
                                              CRenderTargetView* given, std::int32_t& slice)
        {
            if (given != nullptr)
            {
                return CRefPtr<CRenderTargetView>(given);
            }
            // The slice is the caller's member, passed by reference: an own target is a whole
            // texture, so any slice asked for is replaced. A null view with slice 3 ends up with
            // -1.
            slice = -1;
            return FluidPasses::createTarget(renderer, name, suffix, CFluidSpectrum::GridSize, true,
                                             TTexAddressMode::Wrap, TTexFilter::Trilinear);
        }
    } // namespace FluidSpectrumDetail

    CFluidSpectrum::CFluidSpectrum(C3DRenderer* renderer, CNameTag name, float patchSize,
                                   CRenderTargetView* displacement, std::int32_t displacementSlice,
                                   CRenderTargetView* normals, std::int32_t normalSlice)
        : C3DRenderResource(renderer, name, CNameTag("CFluidSpectrum")), m_patchSize(patchSize),
          m_displacementSlice(displacementSlice), m_normalSlice(normalSlice)
    {
        m_displacement =
            FluidSpectrumDetail::ownOrGiven(renderer, name, "_dispMap", displacement, m_displacementSlice);
        m_normals = FluidSpectrumDetail::ownOrGiven(renderer, name, "_normalMap", normals, m_normalSlice);

        PostPasses::createStates(renderer, "_orvane_Fluid_", m_blendState, m_rasterState, m_depthState);

        // Tests the member, not the parameter, since the calls above may have changed it. Slice 0
        // counts as an array slice here and takes the array shader; only -1 selects the plain one.
        if (m_displacementSlice == -1)
        {
            m_normalMapTechnique = PostPasses::createTechnique(renderer, "_orvane_nmapGenTech", "_orvane_vsFluid_nmapGen",
                                                               "_orvane_psFluid_nmapGen");
        }
        else
        {
            m_normalMapTechnique = PostPasses::createTechnique(renderer, "_orvane_nmapGenFromArrayTech",
                                                               "_orvane_vsFluid_nmapGen",
                                                               "_orvane_psFluid_nmapGenFromArray");
        }
        m_normalMapDimension = PostPasses::findConstant(m_normalMapTechnique.get(), "g_dimention");
        m_normalMapScale = PostPasses::findConstant(m_normalMapTechnique.get(), "g_scale");
        m_normalMapSlice = PostPasses::findConstant(m_normalMapTechnique.get(), "g_slice");
        m_interpolateTechnique = PostPasses::createTechnique(renderer, "_orvane_interpolateTech",
                                                             "_orvane_vsFluid_nmapGen", "_orvane_psFluid_interpolate");
        m_interpolateFactor = PostPasses::findConstant(m_interpolateTechnique.get(), "g_interpFactor");
    }

    CFluidSpectrum::~CFluidSpectrum() = default;

    void CFluidSpectrum::update(float dt)
    {
        // A time of 1023.5 advanced by 1 becomes 0.5. setTime() does not wrap, so a larger value
        // set there lasts until the next update. fmod keeps the sign, so a negative time stays
        // negative.
        m_time = std::fmod(m_time + dt, FluidSpectrumDetail::TimeWrap);
    }

    // Sets the full state for each pass, so a draw does not depend on what other code left in the
    // renderer.
    void CFluidSpectrum::_bindStates()
    {
        m_renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        m_renderer->setDepthStencilState(m_depthState.get(), 0);
        m_renderer->setRasterState(m_rasterState.get());
        m_renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    }

    void CFluidSpectrum::_drawPass(CShaderTechnique* technique, CRenderTargetView* target,
                                   std::initializer_list<std::pair<const char*, CTexture*>> textures)
    {
        _bindStates();
        PostPasses::drawNamed(m_renderer, technique, target, textures);
        // Unbinds the map just written, so that it can be sampled by the draws that follow.
        m_renderer->bindDefaultRenderTargets();
    }

    void CFluidSpectrum::render(CCamera*)
    {
        CTexture* displacement = m_displacement->getTexture();
        // The pass reads exact texels; materials sample the same texture with its mips.
        const TTexFilter filter = displacement->getFilter();
        // The filter belongs to the texture and not to the pass, so it is saved above and put back
        // after the draw; otherwise materials would go on sampling without smoothing.
        displacement->setFilter(TTexFilter::Point);
        FluidPasses::setInt(m_normalMapDimension, m_gridSize);
        FluidPasses::setFloat(m_normalMapScale, m_normalScale);
        // Matches the choice made in the constructor: only the array shader is given a slice.
        if (m_displacementSlice != -1)
        {
            FluidPasses::setInt(m_normalMapSlice, m_displacementSlice);
        }
        _drawPass(m_normalMapTechnique.get(), m_normals.get(), {{"g_dispTex", displacement}});
        displacement->setFilter(filter);
    }

    // The factor is passed on unclamped: 0.25 weighs the sources 0.75 and 0.25, and values outside
    // 0 to 1 extrapolate. Unlike render(), this leaves the sources' filters as they are. The
    // destination must not be one of the sources.
    void CFluidSpectrum::interpolate(CTexture* source0, CTexture* source1, float factor, CRenderTargetView* destination)
    {
        FluidPasses::setFloat(m_interpolateFactor, factor);
        _drawPass(m_interpolateTechnique.get(), destination, {{"g_srcTex0", source0}, {"g_srcTex1", source1}});
    }
} // namespace Orvane::Engine
