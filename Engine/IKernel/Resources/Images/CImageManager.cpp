#include "IKernel/Resources/Images/CImageManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CString.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <atomic>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        std::atomic<CImageManager*> s_instance{nullptr};
    }

    CImageManager::CImageManager()
    {
        CImageManager* expected = nullptr;
        s_instance.compare_exchange_strong(expected, this);
    }

    CImageManager::~CImageManager()
    {
        CImageManager* expected = this;
        s_instance.compare_exchange_strong(expected, nullptr);

        std::vector<CImage*> remaining;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (const auto& entry : m_images)
            {
                remaining.push_back(entry.second);
            }
        }
        for (CImage* image : remaining)
        {
            image->setManager(nullptr);
        }
    }

    CImageManager* CImageManager::getInstance()
    {
        return s_instance.load();
    }

    CRefPtr<C2DImage> CImageManager::create2D(const CNameTag& name, uint32_t width, uint32_t height, uint32_t format,
                                              const void* pixels, uint32_t mipCount, uint32_t arraySize)
    {
        if (find(name) != nullptr)
        {
            ORVANE_RAISE(CInvalidDataException, CString("Image '") + name.getString() + CString("' already exists\n"));
        }
        C2DImage* image = new C2DImage(name, width, height, format, pixels, mipCount, arraySize);
        image->setManager(this);
        return CRefPtr<C2DImage>::adopt(image);
    }

    CImage* CImageManager::find(const CNameTag& name) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_images.find(name.getID());
        return found == m_images.end() ? nullptr : found->second;
    }

    uint32_t CImageManager::getImageCount() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<uint32_t>(m_images.size());
    }

    uint32_t CImageManager::add(CManaged* object)
    {
        CImage* image = static_cast<CImage*>(object);
        const uint32_t id = image->getName().getID();
        std::lock_guard<std::mutex> guard(m_lock);
        m_images[id] = image;
        return id;
    }

    void CImageManager::remove(CManaged* object)
    {
        CImage* image = static_cast<CImage*>(object);
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_images.find(image->getName().getID());
        if (found != m_images.end() && found->second == image)
        {
            m_images.erase(found);
        }
    }

    namespace
    {
        void _throwTaken(const CNameTag& name)
        {
            ORVANE_RAISE(CInvalidDataException, CString("Image '") + name.getString() + CString("' already exists\n"));
        }

        const char* _text(const CNameTag& name)
        {
            return name.getID() == 0 ? "" : name.getString().getBuffer();
        }

        CImage* _readFile(const CNameTag& name, const CString& path)
        {
            CRefPtr<CFileStream> stream =
                CRefPtr<CFileStream>::adopt(new CFileStream(TStreamAccess::Read, path.getBuffer()));
            return deserializeImage(name, nullptr, stream->isOpen() ? stream.get() : nullptr);
        }
    } // namespace

    CRefPtr<C2DImage> CImageManager::findImage(const CNameTag& name) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_images.find(name.getID());
        if (found == m_images.end() || found->second->getImageType() != 0)
        {
            return CRefPtr<C2DImage>();
        }
        return CRefPtr<C2DImage>(static_cast<C2DImage*>(found->second));
    }

    CRefPtr<CImage> CImageManager::findAnyImage(const CNameTag& name) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_images.find(name.getID());
        return found == m_images.end() ? CRefPtr<CImage>() : CRefPtr<CImage>(found->second);
    }

    bool CImageManager::exists(const CNameTag& name) const
    {
        return find(name) != nullptr;
    }

    CRefPtr<CImage> CImageManager::loadFromStream(const CNameTag& name, CStream& stream)
    {
        CRefPtr<CImage> image = CRefPtr<CImage>::adopt(deserializeImage(name, nullptr, &stream));
        if (image)
        {
            image->setManager(this);
        }
        return image;
    }

    CRefPtr<C2DImage> CImageManager::load2D(const CString& path)
    {
        // The image is named and looked up by its resolved path, so every spelling of a path that
        // resolves alike finds the one image.
        const CString resolved = CFileUtils::resolvePath(path);
        const CNameTag key(resolved);
        if (CRefPtr<CImage> found = findAnyImage(key))
        {
            if (found->getImageType() == 0)
            {
                return CRefPtr<C2DImage>(static_cast<C2DImage*>(found.get()));
            }
            logPrint("Warning: 2D image file '%s' already exists in TOC table path '%s' with another type\n",
                     path.getBuffer(), resolved.getBuffer());
            return CRefPtr<C2DImage>();
        }
        if (!CFileUtils::exists(path))
        {
            logPrint("Warning: 2D image file '%s' does not exist at path '%s'\n", path.getBuffer(),
                     resolved.getBuffer());
            return CRefPtr<C2DImage>();
        }
        CRefPtr<CImage> image = CRefPtr<CImage>::adopt(_readFile(key, path));
        if (!image)
        {
            return CRefPtr<C2DImage>();
        }
        if (image->getImageType() != 0)
        {
            logPrint("Warning: 2D image file '%s' and path '%s' is not a 2D image\n", path.getBuffer(),
                     resolved.getBuffer());
            return CRefPtr<C2DImage>();
        }
        image->setManager(this);
        return CRefPtr<C2DImage>(static_cast<C2DImage*>(image.get()));
    }

    CRefPtr<CImage> CImageManager::locate(const CString& path)
    {
        const CString resolved = CFileUtils::resolvePath(path);
        const CNameTag key(resolved);
        if (CRefPtr<CImage> found = findAnyImage(key))
        {
            return found;
        }
        if (!CFileUtils::exists(path))
        {
            logPrint("Warning: Could not locate image '%s' (%s) on disk\n", path.getBuffer(), resolved.getBuffer());
            return CRefPtr<CImage>();
        }
        CRefPtr<CImage> image = CRefPtr<CImage>::adopt(_readFile(key, path));
        if (image)
        {
            image->setManager(this);
        }
        return image;
    }

    CRefPtr<C3DImage> CImageManager::create3D(const CNameTag& name, uint32_t width, uint32_t height, uint32_t depth,
                                              uint32_t format, const void* pixels, uint32_t mipCount,
                                              uint32_t arraySize)
    {
        if (find(name) != nullptr)
        {
            _throwTaken(name);
        }
        C3DImage* image = new C3DImage(name, width, height, depth, format, pixels, mipCount, arraySize);
        image->setManager(this);
        return CRefPtr<C3DImage>::adopt(image);
    }

    CRefPtr<CCubeImage> CImageManager::createCube(const CNameTag& name, uint32_t size, uint32_t format)
    {
        if (size == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid image dimensions!\n");
        }
        if (find(name) != nullptr)
        {
            _throwTaken(name);
        }
        CCubeImage* image = new CCubeImage(name, size, format, 1, 1);
        image->setManager(this);
        return CRefPtr<CCubeImage>::adopt(image);
    }

    CRefPtr<C2DImage> CImageManager::addImage(const CNameTag& name, const CImage& image)
    {
        if (find(name) != nullptr)
        {
            _throwTaken(name);
        }
        C2DImage* copy = new C2DImage(image, name);
        copy->setManager(this);
        return CRefPtr<C2DImage>::adopt(copy);
    }

    CRefPtr<C2DImage> CImageManager::create2DArray(const CNameTag& name, const CImage* const* images, uint32_t count)
    {
        const CImage* first = nullptr;
        for (uint32_t i = 0; i < count && first == nullptr; ++i)
        {
            first = images[i];
        }
        if (first == nullptr)
        {
            return CRefPtr<C2DImage>();
        }
        std::vector<bool> accepted(count, false);
        uint64_t sliceCount = 0;
        bool sameMips = true;
        for (uint32_t i = 0; i < count; ++i)
        {
            const CImage* image = images[i];
            if (image == nullptr)
            {
                ++sliceCount;
                continue;
            }
            sliceCount += image->getArraySize();
            if (image == first)
            {
                accepted[i] = true;
            }
            else if (image->getWidth() != first->getWidth() || image->getHeight() != first->getHeight())
            {
                logPrint("Error creating 2d texture array '%s': Image '%s' is not %dx%d!\n", _text(name),
                         _text(image->getName()), static_cast<int>(first->getWidth()),
                         static_cast<int>(first->getHeight()));
            }
            else if (image->getFormat() != first->getFormat())
            {
                logPrint("Error creating 2d texture array '%s': Image '%s' does not have a consistent pixel format. "
                         "Array format is %d and image format is %d\n",
                         _text(name), _text(image->getName()), static_cast<int>(first->getFormat()),
                         static_cast<int>(image->getFormat()));
            }
            else
            {
                accepted[i] = true;
                sameMips = sameMips && image->getMipCount() == first->getMipCount();
            }
        }
        if (sliceCount > 0xFFFFFFFFull)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid image dimensions!\n");
        }
        const uint32_t mipCount = sameMips ? first->getMipCount() : 1;
        CRefPtr<C2DImage> array = create2D(name, first->getWidth(), first->getHeight(), first->getFormat(), nullptr,
                                           mipCount, static_cast<uint32_t>(sliceCount));
        array->setGamma(first->getGamma());
        const uint32_t sliceBytes =
            CPixelFormat::getMipChainBytes(first->getWidth(), first->getHeight(), first->getFormat(), mipCount);
        const bool srgb = CPixelFormat::isSRGB(first->getFormat());
        uint8_t* target = array->getPixels();
        for (uint32_t i = 0; i < count; ++i)
        {
            const CImage* image = images[i];
            // A null or refused entry leaves zeroed slices, as many as it counted, so later entries keep
            // their places.
            const uint32_t slices = image == nullptr ? 1 : image->getArraySize();
            if (image == nullptr || !accepted[i])
            {
                std::memset(target, 0, static_cast<size_t>(sliceBytes) * slices);
                target += static_cast<size_t>(sliceBytes) * slices;
                continue;
            }
            CRefPtr<C2DImage> regamma;
            const uint8_t* source = image->getPixels();
            if (srgb && std::fabs(image->getGamma() - array->getGamma()) >= 1.1920929e-7f)
            {
                regamma = CRefPtr<C2DImage>::adopt(new C2DImage(*image, CNameTag()));
                regamma->applyGamma(false);
                regamma->setGamma(array->getGamma());
                regamma->applyGamma(true);
                source = regamma->getPixels();
            }
            const uint32_t imageSliceBytes = CPixelFormat::getMipChainBytes(image->getWidth(), image->getHeight(),
                                                                            image->getFormat(), image->getMipCount());
            ORVANE_ASSERT(sliceBytes <= imageSliceBytes);
            for (uint32_t slice = 0; slice < slices; ++slice)
            {
                std::memcpy(target, source + static_cast<size_t>(imageSliceBytes) * slice, sliceBytes);
                target += sliceBytes;
            }
        }
        return array;
    }

    CRefPtr<C2DImage> CImageManager::reloadFromStream(const CNameTag& name, CStream& stream)
    {
        CRefPtr<CImage> existing = findAnyImage(name);
        if (existing && existing->getImageType() != 0)
        {
            logPrint("'%s' is not a C2DImage!\n", _text(name));
            return CRefPtr<C2DImage>();
        }
        if (!existing)
        {
            CRefPtr<CImage> loaded = loadFromStream(name, stream);
            return loaded && loaded->getImageType() == 0 ? CRefPtr<C2DImage>(static_cast<C2DImage*>(loaded.get()))
                                                         : CRefPtr<C2DImage>();
        }
        char temporaryName[64];
        std::snprintf(temporaryName, sizeof(temporaryName), "_orvane_reloadTemp_%x",
                      static_cast<unsigned int>(Orvane::Engine::rand()));
        CRefPtr<CImage> temporary = CRefPtr<CImage>::adopt(deserializeImage(CNameTag(temporaryName), nullptr, &stream));
        if (!temporary || temporary->getImageType() != 0)
        {
            return CRefPtr<C2DImage>();
        }
        existing->setData(temporary->getDataSize(), temporary->getPixels());
        return CRefPtr<C2DImage>(static_cast<C2DImage*>(existing.get()));
    }
}
