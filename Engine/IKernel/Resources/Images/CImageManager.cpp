#include "IKernel/Resources/Images/CImageManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"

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
}
