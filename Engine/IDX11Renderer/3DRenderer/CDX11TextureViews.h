#pragma once

#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IRenderer/3DRenderer/CShaderResourceView.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"

namespace Orvane::Engine
{
    class CDX11Texture;

    // The view through which shaders sample a whole texture of the Direct3D 11 renderer.
    class CDX11ShaderResourceView : public CShaderResourceView
    {
    public:
        CDX11ShaderResourceView(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                                const SShaderResourceViewDesc& desc, CDX11Texture* texture);
        ~CDX11ShaderResourceView() override;

        void recreate() override;
        D3D11::CShaderResourceView* getD3DView() const { return m_view.get(); }

    private:
        void _createView();

        IDX11RendererAccess* m_access;
        D3D11::CRef<D3D11::CShaderResourceView> m_view;
    };

    // Reads slices of a texture back into a processor image through a staging texture, at once or over
    // several frames (beginRead, isReadReady polled, endRead).
    class CDX11TextureDataView : public CTextureDataView
    {
    public:
        CDX11TextureDataView(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                             const STextureDataViewDesc& desc, CDX11Texture* texture);
        ~CDX11TextureDataView() override;

        CRefPtr<C2DImage> read();
        void beginRead();
        bool isReadReady();
        CRefPtr<C2DImage> endRead();

        D3D11::CTexture2D* getStaging() const { return m_staging.get(); }

    private:
        void _prepareStaging();
        // Copies one mapped subresource into the image's level of the slice.
        void _copyLevel(const D3D11::SMappedSubresource& mapped, std::uint32_t slice, std::uint32_t level);

        IDX11RendererAccess* m_access;
        D3D11::CRef<D3D11::CQuery> m_query;
        D3D11::CRef<D3D11::CTexture2D> m_staging;
        CRefPtr<C2DImage> m_image;
    };
} // namespace Orvane::Engine
