#pragma once

#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "Platform/D3D11/CDxgi.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The presentable surface of a window: a DXGI swap chain, a view of its back buffer and a depth
    // buffer of its own. Only the rendering thread uses it.
    class CDX11SwapChain : public CSwapChain
    {
    public:
        static constexpr std::uint32_t TargetSlots = 8;

        // Takes over the caller's reference to the DXGI swap chain.
        CDX11SwapChain(const CString& name, D3D11::CDxgiSwapChain* swapChain, const SSwapChainDesc& desc);
        ~CDX11SwapChain() override;

        bool isFullscreen() override;
        bool setFullscreen(bool fullscreen) override;
        void present() override;
        void getDescription(SSwapChainDesc& desc) override;
        CDisplayOutput* getContainingOutput() override;

        D3D11::CDxgiSwapChain* getSwapChain() const { return m_swapChain.get(); }
        D3D11::CRenderTargetView* getRenderTargetView() const { return m_renderTargetView.get(); }
        D3D11::CTexture2D* getDepthTexture() const { return m_depthTexture.get(); }
        D3D11::CDepthStencilView* getDepthStencilView() const { return m_depthStencilView.get(); }
        std::uint32_t getDepthFormat() const { return m_depthFormat; }
        bool getVSync() const { return m_vsync; }

    protected:
        bool _releaseBufferViews() override;
        bool _resizeDeviceBuffers(std::uint32_t width, std::uint32_t height, std::uint32_t format) override;
        void _recreateBufferViews(bool rebind) override;
        bool _resizeDeviceTarget(std::uint32_t width, std::uint32_t height, std::uint32_t format) override;
        bool _getTargetSize(std::uint32_t& width, std::uint32_t& height, std::uint32_t& format) override;

    private:
        void _createViews(std::uint32_t width, std::uint32_t height);
        void _releaseViews();

        D3D11::CRef<D3D11::CDxgiSwapChain> m_swapChain;
        D3D11::CRef<D3D11::CDxgiSwapChain> m_swapChain1;
        D3D11::CRef<D3D11::CDxgiSwapChain> m_swapChain2;
        D3D11::CRef<D3D11::CDxgiSwapChain> m_swapChain3;
        D3D11::CRef<D3D11::CRenderTargetView> m_renderTargetView;
        D3D11::CRef<D3D11::CTexture2D> m_depthTexture;
        D3D11::CRef<D3D11::CDepthStencilView> m_depthStencilView;
        std::uint32_t m_depthFormat = 0;
        bool m_vsync = false;

        // The context's targets while the buffers are resized: put back afterwards with the new views
        // in place of the old ones.
        D3D11::CRef<D3D11::CRenderTargetView> m_savedTargets[TargetSlots];
        D3D11::CRef<D3D11::CDepthStencilView> m_savedDepth;
        std::int32_t m_savedTargetIndex = -1;
        bool m_savedOwnDepth = false;
    };
} // namespace Orvane::Engine
