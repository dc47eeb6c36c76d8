/*
 * Records copies, clears and resolves on a command list, runs them on the immediate context and
 * compares what lands in the target. The fixture's list records into a deferred context, so
 * nothing reaches a resource until execute() has ended, run and reset it. Source data comes from
 * dynamic buffers filled through a map, or from textures cleared to known colours. Textures are
 * read back through a copy that the CPU can map, one texel per layer or depth slice. The choice of
 * copy flags is a static function and is tested without a device.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/Device/CDX11DeviceCommandList.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/CDeviceContext.h"

#include <cstring>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        constexpr std::uint32_t TransferTestRGBA = 28;

        class DX11DeviceTransfers : public CDX11Test
        {
        protected:
            void SetUp() override
            {
                CDX11Test::SetUp();
                m_device = createDevice();
                ASSERT_TRUE(m_device);
                // Comes after the check of the device, because the list's deferred context is
                // created from it.
                m_list = commandList();
            }

            void TearDown() override
            {
                // The list was built on the device, so it is released first.
                m_list = nullptr;
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            CRefPtr<CDX11DeviceCommandList> commandList()
            {
                D3D11::CDeviceContext* deferred = nullptr;
                EXPECT_EQ(m_device->getDevice()->createDeferredContext(0, &deferred), Platform::TResult::Ok);
                // Takes over the reference from createDeferredContext and drops it on return. The
                // list must then hold the context by itself.
                auto context = D3D11::CRef<D3D11::CDeviceContext>::adopt(deferred);
                return CRefPtr<CDX11DeviceCommandList>::adopt(
                    new CDX11DeviceCommandList(m_device.get(), context.get(), 0, nullptr));
            }

            // Ends the list and runs it on the immediate context.
            void execute()
            {
                // A failed assertion leaves this helper but not the test that called it, so the
                // test goes on to its own comparisons.
                ASSERT_TRUE(m_list->end());
                // With false the immediate context is not restored to its earlier state. It falls
                // back to the default state, which does no harm here because the tests bind
                // nothing on it.
                m_device->getImmediateContext()->executeCommandList(m_list->getCommandList(), false);
                // Makes the list ready to record again, which the tests that call execute() more
                // than once rely on.
                m_list->reset();
            }

            CRefPtr<CDeviceBuffer> dynamicBuffer(std::uint32_t usage, const std::vector<std::uint8_t>& bytes)
            {
                SDeviceBufferDesc desc;
                desc.size = bytes.size();
                desc.usage = usage;
                CRefPtr<CDeviceBuffer> made = m_device->createCommittedBuffer(desc, TDeviceMemoryType::Dynamic);
                EXPECT_TRUE(made);
                // Maps the full range, because a write to the whole of a dynamic buffer can
                // discard the old contents and needs no optional device feature.
                void* mapped = made->map(0, SDeviceRange{0, bytes.size()}, DeviceMapFlags::Write);
                std::memcpy(mapped, bytes.data(), bytes.size());
                made->unmap(0, nullptr);
                return made;
            }

            CRefPtr<CDeviceTexture> texture(TDeviceTextureDimension dimension, std::uint32_t layers,
                                            std::uint32_t depth = 1, std::uint32_t samples = 1)
            {
                // Describes an 8 x 8 texture with one mip. A volume gets its slices from depth,
                // other dimensions from layers, and a cube map needs six layers.
                SDeviceTextureDesc desc;
                desc.dimension = dimension;
                desc.width = 8;
                desc.height = 8;
                desc.depth = depth;
                desc.mipCount = 1;
                desc.arraySize = layers;
                desc.format = TransferTestRGBA;
                // Clearing goes through a render target view, and D3D11 creates one only for a
                // texture with this usage.
                desc.usage = DeviceTextureUsage::RenderTarget;
                desc.sampleCount = samples;
                CRefPtr<CDeviceTexture> made = m_device->createCommittedTexture(desc, TDeviceMemoryType::DeviceLocal);
                EXPECT_TRUE(made);
                return made;
            }

            // The first texel of every array layer, or of every depth slice of a volume.
            std::vector<std::uint32_t> firstTexels(CDeviceTexture* source)
            {
                SDeviceTextureDesc desc = source->getDesc();
                // The rest of the description is kept so that the copy matches the source, but a
                // read-back texture can't be bound and must have no usage.
                desc.usage = 0;
                CRefPtr<CDeviceTexture> readBack = m_device->createCommittedTexture(desc, TDeviceMemoryType::ReadBack);
                m_device->getImmediateContext()->copyResource(
                    static_cast<CDX11DeviceTexture*>(readBack.get())->getResource(),
                    static_cast<CDX11DeviceTexture*>(source)->getResource());
                std::vector<std::uint32_t> result;
                const bool volume = desc.dimension == TDeviceTextureDimension::Texture3D;
                const std::uint32_t slices = volume ? desc.depth : desc.arraySize;
                // One slice is 8 x 8 texels of 4 bytes, 256 bytes.
                const std::uint64_t sliceBytes = 8 * 8 * 4;
                for (std::uint32_t s = 0; s < slices; ++s)
                {
                    // All depth slices of a volume lie in one subresource, while each array layer
                    // has its own. With a single mip the layer number is the subresource number.
                    const std::uint32_t subresource = volume ? 0 : s;
                    const auto* bytes = static_cast<const std::uint8_t*>(
                        readBack->map(subresource, SDeviceRange{0, sliceBytes * slices}, DeviceMapFlags::Read));
                    std::uint32_t texel = 0;
                    // Within a volume the slice is found by offset: slice 3 starts at byte 768. An
                    // array layer starts at the beginning of its own mapping.
                    std::memcpy(&texel, bytes + (volume ? s * sliceBytes : 0), sizeof(texel));
                    result.push_back(texel);
                    // Unmapped in the same pass, because for a volume the next pass maps
                    // subresource 0 again.
                    readBack->unmap(subresource, nullptr);
                }
                return result;
            }

            // Selects array layers, or depth slices when the texture is a volume. The mip fields
            // keep their defaults.
            static SDeviceSubresourceRange layers(std::uint32_t first, std::uint32_t count)
            {
                SDeviceSubresourceRange range;
                range.firstSlice = first;
                range.sliceCount = count;
                return range;
            }

            CRefPtr<CDX11RenderingDevice> m_device;
            CRefPtr<CDX11DeviceCommandList> m_list;
        };

        constexpr float TransferTestRed[4] = {1, 0, 0, 1};
        constexpr float TransferTestGreen[4] = {0, 1, 0, 1};
        constexpr float TransferTestBlue[4] = {0, 0, 1, 1};
        constexpr float TransferTestWhite[4] = {1, 1, 1, 1};
        // Red is the lowest byte and alpha the highest when a texel is read as a little-endian
        // number, so {1, 0, 0, 1} becomes 0xFF0000FF.
        constexpr std::uint32_t TransferTestRedTexel = 0xFF0000FFu;
        constexpr std::uint32_t TransferTestGreenTexel = 0xFF00FF00u;
        constexpr std::uint32_t TransferTestBlueTexel = 0xFFFF0000u;
        constexpr std::uint32_t TransferTestWhiteTexel = 0xFFFFFFFFu;
    } // namespace

    TEST(DX11DeviceTransferFlags, BufferCopiesDiscardWholeDynamicBuffersAndDoNotOverwriteParts)
    {
        auto descOf = [](D3D11::TUsage usage, std::uint32_t bind)
        {
            D3D11::SBufferDesc desc;
            desc.m_byteWidth = 64;
            desc.m_usage = usage;
            desc.m_bindFlags = bind;
            return desc;
        };
        D3D11::SFeatureDataOptions allowed;
        allowed.m_mapNoOverwriteOnDynamicConstantBuffer = 1;
        allowed.m_mapNoOverwriteOnDynamicBufferSRV = 1;
        // Keeps its default values, which stand for a device that offers neither kind of
        // no-overwrite map.
        const D3D11::SFeatureDataOptions refused;
        // The fields are source offset, destination offset and size. Whether a copy covers the
        // whole buffer depends on the destination, here 64 bytes.
        const SDeviceBufferCopy whole = {0, 0, 64};
        const SDeviceBufferCopy secondHalf = {0, 32, 32};
        struct SCase
        {
            const char* name;
            D3D11::SBufferDesc desc;
            SDeviceBufferCopy region;
            // Points to one of the two locals above, which outlive the table.
            const D3D11::SFeatureDataOptions* options;
            std::uint32_t flags;
        };
        // Discarding is right only when all 64 bytes are replaced, since it drops the old
        // contents. A partial copy promises not to overwrite data in use, which vertex and index
        // buffers may do on any device but constant buffers and shader resources only with the
        // matching option. Buffers that aren't dynamic get no flag, even for a whole copy.
        const SCase cases[] = {
            {"whole dynamic vertex buffer", descOf(D3D11::TUsage::Dynamic, D3D11::Bind::VertexBuffer), whole, &refused,
             D3D11::CopyFlag::Discard},
            {"half a dynamic vertex buffer", descOf(D3D11::TUsage::Dynamic, D3D11::Bind::VertexBuffer), secondHalf,
             &refused, D3D11::CopyFlag::NoOverwrite},
            {"half a dynamic index buffer", descOf(D3D11::TUsage::Dynamic, D3D11::Bind::IndexBuffer), secondHalf,
             &refused, D3D11::CopyFlag::NoOverwrite},
            {"constant buffer, device allows", descOf(D3D11::TUsage::Dynamic, D3D11::Bind::ConstantBuffer), secondHalf,
             &allowed, D3D11::CopyFlag::NoOverwrite},
            {"constant buffer, device refuses", descOf(D3D11::TUsage::Dynamic, D3D11::Bind::ConstantBuffer), secondHalf,
             &refused, 0},
            {"shader resource, device allows", descOf(D3D11::TUsage::Dynamic, D3D11::Bind::ShaderResource), secondHalf,
             &allowed, D3D11::CopyFlag::NoOverwrite},
            {"whole default buffer", descOf(D3D11::TUsage::Default, D3D11::Bind::VertexBuffer), whole, &allowed, 0},
        };
        for (const SCase& c : cases)
        {
            EXPECT_EQ(CDX11DeviceCommandList::getBufferCopyFlags(c.desc, c.region, *c.options), c.flags) << c.name;
        }
    }

    TEST_F(DX11DeviceTransfers, BufferCopiesLandAtTheirOffsets)
    {
        const std::vector<std::uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        CRefPtr<CDeviceBuffer> from = dynamicBuffer(DeviceBufferUsage::Vertex, source);
        // The filler value 0xEE does not occur in the source, so bytes the copy should leave alone
        // can be told from copied ones.
        CRefPtr<CDeviceBuffer> to = dynamicBuffer(DeviceBufferUsage::Vertex, std::vector<std::uint8_t>(16, 0xEE));
        // The second half from bytes 4 to 11, then nothing for a count of 0.
        const SDeviceBufferCopy region = {4, 8, 8};
        // Covers half of a dynamic vertex buffer, so the first 8 bytes must survive the copy.
        m_list->copyBuffer(from.get(), to.get(), &region, 1);
        // With a count of 0 the null region pointer is never read.
        m_list->copyBuffer(from.get(), to.get(), nullptr, 0);
        execute();
        // Bytes 0 to 7 stay 0xEE, and bytes 8 to 15 become the values 5 to 12.
        std::vector<std::uint8_t> expected(8, 0xEE);
        expected.insert(expected.end(), source.begin() + 4, source.begin() + 12);
        EXPECT_EQ(readDeviceBuffer(*m_device, static_cast<CDX11DeviceBuffer*>(to.get())->getBuffer()), expected);

        // Replaces the entire destination, the case that may discard, and also shows that the list
        // can be used again after execute().
        const SDeviceBufferCopy whole = {0, 0, 16};
        m_list->copyBuffer(from.get(), to.get(), &whole, 1);
        execute();
        EXPECT_EQ(readDeviceBuffer(*m_device, static_cast<CDX11DeviceBuffer*>(to.get())->getBuffer()), source);
    }

    TEST_F(DX11DeviceTransfers, ClearsCoverTheirRangesThroughTemporaryViews)
    {
        struct SCase
        {
            const char* name;
            TDeviceTextureDimension dimension;
            std::uint32_t layers;
            std::uint32_t depth;
            SDeviceSubresourceRange range;
            std::vector<std::uint32_t> expected;
        };
        // The first case leaves layer 0 out of its range and expects it to stay 0, so a clear that
        // ignores the first slice is noticed.
        const SCase cases[] = {
            {"one layer of two", TDeviceTextureDimension::Texture2D, 2, 1, layers(1, 1), {0, TransferTestBlueTexel}},
            // A non-array view would clear the first layer only.
            {"both layers",
             TDeviceTextureDimension::Texture2D,
             2,
             1,
             layers(0, 2),
             {TransferTestBlueTexel, TransferTestBlueTexel}},
            {"a volume", TDeviceTextureDimension::Texture3D, 1, 4, layers(0, 4),
             std::vector<std::uint32_t>(4, TransferTestBlueTexel)},
            {"a cube map", TDeviceTextureDimension::Cube, 6, 1, layers(0, 6),
             std::vector<std::uint32_t>(6, TransferTestBlueTexel)},
        };
        for (const SCase& c : cases)
        {
            CRefPtr<CDeviceTexture> target = texture(c.dimension, c.layers, c.depth);
            ASSERT_TRUE(target) << c.name;
            // Alpha is 0 too, so an untouched texel reads back as plain 0.
            const float black[4] = {0, 0, 0, 0};
            // For a volume the range counts depth slices, since its array size is 1.
            const SDeviceSubresourceRange all =
                layers(0, c.dimension == TDeviceTextureDimension::Texture3D ? c.depth : c.layers);
            // The contents of a new texture are undefined. This first clear gives the parts
            // outside the tested range a known value.
            m_list->clearColorTexture(target.get(), black, &all, 1);
            m_list->clearColorTexture(target.get(), TransferTestBlue, &c.range, 1);
            execute();
            EXPECT_EQ(firstTexels(target.get()), c.expected) << c.name;
        }
        // Checked once after the loop, so it covers all the cases. The log is printed if the count
        // is wrong.
        EXPECT_EQ(count(log(), "Error: Failed to clear texture"), 0u) << log();
    }

    TEST_F(DX11DeviceTransfers, ARangeWithoutAViewIsLoggedAndTheOthersAreCleared)
    {
        CRefPtr<CDeviceTexture> target = texture(TDeviceTextureDimension::Texture2D, 2);
        SDeviceSubresourceRange ranges[2] = {layers(0, 1), layers(1, 1)};
        // No render target view can be created for a mip the texture doesn't have, which makes the
        // first of the two ranges fail.
        ranges[0].firstMip = 3; // the texture has one mip
        // Both ranges go into one call, because the point is that a failed range does not end the
        // loop over the rest.
        m_list->clearColorTexture(target.get(), TransferTestRed, ranges, 2);
        execute();
        EXPECT_EQ(count(log(), "Error: Failed to clear texture because a render target view could not be created for "
                               "range 0.\n"),
                  1u);
        // Layer 0 isn't compared: it was never cleared, so its contents are undefined.
        EXPECT_EQ(firstTexels(target.get())[1], TransferTestRedTexel);
    }

    TEST_F(DX11DeviceTransfers, DepthClearsReachTheLayerOfTheirRange)
    {
        SDeviceTextureDesc desc;
        desc.width = 8;
        desc.height = 8;
        desc.depth = 1;
        desc.mipCount = 1;
        desc.arraySize = 2;
        desc.format = 40; // D32_FLOAT
        desc.usage = DeviceTextureUsage::DepthStencil;
        desc.sampleCount = 1;
        CRefPtr<CDeviceTexture> depth = m_device->createCommittedTexture(desc, TDeviceMemoryType::DeviceLocal);
        ASSERT_TRUE(depth);
        const SDeviceSubresourceRange both = layers(0, 2);
        const SDeviceSubresourceRange second = layers(1, 1);
        // The order matters: the second clear replaces the value in layer 1 and has to leave layer
        // 0 at 1.0.
        m_list->clearDepthStencilTexture(depth.get(), 1.0f, 0, &both, 1);
        m_list->clearDepthStencilTexture(depth.get(), 0.25f, 0, &second, 1);
        execute();
        std::vector<float> values;
        for (const std::uint32_t texel : firstTexels(depth.get()))
        {
            // firstTexels() returns raw 32-bit values. Copying the bits gives back the float,
            // where a cast would convert the integer's value.
            float value = 0;
            std::memcpy(&value, &texel, sizeof(value));
            values.push_back(value);
        }
        // An exact comparison works because 1.0 and 0.25 have exact float representations.
        EXPECT_EQ(values, (std::vector<float>{1.0f, 0.25f}));
        EXPECT_EQ(count(log(), "Error: Failed to clear texture"), 0u) << log();
    }

    TEST_F(DX11DeviceTransfers, TextureCopiesTakeTheSmallerLayerCount)
    {
        CRefPtr<CDeviceTexture> source = texture(TDeviceTextureDimension::Texture2D, 4);
        CRefPtr<CDeviceTexture> destination = texture(TDeviceTextureDimension::Texture2D, 3);
        const float* colours[] = {TransferTestRed, TransferTestGreen, TransferTestBlue, TransferTestWhite};
        for (std::uint32_t layer = 0; layer < 4; ++layer)
        {
            // Every source layer gets its own colour, so the result shows which layer was copied
            // where.
            const SDeviceSubresourceRange range = layers(layer, 1);
            m_list->clearColorTexture(source.get(), colours[layer], &range, 1);
        }
        const float black[4] = {0, 0, 0, 0};
        // Clears all three destination layers, so the one the copy should not reach is known to be
        // 0.
        const SDeviceSubresourceRange all = layers(0, 3);
        m_list->clearColorTexture(destination.get(), black, &all, 1);
        // Four source layers onto two destination layers from layer 1: two are copied.
        SDeviceTextureCopy region;
        region.source.firstLayer = 0;
        region.source.layerCount = 4;
        region.destination.firstLayer = 1;
        region.destination.layerCount = 2;
        region.width = 8;
        region.height = 8;
        region.depth = 1;
        // The smaller of 4 and 2 counts, so source layers 0 and 1 go to destination layers 1 and
        // 2. Using the source's 4 would run past the last layer of the destination.
        m_list->copyTexture(source.get(), destination.get(), &region, 1);
        execute();
        // Layer 0 lies before the first destination layer and keeps its cleared value.
        const std::vector<std::uint32_t> expected = {0, TransferTestRedTexel, TransferTestGreenTexel};
        EXPECT_EQ(firstTexels(destination.get()), expected);
    }

    TEST_F(DX11DeviceTransfers, AResolveAveragesTheSamplesOfAWholeSubresource)
    {
        // Four samples per texel. The target is a single-sample texture of the same size and
        // format, as a resolve requires.
        CRefPtr<CDeviceTexture> multisampled = texture(TDeviceTextureDimension::Texture2D, 1, 1, 4);
        CRefPtr<CDeviceTexture> single = texture(TDeviceTextureDimension::Texture2D, 1);
        const SDeviceSubresourceRange range = layers(0, 1);
        // The clear sets all samples to the same colour, so their average is exactly that colour
        // and can be compared without a tolerance.
        m_list->clearColorTexture(multisampled.get(), TransferTestGreen, &range, 1);
        SDeviceTextureCopy region;
        region.width = 1; // not read: the whole subresource resolves
        m_list->resolveTexture(multisampled.get(), single.get(), &region, 1);
        execute();
        EXPECT_EQ(firstTexels(single.get())[0], TransferTestGreenTexel);
    }

    TEST_F(DX11DeviceTransfers, BufferTextureCopiesAndFillsRefuse)
    {
        CRefPtr<CDeviceBuffer> buffer = dynamicBuffer(DeviceBufferUsage::Vertex, std::vector<std::uint8_t>(16, 0));
        CRefPtr<CDeviceTexture> target = texture(TDeviceTextureDimension::Texture2D, 1);
        const SDeviceTextureCopy region;
        // A count of 0 is accepted without an exception, so the refusal depends on there being
        // something to copy.
        EXPECT_EQ(messageOf([&] { m_list->copyBufferToTexture(buffer.get(), target.get(), &region, 0); }),
                  "no exception");
        EXPECT_EQ(messageOf([&] { m_list->copyTextureToBuffer(target.get(), buffer.get(), &region, 0); }),
                  "no exception");
        EXPECT_EQ(messageOf([&] { m_list->copyBufferToTexture(buffer.get(), target.get(), &region, 1); }),
                  "D3D11 does not support copying from a buffer to a texture.");
        EXPECT_EQ(messageOf([&] { m_list->copyTextureToBuffer(target.get(), buffer.get(), &region, 1); }),
                  "D3D11 does not support copying from a texture to a buffer.");
        // The message alone does not fix the exception type, which callers may want to catch.
        EXPECT_THROW(m_list->copyBufferToTexture(buffer.get(), target.get(), &region, 1), CNotSupportedException);

        // Offset 6 is not a multiple of 4. The call logs this and returns without throwing.
        m_list->fillBuffer(buffer.get(), 6, 0);
        EXPECT_EQ(count(log(), "Warning: Could not fillBuffer() because the offset was not 4 byte aligned (6).\n"), 1u);
        EXPECT_EQ(messageOf([&] { m_list->fillBuffer(buffer.get(), 8, 0); }), "Not implemented yet.");
    }
} // namespace Orvane::Engine::Testing
