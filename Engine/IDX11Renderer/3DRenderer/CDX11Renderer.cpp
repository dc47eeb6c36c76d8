/*
 * Brings one renderer up on a Direct3D 11 device and takes it down again, and carries the
 * operations that concern the whole device. Construction runs _init, which builds capabilities,
 * texture units, the immediate-mode buffer and its techniques in an order where later steps read
 * earlier ones. A throw on the way and the destructor both end in _release, so teardown has to
 * cope with members that were not made yet. The swap chain's views are bound from _init and again
 * on each setSwapChain. Buffer byte counts are shared by the whole process, not held per renderer.
 */
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/3DRenderer/CDX11DeviceCaps.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderTechnique.h"
#include "IDX11Renderer/3DRenderer/CDX11SwapChain.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureUnit.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "Platform/D3D11/CDxgi.h"

#include <atomic>
#include <string>

namespace Orvane::Engine
{
    namespace CDX11RendererDetail
    {
        // Bytes of the live Direct3D vertex, index and structured buffers of the process.
        std::atomic<std::int64_t> s_bufferMemory[3] = {};

        // Megabytes as the memory line has always counted them.
        constexpr std::uint64_t BytesPerLoggedMegabyte = 1024000;
    } // namespace CDX11RendererDetail

    CDX11Renderer::CDX11Renderer(CDX11RenderingDevice* device, std::int32_t depthMode)
        : C3DRenderer(depthMode), m_renderingDevice(device), m_device(device->getDevice()),
          m_context(device->getImmediateContext()), m_samplerCache(device->getDevice())
    {
        try
        {
            _init();
        }
        catch (...)
        {
            // No destructor runs for an object whose constructor throws: let go of what _init made.
            _release();
            // Rethrown unchanged, so whoever creates the renderer sees the original cause, such as
            // a missing immediate-mode constant.
            throw;
        }
    }

    CDX11Renderer::~CDX11Renderer()
    {
        _release();
    }

    // Expects a partly built renderer as well: pointers are tested before use, and the device and
    // context go last because the objects released earlier may still need them.
    void CDX11Renderer::_release()
    {
        // What the core would release after this body still reaches the device through this object:
        // let it go while the device and this object's interface are whole.
        m_attachedShader = nullptr;
        m_attachedTechnique = nullptr;
        m_boundGroup = nullptr;
        m_boundIndexBuffer = nullptr;
        m_boundVertexBuffers.clear();
        m_pendingMipViews.clear();
        m_heldMipTextures.clear();
        m_tempDepthBuffers.clear();
        for (CRefPtr<CShaderTechnique>& technique : m_immediateTechniques)
        {
            technique = nullptr;
        }
        _detachSwapChain();
        // Default blocks, then the managers.
        shutdown();

        for (std::uint64_t i = 0; i < m_textureUnits.getSize(); ++i)
        {
            if (m_textureUnits[i] != nullptr)
            {
                // The array holds raw pointers made with new in _init, so clearing it alone would
                // leak the units; a slot may also be null.
                m_textureUnits[i]->release();
            }
        }
        m_textureUnits.clear();
        m_textureUnitFlags.clear();
        if (m_caps != nullptr)
        {
            m_caps->release();
            m_caps = nullptr;
        }

        m_immediateBuffer.reset();
        if (m_context)
        {
            // Clearing the state drops the references the context holds on bound resources.
            // Direct3D 11 puts off the destruction of released objects until a flush, so the flush
            // follows while the context still exists.
            m_context->clearState();
            m_context->flush();
            m_context.reset();
        }
        m_device.reset();
        m_debug.reset();
    }

