#pragma once

#include "Platform/D3D11/CResource.h"

namespace Orvane::D3D11
{
    // Everything the three texture kinds share, in one record.
    struct STextureInfo
    {
        TResourceDimension m_dimension = TResourceDimension::Texture2D;
        std::uint32_t m_width = 1;
        std::uint32_t m_height = 1;
        std::uint32_t m_depth = 1;
        std::uint32_t m_mipLevels = 1;
        std::uint32_t m_arraySize = 1;
        std::uint32_t m_format = 0;
        SSampleDesc m_sampleDesc;
        TUsage m_usage = TUsage::Default;
        std::uint32_t m_bindFlags = 0;
        std::uint32_t m_cpuAccessFlags = 0;
        std::uint32_t m_miscFlags = 0;
        std::uint32_t m_textureLayout = 0;
    };

    class CTexture : public CResource
    {
    public:
        const STextureInfo& info() const { return m_info; }
        const SFormatInfo& formatInfo() const { return *m_formatInfo; }
        std::uint32_t subresourceIndex(std::uint32_t mip, std::uint32_t layer) const
        {
            return mip + layer * m_info.m_mipLevels;
        }
        // True when the storage is an OpenGL depth format (depth formats and typeless ones bound as depth).
        bool hasDepthStorage() const { return m_depthStorage; }
        std::uint32_t glInternalFormat() const { return m_glInternal; }
        std::uint32_t glTarget() const { return m_glTarget; }

        // OpenGL thread.
        std::uint32_t _glName() const { return m_glName; }
        void _glCreate(const std::vector<std::vector<std::uint8_t>>* initial);
        // Writes a subresource region from tightly packed bytes (Direct3D layout).
        void _glWrite(std::uint32_t subresource, const SBox& box, const std::uint8_t* data, std::uint32_t rowPitch,
                      std::uint32_t depthPitch);
        // Reads a subresource region into memory with the given pitches (Direct3D layout).
        void _glRead(std::uint32_t subresource, const SBox& box, std::uint8_t* data, std::uint32_t rowPitch,
                     std::uint32_t depthPitch);
        SBox wholeBox(std::uint32_t subresource) const;

    protected:
        CTexture(CDevice* device, const STextureInfo& info, std::uint32_t interfaceVersion);
        ~CTexture() override;

        STextureInfo m_info;
        const SFormatInfo* m_formatInfo;
        bool m_depthStorage = false;
        std::uint32_t m_glInternal = 0;
        std::uint32_t m_glTarget = 0;
        std::uint32_t m_glName = 0;
        // Transfer format and type that carry the storage's bytes (depth storage differs from the format's).
        std::uint32_t m_glTransferFormat = 0;
        std::uint32_t m_glTransferType = 0;
        bool m_swapD24S8 = false;

        friend class CDevice;
    };

    class CTexture1D : public CTexture
    {
    public:
        const char* getTypeName() const override { return "Texture1D"; }
        void getDesc(STexture1DDesc* desc) const;

    private:
        using CTexture::CTexture;
        friend class CDevice;
    };

    class CTexture2D : public CTexture
    {
    public:
        const char* getTypeName() const override { return "Texture2D"; }
        void getDesc(STexture2DDesc* desc) const;
        void getDesc1(STexture2DDesc1* desc) const;

    private:
        using CTexture::CTexture;
        friend class CDevice;
    };

    class CTexture3D : public CTexture
    {
    public:
        const char* getTypeName() const override { return "Texture3D"; }
        void getDesc(STexture3DDesc* desc) const;
        void getDesc1(STexture3DDesc1* desc) const;

    private:
        using CTexture::CTexture;
        friend class CDevice;
    };
} // namespace Orvane::D3D11
