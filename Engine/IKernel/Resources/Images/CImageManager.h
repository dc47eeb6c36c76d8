#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace Orvane::Engine
{
    class CImage;
    class C2DImage;
    class C3DImage;
    class CCubeImage;
    class CResourceLocation;
    class CStream;
    class CString;

    // The owner of named images. Names live in the name manager: every lookup goes through it, and a name
    // registered there but not loaded yet is loaded on demand. The last release of an image registered here
    // hands it back to be destroyed.
    class CImageManager : public CManager
    {
    public:
        // Registers this manager as the process-wide one when none is registered yet.
        CImageManager();
        // Clears the process-wide registration when it points here; images still registered are detached
        // and left to their own last release.
        virtual ~CImageManager();
        CImageManager(const CImageManager&) = delete;
        CImageManager& operator=(const CImageManager&) = delete;

        // The process-wide image manager, or null.
        static CImageManager* getInstance();

        // 1 for a named image, 0 for an unnamed one.
        uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void destroyObject(CManaged* object) override;

        // The image of that name (loading a registered entry first) if it is 2D; when nothing is known under
        // the name, the file of the location is read, and kept when it is a 2D image.
        virtual CRefPtr<C2DImage> findImage2D(const CNameTag& name, CResourceLocation* location);
        // A 2D image file by path: the image already known under the resolved path, else read from disk.
        virtual CRefPtr<C2DImage> load2D(const CString& path);
        // Reads an image file of any kind from the stream and registers it under name; null when no reader
        // knows the data.
        virtual CRefPtr<CImage> loadFromStream(const CNameTag& name, CResourceLocation* location, CStream& stream);
        // As loadFromStream, from a stream opened on the location.
        virtual CRefPtr<CImage> loadFromFile(const CNameTag& name, CResourceLocation* location);
        // An image of any kind by path, as load2D.
        virtual CRefPtr<CImage> locate(const CString& path);
        // A new zeroed (or copied from pixels) 2D image registered under name; throws CInvalidDataException
        // when a live object holds the name.
        virtual CRefPtr<C2DImage> create2D(const CNameTag& name, uint32_t width, uint32_t height, uint32_t format,
                                           const void* pixels, uint32_t mipCount, uint32_t arraySize);
        // A 2D texture array of the images' slices in order; a null or mismatching entry gives zeroed slices.
        virtual CRefPtr<C2DImage> create2DArray(const CNameTag& name, const CImage* const* images, uint32_t count);
        virtual CRefPtr<C3DImage> create3D(const CNameTag& name, uint32_t width, uint32_t height, uint32_t depth,
                                           uint32_t format, const void* pixels, uint32_t mipCount, uint32_t arraySize);
        // A 2D copy of image registered under name.
        virtual CRefPtr<C2DImage> addImage(const CNameTag& name, const CImage& image);
        // Replaces the pixels of the 2D image `name` with those read from the location (same data size
        // required) and makes the location the image's own; an unknown name is found or loaded as by
        // findImage2D. Null when nothing readable came or the image is not 2D.
        virtual CRefPtr<C2DImage> reloadFromLocation(const CNameTag& name, CResourceLocation* location);
        // reloadFromLocation of the image load2D or locate read from the path, from a file location of it.
        virtual CRefPtr<C2DImage> reload(const CString& path);
        // The 2D image of that name (a new reference), or null; never reads a file of its own.
        virtual CRefPtr<C2DImage> findImage(const CNameTag& name) const;
        // The image of that name of any kind, or null.
        virtual CRefPtr<CImage> findAnyImage(const CNameTag& name) const;
        // Whether a live image registered with a manager holds the name; never loads.
        virtual bool exists(const CNameTag& name) const;

        CRefPtr<CCubeImage> createCube(const CNameTag& name, uint32_t size, uint32_t format);

        // loadFromStream for bytes that come from no location.
        CRefPtr<CImage> loadFromStream(const CNameTag& name, CStream& stream);
        // reloadFromLocation with the bytes of a stream; the image's location stays.
        CRefPtr<C2DImage> reloadFromStream(const CNameTag& name, CStream& stream);
        // The live image of that name, or null (no reference is added); never loads.
        CImage* find(const CNameTag& name) const;
        // The images registered with this manager.
        uint32_t getImageCount() const;

    private:
        // Copies the pixels of a freshly read image into the existing one; null when the read image is
        // missing or not 2D.
        CRefPtr<C2DImage> _replacePixels(C2DImage* existing, CImage* read);
        CRefPtr<CImage> _keep(CImage* image);

        mutable std::mutex m_lock;
        std::unordered_set<CImage*> m_images;
    };
} // namespace Orvane::Engine
