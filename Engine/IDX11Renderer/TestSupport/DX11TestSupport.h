/*
 * Gives tests a Direct3D 11 device to work on and ways to see what it did. The fixture makes a new
 * rendering system, takes its first adapter and creates a device there; its teardown undoes
 * leftover back end installs before the base fixture cleans up. The read functions copy a buffer
 * or one texture subresource into a staging resource, map it and return plain bytes, and another
 * function finds the CPU clock of the thread that runs the GL commands. A small access object
 * hands the device, its context and a sampler cache to renderer code and adds up the buffer memory
 * reported to it.
 */
#pragma once
// The kernel test of the shared Direct3D code, also undoing the back end's own installs.

#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/3DRenderer/CDX11SamplerStateCache.h"
#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <pthread.h>
#include <string>
#include <time.h>
#include <vector>

namespace Orvane::Engine::Testing
{
    // The renderer's device side, over a device of the stand-in.
    class CDX11TestRendererAccess final : public IDX11RendererAccess
    {
    public:
        // The device must not be null, since the cache is built from its Direct3D device at once.
        // Members are destroyed in reverse order, so the cache goes while the reference in
        // m_device is still held.
        explicit CDX11TestRendererAccess(CDX11RenderingDevice* device) : m_device(device), m_cache(device->getDevice())
        {
        }
        D3D11::CDevice* getD3DDevice() const override { return m_device->getDevice(); }
        D3D11::CDeviceContext* getD3DContext() const override { return m_device->getImmediateContext(); }
        CDX11SamplerStateCache* getSamplerStateCache() const override { return &m_cache; }
        void addBufferMemory(TBufferType type, std::int64_t bytes) override
        {
            // The type's value is the index, so it has to be below 3. The amount is signed: adding
            // 256 and later -256 brings the total back to 0.
            m_bufferMemory[static_cast<std::uint32_t>(type)] += bytes;
        }
        std::int64_t getBufferMemory(TBufferType type) const { return m_bufferMemory[static_cast<std::uint32_t>(type)]; }

    private:
        CRefPtr<CDX11RenderingDevice> m_device;
        // Mutable because the const getter hands out a non-const pointer to it.
        mutable CDX11SamplerStateCache m_cache;
        std::int64_t m_bufferMemory[3] = {};
    };

    // A device buffer's bytes, through a staging copy.
    inline std::vector<std::uint8_t> readDeviceBuffer(CDX11RenderingDevice& device, D3D11::CBuffer* buffer)
    {
        // Starting from the source's own description keeps the byte width, which copyResource
        // needs to be equal on both sides. The bind flags have to be cleared because Direct3D does
        // not let a staging resource be bound to the pipeline.
        D3D11::SBufferDesc desc = buffer->desc();
        desc.m_usage = D3D11::TUsage::Staging;
        desc.m_bindFlags = 0;
        desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
        desc.m_miscFlags = 0;
        D3D11::CBuffer* staging = nullptr;
        EXPECT_EQ(device.getDevice()->createBuffer(&desc, nullptr, &staging), Platform::TResult::Ok);
        // Takes over the reference that creation returned, so the staging buffer is released when
        // the function ends.
        auto owned = D3D11::CRef<D3D11::CBuffer>::adopt(staging);
        D3D11::CDeviceContext* context = device.getImmediateContext();
        context->copyResource(staging, buffer);
        D3D11::SMappedSubresource mapped;
        // A read map without the do-not-wait flag blocks until the copy is done, so the bytes
        // include the work submitted before this call.
        EXPECT_EQ(context->map(staging, 0, D3D11::TMap::Read, 0, &mapped), Platform::TResult::Ok);
        const auto* bytes = static_cast<const std::uint8_t*>(mapped.m_data);
        // The bytes are copied out before unmap, after which the mapped pointer is no longer
        // valid.
        std::vector<std::uint8_t> result(bytes, bytes + desc.m_byteWidth);
        context->unmap(staging, 0);
        return result;
    }

    // The CPU clock of the thread that runs the device's OpenGL commands, which also rasterises where llvmpipe
    // has no threads of its own (LP_NUM_THREADS=0, as the tests run). A frame's work is then this thread's time
    // and the caller's: other threads of the process (a thread pool's background work) run beside the frame.
    inline clockid_t drawingThreadClock(CDX11RenderingDevice& device)
    {
        pthread_t thread = pthread_self();
        // pthread_self has to be called inside the command, on the thread that runs it. The answer
        // comes back through the captured local, so this relies on sync returning only after the
        // command has run.
        device.getDevice()->_gl().sync([&](D3D11::CGLExecutor&) { thread = pthread_self(); });
        clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
        // Another thread can read this clock with clock_gettime, but only while the drawing thread
        // lives.
        EXPECT_EQ(pthread_getcpuclockid(thread, &clock), 0);
        return clock;
    }

