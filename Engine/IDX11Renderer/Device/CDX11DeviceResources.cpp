/*
 * Gives the CPU access to textures and buffers from whichever thread calls. Map and unmap validate
 * their arguments on the calling thread, then send a job to the device that uses the immediate
 * context, and block until it has answered. A map that finds the GPU still busy leaves its job
 * pending instead of stalling the rendering thread. The object remembers what was mapped, and
 * unmap checks against that, so each map has to be followed by its unmap. Unmapping a buffer also
 * brings its secondary buffer, if there is one, up to date.
 */
#include "IDX11Renderer/Device/CDX11DeviceResources.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/Device/DX11DeviceJobs.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "Platform/D3D11/CDeviceContext.h"

namespace Orvane::Engine
{
    namespace DX11DeviceResourcesDetail
    {
        constexpr std::uint32_t ReadWrite = DeviceMapFlags::Read | DeviceMapFlags::Write;

        // Resources of default or immutable usage count as not mappable here.
        bool isMappable(D3D11::TUsage usage)
        {
            return usage == D3D11::TUsage::Dynamic || usage == D3D11::TUsage::Staging;
        }

        // Direct3D 11 refuses maps for access the resource was not made with (reading dynamic or upload
        // memory, writing read-back memory); they are refused here rather than sent to the device.
        bool cpuAccessAllows(std::uint32_t cpuAccess, std::uint32_t flags)
        {
            // Each requested direction needs its own access bit, so a read-write map of a resource
            // with write access alone is refused.
            if ((flags & DeviceMapFlags::Read) != 0 && (cpuAccess & D3D11::CpuAccess::Read) == 0)
            {
                return false;
            }
            return (flags & DeviceMapFlags::Write) == 0 || (cpuAccess & D3D11::CpuAccess::Write) != 0;
        }

        // A range inside [0, size).
        bool rangeFits(const SDeviceRange& range, std::uint64_t size)
        {
            // Empty ranges are accepted, even at the very end: with size 256, both 0 to 0 and 256
            // to 256 fit. Nothing is added up, so large values cannot overflow.
            return range.begin <= range.end && range.end <= size;
        }

        // The rendering thread runs its own jobs at once: it maps waiting for the device instead of
        // queuing a job that it would then wait for itself.
        std::uint32_t mapWaitFlag(const CDX11RenderingDevice& device, bool mayWait)
        {
            // Without the flag, the device's map call blocks until the resource is free. With it,
            // a busy resource comes back as DxgiWasStillDrawing, which the map jobs turn into a
            // pending state.
            return mayWait || device.isRenderingThread() ? 0 : D3D11::MapFlag::DoNotWait;
        }
    } // namespace DX11DeviceResourcesDetail

    // ---- Textures --------------------------------------------------------------------------------

    CDX11DeviceTexture::CDX11DeviceTexture(CDX11RenderingDevice* device, CDeviceMemoryBlock* block,
                                           const SDeviceTextureDesc& desc, D3D11::CTexture* texture,
                                           bool madeByNewestDevice, bool backBuffer)
        : CDeviceTexture(device, block, desc, backBuffer)
    {
        // A texture object may exist without a Direct3D texture; both references then stay empty
        // and the footprint has no resource.
        if (texture == nullptr)
        {
            return;
        }
        m_twoDimensional = texture->getType() != D3D11::TResourceDimension::Texture3D;
        // A texture from the newest device is kept only under the newer interface; m_texture stays
        // empty.
        if (madeByNewestDevice)
        {
            m_texture1 = texture;
            return;
        }
        m_texture = texture;
        D3D11::CTexture* newer = nullptr;
        // The query returns a reference that is already counted, so it is adopted rather than
        // counted again. Failure is no error: the texture is then used through its older interface
        // alone.
        if (D3D11::succeeded(D3D11::queryInterface(texture, 1, &newer)))
        {
            m_texture1 = D3D11::CRef<D3D11::CTexture>::adopt(newer);
        }
    }

    CDX11DeviceTexture::~CDX11DeviceTexture()
    {
        m_texture1.reset();
        m_texture.reset();
    }

    CDX11RenderingDevice* CDX11DeviceTexture::getDX11Device() const
    {
        return static_cast<CDX11RenderingDevice*>(getDevice());
    }

