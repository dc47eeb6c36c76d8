// The blend, raster and depth-stencil state blocks of each material subsystem, from the material settings.

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    namespace CMaterialCompilerRenderStatesDetail
    {
        constexpr std::uint32_t Zero = 0;
        constexpr std::uint32_t One = 1;
        constexpr std::uint32_t SourceColor = 6;
        constexpr std::uint32_t SourceAlpha = 8;
        constexpr std::uint32_t InverseSourceAlpha = 9;
        constexpr std::uint32_t LessEqual = 3;
        constexpr std::uint32_t GreaterEqual = 6;
        constexpr std::uint32_t Wireframe = 1;
        constexpr std::int32_t ReversedDepth = 3;

        void blendTarget(SRenderTargetBlendDesc& target, std::uint32_t sourceColor, std::uint32_t destinationColor,
                         std::uint32_t sourceAlpha, std::uint32_t destinationAlpha)
        {
            target.m_blendEnabled = 1;
            target.m_sourceColor = sourceColor;
            target.m_destinationColor = destinationColor;
            target.m_sourceAlpha = sourceAlpha;
            target.m_destinationAlpha = destinationAlpha;
        }

        // Premultiplied alpha: one / one minus source alpha for colour and alpha.
        void blendPremultiplied(SRenderTargetBlendDesc& target)
        {
            // A source colour of 0.2 with alpha 0.25 over 0.8 gives 0.2 + 0.75 * 0.8 = 0.8. With a
            // source alpha of 0 the destination is kept whole and the blend is a plain sum.
            blendTarget(target, One, InverseSourceAlpha, One, InverseSourceAlpha);
        }

        // The settings' cull and fill mode.
        void rasterFromSettings(SRasterStateDesc& raster, const SMaterialSettings& settings)
        {
            raster.m_cullMode = settings.m_cullMode;
            raster.m_fillMode = settings.m_wireframe != 0 ? Wireframe : 0;
        }

        // Shadow maps are written with a plain less-or-equal test, whatever the scene's depth mode, and
        // without clipping so casters in front of the near plane still cast.
        void shadowStates(SBlendStateDesc& blend, SRasterStateDesc& raster, SDepthStencilStateDesc& depth,
                          const SMaterialSettings& settings)
        {
            depth.m_depthFunction = LessEqual;
            depth.m_depthWrite = 1;
            // Just the cull mode is taken from the settings; the wireframe setting is not applied
            // to shadow passes.
            raster.m_cullMode = settings.m_cullMode;
            raster.m_depthClip = 0;
            // The pass is there for its depth, so the colour target receives no writes.
            blend.m_targets[0].m_writeMask = 0;
        }

        std::uint32_t depthComparison(const C3DRenderer* renderer)
        {
            // With reversed depth, nearer surfaces have the larger values, so the test turns
            // round. Both forms accept equality, which lets a later pass over the same geometry
            // match the depth already stored. A null renderer counts as normal depth.
            return renderer != nullptr && renderer->getDepthMode() == ReversedDepth ? GreaterEqual : LessEqual;
        }

        void applyAlignment(SDepthStencilStateDesc& depth, const SMaterialSettings& settings)
        {
            // Called after the subsystem's own choices, so mode 1 overrides them and takes the
            // draw out of depth testing and writing. Other modes leave the description as it is.
            if (settings.m_alignmentMode == 1)
            {
                depth.m_depthEnabled = 0;
                depth.m_depthWrite = 0;
            }
        }
    } // namespace CMaterialCompilerRenderStatesDetail

    namespace RenderStates = CMaterialCompilerRenderStatesDetail;

    // A null renderer falls back to the global manager, so blocks can still be made without one.
    // The three outputs are set together: all from the manager, or all null.
    void CMaterialCompiler::_createStateBlocks(const SBlendStateDesc& blendDesc, const SRasterStateDesc& rasterDesc,
                                               const SDepthStencilStateDesc& depthDesc, CRefPtr<CBlendStateBlock>& blend,
                                               CRefPtr<CRasterStateBlock>& raster, CRefPtr<CDepthStencilStateBlock>& depthStencil)
    {
        CStateBlockManager* manager = m_renderer != nullptr ? m_renderer->getStateBlockManager() : CStateBlockManager::getGlobal();
        if (manager == nullptr)
        {
            // Without a renderer there is nothing to create blocks on; the renderer's defaults apply.
            blend = nullptr;
            raster = nullptr;
            depthStencil = nullptr;
            return;
        }
        // Unnamed, so that equal descriptions share one block.
        blend = manager->createBlendStateBlock(blendDesc, CNameTag());
        raster = manager->createRasterStateBlock(rasterDesc, CNameTag());
        depthStencil = manager->createDepthStencilStateBlock(depthDesc, CNameTag());
    }

    // Starts from default descriptions, lets the subsystem adjust them, applies the alignment and
    // creates the blocks. The integer and the input flags are not used, so the result depends on
    // the settings, the subsystem and the renderer's depth mode.
    void CMaterialCompiler::createForwardRenderStates(int, const SMaterialSettings& settings, const SMaterialInputFlags&,
                                                      std::uint32_t subsystem, CRefPtr<CBlendStateBlock>& blend,
                                                      CRefPtr<CRasterStateBlock>& raster,
                                                      CRefPtr<CDepthStencilStateBlock>& depthStencil)
    {
        using namespace RenderStates;
        // Stops unknown subsystems before the switch; after it, the default branch stands for 2,
        // 3, 4, 5 and 7.
        if (subsystem > 9)
        {
            ORVANE_RAISE(CInvalidOperationException, "Unsupported material subsystem!\n");
        }
        SBlendStateDesc blendDesc;
        SRasterStateDesc rasterDesc;
        SDepthStencilStateDesc depthDesc = SDepthStencilStateDesc::makeDefault();
        const std::uint32_t comparison = depthComparison(m_renderer);
        switch (subsystem)
        {
        case 0:
        case 1:
            depthDesc.m_depthFunction = comparison;
            rasterFromSettings(rasterDesc, settings);
            // Blended surfaces are tested against depth but do not write it, so they do not hide
            // what is drawn behind them later. Other blend modes, including the 3 that the
            // deferred path handles, leave blending at its default here.
            if (settings.m_blendMode == 1)
            {
                depthDesc.m_depthWrite = 0;
                blendPremultiplied(blendDesc.m_targets[0]);
            }
            break;
        case 6:
            // Multiplies what is already there by the extinction.
            depthDesc.m_depthFunction = comparison;
            depthDesc.m_depthWrite = 0;
            rasterFromSettings(rasterDesc, settings);
            // The source is weighted with zero and the destination with the source: 0.8 in the
            // target under an extinction of 0.5 becomes 0.4.
            blendTarget(blendDesc.m_targets[0], Zero, SourceColor, Zero, SourceAlpha);
            break;
        case 8:
        case 9:
            shadowStates(blendDesc, rasterDesc, depthDesc, settings);
            break;
        default:
            // The lit passes add their light onto the base pass.
            depthDesc.m_depthFunction = comparison;
            // The base pass has already stored the depth, so these passes test against it and
            // leave it alone.
            depthDesc.m_depthWrite = 0;
            rasterFromSettings(rasterDesc, settings);
            blendPremultiplied(blendDesc.m_targets[0]);
            break;
        }
        applyAlignment(depthDesc, settings);
        _createStateBlocks(blendDesc, rasterDesc, depthDesc, blend, raster, depthStencil);
    }

    // Accepts subsystems 0, 8 and 9; others raise before a block is created. The input flags
    // matter just for blend mode 3, where they choose the targets that are written.
    void CMaterialCompiler::createDeferredRenderStates(int, const SMaterialSettings& settings, const SMaterialInputFlags& flags,
                                                       std::uint32_t subsystem, CRefPtr<CBlendStateBlock>& blend,
                                                       CRefPtr<CRasterStateBlock>& raster,
                                                       CRefPtr<CDepthStencilStateBlock>& depthStencil)
    {
        using namespace RenderStates;
        SBlendStateDesc blendDesc;
        SRasterStateDesc rasterDesc;
        SDepthStencilStateDesc depthDesc = SDepthStencilStateDesc::makeDefault();
        if (subsystem == 8 || subsystem == 9)
        {
            shadowStates(blendDesc, rasterDesc, depthDesc, settings);
        }
        else if (subsystem == 0)
        {
            depthDesc.m_depthFunction = depthComparison(m_renderer);
            rasterFromSettings(rasterDesc, settings);
            // No other blend mode is treated here: mode 1, which blends in the forward path, draws
            // without blending.
            if (settings.m_blendMode == 3)
            {
                // Blends into the G-buffer, leaving the attributes the material does not provide untouched.
                depthDesc.m_depthWrite = 0;
                // Without independent blending, Direct3D applies the first target's settings to
                // all targets, and the separate write masks below would be lost.
                blendDesc.m_independentBlend = 1;
                for (int i = 0; i < 5; ++i)
                {
                    // A plain mix by source alpha: at 0.25 the target keeps 0.75 of its old value.
                    // The factors are the same for the five targets; the masks are what differs.
                    blendTarget(blendDesc.m_targets[i], SourceAlpha, InverseSourceAlpha, SourceAlpha, InverseSourceAlpha);
                }
                // The masks are component bits: 7 covers the first three, 3 the first two, 0 none.
                // A material that provides a normal and nothing else changes two components of
                // target 1 and leaves the other targets as they were.
                blendDesc.m_targets[0].m_writeMask = flags.m_diffuse ? 7 : 0;
                blendDesc.m_targets[1].m_writeMask = flags.m_normal ? 3 : 0;
                blendDesc.m_targets[2].m_writeMask = flags.m_specular ? 7 : 0;
                blendDesc.m_targets[3].m_writeMask = flags.m_emissive ? 7 : 0;
                blendDesc.m_targets[4].m_writeMask = 0;
            }
        }
        else
        {
            ORVANE_RAISE(CInvalidOperationException, "Unsupported material subsystem!\n");
        }
        applyAlignment(depthDesc, settings);
        _createStateBlocks(blendDesc, rasterDesc, depthDesc, blend, raster, depthStencil);
    }
} // namespace Orvane::Engine
