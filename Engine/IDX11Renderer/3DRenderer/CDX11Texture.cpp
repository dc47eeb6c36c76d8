/*
 * Turns the engine's texture description into a Direct3D 11 one and creates and updates the device
 * texture from it. The constructor only fills the device description; one of the create methods
 * then makes the texture, empty, from an image or from raw file data. They depend on m_descValid,
 * which is set once a description was filled completely. The owning reference is m_texture2D or
 * m_texture3D, and m_resource points to the same object so that the update methods needn't tell
 * them apart. Copies and region updates go through the device context and do nothing while no
 * texture exists.
 */
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IRenderer/3DRenderer/STXBHeader.h"
#include "Platform/D3D11/CViews.h"

#include <algorithm>
#include <vector>

namespace Orvane::Engine
{
    namespace DX11TextureDetail
    {
        // Engine format numbers go into the device description unconverted, so these values can be
        // compared with them and put in their place directly.
        constexpr std::uint32_t FormatR32Typeless = 39;
        constexpr std::uint32_t FormatD32Float = 40;
        constexpr std::uint32_t FormatR32Float = 41;
        constexpr std::uint32_t FormatD24S8 = 45;
        constexpr std::uint32_t FormatR16Float = 54;
        constexpr std::uint32_t FormatD16Unorm = 55;

        // Counts rows of blocks instead of rows of texels, rounding up. With blocks 4 texels high,
        // a height of 10 gives (10 + 3) / 4 = 3 rows, and a height of 1 still gives one. With a
        // block height of 1 the result is the height itself.
        std::uint32_t rowsOf(std::uint32_t height, std::uint32_t format)
        {
            std::uint32_t blockWidth = 1;
            std::uint32_t blockHeight = 1;
            CPixelFormat::getBlockDimensions(format, blockWidth, blockHeight);
            return std::max(1u, (height + blockHeight - 1) / blockHeight);
        }

        // Immutable textures take their contents at creation and can't be written later, Dynamic
        // ones are written by the processor, and Default ones are updated through the context.
        D3D11::TUsage usageOf(TTextureUsage usage)
        {
            switch (usage)
            {
            case TTextureUsage::Static:
                return D3D11::TUsage::Immutable;
            case TTextureUsage::Dynamic:
                return D3D11::TUsage::Dynamic;
            default:
                return D3D11::TUsage::Default;
            }
        }

        // Size of the next smaller mip level, rounded down but never below 1: 5, 2, 1, 1.
        std::uint32_t half(std::uint32_t size)
        {
            return std::max(1u, size >> 1);
        }
    } // namespace DX11TextureDetail


    // No device texture exists after construction. The access object must already be usable,
    // though, because a multisampled description asks the device for its quality levels.
    CDX11Texture::CDX11Texture(C3DRenderer* renderer, IDX11RendererAccess* access, CNameTag name,
                               CResourceLocation* source, const STextureDesc& desc, float deviceMaxAnisotropy)
        : CTexture(renderer, name, desc, deviceMaxAnisotropy), m_access(access)
    {
        setSource(source);
        rebuildDescription();
    }

    CDX11Texture::~CDX11Texture()
    {
        _release();
    }

    void CDX11Texture::_release()
    {
        // Cleared along with the owners because it holds no reference and would otherwise point to
        // a destroyed texture.
        m_resource = nullptr;
        m_texture3D = nullptr;
        m_texture2D = nullptr;
    }

    void CDX11Texture::rebuildDescription()
    {
        // Cleared first and set again only at the end of the fill methods, so one that returns
        // early leaves the description unusable and the create methods refuse to run. A texture
        // that already exists is not changed by this.
        m_descValid = false;
        if (m_desc.m_type == TTexType::Tex3D)
        {
            _fill3D();
        }
        else
        {
            _fill2D();
        }
    }