    // Collects what map needs to judge a request, from the real Direct3D texture rather than from
    // the engine's description. Without a texture the default footprint is returned.
    SDX11TextureFootprint CDX11DeviceTexture::getFootprint() const
    {
        SDX11TextureFootprint footprint;
        footprint.resource = getResource();
        if (footprint.resource == nullptr)
        {
            return footprint;
        }
        const D3D11::STextureInfo& info = footprint.resource->info();
        footprint.usage = info.m_usage;
        footprint.cpuAccess = info.m_cpuAccessFlags;
        footprint.width = info.m_width;
        footprint.height = info.m_height;
        footprint.depth = info.m_dimension == D3D11::TResourceDimension::Texture3D ? info.m_depth : 1;
        footprint.format = info.m_format;
        if (info.m_dimension == D3D11::TResourceDimension::Texture3D)
        {
            // A volume's depth is part of its mip chain, as depth shrinks from level to level as
            // well.
            footprint.bytes =
                CPixelFormat::getMipChainBytes64(info.m_width, info.m_height, info.m_depth, info.m_format, info.m_mipLevels);
        }
        else
        {
            // Array slices do not shrink, so one chain is multiplied by their number: 4 slices of
            // a single 256 x 256 level at 4 bytes per pixel take 4 * 262144 = 1048576 bytes.
            footprint.bytes = std::uint64_t{info.m_arraySize} *
                CPixelFormat::getMipChainBytes64(info.m_width, info.m_height, 1, info.m_format, info.m_mipLevels);
        }
        return footprint;
    }

    void* CDX11DeviceTexture::map(std::uint32_t subresource, const SDeviceRange& range, std::uint32_t flags)
    {
        using namespace DX11DeviceResourcesDetail;
        // Other bits are dropped first, so a request with neither read nor write ends up as zero
        // and is refused.
        flags &= ReadWrite;
        if (flags == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Flags must contain read and/or write.\n");
        }
        const SDX11TextureFootprint footprint = getFootprint();
        if (!rangeFits(range, footprint.bytes))
        {
            throw COrvaneException("Invalid range.");
        }
        if (!isMappable(footprint.usage))
        {
            throw COrvaneException("Can only map dynamic and staging textures.");
        }
        if (!cpuAccessAllows(footprint.cpuAccess, flags))
        {
            throw COrvaneException("Failed to map subresources.");
        }
        // Kept for unmap, which accepts only this subresource and a written range within this one.
        m_mappedRange = range;
        m_mappedSubresource = subresource;
        m_mapFlags = flags;

        const bool dynamic = footprint.usage == D3D11::TUsage::Dynamic;
        // Plain write remains the choice for a write-only map of a staging texture; it keeps the
        // old contents, which a discard does not.
        D3D11::TMap type = D3D11::TMap::Write;
        if (flags == ReadWrite)
        {
            type = D3D11::TMap::ReadWrite;
        }
        else if (flags == DeviceMapFlags::Read)
        {
            type = D3D11::TMap::Read;
        }
        else if (dynamic)
        {
            // A discard never waits for the device.
            type = D3D11::TMap::WriteDiscard;
        }
        const std::uint32_t mapFlags = mapWaitFlag(*getDX11Device(), dynamic);
        // The reference keeps the texture alive during the job, and with it the raw resource
        // pointer inside the footprint.
        CRefPtr<CDX11DeviceTexture> self(this);
        void* address = runDeviceJobAndWait<void*>(
            *getDX11Device(), [self, subresource, footprint, type, mapFlags](CDX11RenderingDevice& device,
                                                                             CPromise<void*>& promise) {
                D3D11::SMappedSubresource mapped;
                const Platform::TResult result =
                    device.getImmediateContext()->map(footprint.resource, subresource, type, mapFlags, &mapped);
                // The promise stays unset while the job is pending, so the caller keeps waiting.
                if (result == Platform::TResult::DxgiWasStillDrawing)
                {
                    return CDX11RenderingDevice::TJobState::Pending;
                }
                if (D3D11::failed(result))
                {
                    CD3DUtil::reportError(result, "Failed to map texture.\n");
                    // The promise has to be set on failure too, or the caller would wait forever.
                    // The null becomes an exception on the calling thread.
                    promise.setValue(nullptr);
                }
                else
                {
                    promise.setValue(mapped.m_data);
                }
                return CDX11RenderingDevice::TJobState::Finished;
            });
        if (address == nullptr)
        {
            throw COrvaneException("Failed to map subresources.");
        }
        // The device returns the start of the subresource; the caller gets the address of the
        // first byte it asked for.
        return static_cast<std::uint8_t*>(address) + range.begin;
    }

