/*
 * Puts transfers, clears and resolves on the list's Direct3D 11 context, one native call for each
 * region, layer or range. Copies go through m_context1 where it exists, because only that
 * interface takes copy flags, and through m_context otherwise; the result is the same, only the
 * hint to the driver is lost. Clears have no direct call on a texture, so they ask the device for
 * a short-lived view of each range and clear through that. Textures are addressed by flat
 * subresource index, which the helpers at the top work out from mip and layer.
 */
#include "IDX11Renderer/Device/CDX11DeviceCommandList.h"

#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "Platform/D3D11/CBuffer.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace Orvane::Engine::CDX11DeviceCommandListTransfersDetail
{
    // Each mip halves the size, rounded down, and never falls below 1: 256 at mip 3 gives 32, and
    // at mip 9 the shift gives 0, which becomes 1. Shifting a 32-bit value by 32 or more is
    // undefined in C++, hence the test on mip before the shift.
    std::uint32_t mipSize(std::uint32_t size, std::uint32_t mip)
    {
        return std::max(mip < 32 ? size >> mip : 0u, 1u);
    }

    // A plain 2D view reaches layer 0 only: a range of one later layer needs an array view as well.
    TDeviceViewDimension arrayViewDimension(const SDeviceSubresourceRange& range)
    {
        return range.sliceCount > 1 || range.firstSlice > 0 ? TDeviceViewDimension::Texture2DArray
                                                            : TDeviceViewDimension::Texture2D;
    }

    // Direct3D 11 numbers all the mips of one layer before those of the next. With 4 mips,
    // firstLayer 1, layer 1 and mip 2 this gives (1 + 1) * 4 + 2 = 10. A mipCount of 0 counts as
    // 1, or every layer would land on the same index.
    std::uint32_t subresourceOf(const SDeviceTextureRegion& region, std::uint32_t layer, const SDeviceTextureDesc& desc)
    {
        return (region.firstLayer + layer) * std::max(desc.mipCount, 1u) + region.mipLevel;
    }
} // namespace Orvane::Engine::CDX11DeviceCommandListTransfersDetail

namespace Orvane::Engine
{
    using namespace CDX11DeviceCommandListTransfersDetail;

    // Picks the strongest hint that the copy allows. Discard lets the driver drop the old
    // contents, so it is kept for copies that replace the whole buffer; NoOverwrite leaves them in
    // place but promises that the bytes written are not in use by earlier commands, which the
    // caller has to ensure. For a dynamic vertex buffer of 256 bytes, offset 0 and size 256 give
    // Discard, while offset 0 and size 128 give NoOverwrite.
    std::uint32_t CDX11DeviceCommandList::getBufferCopyFlags(const D3D11::SBufferDesc& destination,
                                                             const SDeviceBufferCopy& region,
                                                             const D3D11::SFeatureDataOptions& options)
    {
        if (destination.m_usage != D3D11::TUsage::Dynamic)
        {
            return 0;
        }
        if (region.destinationOffset == 0 && region.size == destination.m_byteWidth)
        {
            return D3D11::CopyFlag::Discard;
        }
        const std::uint32_t bind = destination.m_bindFlags;
        // Vertex and index buffers take NoOverwrite on any Direct3D 11 device. For constant
        // buffers and buffers read as shader resources it is an optional feature, so the device's
        // reported options decide. One matching bind flag is enough.
        const bool noOverwrite =
            (bind & (D3D11::Bind::VertexBuffer | D3D11::Bind::IndexBuffer)) != 0 ||
            ((bind & D3D11::Bind::ConstantBuffer) != 0 && options.m_mapNoOverwriteOnDynamicConstantBuffer != 0) ||
            ((bind & D3D11::Bind::ShaderResource) != 0 && options.m_mapNoOverwriteOnDynamicBufferSRV != 0);
        return noOverwrite ? D3D11::CopyFlag::NoOverwrite : 0u;
    }

