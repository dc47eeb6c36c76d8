/*
 * Holds what a window's swap chain shares across back ends: the back buffers, their render target
 * views, an optional depth buffer and the current buffer index. A back end creates the textures
 * and views first and hands them to the constructor, then implements presenting, resizing and
 * fullscreen switching. In a frame, acquireNextImage yields the index of the buffer to draw to,
 * and present follows once drawing is done.
 */
#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceViews.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Only pointers to these types appear below, so declarations are enough and their headers stay
    // out of this one.
    class CDeviceFence;
    class CDeviceSemaphore;
    class CDisplayOutput;

    struct SDeviceSwapChainDesc
    {
        std::uint64_t window = 0;
        // 0 counts as 1.
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t colorFormat = 0;
        // 0: no depth buffer.
        std::uint32_t depthFormat = 0;
        // 0 counts as 2.
        std::uint32_t bufferCount = 0;
        std::uint32_t swapMode = 0;
        std::uint32_t unused = 0;
        std::uint8_t fullscreen = 0;
        std::uint8_t stereo = 0;
    };

    // The device's presentable buffers of a window, with their views and an optional depth buffer.
    class CDeviceSwapChain : public CDeviceObject
    {
    public:
        // Takes over the contents of both arrays, so the caller must not rely on them afterwards.
        // The depth texture and view are null when there is no depth buffer.
        CDeviceSwapChain(CRenderingDevice* device, const SDeviceSwapChainDesc& desc,
                         CArray<CRefPtr<CDeviceTexture>>&& backBuffers,
                         CArray<CRefPtr<CDeviceRenderTargetView>>&& backBufferViews, CDeviceTexture* depthTexture,
                         CDeviceDepthStencilView* depthView)
            : CDeviceObject(device), m_depthTexture(depthTexture), m_depthView(depthView),
              m_backBuffers(std::move(backBuffers)), m_backBufferViews(std::move(backBufferViews)), m_desc(desc)
        {
        }

        virtual bool getFullscreenState() = 0;
        virtual bool setFullscreenState(bool fullscreen) = 0;
        // Not provided by the Direct3D 11 back end.
        virtual void resizeBuffers(std::uint32_t width, std::uint32_t height) = 0;
        virtual void resizeTarget(std::uint32_t width, std::uint32_t height) = 0;
        virtual bool present() = 0;
        virtual CDisplayOutput* getContainingOutput() = 0;
        // Writes the current back-buffer index and signals the fence when given.
        virtual bool acquireNextImage(std::uint64_t timeout, CDeviceSemaphore* semaphore, CDeviceFence* fence,
                                      std::uint32_t& index) = 0;

        const SDeviceSwapChainDesc& getDesc() const { return m_desc; }
        const CArray<CRefPtr<CDeviceTexture>>& getBackBuffers() const { return m_backBuffers; }
        const CArray<CRefPtr<CDeviceRenderTargetView>>& getBackBufferViews() const { return m_backBufferViews; }
        // Null without a depth buffer, as is the view; check before use.
        CDeviceTexture* getDepthTexture() const { return m_depthTexture.get(); }
        CDeviceDepthStencilView* getDepthView() const { return m_depthView.get(); }
        std::uint32_t getBackBufferIndex() const { return m_backBufferIndex; }

    protected:
        // Members are destroyed in reverse order, so each view reference is released before the
        // reference to its texture.
        CRefPtr<CDeviceTexture> m_depthTexture;
        CRefPtr<CDeviceDepthStencilView> m_depthView;
        CArray<CRefPtr<CDeviceTexture>> m_backBuffers;
        CArray<CRefPtr<CDeviceRenderTargetView>> m_backBufferViews;
        SDeviceSwapChainDesc m_desc;
        // Starts at the first buffer. Nothing in this class advances it, so a derived class must
        // keep it current.
        std::uint32_t m_backBufferIndex = 0;
    };
} // namespace Orvane::Engine