    void CDX11DeviceTexture::unmap(std::uint32_t subresource, const SDeviceRange* written)
    {
        if (subresource != m_mappedSubresource)
        {
            ORVANE_RAISE(CInvalidArgumentException, "The specified subresource hasn't been mapped.\n");
        }
        // The written range is only validated, nothing is copied from it. After mapping 0 to 256,
        // a range of 64 to 128 passes, while one beginning at 256 is refused even if empty.
        if (written != nullptr &&
            (written->begin < m_mappedRange.begin || written->begin >= m_mappedRange.end ||
             written->end > m_mappedRange.end))
        {
            throw COrvaneException("Invalid range.");
        }
        D3D11::CRef<D3D11::CTexture> resource(getResource());
        // Waits for the job, so the mapped address is no longer valid once this returns.
        runDeviceJobAndWait<bool>(*getDX11Device(),
                                  [resource, subresource](CDX11RenderingDevice& device, CPromise<bool>& promise) {
                                      device.getImmediateContext()->unmap(resource.get(), subresource);
                                      promise.setValue(true);
                                      return CDX11RenderingDevice::TJobState::Finished;
                                  });
    }

    // ---- Buffers ---------------------------------------------------------------------------------

    CDX11DeviceBuffer::CDX11DeviceBuffer(CDX11RenderingDevice* device, CDeviceMemoryBlock* block,
                                         const SDeviceBufferDesc& desc, D3D11::CBuffer* buffer,
                                         D3D11::CBuffer* secondaryConstantBuffer)
        : CDeviceBuffer(device, block), m_desc(desc), m_buffer(buffer), m_secondary(secondaryConstantBuffer)
    {
    }

    CDX11DeviceBuffer::~CDX11DeviceBuffer()
    {
        m_secondary.reset();
        m_buffer.reset();
    }

    CDX11RenderingDevice* CDX11DeviceBuffer::getDX11Device() const
    {
        return static_cast<CDX11RenderingDevice*>(getDevice());
    }

