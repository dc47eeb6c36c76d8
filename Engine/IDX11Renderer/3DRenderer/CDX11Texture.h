#pragma once

#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "Platform/D3D11/CTexture.h"

namespace Orvane::Engine
{
    // A texture of the Direct3D 11 renderer: the device texture made from the renderer's description.
    class CDX11Texture : public CTexture
    {
    public:
        CDX11Texture(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name, CResourceLocation* source,
                     const STextureDesc& desc, float deviceMaxAnisotropy);
        ~CDX11Texture() override;

        bool createFromImage(CImage* image) override;
        bool createEmpty() override;
        bool createFromData(const STXBHeader& header, const std::uint8_t* data, std::uint32_t size) override;
        void rebuildDescription() override;
        void onDetach(std::uint32_t, std::uint32_t, float) override {}
        void copyMipmaps(const CImage& image, std::uint32_t sourceMip, std::uint32_t targetMip,
                         std::uint32_t count) override;
        void updateRegion(const CImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t mip) override;
        void copyFrom(std::uint32_t mip, CTexture* source) override;

        // The 2D (also cube) or 3D texture; null when creation failed.
        D3D11::CTexture* getResource() const { return m_resource; }
        D3D11::CTexture2D* getTexture2D() const { return m_texture2D.get(); }
        D3D11::CTexture3D* getTexture3D() const { return m_texture3D.get(); }
        // False when the description could not be made (creation then fails).
        bool isDescriptionValid() const { return m_descValid; }
        const D3D11::STexture2DDesc& getDesc2D() const { return m_desc2D; }
        const D3D11::STexture3DDesc& getDesc3D() const { return m_desc3D; }
        IDX11RendererAccess* getAccess() const { return m_access; }
        // A renderable texture with a mip chain made for generation; regenerating builds the levels below 0
        // from level 0.
        bool canRegenerateMips() const;
        void regenerateMips();

    private:
        void _release();
        void _fill2D();
        void _fill3D();
        // Depth formats: the format and bind flags the device texture gets; false for a format it cannot take.
        bool _depthFormat(bool alwaysShaderResource, std::uint32_t& format, std::uint32_t& bindFlags);
        bool _create2D(const D3D11::SSubresourceData* data, const char* failure);
        bool _create3D(const D3D11::SSubresourceData* data);
        bool _finishCreation();

        IDX11RendererAccess* m_access;
        D3D11::CRef<D3D11::CTexture2D> m_texture2D;
        D3D11::CRef<D3D11::CTexture3D> m_texture3D;
        D3D11::CTexture* m_resource = nullptr;
        D3D11::STexture2DDesc m_desc2D;
        D3D11::STexture3DDesc m_desc3D;
        bool m_descValid = false;
    };
} // namespace Orvane::Engine