    // Replaces a depth format by one that fits the intended use, and overwrites the caller's bind
    // flags instead of adding to them. Returns false, after a warning, for a D24S8 texture that
    // isn't renderable.
    bool CDX11Texture::_depthFormat(bool alwaysShaderResource, std::uint32_t& format, std::uint32_t& bindFlags)
    {
        if (!m_desc.m_renderable)
        {
            if (format == DX11TextureDetail::FormatD24S8)
            {
                logPrint("WARNING: Could not create texture '%s'. Only 32-bit and 16-bit floating point depth textures "
                         "can be created!\n",
                         getName().getString().getBuffer());
                return false;
            }
            // A depth texture that is only sampled needs no depth binding, so it gets a colour
            // format: D32Float becomes R32Float, and the remaining formats become R16Float.
            format = format == DX11TextureDetail::FormatD32Float ? DX11TextureDetail::FormatR32Float : DX11TextureDetail::FormatR16Float;
            bindFlags = D3D11::Bind::ShaderResource;
            return true;
        }
        if (format == DX11TextureDetail::FormatD32Float)
        {
            // A depth format can't be viewed by shaders. The typeless format lets the same memory
            // have a depth view and a float shader view.
            format = DX11TextureDetail::FormatR32Typeless;
            bindFlags = D3D11::Bind::ShaderResource | D3D11::Bind::DepthStencil;
        }
        else
        {
            // Other formats are kept. _fill2D passes false and gets depth binding alone, while
            // _fill3D passes true.
            bindFlags = alwaysShaderResource ? D3D11::Bind::ShaderResource | D3D11::Bind::DepthStencil
                                             : D3D11::Bind::DepthStencil;
        }
        return true;
    }

    // Fills the description for 2D and cube textures. The format is settled first, because the
    // sample quality and the mipmap decision further down depend on the device format, not on the
    // engine's.
    void CDX11Texture::_fill2D()
    {
        D3D11::STexture2DDesc& d = m_desc2D;
        d = D3D11::STexture2DDesc();
        // An array size of 0 counts as a single slice.
        d.m_arraySize = std::max(1u, m_desc.m_arraySize);
        d.m_bindFlags = D3D11::Bind::ShaderResource;
        d.m_format = m_desc.m_format;
        if (!isDepthFormat(m_desc.m_format))
        {
            if (m_desc.m_renderable)
            {
                d.m_bindFlags |= D3D11::Bind::RenderTarget;
            }
        }
        else if (!_depthFormat(false, d.m_format, d.m_bindFlags))
        {
            return;
        }
        d.m_cpuAccessFlags = 0;
        d.m_miscFlags = 0;
        d.m_usage = DX11TextureDetail::usageOf(m_desc.m_usage);
        d.m_sampleDesc = D3D11::SSampleDesc{1, 0};
        d.m_width = m_desc.m_width;
        d.m_height = m_desc.m_height;
        if (m_desc.m_aaSamples > 1)
        {
            // Valid qualities run from 0 to the number of levels less one, and the highest is
            // chosen: 4 levels give quality 3. A failed query gives 0.
            d.m_sampleDesc.m_count = m_desc.m_aaSamples;
            std::uint32_t levels = 0;
            const Platform::TResult result =
                m_access->getD3DDevice()->checkMultisampleQualityLevels(d.m_format, m_desc.m_aaSamples, &levels);
            // No quality level at all would otherwise wrap round to the largest quality.
            d.m_sampleDesc.m_quality = D3D11::failed(result) ? 0 : std::max(levels, 1u) - 1;
        }
        if (m_desc.m_usage == TTextureUsage::Dynamic && !m_desc.m_renderable)
        {
            d.m_cpuAccessFlags = D3D11::CpuAccess::Write;
        }
        if (m_desc.m_type == TTexType::TexCube)
        {
            if (m_desc.m_width != m_desc.m_height)
            {
                ORVANE_RAISE(CInternalErrorException, "Cube w/h must match");
            }
            // Direct3D counts a cube as six slices, so an array of 2 cubes has 12. Loops over
            // m_desc2D.m_arraySize therefore visit faces.
            d.m_arraySize *= 6;
            d.m_miscFlags |= D3D11::Misc::TextureCube;
        }
        // Bit 0 of the flags asks for unordered access, which Direct3D allows neither for
        // Immutable nor for Dynamic textures. The usage chosen above is therefore replaced.
        if ((m_desc.m_flags & 1) != 0)
        {
            d.m_usage = D3D11::TUsage::Default;
            d.m_bindFlags |= D3D11::Bind::UnorderedAccess;
        }
        if (m_desc.m_renderable && m_hasMips && CDX11Util::canGenerateMips(d.m_format))
        {
            d.m_miscFlags |= D3D11::Misc::GenerateMips;
            // 0 makes the device allocate the full chain, which generateMips can fill from the
            // largest level. Code that needs the number of levels has to compute it or ask the
            // created resource. Other renderable textures get a single level.
            d.m_mipLevels = 0;
        }
        else
        {
            d.m_mipLevels = m_desc.m_renderable ? 1 : m_desc.m_mipCount;
        }
        m_descValid = true;
    }

