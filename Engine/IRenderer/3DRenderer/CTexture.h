#pragma once

#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/CShaderResourceView.h"
#include "IRenderer/3DRenderer/STextureDesc.h"

namespace Orvane::Engine
{
    class CImage;
    struct STXBHeader;

    // The device-independent texture: its description, where its data came from and how it is sampled.
    // The back end derives the device texture from it; the sampler settings only take effect when the
    // texture is next bound.
    class CTexture : public C3DRenderResource
    {
    public:
        // The common part of every back end's constructor. deviceMaxAnisotropy caps the anisotropy.
        CTexture(C3DRenderer* renderer, CNameTag name, const STextureDesc& desc, float deviceMaxAnisotropy);
        ~CTexture() override;

        // Depth formats: D32_FLOAT, D24_UNORM_S8_UINT, D16_UNORM.
        static bool isDepthFormat(std::uint32_t format) { return format == 40 || format == 45 || format == 55; }
        // floor(log2(max(width, height, depth))) + 1.
        static std::uint32_t computeFullMipCount(std::uint32_t width, std::uint32_t height, std::uint32_t depth);

        virtual void update();
        // Device work of the back end; false when no device texture results.
        virtual bool createFromImage(CImage* image) = 0;
        virtual bool createEmpty() = 0;
        // From the raw mip data of a TXB file: each slice's levels from the largest down.
        virtual bool createFromData(const STXBHeader& header, const std::uint8_t* data, std::uint32_t size) = 0;
        virtual void rebuildDescription() {}

        // Setters only store: the device sampler is made from them when the texture is bound.
        virtual void setAddressMode(TTexAddressMode mode);
        virtual void setAddressModeU(TTexAddressMode mode) { m_addressU = mode; }
        virtual void setAddressModeV(TTexAddressMode mode) { m_addressV = mode; }
        virtual void setAddressModeW(TTexAddressMode mode) { m_addressW = mode; }
        virtual void setBorderColor(const SColorF& color) { m_borderColor = color; }
        virtual void setMipmapped(bool mipmapped);
        virtual void setFilter(TTexFilter filter) { m_filter = filter; }
        virtual void setMaxAnisotropy(float anisotropy);
        // Any function but Never needs a depth format.
        virtual void setComparisonFunction(TComparisonFunc function);
        virtual void onAttach(std::uint32_t stage, std::uint32_t unit, float weight);
        virtual void onDetach(std::uint32_t stage, std::uint32_t unit, float weight) = 0;
        virtual void updateIfPending();
        // Copies count levels of the image, from its level sourceMip on, into this texture's levels from
        // targetMip on (2D textures).
        virtual void copyMipmaps(const CImage& image, std::uint32_t sourceMip, std::uint32_t targetMip,
                                 std::uint32_t count) = 0;
        // Writes level 0 of the image at (x, y) of the texture's level mip; both must share the pixel format.
        virtual void updateRegion(const CImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t mip) = 0;
        // Copies the whole source texture into level mip, keeping the stored bytes: the formats may differ
        // when they share a layout and the device copies between formats. Basic 2D textures only.
        virtual void copyFrom(std::uint32_t mip, CTexture* source) = 0;

        // Render targets only; 0 counts as 1. The contents are lost.
        void resize(std::uint32_t width, std::uint32_t height);
        void recreate();

        const STextureDesc& getDesc() const { return m_desc; }
        TTexType getType() const { return m_desc.m_type; }
        std::uint32_t getWidth() const { return m_desc.m_width; }
        std::uint32_t getHeight() const { return m_desc.m_height; }
        std::uint32_t getDepth() const { return m_desc.m_depth; }
        std::uint32_t getMipCount() const { return m_desc.m_mipCount; }
        std::uint32_t getArraySize() const { return m_desc.m_arraySize; }
        std::uint32_t getFormat() const { return m_desc.m_format; }
        bool isRenderable() const { return m_desc.m_renderable; }
        bool hasMips() const { return m_hasMips; }
        bool isUpdatePending() const { return m_pendingUpdate; }
        float getBindWeight() const { return m_bindWeight; }
        TTexAddressMode getAddressModeU() const { return m_addressU; }
        TTexAddressMode getAddressModeV() const { return m_addressV; }
        TTexAddressMode getAddressModeW() const { return m_addressW; }
        float getMaxAnisotropy() const { return m_maxAnisotropy; }
        TTexFilter getFilter() const { return m_filter; }
        const SColorF& getBorderColor() const { return m_borderColor; }
        TComparisonFunc getComparisonFunction() const { return m_comparison; }

        const CRefPtr<CResourceLocation>& getSource() const { return m_source; }
        void setSource(CResourceLocation* source) { m_source = source; }
        CShaderResourceView* getShaderResourceView() const { return m_srv.get(); }
        // Replaces the default view (the old one is released).
        void setShaderResourceView(CShaderResourceView* view) { m_srv = view; }

        // Raised each time drawing into the texture has finished (its mips made, where it has them), so that
        // what is derived from its contents knows when to derive it again.
        std::uint32_t getContentGeneration() const { return m_contentGeneration; }
        void markContentChanged() { ++m_contentGeneration; }

    protected:
        STextureDesc m_desc;
        CRefPtr<CResourceLocation> m_source;
        bool m_hasMips;
        bool m_pendingUpdate = true;
        float m_bindWeight = 0.0f;
        TTexAddressMode m_addressU = TTexAddressMode::Wrap;
        TTexAddressMode m_addressV = TTexAddressMode::Wrap;
        TTexAddressMode m_addressW = TTexAddressMode::Wrap;
        float m_maxAnisotropy;
        TTexFilter m_filter;
        SColorF m_borderColor{0.0f, 0.0f, 0.0f, 1.0f};
        TComparisonFunc m_comparison = TComparisonFunc::Never;
        CRefPtr<CShaderResourceView> m_srv;
        float m_deviceMaxAnisotropy;
        std::uint32_t m_contentGeneration = 0;
    };
} // namespace Orvane::Engine
