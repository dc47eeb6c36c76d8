/*
 * Checks how D3D11 texture and buffer wrappers map and unmap, and how a memory heap hands out its
 * space. Helpers create the raw D3D11 resource first and then wrap it together with a memory block
 * of the same memory type, so that type decides which maps can work. Contents are verified by
 * copying on the immediate context into a resource the CPU can read. Refusals come in different
 * forms, and the tests keep them apart: an exception whose text follows a call stack, a plain
 * message, or a null pointer. Resources depend on the fixture's device, which is created before
 * the test body and released in the tear-down.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/CDX11Util.h"
#include "IDX11Renderer/Device/CDX11DeviceResources.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/CDeviceContext.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // Goes into both the D3D11 description and the wrapper's description, which have to agree.
        // The sizes used here, 16 bytes a row and 64 bytes a slice, rest on four bytes per texel.
        constexpr std::uint32_t DeviceResourceTestRGBA = 28;

        // The text of the COrvaneException a call throws (it follows the call stack), or "".
        template <typename TFunction> std::string orvaneMessageOf(TFunction function)
        {
            // Other exception types are not caught here and fail the test that made the call.
            try
            {
                function();
            }
            catch (const COrvaneException& e)
            {
                return e.what();
            }
            // No expected message can be found in this result, so a call that fails to throw makes
            // the EXPECT_NE against npos fail instead of passing unnoticed.
            return "";
        }

        class DX11DeviceResources : public CDX11Test
        {
        protected:
            void SetUp() override
            {
                CDX11Test::SetUp();
                m_device = createDevice();
                // A fatal failure during set-up makes the test framework skip the test body, so
                // the tests can use m_device without checking it.
                ASSERT_TRUE(m_device);
            }

            void TearDown() override
            {
                // Drops the fixture's reference while the base fixture is still set up. Left to
                // the destructor, the release would come after the base tear-down.
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            // Makes a heap of exactly the requested size, so the returned block takes up all of it
            // and no two resources share a heap.
            CRefPtr<CDeviceMemoryBlock> block(TDeviceMemoryType type, std::uint64_t size)
            {
                SMemoryHeapDesc desc;
                desc.size = size;
                desc.memoryType = type;
                desc.resourceType = THeapResourceType::Texture;
                auto heap = CRefPtr<CDeviceMemoryHeap>::adopt(new CDeviceMemoryHeap(m_device.get(), desc));
                SMemoryRequirements requirements;
                requirements.size = size;
                return heap->allocate(requirements);
            }

            // A 4 x 4 RGBA8 texture of one mip with the given texels (or none).
            CRefPtr<CDX11DeviceTexture> texture(TDeviceMemoryType type, const std::uint32_t* texels = nullptr,
                                                std::uint32_t slices = 1)
            {
                D3D11::STexture2DDesc d3d;
                d3d.m_width = 4;
                d3d.m_height = 4;
                d3d.m_arraySize = slices;
                d3d.m_format = DeviceResourceTestRGBA;
                // Derives the D3D11 usage and CPU access from the memory type, so a map is later
                // judged against the same access the resource was created with.
                CDX11Util::getTextureMemoryUsage(std::uint32_t(type), d3d.m_usage, d3d.m_cpuAccessFlags);
                // D3D11 refuses bind flags on staging resources and demands one on dynamic ones,
                // so the flag depends on the memory type.
                d3d.m_bindFlags = type == TDeviceMemoryType::DeviceLocal || type == TDeviceMemoryType::Dynamic
                    ? D3D11::Bind::ShaderResource
                    : 0;
                // One subresource per slice, 64 bytes each.
                std::vector<D3D11::SSubresourceData> data(slices);
                // Without texels the loop is skipped and a null pointer is passed as the initial
                // data, which leaves the contents undefined until something is copied or written.
                for (std::uint32_t i = 0; i < slices && texels != nullptr; ++i)
                {
                    // A slice holds 16 texels, so slice 1 starts at texels + 16. The pitch is 4
                    // texels of 4 bytes, 16 bytes a row.
                    data[i].m_sysMem = texels + 16 * i;
                    data[i].m_sysMemPitch = 16;
                }
                D3D11::CTexture2D* made = nullptr;
                EXPECT_EQ(m_device->getDevice()->createTexture2D(&d3d, texels ? data.data() : nullptr, &made),
                          Platform::TResult::Ok);
                SDeviceTextureDesc desc;
                desc.width = 4;
                desc.height = 4;
                desc.mipCount = 1;
                desc.arraySize = slices;
                desc.format = DeviceResourceTestRGBA;
                // The adopted pointer brings the reference it was created with. The block's
                // temporary reference ends with this statement.
                auto result = CRefPtr<CDX11DeviceTexture>::adopt(
                    new CDX11DeviceTexture(m_device.get(), block(type, 64 * slices).get(), desc, made));
                // Gives back the reference from createTexture2D. From here on the wrapper's own
                // reference keeps the texture alive.
                made->release();
                return result;
            }

            // Wraps a buffer without initial contents. With secondary set it also gets a constant
            // buffer of the same size, and D3D11 then requires that size to be a multiple of 16.
            CRefPtr<CDX11DeviceBuffer> buffer(TDeviceMemoryType type, std::uint32_t size, std::uint32_t bind,
                                              bool secondary = false)
            {
                D3D11::SBufferDesc d3d;
                d3d.m_byteWidth = size;
                CDX11Util::getTextureMemoryUsage(std::uint32_t(type), d3d.m_usage, d3d.m_cpuAccessFlags);
                d3d.m_bindFlags = bind;
                D3D11::CBuffer* made = nullptr;
                EXPECT_EQ(m_device->getDevice()->createBuffer(&d3d, nullptr, &made), Platform::TResult::Ok);
                D3D11::CBuffer* constants = nullptr;
                if (secondary)
                {
                    // A buffer of its own is needed because D3D11 does not let the constant buffer
                    // binding be combined with other bind flags.
                    D3D11::SBufferDesc second;
                    second.m_byteWidth = size;
                    second.m_bindFlags = D3D11::Bind::ConstantBuffer;
                    EXPECT_EQ(m_device->getDevice()->createBuffer(&second, nullptr, &constants), Platform::TResult::Ok);
                }
                SDeviceBufferDesc desc;
                desc.size = size;
                auto result = CRefPtr<CDX11DeviceBuffer>::adopt(
                    new CDX11DeviceBuffer(m_device.get(), block(type, size).get(), desc, made, constants));
                made->release();
                if (constants != nullptr)
                {
                    constants->release();
                }
                return result;
            }

            // The bytes of a buffer through a staging copy.
            std::vector<std::uint8_t> readBack(D3D11::CBuffer* source)
            {
                D3D11::SBufferDesc d3d;
                // The size comes from the source itself, since copyResource needs both buffers to
                // be equally large.
                source->getDesc(&d3d);
                D3D11::SBufferDesc staging;
                staging.m_byteWidth = d3d.m_byteWidth;
                staging.m_usage = D3D11::TUsage::Staging;
                staging.m_cpuAccessFlags = D3D11::CpuAccess::Read;
                D3D11::CBuffer* copy = nullptr;
                EXPECT_EQ(m_device->getDevice()->createBuffer(&staging, nullptr, &copy), Platform::TResult::Ok);
                D3D11::CDeviceContext* context = m_device->getImmediateContext();
                context->copyResource(copy, source);
                D3D11::SMappedSubresource mapped;
                // Mapping for reading without a do-not-wait flag blocks until the copy has
                // finished, so no separate synchronisation is needed.
                EXPECT_EQ(context->map(copy, 0, D3D11::TMap::Read, 0, &mapped), Platform::TResult::Ok);
                const auto* bytes = static_cast<const std::uint8_t*>(mapped.m_data);
                // The bytes are taken out before the unmap, after which the mapped pointer is no
                // longer valid.
                std::vector<std::uint8_t> result(bytes, bytes + d3d.m_byteWidth);
                context->unmap(copy, 0);
                copy->release();
                return result;
            }

            CRefPtr<CDX11RenderingDevice> m_device;
        };
    } // namespace

    TEST_F(DX11DeviceResources, TextureMapsAreCheckedBeforeTheyReachTheDevice)
    {
        // Ranges are given as begin and end, not as begin and size. The end of 64 is 4 rows of 16
        // bytes.
        const SDeviceRange whole{0, 64};
        auto local = texture(TDeviceMemoryType::DeviceLocal);
        EXPECT_NE(orvaneMessageOf([&] { local->map(0, whole, DeviceMapFlags::Write); })
                      .find("\nCan only map dynamic and staging textures.\n"),
                  std::string::npos);
        // The same texture now fails with the message about flags, which shows that flags are
        // checked before the memory type.
        EXPECT_EQ(messageOf([&] { local->map(0, whole, 0); }), "Flags must contain read and/or write.\n");

        auto readBack = texture(TDeviceMemoryType::ReadBack);
        EXPECT_NE(orvaneMessageOf([&] { readBack->map(0, SDeviceRange{0, 65}, DeviceMapFlags::Read); })
                      .find("\nInvalid range.\n"),
                  std::string::npos)
            << "one byte past the footprint";
        // Access the resource was not made with is refused without asking the device.
        EXPECT_NE(orvaneMessageOf([&] { readBack->map(0, whole, DeviceMapFlags::Write); })
                      .find("\nFailed to map subresources.\n"),
                  std::string::npos);
        // Dynamic resources in D3D11 can be written by the CPU but not read, so a read has to
        // fail.
        auto dynamic = texture(TDeviceMemoryType::Dynamic);
        EXPECT_NE(orvaneMessageOf([&] { dynamic->map(0, whole, DeviceMapFlags::Read); })
                      .find("\nFailed to map subresources.\n"),
                  std::string::npos);

        // Leaves bytes 16 to 63 of subresource 0 mapped. The unmaps below are judged against this
        // range, not against the whole texture.
        EXPECT_NE(readBack->map(0, SDeviceRange{16, 64}, DeviceMapFlags::Read), nullptr);
        EXPECT_EQ(messageOf([&] { readBack->unmap(1, nullptr); }), "The specified subresource hasn't been mapped.\n");
        // Both ranges overlap the mapped one but leave it at one end: 8 lies before 16, and 65
        // lies past 64.
        const SDeviceRange before{8, 20};
        const SDeviceRange after{20, 65};
        EXPECT_NE(orvaneMessageOf([&] { readBack->unmap(0, &before); }).find("\nInvalid range.\n"), std::string::npos);
        EXPECT_NE(orvaneMessageOf([&] { readBack->unmap(0, &after); }).find("\nInvalid range.\n"), std::string::npos);
        const SDeviceRange inside{16, 32};
        // Succeeds because the refused unmaps above left the mapping in place. A written range may
        // be smaller than the mapped one.
        readBack->unmap(0, &inside);
    }

    TEST_F(DX11DeviceResources, AReadBackTextureMappedFromAnotherThreadGivesTheCopiedTexels)
    {
        // Two slices of 16 texels, all with different values, so a wrong slice or row offset shows
        // up in the comparison.
        std::uint32_t texels[32];
        for (std::uint32_t i = 0; i < 32; ++i)
        {
            texels[i] = 0x01020300u + i;
        }
        auto source = texture(TDeviceMemoryType::DeviceLocal, texels, 2);
        auto target = texture(TDeviceMemoryType::ReadBack, nullptr, 2);
        m_device->getImmediateContext()->copyResource(target->getResource(), source->getResource());

        // Slice 1 is subresource 1; the range starts 16 bytes (one row) in.
        std::atomic<bool> done{false};
        // Bytes 16 to 64 of the slice are 48 bytes, or 12 texels.
        std::vector<std::uint32_t> seen(12);
        // The immediate context must not be used by two threads at once, so the worker goes
        // through the wrapper while the main thread keeps calling update().
        std::thread worker([&] {
            const auto* mapped = static_cast<const std::uint32_t*>(target->map(1, SDeviceRange{16, 64}, DeviceMapFlags::Read));
            // After a failed map the vector stays zero, and the comparisons report the failure
            // instead of the worker crashing.
            if (mapped != nullptr)
            {
                std::memcpy(seen.data(), mapped, 48);
            }
            target->unmap(1, nullptr);
            // Set after the unmap, so the main thread keeps updating the device until the worker
            // has finished with the texture.
            done = true;
        });
        while (!done)
        {
            m_device->update();
            std::this_thread::yield();
        }
        worker.join();
        for (std::uint32_t i = 0; i < 12; ++i)
        {
            // Skips the 16 texels of slice 0 and the first row of 4. For i = 0 that is texels[20],
            // or 0x01020314.
            EXPECT_EQ(seen[i], texels[16 + 4 + i]) << i;
        }
    }

    TEST_F(DX11DeviceResources, AWrittenDynamicTextureIsDiscardedAndUploadedAtTheUnmap)
    {
        auto dynamic = texture(TDeviceMemoryType::Dynamic);
        auto target = texture(TDeviceMemoryType::ReadBack);
        // The 16 texels are written as one run, so the test counts on rows of 16 bytes with no
        // padding between them.
        auto* texels = static_cast<std::uint32_t*>(dynamic->map(0, SDeviceRange{0, 64}, DeviceMapFlags::Write));
        ASSERT_NE(texels, nullptr);
        for (std::uint32_t i = 0; i < 16; ++i)
        {
            texels[i] = 0xA0B0C000u + i;
        }
        // The copy below must come after this unmap, since that is when the written texels reach
        // the D3D11 texture.
        dynamic->unmap(0, nullptr);
        m_device->getImmediateContext()->copyResource(target->getResource(), dynamic->getResource());
        const auto* read = static_cast<const std::uint32_t*>(target->map(0, SDeviceRange{0, 64}, DeviceMapFlags::Read));
        ASSERT_NE(read, nullptr);
        for (std::uint32_t i = 0; i < 16; ++i)
        {
            EXPECT_EQ(read[i], 0xA0B0C000u + i);
        }
        target->unmap(0, nullptr);
    }

    TEST_F(DX11DeviceResources, BufferMapsAnswerNullWhereTheDeviceCannotMap)
    {
        // Where a device-local texture throws, a device-local buffer answers null, so callers have
        // to check the pointer.
        auto local = buffer(TDeviceMemoryType::DeviceLocal, 64, D3D11::Bind::VertexBuffer);
        EXPECT_EQ(local->map(0, SDeviceRange{0, 64}, DeviceMapFlags::Write), nullptr);
        EXPECT_EQ(messageOf([&] { local->unmap(0, nullptr); }), "The buffer hasn't been mapped.\n");
        // A wrong subresource or range still throws on a buffer that can't be mapped at all, so
        // the arguments are checked before the null answer.
        EXPECT_EQ(messageOf([&] { local->map(1, SDeviceRange{0, 64}, DeviceMapFlags::Write); }),
                  "Buffers only have a single subresource.\n");
        EXPECT_NE(orvaneMessageOf([&] { local->map(0, SDeviceRange{0, 65}, DeviceMapFlags::Write); })
                      .find("\nInvalid range.\n"),
                  std::string::npos);

        // Writing read-back memory is refused up front.
        auto readBack = buffer(TDeviceMemoryType::ReadBack, 64, 0);
        EXPECT_EQ(readBack->map(0, SDeviceRange{0, 64}, DeviceMapFlags::Write), nullptr);
        // A count of one also shows that the null answer for the device-local buffer above logged
        // no such warning.
        EXPECT_EQ(count(log(), "Warning: Failed to map buffer.\n"), 1u);
        EXPECT_NE(orvaneMessageOf([&] { readBack->map(0, SDeviceRange{0, 64}, 0); }).find("\nInvalid mapping flags.\n"),
                  std::string::npos);

        auto upload = buffer(TDeviceMemoryType::Upload, 64, 0);
        ASSERT_NE(upload->map(0, SDeviceRange{0, 64}, DeviceMapFlags::Write), nullptr);
        EXPECT_TRUE(upload->isMapped());
        // The refused second map leaves the first in force, as the unmap after it shows.
        EXPECT_EQ(messageOf([&] { upload->map(0, SDeviceRange{0, 64}, DeviceMapFlags::Write); }),
                  "The buffer has already been mapped.");
        upload->unmap(0, nullptr);
        EXPECT_FALSE(upload->isMapped());
    }

    TEST_F(DX11DeviceResources, APartialWriteOfADynamicConstantBufferNeedsNoOverwriteSupport)
    {
        // Has to be set before the device is created again. The device from SetUp was made without
        // this change and is replaced.
        D3D11::runtimeOptions().m_mapNoOverwriteOnDynamicConstantBuffer = false;
        m_device = createDevice();
        ASSERT_TRUE(m_device);
        auto constants = buffer(TDeviceMemoryType::Dynamic, 256, D3D11::Bind::ConstantBuffer);
        // Bytes 16 to 32 are a part of the buffer, so discarding would lose the rest, and keeping
        // the rest needs the no-overwrite map this device lacks.
        EXPECT_EQ(constants->map(0, SDeviceRange{16, 32}, DeviceMapFlags::Write), nullptr)
            << "a plain write the device refuses on dynamic buffers";
        EXPECT_EQ(count(log(), "Warning: Failed to map buffer.\n"), 1u);
        // With the whole range written nothing has to be preserved, so a discarding map works
        // without the option.
        ASSERT_NE(constants->map(0, SDeviceRange{0, 256}, DeviceMapFlags::Write), nullptr) << "discarded whole";
        constants->unmap(0, nullptr);

        // Vertex buffers always take no-overwrite maps: the bytes not written stay.
        auto vertices = buffer(TDeviceMemoryType::Dynamic, 64, D3D11::Bind::VertexBuffer);
        auto* whole = static_cast<std::uint8_t*>(vertices->map(0, SDeviceRange{0, 64}, DeviceMapFlags::Write));
        ASSERT_NE(whole, nullptr);
        std::memset(whole, 0x11, 64);
        vertices->unmap(0, nullptr);
        // The pointer returned is for the start of the range, byte 32, so filling 32 bytes from it
        // ends exactly at the end of the buffer.
        auto* half = static_cast<std::uint8_t*>(vertices->map(0, SDeviceRange{32, 64}, DeviceMapFlags::Write));
        ASSERT_NE(half, nullptr);
        std::memset(half, 0x22, 32);
        vertices->unmap(0, nullptr);
        const std::vector<std::uint8_t> bytes = readBack(vertices->getBuffer());
        // Bytes 31 and 32 lie on either side of the border, so an offset wrong by one byte would
        // be caught.
        EXPECT_EQ(bytes[31], 0x11);
        EXPECT_EQ(bytes[32], 0x22);
        EXPECT_EQ(bytes[63], 0x22);
    }

    TEST_F(DX11DeviceResources, UnmapsCopyTheWrittenSpanIntoTheSecondaryConstantBuffer)
    {
        auto both = buffer(TDeviceMemoryType::Dynamic, 1024, D3D11::Bind::VertexBuffer, true);
        auto* bytes = static_cast<std::uint8_t*>(both->map(0, SDeviceRange{0, 1024}, DeviceMapFlags::Write));
        ASSERT_NE(bytes, nullptr);
        std::memset(bytes, 0xAA, 1024);
        both->unmap(0, nullptr);
        // A null range at the unmap counts as everything mapped, so all 1024 bytes arrive in the
        // constant buffer.
        EXPECT_EQ(readBack(both->getSecondaryConstantBuffer()), std::vector<std::uint8_t>(1024, 0xAA));

        bytes = static_cast<std::uint8_t*>(both->map(0, SDeviceRange{0, 1024}, DeviceMapFlags::Write));
        ASSERT_NE(bytes, nullptr);
        std::memset(bytes, 0xBB, 1024);
        // Reports less than was really written: the primary buffer is 0xBB throughout, but bytes
        // 256 to 511 alone are declared.
        const SDeviceRange written{256, 512};
        both->unmap(0, &written);
        const std::vector<std::uint8_t> constants = readBack(both->getSecondaryConstantBuffer());
        for (std::uint32_t i = 0; i < 1024; ++i)
        {
            // Bytes outside the declared span keep 0xAA from the first round, which proves that
            // the second unmap did not copy the whole buffer.
            ASSERT_EQ(constants[i], i >= 256 && i < 512 ? 0xBB : 0xAA) << i;
        }
    }

    TEST_F(DX11DeviceResources, AFullHeapAllocatesNothing)
    {
        SMemoryHeapDesc desc;
        desc.size = 256;
        desc.memoryType = TDeviceMemoryType::DeviceLocal;
        desc.resourceType = THeapResourceType::Buffer;
        auto heap = CRefPtr<CDeviceMemoryHeap>::adopt(new CDeviceMemoryHeap(m_device.get(), desc));
        SMemoryRequirements requirements;
        requirements.size = 256;
        // Takes all 256 bytes, so even the single byte asked for next cannot be served and the
        // heap answers null.
        auto first = heap->allocate(requirements);
        ASSERT_TRUE(first);
        requirements.size = 1;
        EXPECT_FALSE(heap->allocate(requirements));
        // Dropping the last reference to the block gives its space back, and the same request then
        // succeeds.
        first = nullptr;
        EXPECT_TRUE(heap->allocate(requirements));
    }
} // namespace Orvane::Engine::Testing