    // The counterpart of _fill2D for volumes, which have a depth but neither array slices nor
    // samples. The rules for depth formats, unordered access and mipmaps have to be kept in step
    // with it.
    void CDX11Texture::_fill3D()
    {
        D3D11::STexture3DDesc& d = m_desc3D;
        d = D3D11::STexture3DDesc();
        d.m_bindFlags = D3D11::Bind::ShaderResource;
        d.m_format = m_desc.m_format;
        if (!isDepthFormat(m_desc.m_format))
        {
            if (m_desc.m_renderable)
            {
                d.m_bindFlags |= D3D11::Bind::RenderTarget;
            }
        }
        else if (!_depthFormat(true, d.m_format, d.m_bindFlags))
        {
            return;
        }
        d.m_usage = DX11TextureDetail::usageOf(m_desc.m_usage);
        d.m_width = m_desc.m_width;
        d.m_height = m_desc.m_height;
        d.m_depth = m_desc.m_depth;
        if (m_desc.m_usage == TTextureUsage::Dynamic && !m_desc.m_renderable)
        {
            d.m_cpuAccessFlags = D3D11::CpuAccess::Write;
        }
        if ((m_desc.m_flags & 1) != 0)
        {
            d.m_usage = D3D11::TUsage::Default;
            d.m_bindFlags |= D3D11::Bind::UnorderedAccess;
        }
        if (m_desc.m_renderable && m_hasMips && CDX11Util::canGenerateMips(d.m_format))
        {
            d.m_miscFlags |= D3D11::Misc::GenerateMips;
            d.m_mipLevels = 0;
        }
        else
        {
            d.m_mipLevels = m_desc.m_renderable ? 1 : m_desc.m_mipCount;
        }
        m_descValid = true;
    }

