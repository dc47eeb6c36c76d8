#pragma once

#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderResourceView.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CUnorderedAccessView.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"

namespace Orvane::Engine
{
    class CDX11Texture;

    // A texture as a colour or depth target of the Direct3D 11 renderer. Creation failures are logged and
    // leave the view without its device view.
    class CDX11RenderTargetView : public CRenderTargetView
    {
    public:
        CDX11RenderTargetView(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                              const SRenderTargetViewDesc& desc, CDX11Texture* texture);
        ~CDX11RenderTargetView() override;

        void recreate() override;
        // Resolves this multisampled target into level 0 of the destination's texture.
        void resolveTo(CRenderTargetView* destination) override;

        bool isDepthView() const { return m_depth; }
        D3D11::CRenderTargetView* getD3DRenderTargetView() const { return m_renderTargetView.get(); }
        D3D11::CDepthStencilView* getD3DDepthStencilView() const { return m_depthStencilView.get(); }
        const D3D11::SRenderTargetViewDesc& getD3DRenderTargetDesc() const { return m_rtvDesc; }
        const D3D11::SDepthStencilViewDesc& getD3DDepthStencilDesc() const { return m_dsvDesc; }

    private:
        void _createViews();

        IDX11RendererAccess* m_access;
        D3D11::CRef<D3D11::CRenderTargetView> m_renderTargetView;
        D3D11::CRef<D3D11::CDepthStencilView> m_depthStencilView;
        D3D11::SRenderTargetViewDesc m_rtvDesc;
        D3D11::SDepthStencilViewDesc m_dsvDesc;
        bool m_depth = false;
    };

    // The view through which shaders sample a whole texture of the Direct3D 11 renderer.
    class CDX11ShaderResourceView : public CShaderResourceView
    {
    public:
        CDX11ShaderResourceView(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                                const SShaderResourceViewDesc& desc, CDX11Texture* texture);
        ~CDX11ShaderResourceView() override;

        void recreate() override;
        D3D11::CShaderResourceView* getD3DView() const { return m_view.get(); }
        // The view for a shader that reads the texture as an array of 2D slices: a plain 2D view's texture as an
        // array of one (made on first use), else the view itself.
        D3D11::CShaderResourceView* getD3DArrayView();

    private:
        void _createView();

        IDX11RendererAccess* m_access;
        D3D11::CRef<D3D11::CShaderResourceView> m_view;
        D3D11::CRef<D3D11::CShaderResourceView> m_arrayView;
    };

    // Level 0 of a texture as compute shaders write it.
    class CDX11UnorderedAccessView : public CUnorderedAccessView
    {
    public:
        CDX11UnorderedAccessView(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                                 std::uint32_t mipSlice, CDX11Texture* texture);
        ~CDX11UnorderedAccessView() override;

        D3D11::CUnorderedAccessView* getD3DView() const { return m_view.get(); }

    private:
        D3D11::CRef<D3D11::CUnorderedAccessView> m_view;
    };

    // Reads slices of a texture back into a processor image through a staging texture, at once or over
    // several frames (startReadback, isReadbackDone polled, readImage).
    class CDX11TextureDataView : public CTextureDataView
    {
    public:
        CDX11TextureDataView(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                             const STextureDataViewDesc& desc, CDX11Texture* texture);
        ~CDX11TextureDataView() override;

        CRefPtr<C2DImage> read() override;
        void startReadback() override;
        bool isReadbackDone() override;
        CRefPtr<C2DImage> readImage() override;

        D3D11::CTexture* getStaging() const { return m_staging.get(); }

    private:
        void _prepareStaging();
        // The top level of a volume, slice by slice.
        CRefPtr<C2DImage> _readVolume();
        // Copies one mapped subresource into the image's level of the slice.
        void _copyLevel(const D3D11::SMappedSubresource& mapped, std::uint32_t slice, std::uint32_t level);

        IDX11RendererAccess* m_access;
        D3D11::CRef<D3D11::CQuery> m_query;
        // A volume's staging copy is a volume; its image holds the top level's depth slices as its slices.
        D3D11::CRef<D3D11::CTexture> m_staging;
        CRefPtr<C2DImage> m_image;
    };
} // namespace Orvane::Engine
