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

        uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;

    private:
        mutable std::mutex m_lock;
        std::unordered_map<uint32_t, CImage*> m_images;
    };
}
