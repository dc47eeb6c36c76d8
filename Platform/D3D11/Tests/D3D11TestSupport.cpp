/*
 * Gives each device test its own device and immediate context, helpers that create resources on
 * them, and ways to get contents back as plain bytes. The helpers check results with EXPECT, so a
 * failed call fails the test but the helper carries on. Reading back goes through a staging
 * resource: the source is copied into it, then it is mapped, copied out and unmapped. The runtime
 * options outlive a test, so they are reset both before and after it.
 */
#include "D3D11TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace Orvane::D3D11::Test
{
    void useLocalShaderCache()
    {
        const std::string folder = (std::filesystem::current_path() / "mesa-cache").string();
        // The final 0 keeps a value already in the environment, so whoever runs the tests can
        // still choose another folder.
        setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 0);
    }

    CRef<CDevice> makeDevice(TFeatureLevel* level, std::uint32_t flags)
    {
        // Comes before createDevice, so that the variable is in place when the driver starts up
        // for this device.
        useLocalShaderCache();
        CDevice* device = nullptr;
        TResult r =
            createDevice(nullptr, TDriverType::Hardware, flags, nullptr, 0, SdkVersion, &device, level, nullptr);
        // EXPECT, because GoogleTest's ASSERT macros need a function that returns void.
        EXPECT_EQ(r, TResult::Ok) << "no device: " << lastDeviceError();
        return CRef<CDevice>::adopt(device);
    }

    void CDeviceTest::SetUp()
    {
        // Must precede makeDevice, or the device would be created under options left by earlier
        // code.
        resetRuntimeOptions();
        m_device = makeDevice();
        // A failure leaves SetUp here, before the null device is used; GoogleTest then skips the
        // test body but still runs TearDown.
        ASSERT_TRUE(m_device) << "the OpenGL device could not be created: " << lastDeviceError();
        CDeviceContext* context = nullptr;
        m_device->getImmediateContext(&context);
        m_context = CRef<CDeviceContext>::adopt(context);
    }

    // The options go back last, so a live-object sink installed by the test is still in place
    // while the fixture lets go of its device.
    void CDeviceTest::TearDown()
    {
        m_context.reset();
        m_device.reset();
        resetRuntimeOptions();
    }

    CRef<CTexture2D> CDeviceTest::texture2D(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                            std::uint32_t bind, TUsage usage, std::uint32_t mips,
                                            std::uint32_t arraySize, std::uint32_t cpu, std::uint32_t misc,
                                            const void* data)
    {
        STexture2DDesc d;
        d.m_width = width;
        d.m_height = height;
        d.m_format = format;
        d.m_bindFlags = bind;
        d.m_usage = usage;
        d.m_mipLevels = mips;
        d.m_arraySize = arraySize;
        d.m_cpuAccessFlags = cpu;
        d.m_miscFlags = misc;
        // Describes a single subresource with tightly packed rows: 4 texels of R8G8B8A8Unorm give
        // a pitch of 16 bytes. The format is looked up even when data is null, so it must be one
        // that findFormat knows.
        SSubresourceData init{data, width * findFormat(format)->m_bytesPerBlock, 0};
        CTexture2D* t = nullptr;
        EXPECT_EQ(m_device->createTexture2D(&d, data ? &init : nullptr, &t), TResult::Ok);
        return CRef<CTexture2D>::adopt(t);
    }

    CRef<CBuffer> CDeviceTest::buffer(std::uint32_t size, TUsage usage, std::uint32_t bind, std::uint32_t cpu,
                                      const void* data, std::uint32_t misc, std::uint32_t stride)
    {
        SBufferDesc d;
        d.m_byteWidth = size;
        d.m_usage = usage;
        d.m_bindFlags = bind;
        d.m_cpuAccessFlags = cpu;
        d.m_miscFlags = misc;
        d.m_structureByteStride = stride;
        // Both pitches stay 0, as a buffer has no rows or slices.
        SSubresourceData init{data, 0, 0};
        CBuffer* b = nullptr;
        EXPECT_EQ(m_device->createBuffer(&d, data ? &init : nullptr, &b), TResult::Ok);
        return CRef<CBuffer>::adopt(b);
    }

    // Leaves the context ready to draw: one cleared colour target, no depth-stencil view, and a
    // viewport over the full size. A null clear colour means zero in all four channels, alpha
    // included.
    CRef<CTexture2D> CDeviceTest::bindTarget(CDeviceContext* context, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t format, const float* clear)
    {
        CRef<CTexture2D> t = texture2D(width, height, format, Bind::RenderTarget);
        CRef<CRenderTargetView> view = rtv(t.get());
        const float zero[4] = {};
        EXPECT_EQ(context->clearRenderTargetView(view.get(), clear != nullptr ? clear : zero), TResult::Ok);
        CRenderTargetView* views[] = {view.get()};
        context->omSetRenderTargets(1, views, nullptr);
        const SViewport vp{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
        // Needed because a new context's state has a viewport count of 0.
        context->rsSetViewports(1, &vp);
        return t;
    }

    // Returns the view even after a failed expectation, so callers may receive an empty reference.
    CRef<CRenderTargetView> CDeviceTest::rtv(CResource* resource, const SRenderTargetViewDesc* desc)
    {
        CRenderTargetView* v = nullptr;
        EXPECT_EQ(m_device->createRenderTargetView(resource, desc, &v), TResult::Ok);
        return CRef<CRenderTargetView>::adopt(v);
    }

    // Returns one subresource with its rows packed together. The copy runs on the given context,
    // while mapping and unmapping use the fixture's immediate one.
    std::vector<std::uint8_t> CDeviceTest::readBack(CTexture2D* texture, std::uint32_t subresource,
                                                    CDeviceContext* context)
    {
        if (context == nullptr)
        {
            context = m_context.get();
        }
        const SSubresourceLayout& l = texture->layout(subresource);
        // Sized to the chosen mip level, not the whole texture, with one mip and one slice, so the
        // copy lands in subresource 0.
        CRef<CTexture2D> staging =
            texture2D(l.m_width, l.m_height, texture->info().m_format, 0, TUsage::Staging, 1, 1, CpuAccess::Read);
        EXPECT_EQ(context->copySubresourceRegion(staging.get(), 0, 0, 0, 0, texture, subresource, nullptr),
                  TResult::Ok);
        SMappedSubresource m;
        EXPECT_EQ(m_context->map(staging.get(), 0, TMap::Read, 0, &m), TResult::Ok);
        const std::uint32_t row = rowPitch(texture->formatInfo(), l.m_width);
        // Counts rows of blocks for compressed formats: an 8 x 8 BC1 level is two rows of 16
        // bytes, 32 in all.
        const std::uint32_t rows = rowCount(texture->formatInfo(), l.m_height);
        std::vector<std::uint8_t> bytes(std::size_t(row) * rows);
        for (std::uint32_t y = 0; y < rows; ++y)
        {
            // Goes row by row because the mapped pitch may be larger than the packed row; one
            // large copy would then mix padding into the result.
            std::memcpy(&bytes[std::size_t(y) * row],
                        static_cast<std::uint8_t*>(m.m_data) + std::size_t(y) * m.m_rowPitch, row);
        }
        m_context->unmap(staging.get(), 0);
        return bytes;
    }

    std::vector<std::uint8_t> CDeviceTest::readBuffer(CBuffer* source)
    {
        // Takes the source's exact size, since copyResource copies whole resources and Direct3D 11
        // requires matching dimensions.
        CRef<CBuffer> staging = buffer(source->desc().m_byteWidth, TUsage::Staging, 0, CpuAccess::Read);
        EXPECT_EQ(m_context->copyResource(staging.get(), source), TResult::Ok);
        SMappedSubresource m;
        EXPECT_EQ(m_context->map(staging.get(), 0, TMap::Read, 0, &m), TResult::Ok);
        const auto* p = static_cast<std::uint8_t*>(m.m_data);
        // The bytes are copied out before unmap, after which the mapped pointer may no longer be
        // used.
        std::vector<std::uint8_t> bytes(p, p + source->desc().m_byteWidth);
        m_context->unmap(staging.get(), 0);
        return bytes;
    }
} // namespace Orvane::D3D11::Test
