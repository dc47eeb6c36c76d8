#pragma once

#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "Platform/D3D11/CStateObjects.h"

namespace Orvane::Engine
{
    // The renderer's state blocks as Direct3D 11 state objects, converted once at construction. A device
    // refusal is reported and leaves the block without a state object (setting it sets the device default).
    class CDX11BlendStateBlock : public CBlendStateBlock
    {
    public:
        CDX11BlendStateBlock(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                             const SBlendStateDesc& desc);
        ~CDX11BlendStateBlock() override;

        D3D11::CBlendState* getState() const { return m_state.get(); }
        static void convert(const SBlendStateDesc& desc, D3D11::SBlendDesc& out);

    private:
        D3D11::CRef<D3D11::CBlendState> m_state;
    };

    class CDX11DepthStencilStateBlock : public CDepthStencilStateBlock
    {
    public:
        CDX11DepthStencilStateBlock(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                                    const SDepthStencilStateDesc& desc);
        ~CDX11DepthStencilStateBlock() override;

        D3D11::CDepthStencilState* getState() const { return m_state.get(); }
        static void convert(const SDepthStencilStateDesc& desc, D3D11::SDepthStencilDesc& out);
        // 1 zero, 2 replace, 3 and 4 wrapping increment and decrement, 5 invert, everything else keep.
        static D3D11::TStencilOp getStencilOperation(std::uint32_t operation);

    private:
        D3D11::CRef<D3D11::CDepthStencilState> m_state;
    };

    class CDX11RasterStateBlock : public CRasterStateBlock
    {
    public:
        CDX11RasterStateBlock(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                              const SRasterStateDesc& desc);
        ~CDX11RasterStateBlock() override;

        D3D11::CRasterizerState* getState() const { return m_state.get(); }
        static void convert(const SRasterStateDesc& desc, D3D11::SRasterizerDesc& out);

    private:
        D3D11::CRef<D3D11::CRasterizerState> m_state;
    };
} // namespace Orvane::Engine
