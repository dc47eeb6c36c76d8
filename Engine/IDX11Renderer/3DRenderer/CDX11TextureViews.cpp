#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/Images/CPixelFormat.h"

#include <algorithm>
#include <cstring>

namespace Orvane::Engine
{
    CDX11ShaderResourceView::CDX11ShaderResourceView(C3DRenderer* renderer, IDX11RendererAccess* access,
                                                     CNameTag name, const SShaderResourceViewDesc& desc,
                                                     CDX11Texture* texture)
        : CShaderResourceView(renderer, name, desc, texture), m_access(access)
    {
        _createView();
    }

    CDX11ShaderResourceView::~CDX11ShaderResourceView() = default;

    void CDX11ShaderResourceView::recreate()
    {
        _createView();
    }

    void CDX11ShaderResourceView::_createView()
    {
        m_view = nullptr;
        auto* texture = static_cast<CDX11Texture*>(m_texture);
        D3D11::CTexture* resource = texture->getResource();
        if (resource == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Failed to create shader resource view");
        }
        const D3D11::STextureInfo& info = resource->info();
        const STextureDesc& desc = texture->getDesc();
        D3D11::SShaderResourceViewDesc view;
        // Depth textures are read as their depth values.
        view.m_format = (info.m_bindFlags & D3D11::Bind::DepthStencil) != 0 ? 41 : info.m_format;
        view.m_mostDetailedMip = 0;
        view.m_mipLevels = 0xFFFFFFFFu;
        view.m_firstArraySlice = 0;
        switch (desc.m_type)
        {
        case TTexType::TexCube:
            if (desc.m_aaSamples != 0)
            {
                logPrint("Assertion failed: aaSamples == 0\n");
            }
            view.m_viewDimension = desc.m_arraySize > 1 ? D3D11::TSrvDimension::TextureCubeArray
                                                        : D3D11::TSrvDimension::TextureCube;
            view.m_arraySize = desc.m_arraySize;
            break;
        case TTexType::Tex2D:
            if (desc.m_aaSamples >= 2)
            {
                view.m_viewDimension = desc.m_arraySize > 1 ? D3D11::TSrvDimension::Texture2DMSArray
                                                            : D3D11::TSrvDimension::Texture2DMS;
            }
            else
            {
                view.m_viewDimension = desc.m_arraySize > 1 ? D3D11::TSrvDimension::Texture2DArray
                                                            : D3D11::TSrvDimension::Texture2D;
            }
            view.m_arraySize = desc.m_arraySize;
            break;
        case TTexType::Tex3D:
            if (desc.m_aaSamples != 0)
            {
                logPrint("Assertion failed: aaSamples == 0\n");
            }
            view.m_viewDimension = D3D11::TSrvDimension::Texture3D;
            break;
        default:
            ORVANE_RAISE(CInternalErrorException, "Expected a 3d texture");
        }
        D3D11::CShaderResourceView* created = nullptr;
        const Platform::TResult result =
            m_access->getD3DDevice()->createShaderResourceView(resource, &view, &created);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create shader resource view for texture '%s'!\n",
                                  getName().getString().getBuffer());
            ORVANE_RAISE(CInvalidOperationException, "Failed to create shader resource view");
        }
        m_view = D3D11::CRef<D3D11::CShaderResourceView>::adopt(created);
        m_view->setDebugName(getName().isEmptyOrUnnamed() ? "Unnamed CDX11ShaderResourceView"
                                                          : getName().getString().getBuffer());
    }

    CDX11TextureDataView::CDX11TextureDataView(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                                               const STextureDataViewDesc& desc, CDX11Texture* texture)
        : CTextureDataView(renderer, name, desc, texture), m_access(access)
    {
        if (texture->getType() == TTexType::Tex3D)
        {
            ORVANE_RAISE(CNotImplementedException, "3D texture readback not implemented");
        }
        D3D11::SQueryDesc query;
        query.m_query = D3D11::TQuery::Event;
        D3D11::CQuery* created = nullptr;
        const Platform::TResult result = m_access->getD3DDevice()->createQuery(&query, &created);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create query for '%s'!\n", getName().getString().getBuffer());
            ORVANE_RAISE(CInvalidOperationException, "Failed to create DX11 query");
        }
        m_query = D3D11::CRef<D3D11::CQuery>::adopt(created);
        _prepareStaging();
    }

    CDX11TextureDataView::~CDX11TextureDataView() = default;

    void CDX11TextureDataView::_prepareStaging()
    {
        auto* texture = static_cast<CDX11Texture*>(m_texture.get());
        D3D11::CTexture* resource = texture->getResource();
        if (resource == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Failed to create staging texture");
        }
        const D3D11::STextureInfo& info = resource->info();
        if (m_image && m_staging && m_image->getWidth() == info.m_width && m_image->getHeight() == info.m_height)
        {
            return;
        }
        m_staging = nullptr;
        D3D11::STexture2DDesc desc;
        desc.m_width = info.m_width;
        desc.m_height = info.m_height;
        desc.m_mipLevels = info.m_mipLevels;
        desc.m_arraySize = info.m_arraySize;
        desc.m_format = info.m_format;
        desc.m_usage = D3D11::TUsage::Staging;
        desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
        D3D11::CTexture2D* staging = nullptr;
        const Platform::TResult result = m_access->getD3DDevice()->createTexture2D(&desc, nullptr, &staging);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create staging texture for '%s'!\n",
                                  getName().getString().getBuffer());
            ORVANE_RAISE(CInvalidOperationException, "Failed to create staging texture");
        }
        m_staging = D3D11::CRef<D3D11::CTexture2D>::adopt(staging);
        const std::uint32_t slices = std::max(1u, m_desc.m_sliceCount);
        m_image = CRefPtr<C2DImage>::adopt(
            new C2DImage(CNameTag(), info.m_width, info.m_height, info.m_format, nullptr, info.m_mipLevels, slices));
    }

    void CDX11TextureDataView::_copyLevel(const D3D11::SMappedSubresource& mapped, std::uint32_t slice,
                                          std::uint32_t level)
    {
        const std::uint32_t format = m_image->getFormat();
        const std::uint32_t width = std::max(1u, m_image->getWidth() >> level);
        const std::uint32_t height = std::max(1u, m_image->getHeight() >> level);
        std::uint32_t blockWidth = 1;
        std::uint32_t blockHeight = 1;
        CPixelFormat::getBlockDimensions(format, blockWidth, blockHeight);
        const std::uint32_t rows = std::max(1u, (height + blockHeight - 1) / blockHeight);
        const std::uint32_t rowBytes = CPixelFormat::getRowPitch(width, format);
        std::uint8_t* target =
            m_image->getPixels() +
            std::size_t(slice) * CPixelFormat::getMipChainBytes(m_image->getWidth(), m_image->getHeight(), format,
                                                                m_image->getMipCount()) +
            CPixelFormat::getMipChainBytes(m_image->getWidth(), m_image->getHeight(), format, level);
        const auto* source = static_cast<const std::uint8_t*>(mapped.m_data);
        for (std::uint32_t row = 0; row < rows; ++row)
        {
            std::memcpy(target + std::size_t(row) * rowBytes, source + std::size_t(row) * mapped.m_rowPitch,
                        rowBytes);
        }
    }

    void CDX11TextureDataView::beginRead()
    {
        _prepareStaging();
        D3D11::CDeviceContext* context = m_access->getD3DContext();
        context->copyResource(m_staging.get(), static_cast<CDX11Texture*>(m_texture.get())->getResource());
        context->end(m_query.get());
    }

    bool CDX11TextureDataView::isReadReady()
    {
        std::uint32_t done = 0;
        m_access->getD3DContext()->getData(m_query.get(), &done, sizeof(done), 0);
        return done != 0;
    }

    CRefPtr<C2DImage> CDX11TextureDataView::endRead()
    {
        D3D11::CDeviceContext* context = m_access->getD3DContext();
        const std::uint32_t levels = m_image->getMipCount();
        // Slices past the texture's own have nothing to read.
        const std::uint32_t slices =
            std::min(m_image->getArraySize(), m_staging->info().m_arraySize - std::min(m_desc.m_firstArraySlice,
                                                                                       m_staging->info().m_arraySize));
        // Every level of every slice has its own mapping.
        for (std::uint32_t slice = 0; slice < slices; ++slice)
        {
            for (std::uint32_t level = 0; level < levels; ++level)
            {
                const std::uint32_t subresource = m_staging->subresourceIndex(level, m_desc.m_firstArraySlice + slice);
                D3D11::SMappedSubresource mapped;
                if (D3D11::failed(context->map(m_staging.get(), subresource, D3D11::TMap::Read, 0, &mapped)))
                {
                    logPrint("Unable to map staging texture for '%s'!\n", getName().getString().getBuffer());
                    return m_image;
                }
                _copyLevel(mapped, slice, level);
                context->unmap(m_staging.get(), subresource);
            }
        }
        return m_image;
    }

    CRefPtr<C2DImage> CDX11TextureDataView::read()
    {
        if (m_desc.m_viewType != TTexViewType::TexSlice)
        {
            beginRead();
            return endRead();
        }
        _prepareStaging();
        D3D11::CDeviceContext* context = m_access->getD3DContext();
        D3D11::CTexture* resource = static_cast<CDX11Texture*>(m_texture.get())->getResource();
        context->copySubresourceRegion(m_staging.get(), 0, 0, 0, 0, resource,
                                       resource->subresourceIndex(0, m_desc.m_firstArraySlice), nullptr);
        D3D11::SMappedSubresource mapped;
        if (D3D11::failed(context->map(m_staging.get(), 0, D3D11::TMap::Read, 0, &mapped)))
        {
            logPrint("Unable to map staging texture for '%s'!\n", getName().getString().getBuffer());
            return m_image;
        }
        _copyLevel(mapped, 0, 0);
        context->unmap(m_staging.get(), 0);
        return m_image;
    }
} // namespace Orvane::Engine
