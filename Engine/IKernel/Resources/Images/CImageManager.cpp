/*
 * Finds, loads, creates and reloads images, with CNameManager deciding whether a name is already
 * in use. Methods that find or load look the name up first and read the file only on a miss;
 * setManager then ties the new image to this manager. m_images, guarded by m_lock, records what
 * add was given until remove takes it out. Reloading reads into a temporary image and copies its
 * pixels into the existing one, so holders of that image see the new content. A load that yields
 * no image gives an empty reference, while a taken name raises an exception.
 */
#include "IKernel/Resources/Images/CImageManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CUnknownResourceLocation.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/C3DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Resources/Images/ImageFileCommon.h"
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
        std::atomic<CImageManager*> s_imageManager{nullptr};

        void _throwTaken(const CNameTag& name)
        {
            ORVANE_RAISE(CInvalidDataException, CString("Image '") + name.getString() + CString("' already exists\n"));
        }


        // An empty reference and an object of another class both come back empty, so the result
        // alone does not tell them apart. Callers that need to know test the CNamed reference
        // first, as load2D does.
        CRefPtr<CImage> _asImage(const CRefPtr<CNamed>& named)
        {
            return CRefPtr<CImage>(dynamic_cast<CImage*>(named.get()));
        }

        CRefPtr<C2DImage> _as2D(const CRefPtr<CNamed>& named)
        {
            return CRefPtr<C2DImage>(dynamic_cast<C2DImage*>(named.get()));
        }

        // Without a location manager the location is built directly, so loading by path still
        // works. There adopt takes over the reference the new object starts with.
        CRefPtr<CResourceLocation> _fileLocation(const CString& path)
        {
            if (CResourceLocationManager* locations = CResourceLocationManager::getInstance())
            {
                return CRefPtr<CResourceLocation>(locations->createFileLocation(path));
            }
            return CRefPtr<CResourceLocation>::adopt(new CFileResourceLocation(path));
        }
    } // namespace

    CImageManager::CImageManager()
    {
        CImageManager* expected = nullptr;
        // Succeeds only while no manager is registered, so a second manager does not displace the
        // first.
        s_imageManager.compare_exchange_strong(expected, this);
    }

    CImageManager::~CImageManager()
    {
        CImageManager* expected = this;
        // Clears the pointer only if it is this manager's; destroying a second manager leaves the
        // first one reachable.
        s_imageManager.compare_exchange_strong(expected, nullptr);

        // An image that outlives the manager must not hand itself back to it later.
        std::vector<CImage*> remaining;
        {
            // Copied so that the loop below runs without the lock and off the set itself: remove
            // locks the same mutex, which one thread must not lock twice, and erases from the set.
            std::lock_guard<std::mutex> guard(m_lock);
            remaining.assign(m_images.begin(), m_images.end());
        }
        for (CImage* image : remaining)
        {
            image->setManager(nullptr);
        }
    }

    CImageManager* CImageManager::getInstance()
    {
        return s_imageManager.load();
    }

    // Records the image whether or not it has a name; the return value is 1 for a named image and
    // 0 for one with the empty tag.
    uint32_t CImageManager::add(CManaged* object)
    {
        CImage* image = static_cast<CImage*>(object);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_images.insert(image);
        }
        return image->getName().getID() != CNameTag::EmptyID ? 1u : 0u;
    }

    // Erasing an image that is not in the set changes nothing.
    void CImageManager::remove(CManaged* object)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_images.erase(static_cast<CImage*>(object));
    }

    void CImageManager::destroyObject(CManaged* object)
    {
        delete object;
    }

    uint32_t CImageManager::getImageCount() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return static_cast<uint32_t>(m_images.size());
    }

    // Takes over the caller's reference to a freshly read image and ties it to this manager. Null
    // passes through as an empty reference, so the loaders can hand their result straight in.
    CRefPtr<CImage> CImageManager::_keep(CImage* image)
    {
        CRefPtr<CImage> kept = CRefPtr<CImage>::adopt(image);
        if (kept)
        {
            kept->setManager(this);
        }
        return kept;
    }

    // Returns a borrowed pointer: the references taken here are dropped before the caller receives
    // it, so another holder has to keep the image alive.
    CImage* CImageManager::find(const CNameTag& name) const
    {
        return _asImage(CNameManager::findLoaded(name)).get();
    }

    CRefPtr<C2DImage> CImageManager::findImage(const CNameTag& name) const
    {
        return _as2D(CNameManager::findNamed(name));
    }

    CRefPtr<CImage> CImageManager::findAnyImage(const CNameTag& name) const
    {
        return _asImage(CNameManager::findNamed(name));
    }

    // Being loaded is not enough: the object also needs a managed ID other than NoID. Its class is
    // not checked, so an object that is not an image counts too.
    bool CImageManager::exists(const CNameTag& name) const
    {
        CRefPtr<CNamed> found = CNameManager::findLoaded(name);
        return found && found->getManagedID() != CManaged::NoID;
    }

    // A name held by an object of another class gives an empty reference and no file is read. A
    // file that turns out not to be a 2D image is released before setManager is reached; the type
    // test is also what allows the static_cast at the end.
    CRefPtr<C2DImage> CImageManager::findImage2D(const CNameTag& name, CResourceLocation* location)
    {
        if (CRefPtr<CNamed> found = CNameManager::findNamed(name))
        {
            return _as2D(found);
        }
        CRefPtr<CImage> image = CRefPtr<CImage>::adopt(loadImageFile(name, location));
        if (!image || image->getImageType() != 0)
        {
            return CRefPtr<C2DImage>();
        }
        image->setManager(this);
        return CRefPtr<C2DImage>(static_cast<C2DImage*>(image.get()));
    }

    // Reads without looking the name up first, unlike findImage2D, and accepts an image of any
    // type.
    CRefPtr<CImage> CImageManager::loadFromStream(const CNameTag& name, CResourceLocation* location, CStream& stream)
    {
        return _keep(deserializeImage(name, location, &stream));
    }

    CRefPtr<CImage> CImageManager::loadFromStream(const CNameTag& name, CStream& stream)
    {
        return loadFromStream(name, nullptr, stream);
    }

    CRefPtr<CImage> CImageManager::loadFromFile(const CNameTag& name, CResourceLocation* location)
    {
        return _keep(loadImageFile(name, location));
    }

    // Looks the name up before touching the disk, so an image already loaded is returned even if
    // its file has gone since. A name held by another class, a missing file and a file of another
    // image type are each logged and give an empty reference.
    CRefPtr<C2DImage> CImageManager::load2D(const CString& path)
    {
        // The image is named and looked up by its resolved path, so every spelling of a path that
        // resolves alike finds the one image.
        const CString resolved = CFileUtils::resolvePath(path);
        const CNameTag key(resolved);
        if (CRefPtr<CNamed> found = CNameManager::findNamed(key))
        {
            if (CRefPtr<C2DImage> image = _as2D(found))
            {
                return image;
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
        // The temporary location lives until the end of this statement, so the pointer from get
        // stays valid for the whole load.
        CRefPtr<CImage> image = CRefPtr<CImage>::adopt(loadImageFile(key, _fileLocation(path).get()));
        if (!image)
        {
            return CRefPtr<C2DImage>();
        }
        // Tested before setManager, so an image of another type is released without joining this
        // manager.
        if (image->getImageType() != 0)
        {
            logPrint("Warning: 2D image file '%s' and path '%s' is not a 2D image\n", path.getBuffer(),
                     resolved.getBuffer());
            return CRefPtr<C2DImage>();
        }
        image->setManager(this);
        return CRefPtr<C2DImage>(static_cast<C2DImage*>(image.get()));
    }

    // Follows the same steps as load2D but accepts any image type. A name held by something other
    // than an image gives an empty reference without a log line.
    CRefPtr<CImage> CImageManager::locate(const CString& path)
    {
        const CString resolved = CFileUtils::resolvePath(path);
        const CNameTag key(resolved);
        if (CRefPtr<CNamed> found = CNameManager::findNamed(key))
        {
            return _asImage(found);
        }
        if (!CFileUtils::exists(path))
        {
            logPrint("Warning: Could not locate image '%s' (%s) on disk\n", path.getBuffer(), resolved.getBuffer());
            return CRefPtr<CImage>();
        }
        return _keep(loadImageFile(key, _fileLocation(path).get()));
    }

    // The name is tested before the image is built, so a taken name raises with nothing to undo.
    // Null pixels are allowed; create2DArray uses that to get a zeroed image it can fill.
    CRefPtr<C2DImage> CImageManager::create2D(const CNameTag& name, uint32_t width, uint32_t height, uint32_t format,
                                              const void* pixels, uint32_t mipCount, uint32_t arraySize)
    {
        if (CNameManager::hasLiveObject(name))
        {
            _throwTaken(name);
        }
        C2DImage* image = new C2DImage(name, CUnknownResourceLocation::getInstance(), width, height, format, pixels,
                                       mipCount, arraySize);
        image->setManager(this);
        return CRefPtr<C2DImage>::adopt(image);
    }

    CRefPtr<C3DImage> CImageManager::create3D(const CNameTag& name, uint32_t width, uint32_t height, uint32_t depth,
                                              uint32_t format, const void* pixels, uint32_t mipCount,
                                              uint32_t arraySize)
    {
        if (CNameManager::hasLiveObject(name))
        {
            _throwTaken(name);
        }
        C3DImage* image = new C3DImage(name, CUnknownResourceLocation::getInstance(), width, height, depth, format,
                                       pixels, mipCount, arraySize);
        image->setManager(this);
        return CRefPtr<C3DImage>::adopt(image);
    }

    // Makes a single cube with one level, which is six slices of size × size. The size is tested
    // before the name, so a zero raises the dimension error even when the name is taken too.
    CRefPtr<CCubeImage> CImageManager::createCube(const CNameTag& name, uint32_t size, uint32_t format)
    {
        if (size == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid image dimensions!\n");
        }
        if (CNameManager::hasLiveObject(name))
        {
            _throwTaken(name);
        }
        CCubeImage* image = new CCubeImage(name, CUnknownResourceLocation::getInstance(), size, format, 1, 1);
        image->setManager(this);
        return CRefPtr<CCubeImage>::adopt(image);
    }

    // Registers a copy under the new name and leaves the passed image as it was, so the caller
    // keeps its own.
    CRefPtr<C2DImage> CImageManager::addImage(const CNameTag& name, const CImage& image)
    {
        if (CNameManager::findNamed(name))
        {
            _throwTaken(name);
        }
        C2DImage* copy = new C2DImage(image, name);
        copy->setManager(this);
        return CRefPtr<C2DImage>::adopt(copy);
    }

    // Joins the slices of several images into one 2D array. The first entry that is not null sets
    // dimensions, format and gamma, and later ones must match it in size and format or they are
    // logged and left blank. With no such entry the result is an empty reference. The array is
    // created only after the checks, so a taken name raises at that point.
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
        // Summed in 64 bits so that many large arrays cannot wrap before the limit test. Refused
        // entries count as well: one slice, a null, a refused image of six slices and one more
        // slice make 9, and the last lands at index 8.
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
                logPrint("Error creating 2d texture array '%s': Image '%s' is not %dx%d!\n", ImageFiles::nameText(name),
                         ImageFiles::nameText(image->getName()), static_cast<int>(first->getWidth()),
                         static_cast<int>(first->getHeight()));
            }
            else if (image->getFormat() != first->getFormat())
            {
                logPrint("Error creating 2d texture array '%s': Image '%s' does not have a consistent pixel format. "
                         "Array format is %d and image format is %d\n",
                         ImageFiles::nameText(name), ImageFiles::nameText(image->getName()), static_cast<int>(first->getFormat()),
                         static_cast<int>(image->getFormat()));
            }
            else
            {
                accepted[i] = true;
                // Only accepted images take part, so a refused one cannot cost the array its mips.
                sameMips = sameMips && image->getMipCount() == first->getMipCount();
            }
        }
        if (sliceCount > 0xFFFFFFFFull)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid image dimensions!\n");
        }
        // The array can have only one level count. If accepted images have 9 and 5 levels, it gets
        // 1, and just the top level of each slice is copied.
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
            // Declared outside the branch because source may point into its pixels, which have to
            // last through the copy loop below.
            CRefPtr<C2DImage> regamma;
            const uint8_t* source = image->getPixels();
            if (srgb && std::fabs(image->getGamma() - array->getGamma()) >= 1.1920929e-7f)
            {
                // Worked on as a copy, so the caller's image keeps its pixels and gamma. The order
                // matters because applyGamma reads the current exponent: an image at 2.2 joining
                // an array at 2.4 is decoded with 2.2, set to 2.4 and encoded with 2.4.
                regamma = CRefPtr<C2DImage>::adopt(new C2DImage(*image, CNameTag()));
                regamma->applyGamma(false);
                regamma->setGamma(array->getGamma());
                regamma->applyGamma(true);
                source = regamma->getPixels();
            }
            const uint32_t imageSliceBytes = CPixelFormat::getMipChainBytes(image->getWidth(), image->getHeight(),
                                                                            image->getFormat(), image->getMipCount());
            // Holds because mipCount is either the image's own level count or 1.
            ORVANE_ASSERT(sliceBytes <= imageSliceBytes);
            // Source and target have different strides when the array keeps fewer levels: the
            // source steps over its whole chain, while only the first sliceBytes of it are copied.
            for (uint32_t slice = 0; slice < slices; ++slice)
            {
                std::memcpy(target, source + static_cast<size_t>(imageSliceBytes) * slice, sliceBytes);
                target += sliceBytes;
            }
        }
        return array;
    }

    // Copies into the existing object instead of replacing it, so references held elsewhere stay
    // good. Null or an image that is not 2D gives an empty reference and leaves the old pixels.
    // setData raises when the data sizes differ, again before writing anything.
    CRefPtr<C2DImage> CImageManager::_replacePixels(C2DImage* existing, CImage* read)
    {
        // The read image is destroyed on every path, also when its size does not fit.
        CRefPtr<CImage> temporary = CRefPtr<CImage>::adopt(read);
        if (!temporary || temporary->getImageType() != 0)
        {
            return CRefPtr<C2DImage>();
        }
        existing->setData(temporary->getDataSize(), temporary->getPixels());
        return CRefPtr<C2DImage>(existing);
    }

    namespace
    {
        // Gives the image being read a name of its own, since the existing image still holds the
        // real one during a reload. The prefix and at most eight hex digits take 27 characters,
        // well within the buffer.
        CNameTag _temporaryName()
        {
            char text[64];
            std::snprintf(text, sizeof(text), "_orvane_reloadTemp_%x",
                          static_cast<unsigned int>(Orvane::Engine::rand()));
            return CNameTag(text);
        }
    } // namespace

    // A name not yet in use turns the reload into an ordinary load. Otherwise the object must be a
    // 2D image, and the new file must have the same data size as the old pixels.
    CRefPtr<C2DImage> CImageManager::reloadFromLocation(const CNameTag& name, CResourceLocation* location)
    {
        CRefPtr<CNamed> found = CNameManager::findNamed(name);
        if (!found)
        {
            return findImage2D(name, location);
        }
        CRefPtr<C2DImage> existing = _as2D(found);
        if (!existing)
        {
            logPrint("'%s' is not a C2DImage!\n", ImageFiles::nameText(name));
            return CRefPtr<C2DImage>();
        }
        CRefPtr<C2DImage> result = _replacePixels(existing.get(), loadImageFile(_temporaryName(), location));
        if (result)
        {
            // Set only after the pixels were replaced; a failed or raising reload keeps the old
            // location.
            result->setLocation(location);
        }
        return result;
    }

    CRefPtr<C2DImage> CImageManager::reload(const CString& path)
    {
        // Named by the resolved path, as load2D and locate name what they read.
        return reloadFromLocation(CNameTag(CFileUtils::resolvePath(path)), _fileLocation(path).get());
    }

    // Works like reloadFromLocation, but the existing image keeps its location because a stream
    // brings none. For a new name the type is tested after loadFromStream has tied the image to
    // this manager; if it is not 2D, the reference is dropped on return.
    CRefPtr<C2DImage> CImageManager::reloadFromStream(const CNameTag& name, CStream& stream)
    {
        CRefPtr<CNamed> found = CNameManager::findNamed(name);
        if (!found)
        {
            CRefPtr<CImage> loaded = loadFromStream(name, nullptr, stream);
            return loaded && loaded->getImageType() == 0 ? CRefPtr<C2DImage>(static_cast<C2DImage*>(loaded.get()))
                                                         : CRefPtr<C2DImage>();
        }
        CRefPtr<C2DImage> existing = _as2D(found);
        if (!existing)
        {
            logPrint("'%s' is not a C2DImage!\n", ImageFiles::nameText(name));
            return CRefPtr<C2DImage>();
        }
        return _replacePixels(existing.get(), deserializeImage(_temporaryName(), nullptr, &stream));
    }
} // namespace Orvane::Engine