    void* CDX11DeviceBuffer::map(std::uint32_t subresource, const SDeviceRange& range, std::uint32_t flags)
    {
        using namespace DX11DeviceResourcesDetail;
        if (subresource != 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Buffers only have a single subresource.\n");
        }
        // The address doubles as the mapped flag: a buffer can be mapped once at a time, and a
        // failed map leaves it null and so unmapped.
        if (m_mappedAddress != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "The buffer has already been mapped.");
        }
        const D3D11::SBufferDesc& d3dDesc = m_buffer->desc();
        if (!rangeFits(range, d3dDesc.m_byteWidth))
        {
            throw COrvaneException("Invalid range.");
        }
        // Unlike a texture, a buffer of the wrong usage gives null instead of an exception, so
        // callers have to check the result.
        if (!isMappable(d3dDesc.m_usage))
        {
            return nullptr;
        }
        m_mappedRange = range;
        flags &= ReadWrite;
        if (flags == 0)
        {
            throw COrvaneException("Invalid mapping flags.");
        }
        const bool dynamic = d3dDesc.m_usage == D3D11::TUsage::Dynamic;
        D3D11::TMap type = D3D11::TMap::Read;
        if (flags == ReadWrite)
        {
            type = D3D11::TMap::ReadWrite;
        }
        else if (flags == DeviceMapFlags::Write)
        {
            type = D3D11::TMap::Write;
            if (dynamic)
            {
                const D3D11::SFeatureDataOptions& options = getDX11Device()->getOptions();
                const std::uint32_t bind = d3dDesc.m_bindFlags;
                // For a dynamic vertex buffer of 1024 bytes, writing 0 to 1024 discards the old
                // contents, while 256 to 512 must keep the rest and maps without overwrite.
                // Constant buffers and shader resources allow the latter only where the device
                // reports the option. If neither case applies, the type stays a plain write and
                // the map is refused below.
                if (range.begin == 0 && range.end == d3dDesc.m_byteWidth)
                {
                    type = D3D11::TMap::WriteDiscard;
                }
                else if ((bind & (D3D11::Bind::VertexBuffer | D3D11::Bind::IndexBuffer)) != 0 ||
                         ((bind & D3D11::Bind::ConstantBuffer) != 0 && options.m_mapNoOverwriteOnDynamicConstantBuffer) ||
                         ((bind & D3D11::Bind::ShaderResource) != 0 && options.m_mapNoOverwriteOnDynamicBufferSRV))
                {
                    // Without overwrite the device does not wait: the caller must leave alone any
                    // bytes the GPU may still be reading.
                    type = D3D11::TMap::WriteNoOverwrite;
                }
            }
        }
        // Dynamic buffers take only discards and no-overwrite writes; other maps would be refused by
        // the device.
        const bool grantable = cpuAccessAllows(d3dDesc.m_cpuAccessFlags, flags) &&
            (!dynamic || type == D3D11::TMap::WriteDiscard || type == D3D11::TMap::WriteNoOverwrite);
        void* address = nullptr;
        // A map that cannot be granted sends no job and ends in the warning and null below.
        if (grantable)
        {
            const std::uint32_t mapFlags = mapWaitFlag(*getDX11Device(), dynamic);
            // The job needs only the Direct3D buffer, so it holds that reference and not this
            // object.
            D3D11::CRef<D3D11::CBuffer> buffer(m_buffer);
            address = runDeviceJobAndWait<void*>(
                *getDX11Device(),
                [buffer, type, mapFlags](CDX11RenderingDevice& device, CPromise<void*>& promise) {
                    D3D11::SMappedSubresource mapped;
                    const Platform::TResult result =
                        device.getImmediateContext()->map(buffer.get(), 0, type, mapFlags, &mapped);
                    if (result == Platform::TResult::DxgiWasStillDrawing)
                    {
                        return CDX11RenderingDevice::TJobState::Pending;
                    }
                    if (D3D11::failed(result))
                    {
                        CD3DUtil::reportError(result, "Failed to map buffer.\n");
                        promise.setValue(nullptr);
                    }
                    else
                    {
                        promise.setValue(mapped.m_data);
                    }
                    return CDX11RenderingDevice::TJobState::Finished;
                });
        }
        // The base address is stored without the range offset; unmap only tests it for null.
        m_mappedAddress = address;
        if (address == nullptr)
        {
            logPrint("Warning: Failed to map buffer.\n");
            return nullptr;
        }
        return static_cast<std::uint8_t*>(address) + range.begin;
    }

    void CDX11DeviceBuffer::unmap(std::uint32_t subresource, const SDeviceRange* written)
    {
        if (subresource != 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Buffers only have a single subresource.\n");
        }
        if (m_mappedAddress == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "The buffer hasn't been mapped.\n");
        }
        // Without a written range, the whole mapped range counts as written.
        SDeviceRange range = m_mappedRange;
        if (written != nullptr)
        {
            // An empty range is accepted anywhere within the mapped one, its end included.
            if (written->begin < m_mappedRange.begin || written->end > m_mappedRange.end ||
                written->begin > written->end)
            {
                throw COrvaneException("Invalid range.");
            }
            range = *written;
        }
        if (range.end > m_buffer->desc().m_byteWidth)
        {
            throw COrvaneException("Invalid range.");
        }
        const std::uint64_t blockSize =
            getMemoryBlock() != nullptr ? getMemoryBlock()->getSize() : m_buffer->desc().m_byteWidth;
        D3D11::CRef<D3D11::CBuffer> buffer(m_buffer);
        D3D11::CRef<D3D11::CBuffer> secondary(m_secondary);
        // Submitted by hand instead of through the run-and-wait helper, so that the mapped address
        // can be cleared between sending the job and waiting for it.
        CPromise<bool> promise;
        CFuture<bool> future = promise.getFuture();
        getDX11Device()->submitJob([buffer, secondary, range, blockSize, promise](CDX11RenderingDevice& device) mutable {
            D3D11::CDeviceContext* context = device.getImmediateContext();
            // Must come before the copies: Direct3D cannot copy from a buffer that is still
            // mapped.
            context->unmap(buffer.get(), 0);
            if (secondary)
            {
                // Only a write covering the full block copies the whole resource; a smaller one
                // copies just its own bytes.
                if (range.begin == 0 && range.end - range.begin == blockSize)
                {
                    context->copyResource(secondary.get(), buffer.get());
                    context->flush();
                }
                else
                {
                    // For buffers the box counts bytes from left to right, and the other two axes
                    // need an extent of 1, as an empty box copies nothing. A range of 256 to 512
                    // copies 256 bytes to the same offset, 256, in the secondary buffer.
                    D3D11::SBox box;
                    box.m_left = static_cast<std::uint32_t>(range.begin);
                    box.m_right = static_cast<std::uint32_t>(range.end);
                    box.m_top = 0;
                    box.m_bottom = 1;
                    box.m_front = 0;
                    box.m_back = 1;
                    context->copySubresourceRegion(secondary.get(), 0, box.m_left, 0, 0, buffer.get(), 0, &box);
                }
            }
            promise.setValue(true);
            return CDX11RenderingDevice::TJobState::Finished;
        });
        // Cleared once the job is sent, before waiting: the buffer counts as unmapped from here on.
        m_mappedAddress = nullptr;
        // On return the unmap and any copy have been issued on the immediate context, though the
        // GPU may not have carried out the copy yet.
        future.get();
    }
} // namespace Orvane::Engine
