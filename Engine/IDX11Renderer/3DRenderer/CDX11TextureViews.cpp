/*
 * Makes the device views through which a texture is rendered to, written and sampled, and copies
 * textures back for the CPU. Render target and shader resource views build from the texture's
 * present device texture, so they need recreate once that is replaced. A read-back goes through a
 * staging copy: startReadback queues the copy and ends an event query, isReadbackDone polls the
 * query, and readImage maps the staging texture and packs its rows into an image the view keeps.
 * read does all this in one blocking call, with a shorter path for a single slice.
 */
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
    namespace CDX11TextureViewsDetail
    {
        // A render target view becomes a depth/stencil view for these formats, and an unordered
        // access view swaps its format for them. A depth format missing from this list would be
        // set up as a colour view.
        bool isDepthFormat(std::uint32_t format)
        {
            return format == 40 || format == 45 || format == 55;
        }

        // The two-dimensional and array forms, alike for depth and colour views; false for other dimensions.
        template <class TView, class TDimension>
        bool fillPlanar(const SRenderTargetViewDesc& desc, TView& view, TDimension single, TDimension singleMS,
                        TDimension array, TDimension arrayMS)
        {
            // Sample counts of 0 and 1 both mean a plain view. A Tex2D description with 4 samples
            // gets singleMS, and with 1 sample it gets single.
            const bool multisampled = desc.m_sampleCount >= 2;
            // Format and level are written before the type is looked at, because fillColorDesc
            // relies on them for a volume, where this function returns false.
            view.m_format = desc.m_format;
            view.m_mipSlice = desc.m_mipSlice;
            switch (desc.m_viewType)
            {
            case TTexViewType::Tex2D:
                view.m_viewDimension = multisampled ? singleMS : single;
                return true;
            case TTexViewType::Tex2DArray:
            case TTexViewType::TexCube:
            case TTexViewType::TexCubeArray:
            case TTexViewType::TexSlice:
                view.m_viewDimension = multisampled ? arrayMS : array;
                view.m_firstArraySlice = desc.m_firstArraySlice;
                // A TexSlice view covers one slice whatever the array size says. With first slice
                // 2 and array size 6 it binds slice 2 alone, while Tex2DArray with the same values
                // asks for slices 2 to 7.
                view.m_arraySize = desc.m_viewType == TTexViewType::TexSlice ? 1 : desc.m_arraySize;
                return true;
            default:
                return false;
            }
        }

        // Starts from a default description, so fields that fillPlanar leaves alone, such as the
        // slices of a plain 2D view, hold no values from before. Direct3D 11 has no depth/stencil
        // view of a volume, so Tex3D raises here.
        void fillDepthDesc(const SRenderTargetViewDesc& desc, D3D11::SDepthStencilViewDesc& view)
        {
            view = D3D11::SDepthStencilViewDesc();
            if (!fillPlanar(desc, view, D3D11::TDsvDimension::Texture2D, D3D11::TDsvDimension::Texture2DMS,
                            D3D11::TDsvDimension::Texture2DArray, D3D11::TDsvDimension::Texture2DMSArray))
            {
                ORVANE_RAISE(CNotSupportedException, "Unsupported depth stencil view dimension");
            }
        }

        // Tries the planar forms first and then accepts a volume, which Direct3D 11 allows as a
        // colour target. Other types raise.
        void fillColorDesc(const SRenderTargetViewDesc& desc, D3D11::SRenderTargetViewDesc& view)
        {
            view = D3D11::SRenderTargetViewDesc();
            if (fillPlanar(desc, view, D3D11::TRtvDimension::Texture2D, D3D11::TRtvDimension::Texture2DMS,
                           D3D11::TRtvDimension::Texture2DArray, D3D11::TRtvDimension::Texture2DMSArray))
            {
                return;
            }
            if (desc.m_viewType != TTexViewType::Tex3D)
            {
                ORVANE_RAISE(CInternalErrorException, "Unsupported render target view dimension");
            }
            if (desc.m_sampleCount > 1)
            {
                logAssertFailure("desc.m_aaSamples <= 1", ORVANE_SOURCE_FILE, __LINE__);
            }
            view.m_viewDimension = D3D11::TRtvDimension::Texture3D;
            // A volume has no array, so these fields select a range of its depth slices: first 4
            // and size 2 render to depth slices 4 and 5.
            view.m_firstArraySlice = desc.m_firstArraySlice;
            view.m_arraySize = desc.m_arraySize;
        }
    } // namespace CDX11TextureViewsDetail

    // The format fixes the kind of view for the object's whole life. The matching description has
    // to be filled before _createViews reads it, and it is stored so that recreate can use it
    // again.
    CDX11RenderTargetView::CDX11RenderTargetView(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                                                 const SRenderTargetViewDesc& desc, CDX11Texture* texture)
        : CRenderTargetView(renderer, name, desc, texture), m_access(access),
          m_depth(CDX11TextureViewsDetail::isDepthFormat(desc.m_format))
    {
        if (m_depth)
        {
            CDX11TextureViewsDetail::fillDepthDesc(desc, m_dsvDesc);
        }
        else
        {
            CDX11TextureViewsDetail::fillColorDesc(desc, m_rtvDesc);
        }
        _createViews();
    }

    CDX11RenderTargetView::~CDX11RenderTargetView() = default;

    // Builds again from the stored description: format, level and slices stay those given at
    // construction, and only the device texture is looked up anew.
    void CDX11RenderTargetView::recreate()
    {
        _createViews();
    }

    // Creates one of the two views, chosen by m_depth, and leaves the other null. A null texture
    // raises, while a view refused by the device leaves both null, so a user of the view has to
    // expect that.
    void CDX11RenderTargetView::_createViews()
    {
        // The old views go first because a Direct3D view keeps its resource alive. It also means
        // that a failure below cannot leave a view of the former device texture in use.
        m_renderTargetView = nullptr;
        m_depthStencilView = nullptr;
        auto* texture = static_cast<CDX11Texture*>(m_texture.get());
        if (texture == nullptr)
        {
            ORVANE_RAISE(CInvalidDataException, "Render target view source data cannot be null\n");
        }
        const char* name = getName().getString().getBuffer();
        D3D11::CDevice* device = m_access->getD3DDevice();
        if (m_depth)
        {
            D3D11::CDepthStencilView* created = nullptr;
            const Platform::TResult result = device->createDepthStencilView(texture->getResource(), &m_dsvDesc, &created);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to create depth/stencil view for depth texture '%s'!\n", name);
                return;
            }
            // The create call hands back a view that already carries one reference. adopt takes
            // that one over without counting another, which would keep the view from ever being
            // freed.
            m_depthStencilView = D3D11::CRef<D3D11::CDepthStencilView>::adopt(created);
            if (!getName().isEmptyOrUnnamed())
            {
                m_depthStencilView->setDebugName((getName().getString() + "_dsv").getBuffer());
            }
            return;
        }
        D3D11::CRenderTargetView* created = nullptr;
        const Platform::TResult result = device->createRenderTargetView(texture->getResource(), &m_rtvDesc, &created);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create render target view for renderable 2D texture '%s'!\n",
                                  name);
            return;
        }
        m_renderTargetView = D3D11::CRef<D3D11::CRenderTargetView>::adopt(created);
        // The suffix tells the view apart from its texture in debugging tools: a view named
        // "scene" shows up as "scene_rtView", and a depth view as "scene_dsv".
        if (!getName().isEmptyOrUnnamed())
        {
            m_renderTargetView->setDebugName((getName().getString() + "_rtView").getBuffer());
        }
    }

    // Resolves this view's texture into the destination's. Subresource 0 is used on both sides, so
    // level 0 of the first slice is resolved whatever level or slices the two views describe. The
    // destination must be a view of this renderer, as the cast does not test it.
    void CDX11RenderTargetView::resolveTo(CRenderTargetView* destination)
    {
        auto* target = static_cast<CDX11RenderTargetView*>(destination);
        if (target->getTexture() == nullptr || target->getTexture()->getType() != TTexType::Tex2D)
        {
            logAssertFailure("dstDx11Target->getSourceTexture()->getDimension() == TTexType::Tex2D",
                             ORVANE_SOURCE_FILE, __LINE__);
        }
        if (!m_texture || m_texture->getType() != TTexType::Tex2D)
        {
            logAssertFailure("srcDx11Target->getSourceTexture()->getDimension() == TTexType::Tex2D",
                             ORVANE_SOURCE_FILE, __LINE__);
        }
        // The destination may follow a size known only now.
        target->applyResizeCallback();
        // The device textures are looked up only after the resize callback, because a pointer
        // taken before it could belong to the former size.
        auto* source = static_cast<CDX11Texture*>(m_texture.get());
        auto* resolved = static_cast<CDX11Texture*>(target->getTexture());
        // Without a device texture on both sides nothing is resolved, and the destination keeps
        // its content.
        if (source == nullptr || resolved == nullptr || source->getResource() == nullptr ||
            resolved->getResource() == nullptr)
        {
            return;
        }
        m_access->getD3DContext()->resolveSubresource(resolved->getResource(), 0, source->getResource(), 0,
                                                      resolved->getResource()->info().m_format);
    }

    // The base class takes a whole description, so the lambda fills in the level and leaves the
    // rest at its defaults. The texture must not be null, as it is used without a test. A missing
    // device texture or a refused view raises, so a constructed object has its view.
    CDX11UnorderedAccessView::CDX11UnorderedAccessView(C3DRenderer* renderer, IDX11RendererAccess* access,
                                                       CNameTag name, std::uint32_t mipSlice, CDX11Texture* texture)
        : CUnorderedAccessView(renderer, name,
                               [mipSlice] {
                                   SUnorderedAccessViewDesc desc;
                                   desc.m_mipSlice = mipSlice;
                                   return desc;
                               }(),
                               texture)
    {
        D3D11::CTexture* resource = texture->getResource();
        if (resource == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "UAV creation failed");
        }
        // Format and slice count follow the device texture, but the depth test below uses the
        // texture's description, since a depth texture may be created with a different device
        // format.
        const D3D11::STextureInfo& info = resource->info();
        D3D11::SUnorderedAccessViewDesc view;
        // Depth textures are written as their depth values.
        view.m_format = CDX11TextureViewsDetail::isDepthFormat(texture->getDesc().m_format) ? 41 : info.m_format;
        if (mipSlice != 0)
        {
            ORVANE_RAISE(CNotImplementedException, "NIMPL");
        }
        view.m_mipSlice = 0;
        // One slice gives a plain 2D view. A texture of 6 slices gives an array view of slices 0
        // to 5, and the shader has to declare the matching kind.
        if (info.m_arraySize < 2)
        {
            view.m_viewDimension = D3D11::TUavDimension::Texture2D;
        }
        else
        {
            view.m_viewDimension = D3D11::TUavDimension::Texture2DArray;
            view.m_firstArraySlice = 0;
            view.m_arraySize = info.m_arraySize;
        }
        D3D11::CUnorderedAccessView* created = nullptr;
        const Platform::TResult result = access->getD3DDevice()->createUnorderedAccessView(resource, &view, &created);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create unordered access view for texture '%s'!\n",
                                  getName().getString().getBuffer());
            ORVANE_RAISE(CInvalidOperationException, "UAV creation failed");
        }
        m_view = D3D11::CRef<D3D11::CUnorderedAccessView>::adopt(created);
    }

    CDX11UnorderedAccessView::~CDX11UnorderedAccessView() = default;

    CDX11ShaderResourceView::CDX11ShaderResourceView(C3DRenderer* renderer, IDX11RendererAccess* access,
                                                     CNameTag name, const SShaderResourceViewDesc& desc,
                                                     CDX11Texture* texture)
        : CShaderResourceView(renderer, name, desc, texture), m_access(access)
    {
        _createView();
    }

    CDX11ShaderResourceView::~CDX11ShaderResourceView() = default;

    // Drops the array view as well, so pointers taken earlier from this object must be fetched
    // again afterwards.
    void CDX11ShaderResourceView::recreate()
    {
        _createView();
    }

    // Gives a view that a shader declaring a 2D array can sample. Views that are not plain 2D are
    // returned as they are. For a plain one, a second view is made on the first call and kept
    // until recreate. The pointer carries no reference of its own.
    D3D11::CShaderResourceView* CDX11ShaderResourceView::getD3DArrayView()
    {
        if (m_view == nullptr)
        {
            return nullptr;
        }
        D3D11::SShaderResourceViewDesc desc;
        // Starting from the existing view's description keeps its format and mip range, so only
        // the dimension and the slices need changing below.
        m_view->getDesc(&desc);
        if (desc.m_viewDimension != D3D11::TSrvDimension::Texture2D)
        {
            return m_view.get();
        }
        if (m_arrayView == nullptr)
        {
            // Sampling a 2D view through an array declaration reads nothing on the device: the same texture
            // seen as one slice reads what the shader expects.
            desc.m_viewDimension = D3D11::TSrvDimension::Texture2DArray;
            desc.m_firstArraySlice = 0;
            desc.m_arraySize = 1;
            D3D11::CShaderResourceView* created = nullptr;
            auto* texture = static_cast<CDX11Texture*>(m_texture);
            const Platform::TResult result =
                m_access->getD3DDevice()->createShaderResourceView(texture->getResource(), &desc, &created);
            if (D3D11::failed(result) || created == nullptr)
            {
                CD3DUtil::reportError(result, "Failed to create an array view of one slice for texture '%s'!\n",
                                      getName().getString().getBuffer());
                // m_arrayView is still null here, so the caller gets the plain view and the next
                // call tries the device again.
                return m_view.get();
            }
            m_arrayView = D3D11::CRef<D3D11::CShaderResourceView>::adopt(created);
            m_arrayView->setDebugName(getName().isEmptyOrUnnamed() ? "Unnamed CDX11ShaderResourceView (array)"
                                                                   : getName().getString().getBuffer());
        }
        return m_arrayView.get();
    }

    // Works out the view from the device texture's format and bind flags and from the type,
    // samples and array size of the description. Unlike a render target view, a failure here
    // raises, both in the constructor and in recreate.
    void CDX11ShaderResourceView::_createView()
    {
        m_view = nullptr;
        // This view belongs to the former device texture too. getD3DArrayView makes a new one only
        // when it finds null, so a view left here would go on showing the old content.
        m_arrayView = nullptr;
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
        // In Direct3D 11 a level count with all bits set means every level from the most detailed
        // one down, so the view spans the whole chain without knowing its length.
        view.m_mipLevels = 0xFFFFFFFFu;
        view.m_firstArraySlice = 0;
        switch (desc.m_type)
        {
        case TTexType::TexCube:
            if (desc.m_aaSamples != 0)
            {
                logPrint("Assertion failed: aaSamples == 0\n");
            }
            // An array size of 1 gives a plain cube view, and an array size of 4 gives a cube
            // array view with size 4.
            view.m_viewDimension = desc.m_arraySize > 1 ? D3D11::TSrvDimension::TextureCubeArray
                                                        : D3D11::TSrvDimension::TextureCube;
            view.m_arraySize = desc.m_arraySize;
            break;
        case TTexType::Tex2D:
            // Samples and array size together pick one of four forms: 4 samples with array size 3
            // give Texture2DMSArray, and 1 sample with array size 1 gives Texture2D. Sample counts
            // of 0 and 1 are treated alike.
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
            // A volume view has no slice range to set, and it covers the full depth.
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
        // An event query signals once the device has finished the commands issued before its end
        // call. startReadback uses it to mark the end of its copy.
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
        // The staging copy waits for the first read: a cube's views would otherwise hold six copies of the
        // whole cube from the start.
    }

    CDX11TextureDataView::~CDX11TextureDataView() = default;

    // Makes sure that m_staging and m_image fit the texture, and may be called before every read.
    // The staging texture repeats the size, levels, slices and format of the device texture,
    // because copyResource needs matching resources.
    void CDX11TextureDataView::_prepareStaging()
    {
        auto* texture = static_cast<CDX11Texture*>(m_texture.get());
        D3D11::CTexture* resource = texture->getResource();
        if (resource == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Failed to create staging texture");
        }
        const D3D11::STextureInfo& info = resource->info();
        // Width and height decide whether the pair is used again, so repeated reads of a texture
        // of unchanged size allocate nothing.
        if (m_image && m_staging && m_image->getWidth() == info.m_width && m_image->getHeight() == info.m_height)
        {
            return;
        }
        // Cleared before anything can raise: after a failure the test above finds no staging
        // texture, and the next call builds the pair again.
        m_staging = nullptr;
        const auto failIf = [this](Platform::TResult result)
        {
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to create staging texture for '%s'!\n",
                                      getName().getString().getBuffer());
                ORVANE_RAISE(CInvalidOperationException, "Failed to create staging texture");
            }
        };
        if (info.m_dimension == D3D11::TResourceDimension::Texture3D)
        {
            D3D11::STexture3DDesc volume;
            volume.m_width = info.m_width;
            volume.m_height = info.m_height;
            volume.m_depth = info.m_depth;
            volume.m_mipLevels = info.m_mipLevels;
            volume.m_format = info.m_format;
            volume.m_usage = D3D11::TUsage::Staging;
            volume.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            D3D11::CTexture3D* staging = nullptr;
            const Platform::TResult result = m_access->getD3DDevice()->createTexture3D(&volume, nullptr, &staging);
            failIf(result);
            m_staging = D3D11::CRef<D3D11::CTexture>::adopt(staging);
            // The depth slices are kept as array slices of the image, with one level, because
            // _readVolume copies level 0 only. A volume 32 deep becomes an image of 32 slices.
            m_image = CRefPtr<C2DImage>::adopt(
                new C2DImage(CNameTag(), info.m_width, info.m_height, info.m_format, nullptr, 1, info.m_depth));
            return;
        }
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
        failIf(result);
        m_staging = D3D11::CRef<D3D11::CTexture>::adopt(staging);
        // The image holds just the slices this view asks for, while the staging texture holds all
        // of them. A slice count of 0 is taken as one slice.
        const std::uint32_t slices = std::max(1u, m_desc.m_sliceCount);
        m_image = CRefPtr<C2DImage>::adopt(
            new C2DImage(CNameTag(), info.m_width, info.m_height, info.m_format, nullptr, info.m_mipLevels, slices));
    }

    // Copies one mapped level into its place in m_image. The slice is counted from the start of
    // the image, not of the texture, so callers add the view's first slice only when they choose
    // the subresource.
    void CDX11TextureDataView::_copyLevel(const D3D11::SMappedSubresource& mapped, std::uint32_t slice,
                                          std::uint32_t level)
    {
        const std::uint32_t format = m_image->getFormat();
        // Small levels stop at 1 instead of reaching 0: a width of 5 at level 3 would shift to 0.
        const std::uint32_t width = std::max(1u, m_image->getWidth() >> level);
        const std::uint32_t height = std::max(1u, m_image->getHeight() >> level);
        std::uint32_t blockWidth = 1;
        std::uint32_t blockHeight = 1;
        CPixelFormat::getBlockDimensions(format, blockWidth, blockHeight);
        // Block-compressed formats store one row per row of blocks, rounded up: a height of 10
        // with blocks 4 high gives (10 + 3) / 4 = 3 rows.
        const std::uint32_t rows = std::max(1u, (height + blockHeight - 1) / blockHeight);
        const std::uint32_t rowBytes = CPixelFormat::getRowPitch(width, format);
        // The image stores whole mip chains one slice after another. For 8x8 with 4 levels of
        // packed 4-byte pixels, a chain takes 256 + 64 + 16 + 4 = 340 bytes, so level 2 of slice 1
        // starts at 340 + 256 + 64 = 660.
        std::uint8_t* target =
            m_image->getPixels() +
            std::size_t(slice) * CPixelFormat::getMipChainBytes(m_image->getWidth(), m_image->getHeight(), format,
                                                                m_image->getMipCount()) +
            CPixelFormat::getMipChainBytes(m_image->getWidth(), m_image->getHeight(), format, level);
        const auto* source = static_cast<const std::uint8_t*>(mapped.m_data);
        // Rows are copied one by one because the device may pad them: the source advances by the
        // mapped row pitch and the target by the packed row size.
        for (std::uint32_t row = 0; row < rows; ++row)
        {
            std::memcpy(target + std::size_t(row) * rowBytes, source + std::size_t(row) * mapped.m_rowPitch,
                        rowBytes);
        }
    }

    // Queues the copy and returns without waiting for the device. It has to come before readImage,
    // which only maps what was copied here.
    void CDX11TextureDataView::startReadback()
    {
        _prepareStaging();
        D3D11::CDeviceContext* context = m_access->getD3DContext();
        context->copyResource(m_staging.get(), static_cast<CDX11Texture*>(m_texture.get())->getResource());
        // The query is ended after the copy is queued, so its signal covers the copy. In the other
        // order it could signal while the copy is still pending.
        context->end(m_query.get());
    }

    // Does not wait. While the query has no result yet, done keeps its 0 and the answer is false.
    bool CDX11TextureDataView::isReadbackDone()
    {
        std::uint32_t done = 0;
        // With flags of 0, Direct3D may flush queued commands during this call, so repeated
        // polling does not wait on a copy that was never submitted.
        m_access->getD3DContext()->getData(m_query.get(), &done, sizeof(done), 0);
        return done != 0;
    }

    // Maps the copy queued by startReadback. Called before isReadbackDone gives true, it still
    // works, but the map blocks until the copy is finished. The result is the view's own image, so
    // a later read at the same size overwrites it.
    CRefPtr<C2DImage> CDX11TextureDataView::readImage()
    {
        _prepareStaging();
        D3D11::CDeviceContext* context = m_access->getD3DContext();
        if (m_staging->info().m_dimension == D3D11::TResourceDimension::Texture3D)
        {
            return _readVolume();
        }
        // The slice count below is held to what the texture has: with 6 slices, a first slice of 4
        // and 3 wanted, min(3, 6 - 4) gives 2. A first slice of 8 gives 6 - 6 = 0, where a plain
        // unsigned subtraction would wrap to a huge count.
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
                // Direct3D numbers the levels of a slice in a row before the next slice: with 3
                // levels, level 1 of slice 2 is 1 + 2 * 3 = 7.
                const std::uint32_t subresource = m_staging->subresourceIndex(level, m_desc.m_firstArraySlice + slice);
                D3D11::SMappedSubresource mapped;
                if (D3D11::failed(context->map(m_staging.get(), subresource, D3D11::TMap::Read, 0, &mapped)))
                {
                    logPrint("Unable to map staging texture for '%s'!\n", getName().getString().getBuffer());
                    // The image is returned even so, with the levels copied up to this point.
                    return m_image;
                }
                _copyLevel(mapped, slice, level);
                context->unmap(m_staging.get(), subresource);
            }
        }
        return m_image;
    }

    // The part of readImage for volumes, which relies on the staging texture and image being
    // ready. One mapping of subresource 0 covers all depth slices of level 0, so there is no
    // mapping per slice.
    CRefPtr<C2DImage> CDX11TextureDataView::_readVolume()
    {
        D3D11::CDeviceContext* context = m_access->getD3DContext();
        D3D11::SMappedSubresource mapped;
        if (D3D11::failed(context->map(m_staging.get(), 0, D3D11::TMap::Read, 0, &mapped)))
        {
            logPrint("Unable to map staging texture for '%s'!\n", getName().getString().getBuffer());
            return m_image;
        }
        const std::uint32_t format = m_image->getFormat();
        const std::uint32_t rowBytes = CPixelFormat::getRowPitch(m_image->getWidth(), format);
        std::uint32_t blockWidth = 1;
        std::uint32_t blockHeight = 1;
        CPixelFormat::getBlockDimensions(format, blockWidth, blockHeight);
        const std::uint32_t rows = std::max(1u, (m_image->getHeight() + blockHeight - 1) / blockHeight);
        // With one level there is no chain to skip, so slices of the image lie this many bytes
        // apart. 16x16 packed 4-byte pixels take 1024 bytes, and slice 3 starts at 3072.
        const std::size_t sliceBytes = CPixelFormat::getMipChainBytes(m_image->getWidth(), m_image->getHeight(), format, 1);
        const auto* source = static_cast<const std::uint8_t*>(mapped.m_data);
        for (std::uint32_t slice = 0; slice < m_image->getArraySize(); ++slice)
        {
            // Slices and rows can both be padded in the mapping, so the source uses the mapped
            // depth and row pitches while the target stays packed.
            for (std::uint32_t row = 0; row < rows; ++row)
            {
                std::memcpy(m_image->getPixels() + slice * sliceBytes + std::size_t(row) * rowBytes,
                            source + std::size_t(slice) * mapped.m_depthPitch + std::size_t(row) * mapped.m_rowPitch,
                            rowBytes);
            }
        }
        context->unmap(m_staging.get(), 0);
        return m_image;
    }

    // Blocks until the pixels are there. Whole textures, and slice views of volumes, take the
    // general path. A slice view of another texture copies just level 0 of its slice, which spares
    // a cube's face view from copying all six faces.
    CRefPtr<C2DImage> CDX11TextureDataView::read()
    {
        if (m_desc.m_viewType != TTexViewType::TexSlice ||
            static_cast<CDX11Texture*>(m_texture.get())->getType() == TTexType::Tex3D)
        {
            startReadback();
            return readImage();
        }
        _prepareStaging();
        D3D11::CDeviceContext* context = m_access->getD3DContext();
        D3D11::CTexture* resource = static_cast<CDX11Texture*>(m_texture.get())->getResource();
        // The slice lands in subresource 0 of the staging texture, not at its own index, which is
        // why the map and _copyLevel below use 0. A later readImage therefore needs a new
        // startReadback first.
        context->copySubresourceRegion(m_staging.get(), 0, 0, 0, 0, resource,
                                       resource->subresourceIndex(0, m_desc.m_firstArraySlice), nullptr);
        D3D11::SMappedSubresource mapped;
        // A read map waits for the copy queued above, so this path does not use the event query.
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