    void CDX11Renderer::_init()
    {
        logPrint("Initializing D3D11 renderer...\n");
        C3DRenderer::init();

        // Has to come before the texture units, whose number is read from these capabilities.
        m_caps = new CDX11DeviceCaps(this, m_device.get());

        const std::uint32_t unitCount = m_caps->getCapabilities().m_textureUnits;
        for (std::uint32_t i = 0; i < unitCount; ++i)
        {
            m_textureUnits.add(new CDX11TextureUnit(this, CNameTag::fromID(CNameTag::UnnamedID), 0, i));
            m_textureUnitFlags.add(0);
        }

        if (m_swapChain)
        {
            _bindSwapChainTargets();
        }

        D3D11::CDebug* debug = nullptr;
        if (D3D11::succeeded(m_device->getDebug(&debug)))
        {
            // The call hands back a reference that is already counted, so it is adopted and not
            // counted twice. If the call fails, m_debug stays null and debugReport does nothing.
            m_debug = D3D11::CRef<D3D11::CDebug>::adopt(debug);
        }

        D3D11::SBufferDesc desc;
        // 1024 vertices of 192 bytes make 196608 bytes. Dynamic usage goes with CPU write access,
        // since such a buffer is filled by mapping it.
        desc.m_byteWidth = ImmediateBufferBytes;
        desc.m_usage = D3D11::TUsage::Dynamic;
        desc.m_bindFlags = D3D11::Bind::VertexBuffer;
        desc.m_cpuAccessFlags = D3D11::CpuAccess::Write;
        desc.m_miscFlags = 0;
        desc.m_structureByteStride = 0;
        D3D11::CBuffer* buffer = nullptr;
        const Platform::TResult result = m_device->createBuffer(&desc, nullptr, &buffer);
        if (D3D11::failed(result))
        {
            // A refused buffer is reported and start-up goes on, unlike a missing technique
            // constant, which ends it with an exception.
            CD3DUtil::reportError(result, "Failed to create immediate mode vertex buffer!\n");
        }
        else
        {
            m_immediateBuffer = D3D11::CRef<D3D11::CBuffer>::adopt(buffer);
            m_immediateBuffer->setDebugName("DX11 Immediate Mode Vertex Buffer");
        }

        _createImmediateTechniques();

        logPrintWide(L"DirectX 11 renderer created!\n");
        logPrint("Adapter: %s\n", m_caps->getGPUVendor().getLength() != 0 ? m_caps->getGPUVendor().getBuffer() : "");
        logPrintWide(L"Shader Model: %d.%d\n", static_cast<int>(m_caps->getCapabilities().m_shaderModelMajor),
                     static_cast<int>(m_caps->getCapabilities().m_shaderModelMinor));
        _logAdapterMemory();

        if (m_swapChain)
        {
            SSwapChainDesc chain;
            m_swapChain->getDescription(chain);
            setViewport(SViewport(static_cast<float>(chain.m_width), static_cast<float>(chain.m_height)));
        }
    }

    // One vertex shader serves all three techniques; they differ in the pixel shader, and the slot
    // order is plain, textured, cube-textured. The first one that cannot be completed raises, so
    // later slots stay null.
    void CDX11Renderer::_createImmediateTechniques()
    {
        CRefPtr<CVertexShader> vertex = m_shaderManager->findVertexShader(CNameTag("_orvane_vsImmediateMode"));
        m_immediateTechniques[0] = _createImmediateTechnique("_orvane_techImmediateMode", vertex.get(),
                                                             "_orvane_psImmediateMode",
                                                             "Failed to load constant for immediate mode shader!\n");
        m_immediateTechniques[1] = _createImmediateTechnique(
            "_orvane_techImmediateModeTex", vertex.get(), "_orvane_psImmediateModeTex",
            "Failed to load constant for immediate mode texture shader!\n");
        m_immediateTechniques[2] = _createImmediateTechnique(
            "_orvane_techImmediateModeTexCube", vertex.get(), "_orvane_psImmediateModeTexCube",
            "Failed to load constant for immediate mode texture shader!\n");
    }

    CRefPtr<CShaderTechnique> CDX11Renderer::_createImmediateTechnique(const char* name, CVertexShader* vertex,
                                                                       const char* pixelShaderName,
                                                                       const char* missingConstant)
    {
        CRefPtr<CPixelShader> pixel = m_shaderManager->findPixelShader(CNameTag(pixelShaderName));
        CRefPtr<CShaderTechnique> technique = createShaderTechnique(CNameTag(name), vertex, pixel.get(), nullptr);
        if (technique)
        {
            technique->setManager(m_shaderManager);
        }
        // A null technique, as when neither shader was found, takes the same path as a technique
        // without the constant: the id is invalid and the exception below is raised. Past that
        // test the technique is known not to be null.
        const std::uint32_t id =
            technique ? technique->findConstantId(CString("matWorldViewProj")) : CShaderTechnique::InvalidConstantID;
        if (id == CShaderTechnique::InvalidConstantID)
        {
            ORVANE_RAISE(CInternalErrorException, missingConstant);
        }
        technique->setConstantBinding(id, TShaderConstantBinding::WorldViewProjection);
        return technique;
    }

