#pragma once

#include "IKernel/Patterns/CManaged.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    class CDisplayOutput;
    class CSwapChain;

    struct SSwapChainDesc
    {
        void* m_window = nullptr;
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        std::uint32_t m_format = 0;
        // 0 without a depth buffer.
        std::uint32_t m_depthFormat = 0;
        std::uint32_t m_bufferCount = 0;
        std::uint8_t m_fullscreen = 0;
        std::uint8_t m_stereo = 0;
        std::uint8_t m_vsync = 0;
    };

    // Told after the buffers changed size.
    struct SSwapChainCallbackEntry
    {
        void (*m_function)(CSwapChain* swapChain, void* userData) = nullptr;
        void* m_userData = nullptr;
    };

    // The presentable back buffer and depth buffer of a window. The back end does the device work; this
    // base keeps the resize listeners and the rules every back end shares.
    class CSwapChain : public CManaged
    {
    public:
        CSwapChain() = default;
        ~CSwapChain() override = default;

        virtual bool isFullscreen() = 0;
        virtual bool setFullscreen(bool fullscreen) = 0;
        // 0 counts as 1; unchanged size and format do nothing. Otherwise the buffer views are released,
        // the buffers resized, the listeners told, and the views made (and bound) again.
        virtual void resizeBuffers(std::uint32_t width, std::uint32_t height, std::uint32_t format);
        // Resizes the window or display mode itself; 0 counts as 1; unchanged values do nothing.
        virtual void resizeTarget(std::uint32_t width, std::uint32_t height, std::uint32_t format);
        // Sync interval 1 with vertical sync, else 0.
        virtual void present() = 0;
        // A failed query is logged and leaves the output as it was.
        virtual void getDescription(SSwapChainDesc& desc) = 0;
        // The output holding most of the window (a new reference), or null.
        virtual CDisplayOutput* getContainingOutput() = 0;

        // One entry per key; a second one for the same key is ignored.
        void addListener(const void* key, const SSwapChainCallbackEntry& entry);
        void removeListener(const void* key);
        bool hasListener(const void* key) const { return m_listeners.count(key) != 0; }
        std::uint64_t getListenerCount() const { return m_listeners.size(); }

    protected:
        // Device steps of resizeBuffers. _releaseBufferViews answers whether the views were bound.
        virtual bool _releaseBufferViews() = 0;
        virtual bool _resizeDeviceBuffers(std::uint32_t width, std::uint32_t height, std::uint32_t format) = 0;
        virtual void _recreateBufferViews(bool rebind) = 0;
        // Device step of resizeTarget; false when it failed.
        virtual bool _resizeDeviceTarget(std::uint32_t width, std::uint32_t height, std::uint32_t format) = 0;
        // The size and format the target was last given (the window's client area); false, with the
        // failure reported, when they cannot be read.
        virtual bool _getTargetSize(std::uint32_t& width, std::uint32_t& height, std::uint32_t& format) = 0;

        void _notifyListeners();

    private:
        std::unordered_map<const void*, SSwapChainCallbackEntry> m_listeners;
    };
} // namespace Orvane::Engine
