/*
 * Translates the engine's blend, depth/stencil and raster descriptions into D3D11 state objects.
 * The three constructors take the same path: convert m_desc, ask the device for an object, then
 * keep and name it. When creation fails, the error is reported and m_state stays empty, so a block
 * can exist without a device object. The convert methods do only the translation and map unlisted
 * stencil, fill and cull values to a default instead of failing.
 */
#include "IDX11Renderer/3DRenderer/CDX11StateBlocks.h"

#include "IDX11Renderer/CDX11Util.h"
#include "ID3DShared/CD3DUtil.h"

namespace Orvane::Engine
{
    namespace DX11StateBlocksDetail
    {
        // Reduces a nonzero value to 1, so settings of 1 and 4 give the same device description.
        std::uint32_t flag(std::uint32_t value)
        {
            return value != 0 ? 1u : 0u;
        }

        // Equal descriptions give one shared device object: only the first block names it.
        void nameState(D3D11::CObject* state, const CNameTag& name, const char* unnamed)
        {
            char buffer[64];
            std::uint32_t size = sizeof(buffer);
            // Only the result matters here, not the text read. A name too long for the 64 bytes
            // gives a different error from DxgiNotFound, so that object still counts as named and
            // keeps its name.
            if (state->getDebugName(buffer, &size) != Platform::TResult::DxgiNotFound)
            {
                return;
            }
            state->setDebugName(name.isEmptyOrUnnamed() ? unnamed : name.getString().getBuffer());
        }
    } // namespace DX11StateBlocksDetail

    CDX11BlendStateBlock::CDX11BlendStateBlock(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                                               const SBlendStateDesc& desc)
        : CBlendStateBlock(renderer, name, desc)
    {
        D3D11::SBlendDesc d3dDesc;
        convert(m_desc, d3dDesc);
        D3D11::CBlendState* state = nullptr;
        const Platform::TResult result = access->getD3DDevice()->createBlendState(&d3dDesc, &state);
        // A success code without an object is treated as a failure too, so the naming step below
        // never gets null.
        if (D3D11::failed(result) || state == nullptr)
        {
            CD3DUtil::reportError(result, "Failed to create d3d11 blend state block!\n");
            return;
        }
        // m_state takes over the reference that creation returned, which keeps the raw pointer
        // valid for the naming call.
        m_state = D3D11::CRef<D3D11::CBlendState>::adopt(state);
        DX11StateBlocksDetail::nameState(state, getName(), "Unnamed CDX11BlendStateBlock");
    }

    CDX11BlendStateBlock::~CDX11BlendStateBlock() = default;