    void CDX11Renderer::_logAdapterMemory()
    {
        D3D11::CDxgiAdapter* adapter = nullptr;
        if (D3D11::failed(m_device->getAdapter(&adapter)))
        {
            logPrint("Cannot query amount of VRAM..\n");
            return;
        }
        // Adopted so that both the failing return below and the normal one drop the adapter
        // reference.
        auto owned = D3D11::CRef<D3D11::CDxgiAdapter>::adopt(adapter);
        D3D11::SAdapterDesc1 desc;
        if (D3D11::failed(adapter->getDesc1(&desc)))
        {
            logPrint("Cannot query amount of VRAM..\n");
            return;
        }
        using CDX11RendererDetail::BytesPerLoggedMegabyte;
        // The quotients are cut to whole numbers: 8 GiB, 8589934592 bytes, is logged as 8388. The
        // casts to int are needed because %d reads an int from the argument list.
        logPrint("VRAM: %d MB dedicated, %d MB system, %d MB shared\n",
                 static_cast<int>(desc.m_dedicatedVideoMemory / BytesPerLoggedMegabyte),
                 static_cast<int>(desc.m_dedicatedSystemMemory / BytesPerLoggedMegabyte),
                 static_cast<int>(desc.m_sharedSystemMemory / BytesPerLoggedMegabyte));
    }

    // Signed, so a buffer can take back what it added: 4096 and later -4096 leave the total where
    // it was. The type's value is the array index and must lie between 0 and 2; the atomic
    // counters let several renderers add at once.
    void CDX11Renderer::addBufferMemory(TBufferType type, std::int64_t bytes)
    {
        CDX11RendererDetail::s_bufferMemory[static_cast<std::uint32_t>(type)] += bytes;
    }

    std::int64_t CDX11Renderer::getBufferMemory(TBufferType type)
    {
        return CDX11RendererDetail::s_bufferMemory[static_cast<std::uint32_t>(type)].load();
    }

    // A null swap chain and one of another class both fail the cast, and then all targets are
    // unbound.
    void CDX11Renderer::_bindSwapChainTargets()
    {
        auto* chain = dynamic_cast<CDX11SwapChain*>(m_swapChain.get());
        if (chain == nullptr)
        {
            m_context->omSetRenderTargets(0, nullptr, nullptr);
            return;
        }
        D3D11::CRenderTargetView* view = chain->getRenderTargetView();
        // Without a back-buffer view the count is 0, so the null entry is not read, while the
        // depth view is still passed on.
        m_context->omSetRenderTargets(view != nullptr ? 1 : 0, &view, chain->getDepthStencilView());
    }

    void CDX11Renderer::setSwapChain(CSwapChain* swapChain)
    {
        // The core goes first, because the binding step reads m_swapChain and not the argument.
        C3DRenderer::setSwapChain(swapChain);
        _bindSwapChainTargets();
    }

    void CDX11Renderer::flush()
    {
        m_context->flush();
    }

    // Does the same as flush: queued commands are sent to the GPU without waiting for them to
    // finish.
    void CDX11Renderer::submit()
    {
        m_context->flush();
    }

    void CDX11Renderer::debugReport()
    {
        if (!m_debug)
        {
            return;
        }
        logPrint("---------------------------------------------- Check Errors "
                 "----------------------------------------------\n");
        m_debug->validateContext(m_context.get());
        logPrint("---------------------------------------------- Live Objects "
                 "----------------------------------------------\n");
        m_debug->reportLiveDeviceObjects(3);
        logPrint("%s\n", std::string(107, '-').c_str());
    }

    // Halves the wanted count until the device reports at least one quality level for the format.
    // A wish for 8 tries 8, 4 and 2; a wish for 6 tries 6 and 3. When nothing fits, when 0 or 1 is
    // wanted or when there is no device, the answer is 1, meaning no multisampling.
    std::uint32_t CDX11Renderer::getSupportedSampleCount(std::uint32_t format, std::uint32_t wanted) const
    {
        for (std::uint32_t count = wanted; count > 1 && m_device; count /= 2)
        {
            std::uint32_t levels = 0;
            if (!D3D11::failed(m_device->checkMultisampleQualityLevels(format, count, &levels)) && levels > 0)
            {
                return count;
            }
        }
        return 1;
    }

    std::uint32_t CDX11Renderer::getTextureInterpolatorCount() const
    {
        return m_caps->getCapabilities().m_textureInterpolators;
    }
} // namespace Orvane::Engine
