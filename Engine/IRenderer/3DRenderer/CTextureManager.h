#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CPool.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/STextureDesc.h"
#include "IRenderer/3DRenderer/TextureViewDesc.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    class CImage;
    class CRenderTargetView;
    class CResourceLocation;
    class CShaderResourceView;
    class CStream;
    class CTexture;
    class CTextureDataView;
    class CUnorderedAccessView;

    // How a texture resource is made from the image it was read from (the user data of a "Texture"
    // name entry). A TXB file ignores them.
    struct STextureLoadOptions
    {
        // 0 keeps the image's.
        std::uint32_t m_format = 0;
        std::uint32_t m_flags = 0;
        TTextureUsage m_usage = TTextureUsage::Static;
        TTexAddressMode m_addressU = TTexAddressMode::Wrap;
        TTexAddressMode m_addressV = TTexAddressMode::Wrap;
        TTexAddressMode m_addressW = TTexAddressMode::Wrap;
        TTexFilter m_filter = TTexFilter::Trilinear;
        float m_maxAnisotropy = 4.0f;
        bool m_generateMips = false;
    };

    // The renderer's factory and registry of textures and their views: checks descriptions, names and
    // creates them through the renderer, and reads image files and TXB files. Textures and views it
    // registers come back to it on their last release and the renderer destroys them.
    class CTextureManager : public C3DRenderResource, public CManager
    {
    public:
        static constexpr std::uint32_t DefaultMaxTXBSize = 16384;

        explicit CTextureManager(C3DRenderer* renderer);
        ~CTextureManager() override;
        CTextureManager(const CTextureManager&) = delete;
        CTextureManager& operator=(const CTextureManager&) = delete;

        // The first texture manager created while none was published.
        static CTextureManager* getGlobal();

        CRefPtr<CTexture> createTexture(CNameTag name, const STextureDesc& desc, CImage* image);
        CRefPtr<CTexture> createTexture2DFromImage(CNameTag name, CImage* image, TTextureUsage usage,
                                                   std::uint32_t flags, bool generateMips);
        CRefPtr<CTexture> createTexture3DFromImage(CNameTag name, CImage* image, TTextureUsage usage,
                                                   std::uint32_t flags, bool generateMips);
        CRefPtr<CTexture> createTextureCubeFromImage(CNameTag name, CImage* image, TTextureUsage usage,
                                                     std::uint32_t flags, bool generateMips);

        // The texture already made from the path, else loaded from the file. format 0 keeps the image's.
        CRefPtr<CTexture> loadTexture(const CString& path, std::uint32_t format, bool generateMips);
        CRefPtr<CTexture> loadTextureFromFile(const CString& path, std::uint32_t format, bool generateMips);
        // Null when no image could be read there.
        CRefPtr<CTexture> loadTextureFromLocation(CNameTag name, CResourceLocation* location, std::uint32_t format,
                                                  bool generateMips);
        // Reads a TXB file from the stream's current position.
        CRefPtr<CTexture> loadTextureTXB(CNameTag name, CStream& stream);

        // A renderable 2D texture named name + "_texture" and its render-target view named name.
        CRefPtr<CRenderTargetView> createRenderTarget(CNameTag name, std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t format, std::uint32_t sampleCount,
                                                      std::uint32_t flags, bool generateMips);
        CRefPtr<CRenderTargetView> createRenderTargetView(CNameTag name, const SRenderTargetViewDesc& desc,
                                                          CTexture* texture);
        CRefPtr<CRenderTargetView> createDefaultRenderTargetView(CNameTag name, CTexture* texture);
        CRefPtr<CTextureDataView> createTextureDataView(CNameTag name, const STextureDataViewDesc& desc,
                                                        CTexture* texture);
        CRefPtr<CUnorderedAccessView> createUnorderedAccessView(CNameTag name, const SUnorderedAccessViewDesc& desc,
                                                                CTexture* texture);
        // Makes the texture's default view (which only the texture holds); depth-stencil formats get none.
        CRefPtr<CShaderResourceView> createShaderResourceView(CNameTag name, CTexture* texture);

        CRefPtr<CTexture> findTexture(CNameTag name);
        CRefPtr<CRenderTargetView> findRenderTargetView(CNameTag name);
        CRefPtr<CTextureDataView> findTextureDataView(CNameTag name);
        CRefPtr<CUnorderedAccessView> findUnorderedAccessView(CNameTag name);

        // The largest top level kept from a TXB file; larger levels are skipped while reading.
        void setMaxTXBSize(std::uint32_t size) { m_maxTXBSize.exchange(size); }
        std::uint32_t getMaxTXBSize() const { return m_maxTXBSize.load(); }
        // The largest anisotropy the application allows textures ("Settings.MaxAnisotropy", 1 to 16).
        void setMaxAnisotropy(float anisotropy) { m_maxAnisotropy.exchange(anisotropy); }
        float getMaxAnisotropy() const { return m_maxAnisotropy.load(); }
        // The TXB limit of the "Settings.TextureQuality" values 0 to 3; 0 for any other value.
        static std::uint32_t getMaxTXBSizeForQuality(std::uint32_t quality);

        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void destroyObject(CManaged* object) override;

        const CPool<CManaged*>& getPool() const { return m_pool; }

    private:
        CPool<CManaged*> m_pool;
        std::atomic<std::uint32_t> m_maxTXBSize{DefaultMaxTXBSize};
        std::atomic<float> m_maxAnisotropy{16.0f};
    };

    // The steps of the "Texture" resource kind, to register with the name manager under CNameTag("Texture").
    // The source is the entry's CResourceLocation, the user data its STextureLoadOptions (may be null).
    SNamedTypeCallbacks getTextureResourceCallbacks();
} // namespace Orvane::Engine