    void CDX11BlendStateBlock::convert(const SBlendStateDesc& desc, D3D11::SBlendDesc& out)
    {
        out.m_alphaToCoverageEnable = DX11StateBlocksDetail::flag(desc.m_alphaToCoverage);
        out.m_independentBlendEnable = DX11StateBlocksDetail::flag(desc.m_independentBlend);
        // Fills all eight targets even when independent blending is off; D3D11 then applies target
        // 0 to every render target and ignores the others.
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            const SRenderTargetBlendDesc& source = desc.m_targets[i];
            D3D11::SRenderTargetBlendDesc& target = out.m_renderTarget[i];
            target.m_blendEnable = DX11StateBlocksDetail::flag(source.m_blendEnabled);
            target.m_srcBlend = CDX11Util::getBlendFactor(source.m_sourceColor);
            target.m_destBlend = CDX11Util::getBlendFactor(source.m_destinationColor);
            target.m_blendOp = CDX11Util::getBlendOperation(source.m_colorOperation);
            target.m_srcBlendAlpha = CDX11Util::getBlendFactor(source.m_sourceAlpha);
            target.m_destBlendAlpha = CDX11Util::getBlendFactor(source.m_destinationAlpha);
            target.m_blendOpAlpha = CDX11Util::getBlendOperation(source.m_alphaOperation);
            // Keeps the low four bits, one per colour channel: 0x1F becomes 0xF, and 0x10 becomes
            // 0, which writes no channel.
            target.m_renderTargetWriteMask = static_cast<std::uint8_t>(source.m_writeMask & 0xF);
        }
    }

    // Works like the blend block: after a refused description m_state is empty and the error has
    // been reported.
    CDX11DepthStencilStateBlock::CDX11DepthStencilStateBlock(C3DRenderer* renderer, IDX11RendererAccess* access,
                                                             CNameTag name, const SDepthStencilStateDesc& desc)
        : CDepthStencilStateBlock(renderer, name, desc)
    {
        D3D11::SDepthStencilDesc d3dDesc;
        convert(m_desc, d3dDesc);
        D3D11::CDepthStencilState* state = nullptr;
        const Platform::TResult result = access->getD3DDevice()->createDepthStencilState(&d3dDesc, &state);
        if (D3D11::failed(result) || state == nullptr)
        {
            CD3DUtil::reportError(result, "Failed to create d3d11 depth/stencil state block!\n");
            return;
        }
        m_state = D3D11::CRef<D3D11::CDepthStencilState>::adopt(state);
        DX11StateBlocksDetail::nameState(state, getName(), "Unnamed CDX11DepthStencilStateBlock");
    }

    CDX11DepthStencilStateBlock::~CDX11DepthStencilStateBlock() = default;

    // Zero and unlisted values such as 6 fall to Keep, which leaves the stored stencil value
    // alone. Incr and Decr are the wrapping D3D11 forms, so incrementing 255 gives 0 rather than
    // staying at 255.
    D3D11::TStencilOp CDX11DepthStencilStateBlock::getStencilOperation(std::uint32_t operation)
    {
        switch (operation)
        {
        case 1:
            return D3D11::TStencilOp::Zero;
        case 2:
            return D3D11::TStencilOp::Replace;
        case 3:
            return D3D11::TStencilOp::Incr;
        case 4:
            return D3D11::TStencilOp::Decr;
        case 5:
            return D3D11::TStencilOp::Invert;
        default:
            return D3D11::TStencilOp::Keep;
        }
    }

    void CDX11DepthStencilStateBlock::convert(const SDepthStencilStateDesc& desc, D3D11::SDepthStencilDesc& out)
    {
        out.m_depthEnable = DX11StateBlocksDetail::flag(desc.m_depthEnabled);
        // Matters only while the depth test is enabled, since D3D11 writes no depth with the test
        // off. To write depth unconditionally, keep the test on with a function that always
        // passes.
        out.m_depthWriteMask = desc.m_depthWrite != 0 ? D3D11::TDepthWriteMask::All : D3D11::TDepthWriteMask::Zero;
        out.m_depthFunc = CDX11Util::getComparisonFunc(desc.m_depthFunction);
        out.m_stencilEnable = DX11StateBlocksDetail::flag(desc.m_stencilEnabled);
        // Both masks are fixed at all eight bits, so a block cannot limit its test or its writes
        // to some of the stencil bits.
        out.m_stencilReadMask = 0xFF;
        out.m_stencilWriteMask = 0xFF;
        // One of three operations runs per sample: the fail one when the stencil test fails, the
        // depth-fail one when only the depth test fails, and the pass one when both pass. The
        // raster state's winding setting decides whether the front or back set applies.
        out.m_frontFace.m_stencilFailOp = getStencilOperation(desc.m_frontStencilFail);
        out.m_frontFace.m_stencilDepthFailOp = getStencilOperation(desc.m_frontDepthFail);
        out.m_frontFace.m_stencilPassOp = getStencilOperation(desc.m_frontPass);
        out.m_frontFace.m_stencilFunc = CDX11Util::getComparisonFunc(desc.m_frontFunction);
        out.m_backFace.m_stencilFailOp = getStencilOperation(desc.m_backStencilFail);
        out.m_backFace.m_stencilDepthFailOp = getStencilOperation(desc.m_backDepthFail);
        out.m_backFace.m_stencilPassOp = getStencilOperation(desc.m_backPass);
        out.m_backFace.m_stencilFunc = CDX11Util::getComparisonFunc(desc.m_backFunction);
    }

    CDX11RasterStateBlock::CDX11RasterStateBlock(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                                                 const SRasterStateDesc& desc)
        : CRasterStateBlock(renderer, name, desc)
    {
        D3D11::SRasterizerDesc d3dDesc;
        convert(m_desc, d3dDesc);
        D3D11::CRasterizerState* state = nullptr;
        const Platform::TResult result = access->getD3DDevice()->createRasterizerState(&d3dDesc, &state);
        if (D3D11::failed(result) || state == nullptr)
        {
            CD3DUtil::reportError(result, "Failed to create d3d11 render state block!\n");
            return;
        }
        m_state = D3D11::CRef<D3D11::CRasterizerState>::adopt(state);
        DX11StateBlocksDetail::nameState(state, getName(), "Unnamed CDX11RasterStateBlock");
    }

    CDX11RasterStateBlock::~CDX11RasterStateBlock() = default;

    void CDX11RasterStateBlock::convert(const SRasterStateDesc& desc, D3D11::SRasterizerDesc& out)
    {
        // Only 1 selects wireframe; any other value draws solid.
        out.m_fillMode = desc.m_fillMode == 1 ? D3D11::TFill::Wireframe : D3D11::TFill::Solid;
        switch (desc.m_cullMode)
        {
        case 1:
            out.m_cullMode = D3D11::TCull::Front;
            break;
        case 2:
            out.m_cullMode = D3D11::TCull::Back;
            break;
        // Zero and unlisted values cull nothing, so an unexpected mode draws both sides instead of
        // hiding geometry.
        default:
            out.m_cullMode = D3D11::TCull::None;
            break;
        }
        // Decides which winding counts as front, so flipping it swaps the triangles that cull
        // modes 1 and 2 remove and also the stencil face that is used.
        out.m_frontCounterClockwise = DX11StateBlocksDetail::flag(desc.m_frontCounterClockwise);
        // The three bias values pass through without a range check. D3D11 adds the constant and
        // slope parts together, and a clamp of 0 leaves the sum unlimited.
        out.m_depthBias = desc.m_depthBias;
        out.m_depthBiasClamp = desc.m_depthBiasClamp;
        out.m_slopeScaledDepthBias = desc.m_slopeScaledDepthBias;
        // With clipping off, geometry beyond the near or far plane is not cut away; its depth is
        // clamped to the viewport's range instead.
        out.m_depthClipEnable = DX11StateBlocksDetail::flag(desc.m_depthClip);
        // Once enabled, drawing depends on the scissor rectangles set on the context, which this
        // block does not supply.
        out.m_scissorEnable = DX11StateBlocksDetail::flag(desc.m_scissor);
        out.m_multisampleEnable = DX11StateBlocksDetail::flag(desc.m_multisample);
        // D3D11 honours this for lines only while the multisample flag above is 0, so setting both
        // does not add the two effects together.
        out.m_antialiasedLineEnable = DX11StateBlocksDetail::flag(desc.m_antialiasedLines);
    }
} // namespace Orvane::Engine
