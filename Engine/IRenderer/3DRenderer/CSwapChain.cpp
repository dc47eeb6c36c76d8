#include "IRenderer/3DRenderer/CSwapChain.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CArray.h"

#include <algorithm>

namespace Orvane::Engine
{
    void CSwapChain::resizeBuffers(std::uint32_t width, std::uint32_t height, std::uint32_t format)
    {
        width = std::max(width, 1u);
        height = std::max(height, 1u);
        SSwapChainDesc desc;
        getDescription(desc);
        if (desc.m_width == width && desc.m_height == height && desc.m_format == format)
        {
            return;
        }
        const bool rebind = _releaseBufferViews();
        // Listeners hear only of a resize that happened; after a refusal the views are made again over
        // the buffers as they were.
        if (_resizeDeviceBuffers(width, height, format))
        {
            _notifyListeners();
        }
        else
        {
            logPrint("Failed to resize buffers!\n");
        }
        _recreateBufferViews(rebind);
    }

    void CSwapChain::resizeTarget(std::uint32_t width, std::uint32_t height, std::uint32_t format)
    {
        width = std::max(width, 1u);
        height = std::max(height, 1u);
        std::uint32_t currentWidth = 0;
        std::uint32_t currentHeight = 0;
        std::uint32_t currentFormat = 0;
        // Without the current size there is nothing to compare with: the failure was reported.
        if (!_getTargetSize(currentWidth, currentHeight, currentFormat))
        {
            return;
        }
        if (currentWidth == width && currentHeight == height && currentFormat == format)
        {
            return;
        }
        if (!_resizeDeviceTarget(width, height, format))
        {
            logPrint("Failed to resize target!\n");
        }
    }

    void CSwapChain::addListener(const void* key, const SSwapChainCallbackEntry& entry)
    {
        m_listeners.emplace(key, entry);
    }

    void CSwapChain::removeListener(const void* key)
    {
        m_listeners.erase(key);
    }

    void CSwapChain::_notifyListeners()
    {
        // A listener may remove itself (or others) while it is told: call from a copy.
        CArray<SSwapChainCallbackEntry> entries;
        for (const auto& listener : m_listeners)
        {
            entries.add(listener.second);
        }
        for (std::uint64_t i = 0; i < entries.getSize(); ++i)
        {
            if (entries[i].m_function != nullptr)
            {
                entries[i].m_function(this, entries[i].m_userData);
            }
        }
    }
} // namespace Orvane::Engine
