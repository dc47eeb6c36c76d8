#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceResources.h"
#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/CTexture.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDX11RenderingDevice;

    // What a map of a texture is checked against.
    struct SDX11TextureFootprint
    {
        D3D11::CTexture* resource = nullptr;
        D3D11::TUsage usage = D3D11::TUsage::Default;
        std::uint32_t cpuAccess = 0;
        // The whole resource: every array layer with its mip chain.
        std::uint64_t bytes = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t depth = 0;
        std::uint32_t format = 0;
    };

    // A device texture over one Direct3D texture. Maps and unmaps go to the rendering thread as device
    // jobs; the caller waits for them.
    class CDX11DeviceTexture : public CDeviceTexture
    {
    public:
        // Takes a reference to the texture. Made through the newest device it keeps only the newer
        // interface; otherwise the base one and, when the runtime offers it, the newer one too.
        CDX11DeviceTexture(CDX11RenderingDevice* device, CDeviceMemoryBlock* block, const SDeviceTextureDesc& desc,
                           D3D11::CTexture* texture, bool madeByNewestDevice = false, bool backBuffer = false);
        ~CDX11DeviceTexture() override;

        // The newer interface when there is one, else the base one.
        D3D11::CTexture* getResource() const { return m_texture1 ? m_texture1.get() : m_texture.get(); }
        D3D11::CTexture* getBaseInterface() const { return m_texture.get(); }
        D3D11::CTexture* getNewerInterface() const { return m_texture1.get(); }
        bool isTwoDimensional() const { return m_twoDimensional; }
        SDX11TextureFootprint getFootprint() const;
        CDX11RenderingDevice* getDX11Device() const;

        void* map(std::uint32_t subresource, const SDeviceRange& range, std::uint32_t flags) override;
        void unmap(std::uint32_t subresource, const SDeviceRange* written) override;

    private:
        D3D11::CRef<D3D11::CTexture> m_texture;
        D3D11::CRef<D3D11::CTexture> m_texture1;
        SDeviceRange m_mappedRange;
        // None mapped yet.
        std::uint32_t m_mappedSubresource = 0xFFFFFFFFu;
        std::uint32_t m_mapFlags = 0;
        bool m_twoDimensional = true;
    };

    // A device buffer over one Direct3D buffer, with a second one when the buffer is a constant buffer
    // bound in other ways as well: Direct3D 11 binds constant buffers only alone, so the second takes
    // the constant-buffer binding and unmaps copy what was written into it.
    class CDX11DeviceBuffer : public CDeviceBuffer
    {
    public:
        // Takes references to the buffers; the secondary one may be null.
        CDX11DeviceBuffer(CDX11RenderingDevice* device, CDeviceMemoryBlock* block, const SDeviceBufferDesc& desc,
                          D3D11::CBuffer* buffer, D3D11::CBuffer* secondaryConstantBuffer);
        ~CDX11DeviceBuffer() override;

        D3D11::CBuffer* getBuffer() const { return m_buffer.get(); }
        // Null unless the buffer is bound as a constant buffer and otherwise too.
        D3D11::CBuffer* getSecondaryConstantBuffer() const { return m_secondary.get(); }
        const SDeviceBufferDesc& getDesc() const { return m_desc; }
        CDX11RenderingDevice* getDX11Device() const;

        // Null, doing nothing, for buffers the processor cannot reach (default usage) and, after
        // logging, for a map the device refuses.
        void* map(std::uint32_t subresource, const SDeviceRange& range, std::uint32_t flags) override;
        void unmap(std::uint32_t subresource, const SDeviceRange* written) override;
        bool isMapped() const { return m_mappedAddress != nullptr; }

    private:
        SDeviceBufferDesc m_desc;
        D3D11::CRef<D3D11::CBuffer> m_buffer;
        D3D11::CRef<D3D11::CBuffer> m_secondary;
        void* m_mappedAddress = nullptr;
        SDeviceRange m_mappedRange;
    };
} // namespace Orvane::Engine