    void CDX11DeviceCommandList::copyBuffer(CDeviceBuffer* source, CDeviceBuffer* destination,
                                            const SDeviceBufferCopy* regions, std::uint32_t count)
    {
        // Leaves before either buffer is touched, so an empty copy may come with null pointers.
        if (count == 0)
        {
            return;
        }
        D3D11::CBuffer* from = static_cast<CDX11DeviceBuffer*>(source)->getBuffer();
        D3D11::CBuffer* to = static_cast<CDX11DeviceBuffer*>(destination)->getBuffer();
        const D3D11::SFeatureDataOptions& options = static_cast<CDX11RenderingDevice*>(getDevice())->getOptions();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const SDeviceBufferCopy& region = regions[i];
            // For buffers the box counts bytes along x, and its right, bottom and back ends are
            // exclusive. The unused axes must therefore run from 0 to 1: a box with equal ends is
            // empty and copies nothing. Offset 64 and size 32 give left 64 and right 96.
            D3D11::SBox box;
            box.m_left = static_cast<std::uint32_t>(region.sourceOffset);
            box.m_right = static_cast<std::uint32_t>(region.sourceOffset + region.size);
            box.m_top = 0;
            box.m_bottom = 1;
            box.m_front = 0;
            box.m_back = 1;
            const auto at = static_cast<std::uint32_t>(region.destinationOffset);
            if (m_context1)
            {
                // The flags are worked out anew for each region, since one region may cover the
                // whole destination and the next only a part of it.
                m_context1->copySubresourceRegion1(to, 0, at, 0, 0, from, 0, &box,
                                                   getBufferCopyFlags(to->desc(), region, options));
            }
            else
            {
                m_context->copySubresourceRegion(to, 0, at, 0, 0, from, 0, &box);
            }
        }
    }

    void CDX11DeviceCommandList::copyTexture(CDeviceTexture* source, CDeviceTexture* destination,
                                             const SDeviceTextureCopy* regions, std::uint32_t count)
    {
        if (count == 0)
        {
            return;
        }
        auto* from = static_cast<CDX11DeviceTexture*>(source);
        auto* to = static_cast<CDX11DeviceTexture*>(destination);
        const SDeviceTextureDesc& fromDesc = from->getDesc();
        const SDeviceTextureDesc& toDesc = to->getDesc();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const SDeviceTextureCopy& region = regions[i];
            // The box lies in the source mip and is counted in texels. It is shared by all layers
            // of the region, because each layer is a subresource with its own origin.
            D3D11::SBox box;
            box.m_left = region.source.x;
            box.m_right = region.source.x + region.width;
            box.m_top = region.source.y;
            box.m_bottom = region.source.y + region.height;
            box.m_front = region.source.z;
            box.m_back = region.source.z + region.depth;
            const std::uint32_t mip = region.destination.mipLevel;
            // Compares with the destination's mip, as its contents are what a Discard gives up. No
            // test of the offset is needed: a region as large as the mip fits only at 0. For a 256
            // x 128 texture at mip 2 the region must be 64 x 32 x 1. Smaller copies pass no flag,
            // so that the texels around them survive.
            const bool wholeMip = region.width == mipSize(toDesc.width, mip) &&
                                  region.height == mipSize(toDesc.height, mip) &&
                                  region.depth == mipSize(toDesc.depth, mip);
            // The smaller count wins: 6 source layers against 4 destination layers copy 4, without
            // a warning. A count of 0 on either side copies nothing.
            const std::uint32_t layers = std::min(region.source.layerCount, region.destination.layerCount);
            for (std::uint32_t layer = 0; layer < layers; ++layer)
            {
                // Each side uses its own description, since the two textures may have mip chains
                // of different length and so different indices for the same layer.
                const std::uint32_t fromSubresource = subresourceOf(region.source, layer, fromDesc);
                const std::uint32_t toSubresource = subresourceOf(region.destination, layer, toDesc);
                if (m_context1)
                {
                    m_context1->copySubresourceRegion1(to->getResource(), toSubresource, region.destination.x,
                                                       region.destination.y, region.destination.z, from->getResource(),
                                                       fromSubresource, &box, wholeMip ? D3D11::CopyFlag::Discard : 0u);
                }
                else
                {
                    m_context->copySubresourceRegion(to->getResource(), toSubresource, region.destination.x,
                                                     region.destination.y, region.destination.z, from->getResource(),
                                                     fromSubresource, &box);
                }
            }
        }
    }

    void CDX11DeviceCommandList::copyBufferToTexture(CDeviceBuffer*, CDeviceTexture*, const SDeviceTextureCopy*,
                                                     std::uint32_t count)
    {
        // An empty request passes quietly, as with the other copies; only real work raises.
        if (count != 0)
        {
            ORVANE_RAISE(CNotSupportedException, "D3D11 does not support copying from a buffer to a texture.");
        }
    }

    void CDX11DeviceCommandList::copyTextureToBuffer(CDeviceTexture*, CDeviceBuffer*, const SDeviceTextureCopy*,
                                                     std::uint32_t count)
    {
        if (count != 0)
        {
            ORVANE_RAISE(CNotSupportedException, "D3D11 does not support copying from a texture to a buffer.");
        }
    }

    void CDX11DeviceCommandList::clearColorTexture(CDeviceTexture* texture, const float color[4],
                                                   const SDeviceSubresourceRange* ranges, std::uint32_t count)
    {
        // Read before the loop, so the texture must exist even when there are no ranges.
        const SDeviceTextureDesc& desc = texture->getDesc();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const SDeviceSubresourceRange& range = ranges[i];
            SDeviceRenderTargetViewDesc viewDesc;
            // Cube maps are arrays of 2D layers to Direct3D 11: only volumes take a volume view.
            if (desc.dimension == TDeviceTextureDimension::Texture3D)
            {
                viewDesc.dimension = TDeviceViewDimension::Texture3D;
            }
            else
            {
                viewDesc.dimension = arrayViewDimension(range);
            }
            // A texture may have been created with a typeless format, but a render target view
            // needs a typed one.
            viewDesc.format = CPixelFormat::getTypedFormat(desc.format);
            // A render target view covers a single mip, so the clear reaches firstMip of the
            // range.
            viewDesc.mipSlice = range.firstMip;
            viewDesc.firstLayer = range.firstSlice;
            viewDesc.layerCount = range.sliceCount;
            CRefPtr<CDeviceRenderTargetView> view = getDevice()->createRenderTargetView(texture, viewDesc);
            if (!view)
            {
                logPrint("Error: Failed to clear texture because a render target view could not be created for range "
                         "%u.\n",
                         i);
                // A failed view costs only its own range; those after it are still cleared.
                continue;
            }
            m_context->clearRenderTargetView(static_cast<CDX11DeviceRenderTargetView*>(view.get())->getView(), color);
        }
    }

    void CDX11DeviceCommandList::clearDepthStencilTexture(CDeviceTexture* texture, float depth, std::uint8_t stencil,
                                                          const SDeviceSubresourceRange* ranges, std::uint32_t count)
    {
        const SDeviceTextureDesc& desc = texture->getDesc();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const SDeviceSubresourceRange& range = ranges[i];
            SDepthStencilViewDesc viewDesc;
            viewDesc.dimension = arrayViewDimension(range);
            // The clear below writes depth and stencil, so the view may not be read-only for
            // either.
            viewDesc.readOnly = 0;
            viewDesc.format = CPixelFormat::getTypedFormat(desc.format);
            // Only the first mip of the range: a depth-stencil view covers one.
            viewDesc.mipSlice = range.firstMip;
            viewDesc.firstLayer = range.firstSlice;
            viewDesc.layerCount = range.sliceCount;
            CRefPtr<CDeviceDepthStencilView> view = getDevice()->createDepthStencilView(texture, viewDesc);
            if (!view)
            {
                logPrint("Error: Failed to clear texture because a depth stencil view could not be created for range "
                         "%u.\n",
                         i);
                continue;
            }
            // Depth and stencil are cleared together, so a caller cannot keep one of them. The
            // view is held by its reference for this call and let go at the end of the iteration.
            m_context->clearDepthStencilView(static_cast<CDX11DeviceDepthStencilView*>(view.get())->getView(),
                                             D3D11::ClearFlag::Depth | D3D11::ClearFlag::Stencil, depth, stencil);
        }
    }

    void CDX11DeviceCommandList::resolveTexture(CDeviceTexture* source, CDeviceTexture* destination,
                                                const SDeviceTextureCopy* regions, std::uint32_t count)
    {
        auto* from = static_cast<CDX11DeviceTexture*>(source);
        auto* to = static_cast<CDX11DeviceTexture*>(destination);
        // One format serves both textures and all regions. It comes from the destination, so the
        // source has to be compatible with it, and it is made typed because a resolve cannot work
        // with a typeless format.
        const std::uint32_t format = CPixelFormat::getTypedFormat(to->getDesc().format);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // Only mipLevel and firstLayer of each side count here: offsets, extents and
            // layerCount are not read, so several layers need one region each.
            const SDeviceTextureCopy& region = regions[i];
            // One whole subresource per region: Direct3D 11 resolves nothing smaller.
            m_context->resolveSubresource(to->getResource(), subresourceOf(region.destination, 0, to->getDesc()),
                                          from->getResource(), subresourceOf(region.source, 0, from->getDesc()),
                                          format);
        }
    }

    void CDX11DeviceCommandList::fillBuffer(CDeviceBuffer*, std::uint64_t offset, std::uint32_t)
    {
        if (offset % 4 != 0)
        {
            logPrint("Warning: Could not fillBuffer() because the offset was not 4 byte aligned (%llu).\n",
                     static_cast<unsigned long long>(offset));
            return;
        }
        ORVANE_RAISE(CNotImplementedException, "Not implemented yet.");
    }
} // namespace Orvane::Engine
