/*
 * Wraps a DXGI swap chain and keeps views of its back buffer and of a matching depth buffer. The
 * constructor adopts the chain and builds the views, which rendering code then binds. A buffer
 * resize runs in three steps: _releaseBufferViews takes the targets off the context and remembers
 * them, _resizeDeviceBuffers changes the chain, and _recreateBufferViews builds new views and can
 * bind them again. The saved targets are state shared by the first and last step, so the order
 * matters. Device failures are mostly reported through CD3DUtil or returned as false, and can
 * leave the views empty.
 */
#include "IDX11Renderer/3DRenderer/CDX11SwapChain.h"

#include "ID3DShared/CD3DDisplayOutput.h"
#include "ID3DShared/CD3DUtil.h"
#include "IKernel/Debugging/CException.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace DX11SwapChainDetail
    {
        // Used when the description asks for no depth format, that is, when it holds 0.
        constexpr std::uint32_t FormatD24S8 = 45;
        constexpr const char* NoDeviceMessage =
            "Could not create swap chain views - failed to retrieve d3d11 device!\n";
    } // namespace DX11SwapChainDetail

    CDX11SwapChain::CDX11SwapChain(const CString& name, D3D11::CDxgiSwapChain* swapChain, const SSwapChainDesc& desc)
        : m_swapChain(D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(swapChain)), m_depthFormat(desc.m_depthFormat),
          m_vsync(desc.m_vsync != 0)
    {
        // With a null chain the object stays empty: no views exist, and present raises instead of
        // drawing.
        if (!m_swapChain)
        {
            return;
        }
        m_swapChain->setDebugName(name.isEmpty() ? "Unnamed CDX11SwapChain" : name.getBuffer());
        // Each query that succeeds hands over a reference of its own, which adopt takes without
        // adding another. A failed query leaves its member empty, and getDescription uses an empty
        // m_swapChain1 as the sign to fall back to the older description.
        D3D11::CDxgiSwapChain* versioned = nullptr;
        if (D3D11::queryInterface(m_swapChain.get(), 1, &versioned) == D3D11::TResult::Ok)
        {
            m_swapChain1 = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(versioned);
        }
        if (D3D11::queryInterface(m_swapChain.get(), 2, &versioned) == D3D11::TResult::Ok)
        {
            m_swapChain2 = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(versioned);
        }
        if (D3D11::queryInterface(m_swapChain.get(), 3, &versioned) == D3D11::TResult::Ok)
        {
            m_swapChain3 = D3D11::CRef<D3D11::CDxgiSwapChain>::adopt(versioned);
        }
        _createViews(desc.m_width, desc.m_height);
    }

    CDX11SwapChain::~CDX11SwapChain()
    {
        // The views go first because they hold on to buffers that belong to the chain. The chain's
        // own reference is dropped last.
        _releaseViews();
        m_swapChain3.reset();
        m_swapChain2.reset();
        m_swapChain1.reset();
        m_swapChain.reset();
    }

    void CDX11SwapChain::_releaseViews()
    {
        // Each view is dropped before the texture it refers to. The saved targets are not touched
        // here, since a resize still needs them after this call.
        m_depthStencilView.reset();
        m_depthTexture.reset();
        m_renderTargetView.reset();
    }

    // Builds the back buffer view first and the depth buffer second, returning at the first
    // failure. A failure in the depth part therefore leaves a usable render target view without
    // depth. The old views have to be released beforehand, as _releaseBufferViews does.
    void CDX11SwapChain::_createViews(std::uint32_t width, std::uint32_t height)
    {
        using namespace DX11SwapChainDetail;
        D3D11::CDevice* rawDevice = nullptr;
        D3D11::TResult result = m_swapChain->getDevice(&rawDevice);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "%s", NoDeviceMessage);
            return;
        }
        // getDevice returns a counted reference, so adopting it releases it on each way out of the
        // method.
        auto device = D3D11::CRef<D3D11::CDevice>::adopt(rawDevice);

        D3D11::CTexture2D* rawBackBuffer = nullptr;
        result = m_swapChain->getBuffer(0, &rawBackBuffer);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Could not create swap chain views - failed to retrieve back buffer!\n");
            return;
        }
        // The local reference to the back buffer ends with this method, after which only the view
        // keeps it alive. That matters for resizing, which DXGI refuses while references to the
        // buffers remain.
        auto backBuffer = D3D11::CRef<D3D11::CTexture2D>::adopt(rawBackBuffer);
        backBuffer->setDebugName("CDX11SwapChain Backbuffer");
        D3D11::CRenderTargetView* view = nullptr;
        result = device->createRenderTargetView(backBuffer.get(), nullptr, &view);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create swap chain render target view!\n");
            return;
        }
        m_renderTargetView = D3D11::CRef<D3D11::CRenderTargetView>::adopt(view);
        m_renderTargetView->setDebugName("CDX11SwapChain Render Target View");

        // The default is written to the member, so getDepthFormat reports it and later rebuilds
        // use the same format.
        if (m_depthFormat == 0)
        {
            m_depthFormat = FormatD24S8;
        }
        D3D11::STexture2DDesc depthDesc;
        // A chain can report a size of 0, but a texture needs at least one texel each way: 0 x 0
        // becomes 1 x 1.
        depthDesc.m_width = std::max(width, 1u);
        depthDesc.m_height = std::max(height, 1u);
        depthDesc.m_format = m_depthFormat;
        depthDesc.m_bindFlags = D3D11::Bind::DepthStencil;
        D3D11::CTexture2D* depth = nullptr;
        result = device->createTexture2D(&depthDesc, nullptr, &depth);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create swap chain depth buffer!\n");
            return;
        }
        m_depthTexture = D3D11::CRef<D3D11::CTexture2D>::adopt(depth);
        m_depthTexture->setDebugName("CDX11SwapChain Depth Stencil");
        D3D11::CDepthStencilView* depthView = nullptr;
        result = device->createDepthStencilView(m_depthTexture.get(), nullptr, &depthView);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create swap chain depth buffer view!\n");
            // Without its view the texture is of no use, so both are dropped and getDescription
            // then reports depth format 0.
            m_depthTexture.reset();
            return;
        }
        m_depthStencilView = D3D11::CRef<D3D11::CDepthStencilView>::adopt(depthView);
        m_depthStencilView->setDebugName("CDX11SwapChain Depth Stencil View");
    }

    // First step of a resize. It returns false, with the views and the context's bindings
    // untouched, if the device can't be reached.
    bool CDX11SwapChain::_releaseBufferViews()
    {
        D3D11::CDevice* rawDevice = nullptr;
        const D3D11::TResult result = m_swapChain->getDevice(&rawDevice);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "%s", DX11SwapChainDetail::NoDeviceMessage);
            return false;
        }
        auto device = D3D11::CRef<D3D11::CDevice>::adopt(rawDevice);
        D3D11::CDeviceContext* rawContext = nullptr;
        device->getImmediateContext(&rawContext);
        auto context = D3D11::CRef<D3D11::CDeviceContext>::adopt(rawContext);

        D3D11::CRenderTargetView* views[TargetSlots] = {};
        D3D11::CDepthStencilView* depth = nullptr;
        // The context adds a reference to each view it returns, and these are adopted below.
        // Unbinding right after makes the context let go of the back buffer too.
        context->omGetRenderTargets(TargetSlots, views, &depth);
        context->omSetRenderTargets(0, nullptr, nullptr);
        m_savedTargetIndex = -1;
        for (std::uint32_t i = 0; i < TargetSlots; ++i)
        {
            m_savedTargets[i] = D3D11::CRef<D3D11::CRenderTargetView>::adopt(views[i]);
            // The chain's own view is remembered by slot number and its reference dropped, because
            // a held one would block the resize. With another view in slot 0 and this chain's in
            // slot 1, slot 0 stays saved, slot 1 is emptied and the index becomes 1.
            if (m_savedTargetIndex < 0 && views[i] != nullptr && views[i] == m_renderTargetView.get())
            {
                m_savedTargetIndex = std::int32_t(i);
                m_savedTargets[i].reset();
            }
        }
        m_savedDepth = D3D11::CRef<D3D11::CDepthStencilView>::adopt(depth);
        // The same treatment for depth: a flag stands for the chain's own view, while a foreign
        // depth view is kept by reference.
        m_savedOwnDepth = depth != nullptr && depth == m_depthStencilView.get();
        if (m_savedOwnDepth)
        {
            m_savedDepth.reset();
        }
        _releaseViews();
        return true;
    }

    bool CDX11SwapChain::_resizeDeviceBuffers(std::uint32_t width, std::uint32_t height, std::uint32_t format)
    {
        D3D11::SSwapChainDesc desc;
        if (D3D11::failed(m_swapChain->getDesc(&desc)))
        {
            return false;
        }
        // The buffer count is read back from the chain so that it stays the same. Size and format
        // come from the caller.
        return D3D11::succeeded(m_swapChain->resizeBuffers(desc.m_bufferCount, width, height, format,
                                                           D3D11::SwapChainFlag::AllowModeSwitch));
    }

    // Last step of a resize. The saved state is cleared at the end whether or not the targets are
    // bound again, so that foreign views aren't kept alive. With rebind false the context stays
    // without the targets taken off it earlier.
    void CDX11SwapChain::_recreateBufferViews(bool rebind)
    {
        D3D11::SSwapChainDesc desc;
        const D3D11::TResult result = m_swapChain->getDesc(&desc);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to retrieve swap chain desc!\n");
        }
        else
        {
            // The size comes from the chain, not from the resize request: DXGI replaces a
            // requested 0 with the size of the window, and the depth buffer has to match the real
            // buffers.
            _createViews(desc.m_bufferDesc.m_width, desc.m_bufferDesc.m_height);
        }
        if (rebind)
        {
            if (m_savedTargetIndex >= 0)
            {
                // Puts the new view in the slot the old one had. If creating it failed, the slot
                // is bound as null.
                m_savedTargets[m_savedTargetIndex] = m_renderTargetView;
            }
            if (m_savedOwnDepth)
            {
                m_savedDepth = m_depthStencilView;
            }
            D3D11::CRenderTargetView* views[TargetSlots] = {};
            for (std::uint32_t i = 0; i < TargetSlots; ++i)
            {
                views[i] = m_savedTargets[i].get();
            }
            D3D11::CDevice* rawDevice = nullptr;
            if (D3D11::succeeded(m_swapChain->getDevice(&rawDevice)))
            {
                auto device = D3D11::CRef<D3D11::CDevice>::adopt(rawDevice);
                D3D11::CDeviceContext* rawContext = nullptr;
                device->getImmediateContext(&rawContext);
                auto context = D3D11::CRef<D3D11::CDeviceContext>::adopt(rawContext);
                context->omSetRenderTargets(TargetSlots, views, m_savedDepth.get());
            }
        }
        for (auto& saved : m_savedTargets)
        {
            saved.reset();
        }
        m_savedDepth.reset();
        m_savedTargetIndex = -1;
        m_savedOwnDepth = false;
    }

    bool CDX11SwapChain::_getTargetSize(std::uint32_t& width, std::uint32_t& height, std::uint32_t& format)
    {
        D3D11::SSwapChainDesc desc;
        const D3D11::TResult result = m_swapChain->getDesc(&desc);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to resize target due to inability to retrieve swap chain desc!\n");
            return false;
        }
        width = desc.m_bufferDesc.m_width;
        height = desc.m_bufferDesc.m_height;
        format = desc.m_bufferDesc.m_format;
        return true;
    }

    bool CDX11SwapChain::_resizeDeviceTarget(std::uint32_t width, std::uint32_t height, std::uint32_t format)
    {
        D3D11::SSwapChainDesc desc;
        if (D3D11::failed(m_swapChain->getDesc(&desc)))
        {
            return false;
        }
        // Refresh rate, scan-line order and scaling stay as they are.
        D3D11::SModeDesc mode = desc.m_bufferDesc;
        // The mode starts as a copy of the current one, and only these three fields are replaced.
        mode.m_width = width;
        mode.m_height = height;
        mode.m_format = format;
        return D3D11::succeeded(m_swapChain->resizeTarget(&mode));
    }

    bool CDX11SwapChain::isFullscreen()
    {
        bool fullscreen = false;
        D3D11::CDxgiOutput* output = nullptr;
        // The output comes back with a reference that has to be released, although only the flag
        // is wanted here.
        m_swapChain->getFullscreenState(&fullscreen, &output);
        if (output != nullptr)
        {
            output->release();
        }
        return fullscreen;
    }

    bool CDX11SwapChain::setFullscreen(bool fullscreen)
    {
        // A null output leaves the choice of monitor to DXGI, and is required when going back to
        // windowed mode.
        return D3D11::succeeded(m_swapChain->setFullscreenState(fullscreen, nullptr));
    }

    void CDX11SwapChain::present()
    {
        if (!m_swapChain)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid swap chain\n");
        }
        // An interval of 1 waits for the next vertical blank, while 0 presents at once.
        const D3D11::TResult result = m_swapChain->present(m_vsync ? 1 : 0, 0);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to present backbuffer!\n");
        }
    }

    void CDX11SwapChain::getDescription(SSwapChainDesc& out)
    {
        // Read from the texture that exists, not from m_depthFormat, so 0 means there is no depth
        // buffer.
        std::uint32_t depthFormat = 0;
        if (m_depthTexture)
        {
            D3D11::STexture2DDesc depthDesc;
            m_depthTexture->getDesc(&depthDesc);
            depthFormat = depthDesc.m_format;
        }
        // The newer interface is preferred because it can tell whether the chain is stereo. In
        // either branch a failed query returns before anything is written to out.
        if (m_swapChain1)
        {
            D3D11::SSwapChainDesc1 desc;
            D3D11::TResult result = m_swapChain1->getDesc1(&desc);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to retrieve swap chain desc!\n");
                return;
            }
            D3D11::SSwapChainFullscreenDesc fullscreen;
            result = m_swapChain1->getFullscreenDesc(&fullscreen);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to retrieve swap chain fullscreen desc!\n");
                return;
            }
            D3D11::WindowHandle window = 0;
            m_swapChain1->getHwnd(&window);
            out.m_window = reinterpret_cast<void*>(window);
            // DXGI stores the opposite flag: windowed 0 gives fullscreen 1.
            out.m_fullscreen = fullscreen.m_windowed == 0 ? 1 : 0;
            out.m_width = desc.m_width;
            out.m_height = desc.m_height;
            out.m_format = desc.m_format;
            out.m_stereo = desc.m_stereo != 0 ? 1 : 0;
            out.m_bufferCount = desc.m_bufferCount;
        }
        else
        {
            D3D11::SSwapChainDesc desc;
            const D3D11::TResult result = m_swapChain->getDesc(&desc);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to retrieve swap chain desc!\n");
                return;
            }
            out.m_window = reinterpret_cast<void*>(desc.m_outputWindow);
            out.m_fullscreen = desc.m_windowed == 0 ? 1 : 0;
            out.m_width = desc.m_bufferDesc.m_width;
            out.m_height = desc.m_bufferDesc.m_height;
            out.m_format = desc.m_bufferDesc.m_format;
            out.m_stereo = 0;
            out.m_bufferCount = desc.m_bufferCount;
        }
        out.m_depthFormat = depthFormat;
        out.m_vsync = m_vsync ? 1 : 0;
    }

    CDisplayOutput* CDX11SwapChain::getContainingOutput()
    {
        D3D11::CDxgiOutput* output = nullptr;
        const D3D11::TResult result = m_swapChain->getContainingOutput(&output);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to retrieve containing output!\n");
            return nullptr;
        }
        auto owned = D3D11::CRef<D3D11::CDxgiOutput>::adopt(output);
        // The caller receives a newly allocated object, or null after a failure. The reference
        // obtained here is released on return.
        return new CD3DDisplayOutput(owned.get());
    }
} // namespace Orvane::Engine