    // The bytes of one subresource of a texture, rows tightly packed, through a staging copy.
    inline std::vector<std::uint8_t> readSubresource(CDX11RenderingDevice& device, D3D11::CTexture* texture,
                                                     std::uint32_t subresource)
    {
        D3D11::CDevice* d3d = device.getDevice();
        D3D11::CDeviceContext* context = device.getImmediateContext();
        const D3D11::STextureInfo& info = texture->info();
        // The box of a whole subresource starts at the origin, so its far edges serve as its size:
        // mip 1 of a 16 x 8 texture gives 8 x 4 x 1.
        const D3D11::SBox box = texture->wholeBox(subresource);
        const std::uint32_t width = box.m_right;
        const std::uint32_t height = box.m_bottom;
        const std::uint32_t depth = box.m_back;
        const std::uint32_t rowBytes = CPixelFormat::getRowPitch(width, info.m_format);
        std::vector<std::uint8_t> bytes;
        D3D11::CResource* staging = nullptr;
        // A copy needs source and destination of the same dimension, so a volume gets a 3D staging
        // texture of its full depth.
        if (info.m_dimension == D3D11::TResourceDimension::Texture3D)
        {
            D3D11::STexture3DDesc desc;
            desc.m_width = width;
            desc.m_height = height;
            desc.m_depth = depth;
            desc.m_format = info.m_format;
            desc.m_usage = D3D11::TUsage::Staging;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            D3D11::CTexture3D* t = nullptr;
            EXPECT_EQ(d3d->createTexture3D(&desc, nullptr, &t), Platform::TResult::Ok);
            staging = t;
        }
        else
        {
            D3D11::STexture2DDesc desc;
            desc.m_width = width;
            desc.m_height = height;
            desc.m_format = info.m_format;
            desc.m_usage = D3D11::TUsage::Staging;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            D3D11::CTexture2D* t = nullptr;
            EXPECT_EQ(d3d->createTexture2D(&desc, nullptr, &t), Platform::TResult::Ok);
            staging = t;
        }
        // The EXPECT above records a failed creation but does not leave the function. The empty
        // result lets the caller's comparison fail instead of a null resource being used here.
        if (staging == nullptr)
        {
            return bytes;
        }
        auto owned = D3D11::CRef<D3D11::CResource>::adopt(staging);
        // The staging texture is only as large as the one subresource, so the data goes to its
        // subresource 0 at the origin. The null box copies the whole source subresource.
        context->copySubresourceRegion(staging, 0, 0, 0, 0, texture, subresource, nullptr);
        D3D11::SMappedSubresource mapped;
        EXPECT_EQ(context->map(staging, 0, D3D11::TMap::Read, 0, &mapped), Platform::TResult::Ok);
        bytes.reserve(std::size_t(rowBytes) * height * depth);
        for (std::uint32_t z = 0; z < depth; ++z)
        {
            for (std::uint32_t y = 0; y < height; ++y)
            {
                // Mapped rows and slices may be padded, so each row is found through the mapped
                // pitches and only its rowBytes are taken. With 8 bytes of pixels and a row pitch
                // of 256, row 1 is read from byte 256 and lands at byte 8 of the result.
                const auto* row =
                    static_cast<const std::uint8_t*>(mapped.m_data) + z * mapped.m_depthPitch + y * mapped.m_rowPitch;
                bytes.insert(bytes.end(), row, row + rowBytes);
            }
        }
        context->unmap(staging, 0);
        return bytes;
    }

    class CDX11Test : public CD3DKernelTest
    {
    protected:
        void TearDown() override
        {
            // Installs are counted, and a test may have made several or stopped at a failed ASSERT
            // before undoing its own. The back end is removed first, while what the base fixture
            // set up still stands.
            while (IDX11Renderer::_getUseCount() > 0)
            {
                uninstallIDX11Renderer();
            }
            CD3DKernelTest::TearDown();
        }

        // The first adapter of a new rendering system, which takes the debug flags.
        static CRefPtr<CDX11Adapter> firstAdapter(std::uint32_t debugFlags = 0)
        {
            auto system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
            // Set before the enumeration, so the adapters come from a system that already has the
            // flags.
            system->setDebugFlags(debugFlags);
            CRefPtr<CDX11Adapter> adapter;
            system->enumerateAdapters([&](CAdapter* a) {
                // The callback answers Continue, so it may be called for further adapters; the
                // check keeps the first one. The reference taken here keeps the adapter beyond the
                // callback.
                if (!adapter)
                {
                    adapter = static_cast<CDX11Adapter*>(a);
                }
                return TIterationContinueState::Continue;
            });
            return adapter;
        }

        // A device on the first adapter; empty when it cannot be made.
        static CRefPtr<CDX11RenderingDevice> createDevice(std::uint32_t flags = 0, std::uint32_t debugFlags = 0)
        {
            CRefPtr<CDX11Adapter> adapter = firstAdapter(debugFlags);
            EXPECT_TRUE(adapter);
            if (!adapter)
            {
                return nullptr;
            }
            CRefPtr<CRenderingDevice> device = adapter->createDevice(flags);
            // The typed pointer takes its own reference before the base one is dropped. When
            // createDevice gave nothing, the cast of null stays null and the result is empty.
            return CRefPtr<CDX11RenderingDevice>(static_cast<CDX11RenderingDevice*>(device.get()));
        }

        // An adapter of the stand-in that the tests script.
        static D3D11::SScriptedAdapter scriptedAdapter(const char16_t* description, std::uint32_t vendor,
                                                       std::uint32_t device)
        {
            // Nothing is registered here: a test puts the result into the runtime options' adapter
            // list, after setting any failure flags on it.
            D3D11::SScriptedAdapter adapter;
            adapter.m_description = description;
            adapter.m_vendorId = vendor;
            adapter.m_deviceId = device;
            return adapter;
        }
    };
} // namespace Orvane::Engine::Testing
