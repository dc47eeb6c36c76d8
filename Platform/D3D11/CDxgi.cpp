/*
 * Adapters, outputs and swap chains are served here from the settings in runtimeOptions() and from
 * OpenGL textures. A factory makes adapters and swap chains, an adapter makes its outputs, and a
 * swap chain finds its output through its device's adapter. Creating a swap chain settles its
 * description first and then builds one back buffer texture from it; resizing repeats that step.
 * Presenting posts work to the device's OpenGL queue and then paces the caller against the end of
 * that work. Queued window copies share a small locked record with their swap chain, so they can
 * still run after it is gone.
 */
#include "Platform/D3D11/CDxgi.h"

#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLPassCosts.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/Format.h"
#include "Platform/D3D11/X11Window.h"

// Must come before glcorearb.h, which declares functions such as glGetTextureImage as callable
// prototypes only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace Orvane::D3D11
{
    namespace
    {
        SScriptedAdapter softwareAdapter()
        {
            SScriptedAdapter a;
            a.m_description = u"Mesa llvmpipe (OpenGL 4.5 software rasterizer)";
            a.m_vendorId = 0x10005;
            a.m_deviceId = 0x0001;
            // sysconf returns -1 for a value it cannot give, so both are checked while still
            // signed; cast first, -1 would become a huge memory size. Half of physical memory is
            // reported: 4194304 pages of 4096 bytes are 16 GiB, giving 8 GiB.
            const long pages = sysconf(_SC_PHYS_PAGES);
            const long pageSize = sysconf(_SC_PAGE_SIZE);
            if (pages > 0 && pageSize > 0)
            {
                a.m_sharedSystemMemory = std::uint64_t(pages) * std::uint64_t(pageSize) / 2;
            }
            // One default output, so that enumOutputs(0) succeeds on this adapter and a swap chain
            // on it has a containing output.
            a.m_outputs.push_back(SScriptedOutput());
            return a;
        }

        // Rebuilt from the options on every call. The software adapter, when enabled, must stay
        // first: enumAdapters1 marks index 0 as software on that basis, and the scripted adapters
        // then start at index 1.
        std::vector<SScriptedAdapter> adapterList()
        {
            const SRuntimeOptions& o = runtimeOptions();
            std::vector<SScriptedAdapter> list;
            if (o.m_softwareAdapter)
            {
                list.push_back(softwareAdapter());
            }
            list.insert(list.end(), o.m_adapters.begin(), o.m_adapters.end());
            return list;
        }

        // Tells whether a back buffer may have this format. The first group passes with every swap
        // effect, the second only without a flip effect: 29 is accepted for flip == false and
        // refused for flip == true. Everything else is refused, 0 included, which is why
        // resizeBuffers replaces 0 with the current format before asking.
        bool presentableFormat(std::uint32_t format, bool flip)
        {
            switch (format)
            {
            case 10:
            case 24:
            case 28:
            case 87:
                return true;
            case 29:
            case 91:
            case 88:
                return !flip;
            default:
                return false;
            }
        }
    } // namespace

    bool isCreateDxgiFactory2Available()
    {
        return runtimeOptions().m_createFactory2Available;
    }

    // The interface version is clamped to 1 to 4, so a configured 0 gives a version 1 factory and
    // a configured 7 a version 4 one. The output pointer is cleared before the availability check,
    // so a caller sees null when the factory is unavailable.
    TResult createDxgiFactory1(CDxgiFactory** factory)
    {
        if (factory == nullptr)
        {
            return TResult::InvalidArg;
        }
        *factory = nullptr;
        const SRuntimeOptions& o = runtimeOptions();
        if (!o.m_factoryAvailable)
        {
            return TResult::Fail;
        }
        *factory = new CDxgiFactory(std::clamp(o.m_factoryVersion, 1u, 4u), false);
        return TResult::Ok;
    }

    TResult createDxgiFactory2(std::uint32_t flags, CDxgiFactory** factory)
    {
        // Any flag bit other than Debug is refused, and in that case the caller's pointer is left
        // as it was.
        if (factory == nullptr || (flags & ~FactoryFlag::Debug))
        {
            return TResult::InvalidArg;
        }
        *factory = nullptr;
        const SRuntimeOptions& o = runtimeOptions();
        if (!o.m_createFactory2Available)
        {
            return TResult::NotImplemented;
        }
        if (!o.m_factoryAvailable)
        {
            return TResult::Fail;
        }
        // Refusing versions below 2 here is what lets the constructor call below cap only the
        // upper end, where createDxgiFactory1 needs a full clamp.
        if (o.m_factoryVersion < 2)
        {
            return TResult::NoInterface;
        }
        // A missing debug layer matters only to a caller that asks for it; without the flag
        // creation goes on.
        if ((flags & FactoryFlag::Debug) && !o.m_debugLayerAvailable)
        {
            return TResult::DxgiSdkComponentMissing;
        }
        *factory = new CDxgiFactory(std::min(o.m_factoryVersion, 4u), (flags & FactoryFlag::Debug) != 0);
        return TResult::Ok;
    }

    CDxgiFactory::CDxgiFactory(std::uint32_t version, bool debug) : m_debug(debug)
    {
        m_interfaceVersion = version;
    }

    CDxgiFactory::~CDxgiFactory() = default;

    // Each successful call makes a new adapter object, so asking twice for one index gives two
    // objects with the same description. Callers count up from 0 until DxgiNotFound, which marks
    // the end of the list and is not a fault.
    TResult CDxgiFactory::enumAdapters1(std::uint32_t index, CDxgiAdapter** adapter)
    {
        if (adapter == nullptr)
        {
            return TResult::InvalidArg;
        }
        *adapter = nullptr;
        std::vector<SScriptedAdapter> list = adapterList();
        if (index >= list.size())
        {
            return TResult::DxgiNotFound;
        }
        *adapter = new CDxgiAdapter(this, list[index], runtimeOptions().m_softwareAdapter && index == 0);
        return TResult::Ok;
    }

    // Splits the older single description into the windowed and fullscreen parts that
    // createSwapChainForHwnd takes, and leaves checks of the values to that method. getDesc joins
    // the two parts again.
    TResult CDxgiFactory::createSwapChain(CDevice* device, const SSwapChainDesc* desc, CDxgiSwapChain** swapChain)
    {
        // Cleared ahead of the argument check, so the caller's pointer is null even when the
        // device or description is the bad argument.
        if (swapChain)
        {
            *swapChain = nullptr;
        }
        if (device == nullptr || desc == nullptr || swapChain == nullptr)
        {
            return TResult::InvalidArg;
        }
        SSwapChainDesc1 d;
        d.m_width = desc->m_bufferDesc.m_width;
        d.m_height = desc->m_bufferDesc.m_height;
        d.m_format = desc->m_bufferDesc.m_format;
        d.m_sampleDesc = desc->m_sampleDesc;
        d.m_bufferUsage = desc->m_bufferUsage;
        d.m_bufferCount = desc->m_bufferCount;
        d.m_scaling = desc->m_bufferDesc.m_scaling;
        d.m_swapEffect = desc->m_swapEffect;
        d.m_alphaMode = TAlphaMode::Unspecified;
        d.m_flags = desc->m_flags;
        SSwapChainFullscreenDesc f;
        f.m_refreshRate = desc->m_bufferDesc.m_refreshRate;
        f.m_scanlineOrdering = desc->m_bufferDesc.m_scanlineOrdering;
        f.m_scaling = desc->m_bufferDesc.m_scaling;
        f.m_windowed = desc->m_windowed;
        return createSwapChainForHwnd(device, desc->m_outputWindow, &d, &f, nullptr, swapChain);
    }

    TResult CDxgiFactory::createSwapChainForHwnd(CDevice* device, WindowHandle window, const SSwapChainDesc1* desc,
                                                 const SSwapChainFullscreenDesc* fullscreenDesc, CDxgiOutput*,
                                                 CDxgiSwapChain** swapChain)
    {
        if (swapChain)
        {
            *swapChain = nullptr;
        }
        if (device == nullptr || desc == nullptr || swapChain == nullptr)
        {
            return TResult::InvalidArg;
        }
        SSwapChainDesc1 d = *desc;
        const bool flip = d.m_swapEffect == TSwapEffect::FlipSequential || d.m_swapEffect == TSwapEffect::FlipDiscard;
        // Between 1 and 16 buffers are allowed, but a flip effect needs at least 2 and no
        // multisampling. One buffer therefore passes without flip and fails with it, while 17
        // fails either way. A sample count of 0 and stereo are refused in both cases.
        if (!presentableFormat(d.m_format, flip) || d.m_bufferCount == 0 || d.m_bufferCount > 16 ||
            (flip && (d.m_bufferCount < 2 || d.m_sampleDesc.m_count != 1)) || d.m_sampleDesc.m_count == 0 ||
            d.m_stereo != 0)
        {
            return TResult::DxgiInvalidCall;
        }
        // Each zero dimension is filled in on its own from the window. A request of 0 x 600 on an
        // 800 x 500 window becomes 800 x 600. If the window size cannot be read, or is itself
        // zero, 1 is used, so the texture never gets an empty side.
        if (d.m_width == 0 || d.m_height == 0)
        {
            std::uint32_t w = 0;
            std::uint32_t h = 0;
            if (!x11WindowSize(window, w, h))
            {
                w = h = 1;
            }
            d.m_width = d.m_width ? d.m_width : std::max(w, 1u);
            d.m_height = d.m_height ? d.m_height : std::max(h, 1u);
        }
        // Versions above 3 are capped, but 0 is kept: present1, getDesc1 and getFullscreenDesc
        // then answer NoInterface.
        auto* chain = new CDxgiSwapChain(this, device, d, fullscreenDesc ? *fullscreenDesc : SSwapChainFullscreenDesc(),
                                         window, std::min(runtimeOptions().m_swapChainVersion, 3u));
        // Done after construction because a constructor has no result to return. On failure the
        // chain is released and the caller's pointer stays null.
        TResult r = chain->_createBackBuffer();
        if (failed(r))
        {
            chain->release();
            return r;
        }
        *swapChain = chain;
        return TResult::Ok;
    }

    // ---------------------------------------------------------------------------------------------------

    CDxgiAdapter::CDxgiAdapter(CDxgiFactory* factory, const SScriptedAdapter& script, bool software)
        : m_factory(factory), m_script(script), m_software(software)
    {
        m_interfaceVersion = 1;
    }

    TResult CDxgiAdapter::getDesc1(SAdapterDesc1* desc) const
    {
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        if (m_script.m_descFails)
        {
            return TResult::Fail;
        }
        *desc = SAdapterDesc1();
        // Longer descriptions are cut at 127 characters; a 200-character one loses its last 73.
        const std::size_t n = std::min<std::size_t>(m_script.m_description.size(), 127);
        std::copy_n(m_script.m_description.begin(), n, desc->m_description);
        desc->m_vendorId = m_script.m_vendorId;
        desc->m_deviceId = m_script.m_deviceId;
        desc->m_subSysId = m_script.m_subSysId;
        desc->m_revision = m_script.m_revision;
        desc->m_dedicatedVideoMemory = m_script.m_dedicatedVideoMemory;
        desc->m_dedicatedSystemMemory = m_script.m_dedicatedSystemMemory;
        desc->m_sharedSystemMemory = m_script.m_sharedSystemMemory;
        // Flag value 2 marks the software adapter, as decided by enumAdapters1 and not by the
        // vendor or device id.
        desc->m_flags = m_software ? 2 : 0;
        return TResult::Ok;
    }

    // Outputs are made afresh on each call, like adapters. With one scripted output, index 0
    // succeeds and index 1 returns DxgiNotFound.
    TResult CDxgiAdapter::enumOutputs(std::uint32_t index, CDxgiOutput** output)
    {
        if (output == nullptr)
        {
            return TResult::InvalidArg;
        }
        *output = nullptr;
        if (index >= m_script.m_outputs.size())
        {
            return TResult::DxgiNotFound;
        }
        *output = new CDxgiOutput(m_script.m_outputs[index]);
        return TResult::Ok;
    }

    TResult CDxgiAdapter::getParent(CDxgiFactory** factory)
    {
        if (factory == nullptr)
        {
            return TResult::InvalidArg;
        }
        *factory = nullptr;
        // A script can make the parent lookup fail; the caller's pointer has been cleared by then.
        if (m_script.m_parentFails)
        {
            return TResult::NoInterface;
        }
        *factory = m_factory.copyOut();
        return TResult::Ok;
    }

    CDxgiOutput::CDxgiOutput(const SScriptedOutput& output) : m_output(output) {}

    TResult CDxgiOutput::getDesc(SOutputDesc* desc) const
    {
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        if (m_output.m_descFails)
        {
            return TResult::Fail;
        }
        *desc = SOutputDesc();
        // At most 31 characters of the device name are copied; the rest is dropped.
        const std::size_t n = std::min<std::size_t>(m_output.m_deviceName.size(), 31);
        std::copy_n(m_output.m_deviceName.begin(), n, desc->m_deviceName);
        desc->m_desktopCoordinates = m_output.m_desktopCoordinates;
        desc->m_attachedToDesktop = m_output.m_attachedToDesktop;
        desc->m_rotation = m_output.m_rotation;
        // The object's own address serves as the monitor handle, so it identifies this CDxgiOutput
        // and means nothing once the object is destroyed. The cast is needed because the method is
        // const and the field is not a pointer to const.
        desc->m_monitor = const_cast<CDxgiOutput*>(this);
        return TResult::Ok;
    }

    // ---------------------------------------------------------------------------------------------------

    CDxgiSwapChain::CDxgiSwapChain(CDxgiFactory* factory, CDevice* device, const SSwapChainDesc1& desc,
                                   const SSwapChainFullscreenDesc& fullscreen, WindowHandle window,
                                   std::uint32_t version)
        : m_factory(factory), m_device(device), m_desc(desc), m_fullscreenDesc(fullscreen), m_window(window)
    {
        m_interfaceVersion = version;
        // From here on m_fullscreen is the current state and m_fullscreenDesc.m_windowed only the
        // initial one. The getters must report from m_fullscreen.
        m_fullscreen = fullscreen.m_windowed == 0;
    }

    CDxgiSwapChain::~CDxgiSwapChain()
    {
        // The window may go with the swap chain: copies still queued leave it alone.
        std::lock_guard lock(m_windowCopy->lock);
        // Taking the lock first waits out a copy that is in the middle of drawing to the window. A
        // copy that runs later finds this false and skips the drawing.
        m_windowCopy->live = false;
    }

    // Builds the single texture that stands for all buffers of the chain, whatever m_bufferCount
    // says. It reads m_desc, so the final size and format must be stored there before the call. On
    // failure m_backBuffer is left unchanged.
    TResult CDxgiSwapChain::_createBackBuffer()
    {
        STexture2DDesc t;
        t.m_width = m_desc.m_width;
        t.m_height = m_desc.m_height;
        t.m_format = m_desc.m_format;
        t.m_sampleDesc = m_desc.m_sampleDesc;
        t.m_bindFlags =
            Bind::RenderTarget | ((m_desc.m_bufferUsage & DxgiUsage::ShaderInput) ? Bind::ShaderResource : 0);
        CTexture2D* buffer = nullptr;
        TResult r = m_device->createTexture2D(&t, nullptr, &buffer);
        if (failed(r))
        {
            return TResult::DxgiInvalidCall;
        }
        // Adopted so that the chain holds exactly one reference. resizeBuffers takes a count above
        // 1 to mean that someone else still uses the buffer.
        m_backBuffer = CRef<CTexture2D>::adopt(buffer);
        m_backBuffer->setDebugName("Back buffer");
        return TResult::Ok;
    }

    // Queues the end of a frame and returns without waiting for the drawing itself, except as far
    // as _paceFrame holds the caller back. The sync interval is only checked for the range 0 to 4
    // and does not affect timing here.
    TResult CDxgiSwapChain::present(std::uint32_t syncInterval, std::uint32_t flags)
    {
        if (syncInterval > 4)
        {
            return TResult::DxgiInvalidCall;
        }
        // The test flag asks whether presenting would work, without presenting.
        if (flags & 1)
        {
            return TResult::Ok;
        }
        ++m_presentCount;
        // Read once, so the transfer entry and the endFrame below are either both posted or both
        // left out for this frame.
        const bool measured = CGLPassCosts::enabled();
        if (measured)
        {
            m_device->_gl().post([buffer = m_backBuffer](CGLExecutor& e) { e.enterTransfer("present", buffer.get()); });
        }
        // Holds the queue position of the last work posted for this frame, with 0 meaning none
        // yet. Later posts overwrite it, because pacing has to follow the final one.
        std::uint64_t frameEnd = 0;
        if (runtimeOptions().m_presentToWindow && m_window != 0)
        {
            frameEnd = _postCopyToWindow();
        }
        // Posted after the window copy, so that the copy's cost still falls into the frame being
        // closed.
        if (measured)
        {
            frameEnd = m_device->_gl().post(
                [](CGLExecutor& e)
                {
                    if (e.m_passCosts)
                    {
                        e.m_passCosts->endFrame();
                    }
                });
        }
        // Nothing above gave a position, for example with window presenting off and measuring off,
        // or when the copy declined the format. An empty task then marks the end of the frame for
        // pacing.
        if (frameEnd == 0)
        {
            frameEnd = m_device->_gl().post([](CGLExecutor&) {});
        }
        // As DXGI does: the caller goes on while the device is at most the maximum frame latency behind.
        m_device->_paceFrame(frameEnd);
        return TResult::Ok;
    }

    TResult CDxgiSwapChain::present1(std::uint32_t syncInterval, std::uint32_t flags,
                                     const SPresentParameters* parameters)
    {
        // The version is checked before the parameters, so a version 0 chain answers NoInterface
        // even for a null pointer. The contents of the parameters are not used; the whole buffer
        // is presented.
        if (m_interfaceVersion < 1)
        {
            return TResult::NoInterface;
        }
        if (parameters == nullptr)
        {
            return TResult::InvalidArg;
        }
        return present(syncInterval, flags);
    }

    // Queues a read back of the back buffer and its drawing to the window, and returns the queue
    // position, or 0 if the buffer cannot be shown this way. Window, size and buffer are captured
    // by value, so a later resizeBuffers does not change a copy already queued.
    std::uint64_t CDxgiSwapChain::_postCopyToWindow()
    {
        const SFormatInfo& f = m_backBuffer->formatInfo();
        // The read back below assumes four bytes for each single pixel, and glGetTextureImage
        // cannot read multisampled textures. Other buffers are skipped, and present still
        // succeeds.
        if (f.m_bytesPerBlock != 4 || f.m_blockSize != 1 || m_desc.m_sampleDesc.m_count != 1)
        {
            return 0;
        }
        // Read back and shown in command order, on the OpenGL thread, so presenting does not wait for the
        // frame to be drawn.
        return m_device->_gl().post(
            [copy = m_windowCopy, buffer = m_backBuffer, window = m_window, width = m_desc.m_width,
             height = m_desc.m_height](CGLExecutor&)
            {
                // The vector is kept between frames to spare an allocation each time. Only these
                // queued tasks touch it, one after another on the OpenGL thread, so it needs no
                // lock.
                std::vector<std::uint8_t>& pixels = copy->pixels;
                // Widened before multiplying so the product is not computed in 32 bits. A 1920 x
                // 1080 frame takes 8294400 bytes.
                pixels.resize(std::size_t(width) * height * 4);
                glGetTextureImage(buffer->_glName(), 0, GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(pixels.size()),
                                  pixels.data());
                // Locked only now, after the slow read back, so the destructor waits at most for
                // one x11PutImage. The check and the drawing must stay under the same lock, or the
                // window could go between them.
                std::lock_guard lock(copy->lock);
                if (copy->live)
                {
                    x11PutImage(window, width, height, pixels.data());
                }
            });
    }

    TResult CDxgiSwapChain::getBuffer(std::uint32_t index, CTexture2D** buffer)
    {
        if (buffer == nullptr)
        {
            return TResult::InvalidArg;
        }
        *buffer = nullptr;
        // Only index 0 exists, even when the description names more buffers, since one texture
        // stands for them all.
        if (index != 0)
        {
            return TResult::DxgiInvalidCall;
        }
        *buffer = m_backBuffer.copyOut();
        return TResult::Ok;
    }

    TResult CDxgiSwapChain::resizeBuffers(std::uint32_t bufferCount, std::uint32_t width, std::uint32_t height,
                                          std::uint32_t format, std::uint32_t flags)
    {
        // Every reference to the back buffer (views hold one too) must be gone first. Work still queued
        // for the OpenGL thread holds references of its own, which the runtime lets go first.
        if (m_backBuffer && m_backBuffer->getRefCount() > 1)
        {
            // Draining the queue drops the references held by queued tasks, such as the buffer
            // captured in present. If the count is still above 1 afterwards, the caller holds one,
            // and the resize is refused with nothing changed.
            CDeviceContext* context = nullptr;
            m_device->getImmediateContext(&context);
            context->waitIdle();
            context->release();
        }
        if (m_backBuffer && m_backBuffer->getRefCount() > 1)
        {
            return TResult::DxgiInvalidCall;
        }
        const bool flip =
            m_desc.m_swapEffect == TSwapEffect::FlipSequential || m_desc.m_swapEffect == TSwapEffect::FlipDiscard;
        SSwapChainDesc1 d = m_desc;
        // A count or format of 0 keeps the current value. Changes go into a copy, so a refusal
        // below leaves m_desc as it was. A count of 0 needs no check there, because creation
        // already refused it.
        if (bufferCount != 0)
        {
            d.m_bufferCount = bufferCount;
        }
        if (format != 0)
        {
            d.m_format = format;
        }
        if (!presentableFormat(d.m_format, flip) || d.m_bufferCount > 16 || (flip && d.m_bufferCount < 2))
        {
            return TResult::DxgiInvalidCall;
        }
        // As at creation, each zero dimension is taken from the window by itself and raised to at
        // least 1.
        if (width == 0 || height == 0)
        {
            std::uint32_t w = 1;
            std::uint32_t h = 1;
            x11WindowSize(m_window, w, h);
            width = width ? width : std::max(w, 1u);
            height = height ? height : std::max(h, 1u);
        }
        d.m_width = width;
        d.m_height = height;
        d.m_flags = flags;
        // The new description must be in place before _createBackBuffer reads it, and the old one
        // is kept for the way back. The old texture is let go before the new one is requested, so
        // the chain does not hold both at once.
        const SSwapChainDesc1 previous = m_desc;
        m_desc = d;
        m_backBuffer.reset();
        if (failed(_createBackBuffer()))
        {
            // Goes back to the old description and requests a buffer of the old size. It is a new
            // texture, so the earlier picture is lost, and the caller still gets an error.
            m_desc = previous;
            _createBackBuffer();
            return TResult::DxgiInvalidCall;
        }
        return TResult::Ok;
    }

    // A mode is accepted but not applied: neither the window nor the back buffer changes size.
    TResult CDxgiSwapChain::resizeTarget(const SModeDesc* mode)
    {
        return mode == nullptr ? TResult::DxgiInvalidCall : TResult::Ok;
    }

    // Rebuilds the older description from the two stored parts. Size is what the chain really
    // uses, so a chain created with 0 x 0 reports the size taken from the window.
    TResult CDxgiSwapChain::getDesc(SSwapChainDesc* desc) const
    {
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        *desc = SSwapChainDesc();
        desc->m_bufferDesc.m_width = m_desc.m_width;
        desc->m_bufferDesc.m_height = m_desc.m_height;
        desc->m_bufferDesc.m_format = m_desc.m_format;
        desc->m_bufferDesc.m_refreshRate = m_fullscreenDesc.m_refreshRate;
        desc->m_bufferDesc.m_scanlineOrdering = m_fullscreenDesc.m_scanlineOrdering;
        desc->m_bufferDesc.m_scaling = m_fullscreenDesc.m_scaling;
        desc->m_sampleDesc = m_desc.m_sampleDesc;
        desc->m_bufferUsage = m_desc.m_bufferUsage;
        desc->m_bufferCount = m_desc.m_bufferCount;
        desc->m_outputWindow = m_window;
        desc->m_windowed = m_fullscreen ? 0 : 1;
        desc->m_swapEffect = m_desc.m_swapEffect;
        desc->m_flags = m_desc.m_flags;
        return TResult::Ok;
    }

    TResult CDxgiSwapChain::getDesc1(SSwapChainDesc1* desc) const
    {
        if (m_interfaceVersion < 1)
        {
            return TResult::NoInterface;
        }
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        *desc = m_desc;
        return TResult::Ok;
    }

    TResult CDxgiSwapChain::getFullscreenDesc(SSwapChainFullscreenDesc* desc) const
    {
        if (m_interfaceVersion < 1)
        {
            return TResult::NoInterface;
        }
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        *desc = m_fullscreenDesc;
        // Overrides the stored value, which still tells how the chain was created and not what
        // setFullscreenState last set.
        desc->m_windowed = m_fullscreen ? 0 : 1;
        return TResult::Ok;
    }

    TResult CDxgiSwapChain::getHwnd(WindowHandle* window) const
    {
        if (window == nullptr)
        {
            return TResult::InvalidArg;
        }
        *window = m_window;
        return TResult::Ok;
    }

    // Both pointers are optional. A windowed chain gives a null target.
    TResult CDxgiSwapChain::getFullscreenState(bool* fullscreen, CDxgiOutput** target) const
    {
        if (fullscreen)
        {
            *fullscreen = m_fullscreen;
        }
        if (target)
        {
            *target = nullptr;
            if (m_fullscreen)
            {
                // The cast is needed because getContainingOutput is not const. Its result is
                // dropped on purpose of the contract here: with no output the target stays null
                // and the call still succeeds.
                const_cast<CDxgiSwapChain*>(this)->getContainingOutput(target);
            }
        }
        return TResult::Ok;
    }

    // Records the state for the getters and nothing more; the window is not touched and the
    // requested output is ignored.
    TResult CDxgiSwapChain::setFullscreenState(bool fullscreen, CDxgiOutput*)
    {
        m_fullscreen = fullscreen;
        return TResult::Ok;
    }

    // Gives the first output of the device's adapter wherever the window lies. An adapter without
    // outputs makes this return DxgiNotFound.
    TResult CDxgiSwapChain::getContainingOutput(CDxgiOutput** output)
    {
        if (output == nullptr)
        {
            return TResult::InvalidArg;
        }
        *output = nullptr;
        return m_device->_adapter()->enumOutputs(0, output);
    }

    TResult CDxgiSwapChain::getDevice(CDevice** device) const
    {
        if (device == nullptr)
        {
            return TResult::InvalidArg;
        }
        *device = m_device.copyOut();
        return TResult::Ok;
    }
} // namespace Orvane::D3D11
