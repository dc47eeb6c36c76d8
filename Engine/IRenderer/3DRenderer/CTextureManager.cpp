/*
 * Creates, loads and finds textures and their views. Creation requests are checked here before the
 * renderer does the device work, and a name already held by a live object of the same class is
 * refused. Image loads pass through loadTextureFromLocation and the FromImage functions into
 * createTexture, while TXB files take their own path straight to the renderer. Textures, render
 * target views, data views and unordered access views get this manager, so destroyObject hands
 * them to the renderer on their last release. The destructor clears what is left in the pool,
 * views before textures.
 */
#include "IRenderer/3DRenderer/CTextureManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderResourceView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CUnorderedAccessView.h"
#include "IRenderer/3DRenderer/STXBHeader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace Orvane::Engine
{
    namespace TextureManagerDetail
    {
        // The first manager constructed while this is null; only that same one clears it again.
        CTextureManager* s_global = nullptr;

        // The two depth formats for which createShaderResourceView makes no view. D32_FLOAT is not
        // among them, so such a texture can get one.
        constexpr std::uint32_t FormatD24S8 = 45;
        constexpr std::uint32_t FormatD16 = 55;

        bool isRealName(CNameTag name)
        {
            return !name.isEmptyOrUnnamed();
        }

        // The live object of class T under the name, never loading one.
        template <typename T> bool holdsLive(CNameTag name)
        {
            if (!isRealName(name))
            {
                return false;
            }
            CRefPtr<CNamed> found = CNameManager::findLoaded(name);
            return dynamic_cast<T*>(found.get()) != nullptr;
        }

        // Looks the name up through findNamed, not the findLoaded that holdsLive uses. A missing
        // object gives null without a word; an object of another class gives null and a warning in
        // the log.
        template <typename T> CRefPtr<T> findOfClass(CNameTag name)
        {
            CRefPtr<CNamed> found = CNameManager::findNamed(name);
            if (!found)
            {
                return CRefPtr<T>();
            }
            if (T* object = dynamic_cast<T*>(found.get()))
            {
                return CRefPtr<T>(object);
            }
            logPrint("Warning: Attempted to load named object '%s' however it is not the requested type!\n",
                     name.getString().getBuffer());
            return CRefPtr<T>();
        }

        // Puts the value together byte by byte, so the result does not depend on the byte order of
        // the machine. The bytes 00 04 00 00 give 4 shifted left by 8, which is 1024.
        std::uint32_t readLE32(const std::uint8_t* bytes)
        {
            return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                   (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
        }

        // Reads bytes 0 to 51, so the caller must have that many. The fields are taken one at a
        // time at fixed offsets, which keeps the file layout independent of how the compiler pads
        // STXBHeader. The address modes lie in the order V, W, U.
        STXBHeader decodeHeader(const std::uint8_t* bytes)
        {
            STXBHeader header;
            std::memcpy(header.m_magic, bytes, 3);
            header.m_version = static_cast<char>(bytes[3]);
            header.m_width = readLE32(bytes + 4);
            header.m_height = readLE32(bytes + 8);
            header.m_depth = readLE32(bytes + 12);
            header.m_arraySize = readLE32(bytes + 16);
            header.m_kind = readLE32(bytes + 20);
            header.m_mipCount = readLE32(bytes + 24);
            header.m_format = readLE32(bytes + 28);
            header.m_filter = readLE32(bytes + 32);
            header.m_addressV = readLE32(bytes + 36);
            header.m_addressW = readLE32(bytes + 40);
            header.m_addressU = readLE32(bytes + 44);
            // The four bytes are the bits of a float, so they are copied over as they are; a cast
            // would convert the integer's value instead.
            const std::uint32_t anisotropy = readLE32(bytes + 48);
            std::memcpy(&header.m_maxAnisotropy, &anisotropy, sizeof(float));
            return header;
        }

        // Decides whether the size of a format can be worked out, which loadTextureTXB needs
        // before it computes any data size.
        bool isKnownFormat(std::uint32_t format)
        {
            // Format 0 is refused, and a format with a block size is accepted without asking for
            // its bytes per pixel.
            if (format == 0 || CPixelFormat::getBlockSize(format) != 0)
            {
                return format != 0;
            }
            try
            {
                // For a format it does not know this may throw, which here simply means the answer
                // is no.
                return CPixelFormat::getBytesPerPixel(format) != 0;
            }
            catch (const CNotImplementedException&)
            {
                return false;
            }
        }

        // Bytes of every slice's mip chain as the file lays them out; max() when it cannot be stored.
        std::uint64_t describedDataSize(const STXBHeader& header, std::uint32_t mipCount, std::uint32_t arraySize)
        {
            // Adds up the levels of one slice and then multiplies by the slices. A 4 by 4 texture
            // at 4 bytes per pixel with 3 levels takes 64 + 16 + 4 = 84 bytes, and two slices take
            // 168. A side that shifts down to 0 counts as 1.
            std::uint64_t slice = 0;
            for (std::uint32_t level = 0; level < mipCount; ++level)
            {
                slice += CPixelFormat::getLevelBytes64(std::max(header.m_width >> level, 1u),
                                                       std::max(header.m_height >> level, 1u), 1, header.m_format);
            }
            // Tests for overflow by dividing before the product is formed. The maximum returned
            // can never equal the 32-bit size stored in a file, so the loader's comparison then
            // fails.
            if (slice != 0 && arraySize > std::numeric_limits<std::uint64_t>::max() / slice)
            {
                return std::numeric_limits<std::uint64_t>::max();
            }
            return slice * arraySize;
        }
    } // namespace TextureManagerDetail

    CTextureManager::CTextureManager(C3DRenderer* renderer)
        : C3DRenderResource(renderer, CNameTag::fromID(CNameTag::UnnamedID), CNameTag("CTextureManager"))
    {
        if (TextureManagerDetail::s_global == nullptr)
        {
            TextureManagerDetail::s_global = this;
        }
    }

    // Runs in two stages: first every object gets its hook, then whatever is still in the pool is
    // destroyed whether or not someone holds it.
    CTextureManager::~CTextureManager()
    {
        if (TextureManagerDetail::s_global == this)
        {
            TextureManagerDetail::s_global = nullptr;
        }
        // Give everything its hook; what nobody else holds goes away (and leaves the pool) on the release.
        for (unsigned int i = 0; i < m_pool.getSize(); ++i)
        {
            if (CManaged* object = m_pool[i])
            {
                // The temporary reference keeps the object alive through its hook. For an object
                // nobody else holds, the release takes the count back to zero.
                object->addRef();
                object->_onDestroy();
                object->release();
            }
        }
        // What is still held goes now, views before textures: a view releases its texture as it goes.
        for (int texturePass = 0; texturePass < 2; ++texturePass)
        {
            for (unsigned int i = 0; i < m_pool.getSize(); ++i)
            {
                CManaged* object = m_pool[i];
                // The first pass skips textures and the second skips everything else. Slots may be
                // empty by now, because objects can leave the pool while others are being
                // destroyed.
                if (object == nullptr || (dynamic_cast<CTexture*>(object) != nullptr) != (texturePass == 1))
                {
                    continue;
                }
                // The slot is emptied before the object goes, so a call to remove for it finds no
                // match and leaves the pool alone while it is being walked.
                m_pool.set(i, nullptr);
                m_renderer->destroyResource(static_cast<C3DRenderResource*>(object));
            }
        }
    }

    CTextureManager* CTextureManager::getGlobal()
    {
        return TextureManagerDetail::s_global;
    }

    // Doubles the limit with each step: quality 0 gives 1024, 1 gives 2048, 2 gives 4096 and 3
    // gives 8192. Anything higher gives 0.
    std::uint32_t CTextureManager::getMaxTXBSizeForQuality(std::uint32_t quality)
    {
        return quality <= 3 ? 1024u << quality : 0;
    }

    // The number returned is the pool slot; remove relies on the object's managed ID being that
    // same number.
    std::uint32_t CTextureManager::add(CManaged* object)
    {
        return m_pool.add(object);
    }

    void CTextureManager::remove(CManaged* object)
    {
        const std::uint32_t id = object->getManagedID();
        // Only a slot that still holds this very object is freed. One that was emptied or given to
        // another object is left as it is.
        if (id < m_pool.getSize() && m_pool[id] == object)
        {
            m_pool.set(id, nullptr);
            m_pool.free(id);
        }
    }

    // The cast is unchecked, so only objects derived from C3DRenderResource may be given this
    // manager.
    void CTextureManager::destroyObject(CManaged* object)
    {
        m_renderer->destroyResource(static_cast<C3DRenderResource*>(object));
    }

    // The common way to a texture, with or without an image. A request that breaks a rule throws
    // before the renderer is called; a null result means that the renderer made no texture. On
    // success the texture has its source, its manager and, where the format allows one, its
    // default shader view.
    CRefPtr<CTexture> CTextureManager::createTexture(CNameTag name, const STextureDesc& desc, CImage* image)
    {
        if (desc.m_width == 0 || desc.m_height == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot create texture with 0 width or height..\n");
        }
        // Unnamed textures pass this check however many there are, since holdsLive answers false
        // for them.
        if (TextureManagerDetail::holdsLive<CTexture>(name))
        {
            ORVANE_RAISE(CInvalidDataException, CString("Texture '") + name.getString() + "' already exists\n");
        }
        // A static texture without an image would have no contents. A renderable one gets past
        // this test but is refused further down, as static usage and rendering do not go together.
        if (desc.m_usage == TTextureUsage::Static && image == nullptr && !desc.m_renderable)
        {
            ORVANE_RAISE(CInvalidDataException, "Static textures require initial data");
        }
        if (desc.m_type == TTexType::Invalid)
        {
            ORVANE_RAISE(CInvalidDataException, "Invalid texture dimension");
        }
        // The adjustments below are made on a copy, so the caller's description stays as it was.
        STextureDesc copy = desc;
        if (copy.m_type == TTexType::TexCube)
        {
            if (copy.m_height != 0 && copy.m_width < copy.m_height)
            {
                logPrint("Possible invalid cube height ignored: %u\n", copy.m_height);
            }
            // The width alone decides the size of a cube. A request for 256 by 512 is logged and
            // becomes 256 by 256.
            copy.m_height = copy.m_width;
        }
        if (copy.m_type == TTexType::Tex3D)
        {
            if (copy.m_depth == 0)
            {
                ORVANE_RAISE(CInvalidDataException, "3D texture depth must be > 0");
            }
            if (copy.m_arraySize > 1)
            {
                ORVANE_RAISE(CInvalidDataException, "3D array textures are not supported");
            }
        }
        if (copy.m_renderable && copy.m_usage == TTextureUsage::Static)
        {
            ORVANE_RAISE(CInvalidDataException, "Renderable textures cannot have static usage");
        }
        if (copy.m_arraySize == 0)
        {
            copy.m_arraySize = 1;
        }

        CRefPtr<CTexture> texture = m_renderer->createTextureFromImage(name, copy, image);
        if (!texture)
        {
            return texture;
        }
        // Remembers where the image came from, so that getSource can tell it later.
        if (image != nullptr)
        {
            texture->setSource(image->getLocation());
        }
        texture->setManager(this);
        // The returned reference is dropped here; the texture keeps the view alive through its own
        // reference.
        createShaderResourceView(CNameTag::fromID(CNameTag::UnnamedID), texture.get());
        // Replaces the wrapping set by the CTexture defaults, and the trilinear filter its
        // constructor picks when there are mips. A caller that wants something else sets it
        // afterwards, as CTextureAllocator does.
        if (copy.m_renderable)
        {
            texture->setAddressMode(TTexAddressMode::Clamp);
            texture->setFilter(TTexFilter::LinearNoMip);
        }
        return texture;
    }

    namespace TextureManagerDetail
    {
        // What a texture made from an image shares whatever its kind; makes the mip chain when asked and
        // the image has none.
        STextureDesc describeImage(CImage& image, TTexType type, TTextureUsage usage, std::uint32_t flags,
                                   bool generateMips)
        {
            // This changes the caller's image itself: afterwards it carries the mip chain. An
            // image that already has several levels keeps them.
            if (generateMips && image.getMipCount() == 1)
            {
                image.generateMips(nullptr);
            }
            STextureDesc desc;
            desc.m_type = type;
            desc.m_width = image.getWidth();
            desc.m_height = image.getHeight();
            // Without generateMips the texture gets one level, even when the image has more.
            desc.m_mipCount = generateMips ? image.getMipCount() : 1;
            desc.m_arraySize = 1;
            desc.m_format = image.getFormat();
            desc.m_usage = usage;
            desc.m_flags = flags;
            return desc;
        }
    } // namespace TextureManagerDetail

    // Accepts only images whose type is 0. The number of array slices comes from the image, so an
    // image with several slices becomes an array texture.
    CRefPtr<CTexture> CTextureManager::createTexture2DFromImage(CNameTag name, CImage* image, TTextureUsage usage,
                                                                std::uint32_t flags, bool generateMips)
    {
        if (image == nullptr || image->getImageType() != 0)
        {
            ORVANE_RAISE(CInvalidDataException, "This is not a 2D image");
        }
        STextureDesc desc = TextureManagerDetail::describeImage(*image, TTexType::Tex2D, usage, flags, generateMips);
        desc.m_arraySize = image->getArraySize();
        return createTexture(name, desc, image);
    }

    CRefPtr<CTexture> CTextureManager::createTexture3DFromImage(CNameTag name, CImage* image, TTextureUsage usage,
                                                                std::uint32_t flags, bool generateMips)
    {
        if (image == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "No image given\n");
        }
        STextureDesc desc = TextureManagerDetail::describeImage(*image, TTexType::Tex3D, usage, flags, generateMips);
        const auto* volume = dynamic_cast<const C3DImage*>(image);
        // An image that is not a C3DImage counts as a volume one slice deep, which satisfies
        // createTexture's rule that a 3D texture needs a depth above 0.
        desc.m_depth = volume != nullptr ? volume->getDepth() : 1;
        return createTexture(name, desc, image);
    }

    CRefPtr<CTexture> CTextureManager::createTextureCubeFromImage(CNameTag name, CImage* image, TTextureUsage usage,
                                                                  std::uint32_t flags, bool generateMips)
    {
        if (image == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "No image given\n");
        }
        // The array size stays at 1, which createShaderResourceView takes as a single cube and not
        // as an array of cubes.
        STextureDesc desc = TextureManagerDetail::describeImage(*image, TTexType::TexCube, usage, flags, generateMips);
        return createTexture(name, desc, image);
    }

    // Uses the resolved path as the texture's name, so different spellings that resolve to the
    // same path share one texture. A live texture is returned as it is; format and generateMips
    // then have no effect. An object of another class under the name does not count as a hit.
    CRefPtr<CTexture> CTextureManager::loadTexture(const CString& path, std::uint32_t format, bool generateMips)
    {
        const CNameTag name(CFileUtils::resolvePath(path));
        CRefPtr<CNamed> found = CNameManager::findLoaded(name);
        if (auto* texture = dynamic_cast<CTexture*>(found.get()))
        {
            return CRefPtr<CTexture>(texture);
        }
        return loadTextureFromFile(path, format, generateMips);
    }

    // Does not look for a live texture first. If one already has the resolved path as its name,
    // createTexture throws, so callers that want sharing go through loadTexture.
    CRefPtr<CTexture> CTextureManager::loadTextureFromFile(const CString& path, std::uint32_t format,
                                                           bool generateMips)
    {
        const CString resolved = CFileUtils::resolvePath(path);
        CRefPtr<CResourceLocation> location;
        // Without a location manager the file location is made directly, so loading by path does
        // not depend on one being there.
        if (CResourceLocationManager* locations = CResourceLocationManager::getInstance())
        {
            location = locations->createFileLocation(resolved).get();
        }
        else
        {
            location = CRefPtr<CResourceLocation>::adopt(new CFileResourceLocation(resolved));
        }
        return loadTextureFromLocation(CNameTag(resolved), location.get(), format, generateMips);
    }

    // Finds the image, converts it if asked and makes a static 2D texture from it. Returns null
    // when there is no image manager or the image cannot be found; errors found later, such as a
    // name in use, are thrown.
    CRefPtr<CTexture> CTextureManager::loadTextureFromLocation(CNameTag name, CResourceLocation* location,
                                                               std::uint32_t format, bool generateMips)
    {
        CImageManager* images = CImageManager::getInstance();
        if (images == nullptr)
        {
            return CRefPtr<CTexture>();
        }
        // The suffix gives the image a name of its own, so that it does not take the one meant for
        // the texture.
        const CNameTag imageName(name.getString() + "_img2d");
        CRefPtr<C2DImage> image = images->findImage2D(imageName, location);
        if (!image)
        {
            return CRefPtr<CTexture>();
        }
        // Format 0 means that the image's own format is kept. Otherwise the found image itself is
        // converted, not a copy.
        if (format != 0 && image->getFormat() != format)
        {
            image->convert(format, TAlphaFill::One);
        }
        return createTexture2DFromImage(name, image.get(), TTextureUsage::Static, 0, generateMips);
    }

    // Loads a 2D texture from a TXB stream in the order of its layout: header, data size, then the
    // mip data. Everything the file says about itself is checked before memory for the data is
    // reserved. Large top levels may be skipped, and the renderer then gets a header changed to
    // describe only what was read. A failure throws and leaves the stream wherever reading
    // stopped.
    CRefPtr<CTexture> CTextureManager::loadTextureTXB(CNameTag name, CStream& stream)
    {
        if (TextureManagerDetail::holdsLive<CTexture>(name))
        {
            ORVANE_RAISE(CInvalidDataException, CString("Texture '") + name.getString() + "' already exists\n");
        }
        // Takes the header and the 4-byte data size after it in one read. The array starts out as
        // zeros, so bytes that a short stream does not deliver have a defined value.
        std::uint8_t head[STXBHeader::FileSize + 4] = {};
        const std::uint64_t got = stream.readBytes(head, sizeof(head));
        // The signature and version are tested before the full length, so a short stream is still
        // told apart by what it does contain. One that ends after the three signature bytes has 0
        // as its version and fails the next test.
        if (got < 3 || std::memcmp(head, "TXB", 3) != 0)
        {
            ORVANE_RAISE(CInvalidDataException, "Not a recognized TXB format\n");
        }
        if (head[3] != '1')
        {
            ORVANE_RAISE(CInvalidDataException, "Only supporting TXB version 1 now\n");
        }
        if (got < sizeof(head))
        {
            ORVANE_RAISE(CInvalidDataException, "Not a recognized TXB format\n");
        }
        STXBHeader header = TextureManagerDetail::decodeHeader(head);
        if (header.m_kind != 0)
        {
            ORVANE_RAISE(CInvalidDataException, "Only 2d tex loading implemented");
        }

        STextureDesc desc;
        desc.m_type = TTexType::Tex2D;
        desc.m_width = header.m_width;
        desc.m_height = header.m_height;
        desc.m_depth = header.m_depth;
        desc.m_mipCount = header.m_mipCount;
        desc.m_arraySize = header.m_arraySize;
        desc.m_format = header.m_format;
        desc.m_usage = TTextureUsage::Static;
        std::uint32_t dataSize = TextureManagerDetail::readLE32(head + STXBHeader::FileSize);

        // The file's own account of its data must hold before any of it is skipped or read.
        const std::uint32_t fullChain = CTexture::computeFullMipCount(header.m_width, header.m_height, 1);
        // A stored count of 0 stands for the full chain. A 256 by 64 texture has 9 levels at most,
        // so a stored 10 is refused below.
        const std::uint32_t mipCount = header.m_mipCount == 0 ? fullChain : header.m_mipCount;
        if (header.m_width == 0 || header.m_height == 0 || mipCount > fullChain ||
            !TextureManagerDetail::isKnownFormat(header.m_format))
        {
            ORVANE_RAISE(CInvalidDataException, "Not a recognized TXB format\n");
        }
        // The stored size has to match the computed one exactly. Where the stream knows its
        // length, the bytes left must also cover it; the min keeps the subtraction from wrapping
        // when the position lies past the end.
        if (TextureManagerDetail::describedDataSize(header, mipCount, std::max(header.m_arraySize, 1u)) != dataSize ||
            (stream.isSizeKnown() && stream.getSize() - std::min(stream.getSize(), stream.getPosition()) < dataSize))
        {
            ORVANE_RAISE(CInvalidDataException, "TXB data size does not match its header\n");
        }

        // Read once, so that the whole loop below works with the same limit.
        const std::uint32_t maxSize = m_maxTXBSize.load();
        std::uint64_t skipped = 0;
        desc.m_mipCount = mipCount;
        // Drops the largest level while both sides exceed the limit. At a limit of 1024, a 4096 by
        // 4096 texture with 13 levels loses two and starts at 1024 with 11 left, while 4096 by 512
        // stays whole. Arrays are left alone because each slice stores its own chain, so their top
        // levels do not lie together at the front. The last level is never dropped.
        while (desc.m_width > maxSize && desc.m_height > maxSize && desc.m_arraySize <= 1 && desc.m_mipCount > 1)
        {
            const std::uint64_t level =
                CPixelFormat::getLevelBytes64(std::max(desc.m_width, 1u), std::max(desc.m_height, 1u), 1, desc.m_format);
            // Cannot go below zero: the size was checked to be the sum of these same levels, and
            // halving here gives the same sides as the shifts in describedDataSize.
            dataSize -= static_cast<std::uint32_t>(level);
            skipped += level;
            --desc.m_mipCount;
            desc.m_width = std::max(desc.m_width / 2, 1u);
            desc.m_height = std::max(desc.m_height / 2, 1u);
        }
        if (skipped != 0)
        {
            // The stream stands at the first byte of the largest level, so moving on by the
            // dropped bytes reaches the first level that is kept.
            stream.seek(TSeekOrigin::Current, static_cast<std::int64_t>(skipped));
        }
        std::vector<std::uint8_t> data(dataSize);
        // Also catches a stream that could not tell its length earlier and ends too soon.
        if (stream.readBytes(data.data(), dataSize) != dataSize)
        {
            ORVANE_RAISE(CInvalidDataException, "TXB data size does not match its header\n");
        }

        // The header has to agree with the data passed along, so size and mip count follow the
        // reduced description; the other fields stay as the file had them.
        STXBHeader kept = header;
        kept.m_width = desc.m_width;
        kept.m_height = desc.m_height;
        kept.m_mipCount = desc.m_mipCount;
        CRefPtr<CTexture> texture = m_renderer->createTexture(name, desc, kept, data.data(), dataSize);
        if (!texture)
        {
            return texture;
        }
        texture->setAddressModeU(static_cast<TTexAddressMode>(header.m_addressU));
        texture->setAddressModeV(static_cast<TTexAddressMode>(header.m_addressV));
        texture->setAddressModeW(static_cast<TTexAddressMode>(header.m_addressW));
        texture->setFilter(static_cast<TTexFilter>(header.m_filter));
        // The setter caps the file's value at the device limit: a file asking for 16 on a device
        // that allows 8 gets 8.
        texture->setMaxAnisotropy(header.m_maxAnisotropy);
        createShaderResourceView(CNameTag::fromID(CNameTag::UnnamedID), texture.get());
        texture->setManager(this);
        return texture;
    }

    // Makes a renderable 2D texture and a default view of it, and returns only the view, which
    // holds on to the texture. If the renderer makes no texture, createDefaultRenderTargetView
    // throws on the null it is given.
    CRefPtr<CRenderTargetView> CTextureManager::createRenderTarget(CNameTag name, std::uint32_t width,
                                                                   std::uint32_t height, std::uint32_t format,
                                                                   std::uint32_t sampleCount, std::uint32_t flags,
                                                                   bool generateMips)
    {
        if (TextureManagerDetail::holdsLive<CRenderTargetView>(name))
        {
            logPrint("Render target '%s' already exists\n", name.getString().getBuffer());
            ORVANE_RAISE(CInvalidDataException, CString("Render target '") + name.getString() + "' already exists\n");
        }
        STextureDesc desc;
        desc.m_type = TTexType::Tex2D;
        desc.m_width = width;
        desc.m_height = height;
        // A count of 0 makes the CTexture constructor work out the full chain from the size.
        desc.m_mipCount = generateMips ? 0 : 1;
        desc.m_arraySize = 1;
        desc.m_format = format;
        desc.m_usage = TTextureUsage::Default;
        desc.m_renderable = true;
        desc.m_aaSamples = sampleCount;
        desc.m_flags = flags;
        // An unnamed target's texture stays unnamed: a shared "_texture" name would refuse the second one.
        const CNameTag textureName =
            TextureManagerDetail::isRealName(name) ? CNameTag(name.getString() + "_texture") : CNameTag();
        CRefPtr<CTexture> texture = createTexture(textureName, desc, nullptr);
        return createDefaultRenderTargetView(name, texture.get());
    }

    // Checks the description against the texture and the rules for views, then leaves the making
    // to the renderer. May return null when the renderer does.
    CRefPtr<CRenderTargetView> CTextureManager::createRenderTargetView(CNameTag name, const SRenderTargetViewDesc& desc,
                                                                       CTexture* texture)
    {
        if (TextureManagerDetail::holdsLive<CRenderTargetView>(name))
        {
            ORVANE_RAISE(CInvalidDataException, CString("Texture view '") + name.getString() + "' already exists\n");
        }
        if (texture == nullptr)
        {
            ORVANE_RAISE(CInvalidDataException, "Render target view requires initialized source texture");
        }
        if (!texture->isRenderable())
        {
            ORVANE_RAISE(CInvalidDataException, "Texture is not renderable");
        }
        if (desc.m_format == 0)
        {
            ORVANE_RAISE(CInvalidDataException, "Render target pixel format is unknown");
        }
        if (desc.m_viewType == TTexViewType::Tex3D && CTexture::isDepthFormat(desc.m_format))
        {
            ORVANE_RAISE(CNotSupportedException, "3D textures cannot be depth render targets");
        }
        // Has to be refused on its own, because 0 would pass the cube test below as a multiple of
        // 6.
        if (desc.m_arraySize == 0)
        {
            ORVANE_RAISE(CInvalidDataException, "Array size must be 1 or more");
        }
        // A single slice may be any one of the array, but a view of several has to begin at the
        // first.
        if (desc.m_arraySize > 1 && desc.m_firstArraySlice != 0)
        {
            ORVANE_RAISE(CInvalidDataException, "Starting index must be 0 when binding multiple layers");
        }
        // Each cube takes six faces, so 6 and 12 are accepted and 8 is not.
        if ((desc.m_viewType == TTexViewType::TexCube || desc.m_viewType == TTexViewType::TexCubeArray) &&
            desc.m_arraySize % 6 != 0)
        {
            ORVANE_RAISE(CInvalidDataException, "Invalid array size for use with cube maps");
        }
        CRefPtr<CRenderTargetView> view = m_renderer->createRenderTargetView(name, desc, texture);
        if (view)
        {
            view->setManager(this);
        }
        return view;
    }

    // Takes the format and sample count from the texture, so that the view agrees with it, and
    // shows one slice. Only plain 2D textures are accepted; other kinds need
    // createRenderTargetView with a full description.
    CRefPtr<CRenderTargetView> CTextureManager::createDefaultRenderTargetView(CNameTag name, CTexture* texture)
    {
        if (texture == nullptr)
        {
            ORVANE_RAISE(CInvalidDataException, "Render target view requires initialized source texture");
        }
        if (texture->getType() != TTexType::Tex2D)
        {
            ORVANE_RAISE(CNotSupportedException, "Other cases not implemented or supported");
        }
        SRenderTargetViewDesc desc;
        desc.m_format = texture->getFormat();
        desc.m_viewType = TTexViewType::Tex2D;
        desc.m_arraySize = 1;
        desc.m_sampleCount = texture->getDesc().m_aaSamples;
        return createRenderTargetView(name, desc, texture);
    }

    CRefPtr<CTextureDataView> CTextureManager::createTextureDataView(CNameTag name, const STextureDataViewDesc& desc,
                                                                     CTexture* texture)
    {
        if (TextureManagerDetail::holdsLive<CTextureDataView>(name))
        {
            ORVANE_RAISE(CInvalidDataException, CString("View '") + name.getString() + "' already exists\n");
        }
        // A view of no slices would have nothing to read, so it is refused before the renderer is
        // asked.
        if (desc.m_sliceCount == 0)
        {
            ORVANE_RAISE(CInternalErrorException, "Array depth must be > 0");
        }
        CRefPtr<CTextureDataView> view = m_renderer->createTextureDataView(name, desc, texture);
        if (view)
        {
            view->setManager(this);
        }
        return view;
    }

    CRefPtr<CUnorderedAccessView> CTextureManager::createUnorderedAccessView(CNameTag name,
                                                                             const SUnorderedAccessViewDesc& desc,
                                                                             CTexture* texture)
    {
        if (TextureManagerDetail::holdsLive<CUnorderedAccessView>(name))
        {
            ORVANE_RAISE(CInvalidDataException, CString("UAV '") + name.getString() + "' already exists\n");
        }
        // The name is the only thing checked here; the description goes to the renderer as given.
        CRefPtr<CUnorderedAccessView> view = m_renderer->createUnorderedAccessView(name, desc, texture);
        if (view)
        {
            view->setManager(this);
        }
        return view;
    }

    // Makes the view that shaders read the texture through and stores it as the texture's default
    // view, in place of any earlier one.
    CRefPtr<CShaderResourceView> CTextureManager::createShaderResourceView(CNameTag name, CTexture* texture)
    {
        // Returning null is an ordinary outcome here, which lets createTexture call this for any
        // format. It comes before the name check, so a request that makes no view never fails over
        // its name.
        if (texture == nullptr || texture->getFormat() == TextureManagerDetail::FormatD24S8 || texture->getFormat() == TextureManagerDetail::FormatD16)
        {
            return CRefPtr<CShaderResourceView>();
        }
        if (TextureManagerDetail::holdsLive<CShaderResourceView>(name))
        {
            ORVANE_RAISE(CInvalidDataException, CString("SRV '") + name.getString() + "' already exists\n");
        }
        SShaderResourceViewDesc desc;
        // The kind of view follows from the texture type, and an array size above 1 selects the
        // array form. A 2D texture with 4 slices gets Tex2DArray, one with a single slice Tex2D.
        switch (texture->getType())
        {
        case TTexType::TexCube:
            desc.m_viewType = texture->getArraySize() > 1 ? TTexViewType::TexCubeArray : TTexViewType::TexCube;
            break;
        case TTexType::Tex3D:
            desc.m_viewType = TTexViewType::Tex3D;
            break;
        default:
            desc.m_viewType = texture->getArraySize() > 1 ? TTexViewType::Tex2DArray : TTexViewType::Tex2D;
            break;
        }
        CRefPtr<CShaderResourceView> view = m_renderer->createShaderResourceView(name, desc, texture);
        // When the renderer makes no view, this clears the default one.
        texture->setShaderResourceView(view.get());
        return view;
    }

    // This and the three lookups below share findOfClass, so a missing object and one of another
    // class both come back as null.
    CRefPtr<CTexture> CTextureManager::findTexture(CNameTag name)
    {
        return TextureManagerDetail::findOfClass<CTexture>(name);
    }

    CRefPtr<CRenderTargetView> CTextureManager::findRenderTargetView(CNameTag name)
    {
        return TextureManagerDetail::findOfClass<CRenderTargetView>(name);
    }

    CRefPtr<CTextureDataView> CTextureManager::findTextureDataView(CNameTag name)
    {
        return TextureManagerDetail::findOfClass<CTextureDataView>(name);
    }

    CRefPtr<CUnorderedAccessView> CTextureManager::findUnorderedAccessView(CNameTag name)
    {
        return TextureManagerDetail::findOfClass<CUnorderedAccessView>(name);
    }
} // namespace Orvane::Engine
