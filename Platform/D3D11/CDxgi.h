#pragma once
// DXGI: factories, adapters, outputs and swap chains. The first adapter is the OpenGL (llvmpipe) one;
// scripted adapters from the runtime options follow it.

#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/Descs.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Orvane::D3D11
{
    class CDevice;
    class CTexture2D;
    class CDxgiAdapter;

    class CDxgiOutput : public CObject
    {
    public:
        const char* getTypeName() const override { return "DxgiOutput"; }
        TResult getDesc(SOutputDesc* desc) const;

    private:
        explicit CDxgiOutput(const SScriptedOutput& output);
        SScriptedOutput m_output;
        friend class CDxgiAdapter;
    };

    class CDxgiFactory : public CObject
    {
    public:
        const char* getTypeName() const override { return "DxgiFactory"; }
        // DxgiNotFound past the last adapter.
        TResult enumAdapters1(std::uint32_t index, CDxgiAdapter** adapter);
        TResult createSwapChain(CDevice* device, const SSwapChainDesc* desc, class CDxgiSwapChain** swapChain);
        // Version 2 of the factory.
        TResult createSwapChainForHwnd(CDevice* device, WindowHandle window, const SSwapChainDesc1* desc,
                                       const SSwapChainFullscreenDesc* fullscreenDesc, CDxgiOutput* restrictToOutput,
                                       class CDxgiSwapChain** swapChain);
        bool isDebug() const { return m_debug; }

    private:
        CDxgiFactory(std::uint32_t version, bool debug);
        ~CDxgiFactory() override;
        bool m_debug;
        friend TResult createDxgiFactory1(CDxgiFactory**);
        friend TResult createDxgiFactory2(std::uint32_t, CDxgiFactory**);
    };

    class CDxgiAdapter : public CObject
    {
    public:
        const char* getTypeName() const override { return "DxgiAdapter"; }
        TResult getDesc1(SAdapterDesc1* desc) const;
        TResult enumOutputs(std::uint32_t index, CDxgiOutput** output);
        TResult getParent(CDxgiFactory** factory);
        bool isSoftware() const { return m_software; }
        const SScriptedAdapter& script() const { return m_script; }

    private:
        CDxgiAdapter(CDxgiFactory* factory, const SScriptedAdapter& script, bool software);
        CRef<CDxgiFactory> m_factory;
        SScriptedAdapter m_script;
        bool m_software;
        friend class CDxgiFactory;
    };

    class CDxgiSwapChain : public CObject
    {
    public:
        const char* getTypeName() const override { return "DxgiSwapChain"; }
        TResult present(std::uint32_t syncInterval, std::uint32_t flags);
        // Version 1.
        TResult present1(std::uint32_t syncInterval, std::uint32_t flags, const SPresentParameters* parameters);
        // Buffer 0 is the back buffer; it is a real texture.
        TResult getBuffer(std::uint32_t index, CTexture2D** buffer);
        // Refused with DxgiInvalidCall while anyone but the swap chain holds the back buffer (views count).
        TResult resizeBuffers(std::uint32_t bufferCount, std::uint32_t width, std::uint32_t height,
                              std::uint32_t format, std::uint32_t flags);
        TResult resizeTarget(const SModeDesc* mode);
        TResult getDesc(SSwapChainDesc* desc) const;
        TResult getDesc1(SSwapChainDesc1* desc) const;
        TResult getFullscreenDesc(SSwapChainFullscreenDesc* desc) const;
        TResult getHwnd(WindowHandle* window) const;
        TResult getFullscreenState(bool* fullscreen, CDxgiOutput** target) const;
        TResult setFullscreenState(bool fullscreen, CDxgiOutput* target);
        TResult getContainingOutput(CDxgiOutput** output);
        TResult getDevice(CDevice** device) const;

        // Frames presented so far.
        std::uint64_t presentCount() const { return m_presentCount; }

    private:
        CDxgiSwapChain(CDxgiFactory* factory, CDevice* device, const SSwapChainDesc1& desc,
                       const SSwapChainFullscreenDesc& fullscreen, WindowHandle window, std::uint32_t version);
        ~CDxgiSwapChain() override;
        TResult _createBackBuffer();
        // Posts the copy of the back buffer into the window; answers the command's sequence number (0 when
        // the format cannot be shown).
        std::uint64_t _postCopyToWindow();

        CRef<CDxgiFactory> m_factory;
        CRef<CDevice> m_device;
        SSwapChainDesc1 m_desc;
        SSwapChainFullscreenDesc m_fullscreenDesc;
        WindowHandle m_window;
        CRef<CTexture2D> m_backBuffer;
        bool m_fullscreen = false;
        std::uint64_t m_presentCount = 0;
        // What the OpenGL thread's copies into the window share with the swap chain: the frame read back
        // (kept between presents: a frame of fresh memory per present costs more than the read-back), and
        // whether the window may still be drawn to, which the swap chain's end takes away.
        struct SWindowCopy
        {
            std::mutex lock;
            bool live = true;
            std::vector<std::uint8_t> pixels;
        };
        std::shared_ptr<SWindowCopy> m_windowCopy = std::make_shared<SWindowCopy>();
        friend class CDxgiFactory;
    };

    TResult createDxgiFactory1(CDxgiFactory** factory);
    // The newer entry point; NotImplemented when the runtime options say it does not exist.
    TResult createDxgiFactory2(std::uint32_t flags, CDxgiFactory** factory);
    bool isCreateDxgiFactory2Available();
} // namespace Orvane::D3D11
