#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Orvane::Engine
{
    class CImage;
    class C2DImage;
    class C3DImage;
    class CCubeImage;
    class CStream;
    class CString;

    // The owner of named images: images register under their name, and the last release of an image hands
    // it back here to be unregistered and destroyed.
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

        // A new zeroed (or copied from pixels) 2D image registered under name; throws CInvalidDataException
        // when the name is taken.
        CRefPtr<C2DImage> create2D(const CNameTag& name, uint32_t width, uint32_t height, uint32_t format,
                                   const void* pixels, uint32_t mipCount, uint32_t arraySize);
        // The registered image of that name, or null (no reference is added).
        CImage* find(const CNameTag& name) const;
        uint32_t getImageCount() const;

        // The registered 2D image of that name (a new reference), or null; other kinds give null.
        CRefPtr<C2DImage> findImage(const CNameTag& name) const;
        // The registered image of that name of any kind, or null.
        CRefPtr<CImage> findAnyImage(const CNameTag& name) const;
        bool exists(const CNameTag& name) const;

        // Reads an image file of any kind from the stream and registers it under name; null when no reader
        // knows the data.
        CRefPtr<CImage> loadFromStream(const CNameTag& name, CStream& stream);
        // A 2D image file by path: the registered one when the resolved path is known, else read from disk.
        CRefPtr<C2DImage> load2D(const CString& path);
        // An image of any kind by path, as load2D.
        CRefPtr<CImage> locate(const CString& path);

        CRefPtr<C3DImage> create3D(const CNameTag& name, uint32_t width, uint32_t height, uint32_t depth,
                                   uint32_t format, const void* pixels, uint32_t mipCount, uint32_t arraySize);
        CRefPtr<CCubeImage> createCube(const CNameTag& name, uint32_t size, uint32_t format);
        // A 2D texture array of the images' slices in order; a null or mismatching entry gives zeroed slices.
        CRefPtr<C2DImage> create2DArray(const CNameTag& name, const CImage* const* images, uint32_t count);
        // A 2D copy of image registered under name.
        CRefPtr<C2DImage> addImage(const CNameTag& name, const CImage& image);
        // Replaces the pixels of the registered 2D image `name` with those read from the stream (same data
        // size required); null when nothing readable came or the image is not 2D.
        CRefPtr<C2DImage> reloadFromStream(const CNameTag& name, CStream& stream);

        uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;

    private:
        mutable std::mutex m_lock;
        std::unordered_map<uint32_t, CImage*> m_images;
    };
}