    // Creates the texture from m_desc2D. With data, there must be one record for each level of
    // each slice, the levels of a slice following one another; with null the contents start
    // undefined. The failure text needs one %s, which receives the texture's name.
    bool CDX11Texture::_create2D(const D3D11::SSubresourceData* data, const char* failure)
    {
        D3D11::CTexture2D* texture = nullptr;
        const Platform::TResult result = m_access->getD3DDevice()->createTexture2D(&m_desc2D, data, &texture);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, failure, getName().getString().getBuffer());
            return false;
        }
        m_texture2D = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
        // Adopting took over the only reference, so this is a plain second pointer to the same
        // object.
        m_resource = texture;
        return _finishCreation();
    }

    bool CDX11Texture::_create3D(const D3D11::SSubresourceData* data)
    {
        D3D11::CTexture3D* texture = nullptr;
        const Platform::TResult result = m_access->getD3DDevice()->createTexture3D(&m_desc3D, data, &texture);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create 3D texture %s", getName().getString().getBuffer());
            return false;
        }
        m_texture3D = D3D11::CRef<D3D11::CTexture3D>::adopt(texture);
        m_resource = texture;
        return _finishCreation();
    }

    bool CDX11Texture::_finishCreation()
    {
        // Unnamed textures get no debug name. The result is true in either case, so the create
        // methods can return it directly.
        if (!getName().isEmptyOrUnnamed())
        {
            m_resource->setDebugName(getName().getString().getBuffer());
        }
        return true;
    }

    bool CDX11Texture::createEmpty()
    {
        // The old texture is released before anything is checked, so a failed call leaves none at
        // all. The other create methods do the same.
        _release();
        if (!m_descValid)
        {
            return false;
        }
        switch (m_desc.m_type)
        {
        case TTexType::Tex2D:
        case TTexType::TexCube:
            return _create2D(nullptr, "Failed to create 2D texture %s");
        case TTexType::Tex3D:
            return _create3D(nullptr);
        default:
            return false;
        }
    }

    // Creates the texture with the image's pixels as initial data. The records only point into the
    // image, which therefore has to stay alive until the device call returns. A null image, a
    // mismatch or a type not handled here gives false.
    bool CDX11Texture::createFromImage(CImage* image)
    {
        _release();
        if (!m_descValid || image == nullptr)
        {
            return false;
        }
        const std::uint32_t format = image->getFormat();
        const char* name = getName().getString().getBuffer();
        std::vector<D3D11::SSubresourceData> records;
        if (m_desc.m_type == TTexType::Tex2D || m_desc.m_type == TTexType::TexCube)
        {
            const bool cube = m_desc.m_type == TTexType::TexCube;
            const char* failure = cube ? "Failed to create cube texture %s" : "Failed to create 2D texture %s";
            // A level count of 0 stands for the full chain, but the device still expects a record
            // for each level, so the real number is computed.
            const std::uint32_t levels = m_desc2D.m_mipLevels != 0
                                             ? m_desc2D.m_mipLevels
                                             : computeFullMipCount(m_desc.m_width, m_desc.m_height, 0);
            // The image must hold every level and slice the texture reads from it, in the texture's own format
            // (a depth format's device format is the colour format of the same bits).
            if (image->getWidth() != m_desc.m_width || image->getHeight() != m_desc.m_height ||
                image->getMipCount() < levels || image->getArraySize() < m_desc2D.m_arraySize ||
                format != m_desc.m_format)
            {
                logPrint("Image does not match the texture\n");
                logPrint(failure, name);
                return false;
            }
            // A cube's faces and the slices of an array are laid out alike, each a chain of the image's levels.
            const std::uint32_t sliceBytes =
                CPixelFormat::getMipChainBytes(image->getWidth(), image->getHeight(), format, image->getMipCount());
            for (std::uint32_t slice = 0; slice < m_desc2D.m_arraySize; ++slice)
            {
                // The stride covers all levels the image has, not just those the texture uses. If
                // the image has 4 levels and the texture 2, the last 2 of each slice are skipped
                // this way.
                const std::uint8_t* pixels = image->getPixels() + std::size_t(slice) * sliceBytes;
                std::uint32_t width = m_desc.m_width;
                std::uint32_t height = m_desc.m_height;
                for (std::uint32_t level = 0; level < levels; ++level)
                {
                    const std::uint32_t rowPitch = CPixelFormat::getRowPitch(width, format);
                    // The slice pitch stays 0 because Direct3D reads it only for volumes.
                    records.push_back({pixels, rowPitch, 0});
                    pixels += std::size_t(DX11TextureDetail::rowsOf(height, format)) * rowPitch;
                    width = DX11TextureDetail::half(width);
                    height = DX11TextureDetail::half(height);
                }
            }
            return _create2D(records.data(), failure);
        }
        if (m_desc.m_type == TTexType::Tex3D)
        {
            // Only a C3DImage has a depth to compare, so another kind of image gives null here and
            // is refused below.
            const auto* volume = dynamic_cast<const C3DImage*>(image);
            const std::uint32_t levels = m_desc3D.m_mipLevels != 0
                                             ? m_desc3D.m_mipLevels
                                             : computeFullMipCount(m_desc.m_width, m_desc.m_height, m_desc.m_depth);
            if (volume == nullptr || volume->getWidth() != m_desc.m_width || volume->getHeight() != m_desc.m_height ||
                volume->getDepth() != m_desc.m_depth || volume->getMipCount() < levels || format != m_desc.m_format)
            {
                logPrint("Image does not match the texture\n");
                logPrint("Failed to create 3D texture %s", name);
                return false;
            }
            const std::uint8_t* pixels = image->getPixels();
            std::uint32_t width = m_desc.m_width;
            std::uint32_t height = m_desc.m_height;
            std::uint32_t depth = m_desc.m_depth;
            // One record describes a whole level with all its depth slices. The depth shrinks
            // along with the other sizes, so 16 x 16 x 4 is followed by 8 x 8 x 2 and 4 x 4 x 1,
            // and the pointer moves on by the slice pitch times the current depth.
            for (std::uint32_t level = 0; level < levels; ++level)
            {
                const std::uint32_t rowPitch = CPixelFormat::getRowPitch(width, format);
                const std::uint32_t slicePitch = DX11TextureDetail::rowsOf(height, format) * rowPitch;
                records.push_back({pixels, rowPitch, slicePitch});
                pixels += std::size_t(slicePitch) * depth;
                width = DX11TextureDetail::half(width);
                height = DX11TextureDetail::half(height);
                depth = DX11TextureDetail::half(depth);
            }
            return _create3D(records.data());
        }
        return false;
    }

    // Size, format and level count come from the texture's own description, as the header argument
    // is ignored. The data must hold the slices one after another, each with its levels from
    // largest to smallest and without padding between them. Types other than 2D raise an
    // exception.
    bool CDX11Texture::createFromData(const STXBHeader&, const std::uint8_t* data, std::uint32_t size)
    {
        _release();
        if (m_desc.m_type != TTexType::Tex2D)
        {
            ORVANE_RAISE(CNotImplementedException, "Only 2D TXB texture supported");
        }
        if (!m_descValid)
        {
            return false;
        }
        const std::uint32_t format = m_desc2D.m_format;
        const std::uint32_t levels = m_desc2D.m_mipLevels != 0
                                         ? m_desc2D.m_mipLevels
                                         : computeFullMipCount(m_desc.m_width, m_desc.m_height, 0);
        const bool compressed = CPixelFormat::isCompressed(format);
        std::vector<D3D11::SSubresourceData> records;
        // Start of the next level. After the loops it is the total number of bytes the texture
        // needs, which is compared with size before the device reads anything.
        std::size_t offset = 0;
        for (std::uint32_t slice = 0; slice < m_desc2D.m_arraySize; ++slice)
        {
            std::uint32_t width = m_desc.m_width;
            std::uint32_t height = m_desc.m_height;
            for (std::uint32_t level = 0; level < levels; ++level)
            {
                std::uint32_t rowPitch = 0;
                std::uint32_t slicePitch = 0;
                if (compressed)
                {
                    // Compressed levels are measured in blocks of 4 x 4 texels, rounded up. A 10 x
                    // 6 level has 3 by 2 blocks; at 8 bytes a block that makes 24 bytes a row and
                    // 48 for the level.
                    rowPitch = std::max(1u, (width + 3) / 4) * CPixelFormat::getBlockSize(format);
                    slicePitch = rowPitch * std::max(1u, (height + 3) / 4);
                }
                else
                {
                    rowPitch = CPixelFormat::getRowPitch(width, format);
                    slicePitch = rowPitch * height;
                }
                records.push_back({data + offset, rowPitch, slicePitch});
                offset += slicePitch;
                width = DX11TextureDetail::half(width);
                height = DX11TextureDetail::half(height);
            }
        }
        // A short payload would have the device read past the file's data.
        if (data == nullptr || offset > size)
        {
            logPrint("Texture data too short\n");
            logPrint("Failed to create 2D texture %s", getName().getString().getBuffer());
            return false;
        }
        return _create2D(records.data(), "Failed to create 2D texture %s");
    }

    // Copies the largest level of the source into the given level of this texture. Nothing is
    // scaled, so the source should have the size of that level: 128 x 128 for level 1 of a 256 x
    // 256 texture. A null source or one of another kind raises an exception, while a texture not
    // yet created makes the call do nothing.
    void CDX11Texture::copyFrom(std::uint32_t mip, CTexture* source)
    {
        auto* other = dynamic_cast<CDX11Texture*>(source);
        const bool basic = m_desc.m_type == TTexType::Tex2D && m_desc2D.m_arraySize == 1;
        if (!basic || other == nullptr || other->m_desc.m_type != TTexType::Tex2D || other->m_desc2D.m_arraySize != 1)
        {
            ORVANE_RAISE(CNotImplementedException, "Mipmap copying only implemented on basic 2d textures");
        }
        if (m_resource == nullptr || other->m_resource == nullptr)
        {
            return;
        }
        m_access->getD3DContext()->copySubresourceRegion(m_resource, mip, 0, 0, 0, other->m_resource, 0, nullptr);
    }

    // Copies count consecutive levels from the image, starting at sourceMip, to the levels from
    // targetMip on. A different format makes it return without copying.
    void CDX11Texture::copyMipmaps(const CImage& image, std::uint32_t sourceMip, std::uint32_t targetMip,
                                   std::uint32_t count)
    {
        if (m_desc.m_type != TTexType::Tex2D || m_desc2D.m_arraySize != 1)
        {
            ORVANE_RAISE(CNotImplementedException, "Mipmap copying only implemented on basic 2d textures");
        }
        if (m_resource == nullptr || image.getFormat() != m_desc2D.m_format)
        {
            return;
        }
        const std::uint32_t format = image.getFormat();
        // Asked of the created texture, because the description holds 0 when the device chose the
        // number of levels.
        const std::uint32_t levels = std::max(1u, m_resource->info().m_mipLevels);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint32_t source = sourceMip + i;
            const std::uint32_t target = targetMip + i;
            // Stops at the first level that either side lacks, keeping the levels already copied.
            if (target >= levels || source >= image.getMipCount())
            {
                return;
            }
            const std::uint32_t width = std::max(1u, image.getWidth() >> source);
            const std::uint32_t height = std::max(1u, image.getHeight() >> source);
            const std::uint32_t targetWidth = std::max(1u, m_desc.m_width >> target);
            const std::uint32_t targetHeight = std::max(1u, m_desc.m_height >> target);
            // The size of the levels before the source level is also its offset: for source 2 that
            // is the size of levels 0 and 1.
            const std::uint8_t* pixels =
                image.getPixels() + CPixelFormat::getMipChainBytes(image.getWidth(), image.getHeight(), format, source);
            const std::uint32_t rowPitch = CPixelFormat::getRowPitch(width, format);
            // Limited to the smaller of the two levels, so a larger image is cropped and not
            // scaled. Level 1 of a 256 wide image fits level 0 of a 128 wide texture exactly. The
            // row pitch remains that of the full image row.
            const D3D11::SBox box{0, 0, 0, std::min(width, targetWidth), std::min(height, targetHeight), 1};
            m_access->getD3DContext()->updateSubresource(m_resource, target, &box, pixels, rowPitch,
                                                         rowPitch * DX11TextureDetail::rowsOf(height, format));
        }
    }

    // Writes the image's largest level at x, y of the given mip level. The arguments are checked
    // before the texture's existence, so wrong ones raise an exception even when there is nothing
    // to update.
    void CDX11Texture::updateRegion(const CImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t mip)
    {
        const std::uint32_t width = image.getWidth();
        const std::uint32_t height = image.getHeight();
        if (width == 0 || height == 0 || image.getPixels() == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid source image dimensions\n");
        }
        const std::uint32_t levelWidth = std::max(1u, m_desc.m_width >> mip);
        const std::uint32_t levelHeight = std::max(1u, m_desc.m_height >> mip);
        // The sums are done in 64 bits because a 32-bit one could wrap round: x = 4294967295 with
        // width 2 would give 1 and pass the test.
        if (mip >= m_desc.m_mipCount || std::uint64_t(x) + width > levelWidth ||
            std::uint64_t(y) + height > levelHeight)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid destination texture dimensions\n");
        }
        if (image.getFormat() != m_desc.m_format)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot update region with different pixel formats\n");
        }
        if (m_resource == nullptr)
        {
            return;
        }
        const std::uint32_t rowPitch = CPixelFormat::getRowPitch(width, image.getFormat());
        const D3D11::SBox box{x, y, 0, x + width, y + height, 1};
        // The level serves as the subresource index, which addresses the first slice of an array
        // or the first face of a cube.
        m_access->getD3DContext()->updateSubresource(m_resource, mip, &box, image.getPixels(), rowPitch,
                                                     rowPitch * DX11TextureDetail::rowsOf(height, image.getFormat()));
        // The smaller levels follow the largest one; an update of a smaller level is kept as written.
        if (mip == 0 && canRegenerateMips())
        {
            regenerateMips();
        }
    }

    bool CDX11Texture::canRegenerateMips() const
    {
        // The flag is read from the created texture, since the description may have been rebuilt
        // after creation. Generating mipmaps is only allowed on a texture created with it.
        return m_desc.m_renderable && m_hasMips && m_resource != nullptr &&
               (m_resource->info().m_miscFlags & D3D11::Misc::GenerateMips) != 0;
    }

    // Call it only when canRegenerateMips holds, as updateRegion does. The null description makes
    // the view span all levels, and the device fills the smaller ones from the largest. If the
    // view can't be created, the old levels stay and nothing is reported.
    void CDX11Texture::regenerateMips()
    {
        D3D11::CShaderResourceView* view = nullptr;
        if (D3D11::failed(m_access->getD3DDevice()->createShaderResourceView(m_resource, nullptr, &view)))
        {
            return;
        }
        // Ends the view's reference on return, once the command has been issued to the context.
        auto owned = D3D11::CRef<D3D11::CShaderResourceView>::adopt(view);
        m_access->getD3DContext()->generateMips(view);
    }
} // namespace Orvane::Engine
