/*
 * Exercises the D3D11 rendering device's creation calls for textures, samplers, views, buffers,
 * pipelines, query pools and descriptor sets, then checks the resulting D3D11 objects, the log and
 * the exception texts. The fixture gives each test its own device and supplies small builders for
 * descriptions, heaps and shader code, which the tests pass to that device and then cast back to
 * the D3D11 classes. Refusals take different forms: a null result with a logged line, a logged
 * line with the object still made, or an exception for an unknown enum value. The last two tests
 * go further and run a draw and a dispatch on the immediate context, copying the outcome to
 * read-back memory for comparison.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/CDX11Util.h"
#include "IDX11Renderer/Device/CDX11DeviceDescriptorSet.h"
#include "IDX11Renderer/Device/CDX11DevicePipelines.h"
#include "IDX11Renderer/Device/CDX11DeviceQueryPool.h"
#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/CDeviceContext.h"

#include <cstring>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // Takes four bytes per texel, which the expected sizes below rely on: an 8x8 texture needs
        // 256 bytes. The vertex stride of 28 used further down is unrelated; it is a float3 plus a
        // float4, 12 + 16 bytes.
        constexpr std::uint32_t DeviceFactoryTestRGBA = 28;

        // One source holds every entry point, so a test picks its stage by entry name alone. VSIn
        // must match the vertex attributes used in the draw test, and the four threads per group
        // of CSMain decide how many groups the compute test dispatches.
        constexpr const char* DeviceFactoryTestShaders =
            "struct VSIn { float3 pos : POSITION; float4 color : COLOR; };\n"
            "struct VSOut { float4 pos : SV_Position; float4 color : COLOR; };\n"
            "VSOut VSMain(VSIn i) { VSOut o; o.pos = float4(i.pos, 1); o.color = i.color; return o; }\n"
            "float4 PSMain(VSOut i) : SV_Target { return i.color; }\n"
            "RWStructuredBuffer<uint> data : register(u0);\n"
            "[numthreads(4, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) { data[id.x] *= 2; }\n"
            "struct HSPatch { float edges[3] : SV_TessFactor; float inside : SV_InsideTessFactor; };\n"
            "HSPatch HSConstants() { HSPatch p; p.edges[0] = p.edges[1] = p.edges[2] = 1; p.inside = 1; return p; }\n"
            "[domain(\"tri\")] [partitioning(\"integer\")] [outputtopology(\"triangle_cw\")] [outputcontrolpoints(3)]\n"
            "[patchconstantfunc(\"HSConstants\")]\n"
            "float4 HSMain(InputPatch<VSOut, 3> patch, uint i : SV_OutputControlPointID) : POSITION\n"
            "{ return patch[i].pos; }\n";

        // Owns the device under test and the builders the tests share. Tests that need other
        // runtime options replace m_device themselves after changing the options.
        class DX11DeviceFactory : public CDX11Test
        {
        protected:
            // The base set-up has to run before createDevice. The fatal assertion matters: when it
            // fails, GoogleTest skips the test body, so the tests use m_device without checking it
            // again.
            void SetUp() override
            {
                CDX11Test::SetUp();
                m_device = createDevice();
                ASSERT_TRUE(m_device);
            }

            // Drops the fixture's device reference before the base class tears down, the reverse
            // of the order in SetUp.
            void TearDown() override
            {
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            // Describes a square, single-sampled texture. Tests for cubes and volumes start from
            // this and overwrite the dimension, and for volumes the depth as well.
            static SDeviceTextureDesc texture2D(std::uint32_t size, std::uint32_t usage, std::uint32_t mips = 1,
                                                std::uint32_t slices = 1)
            {
                SDeviceTextureDesc desc;
                desc.width = size;
                desc.height = size;
                desc.mipCount = mips;
                desc.arraySize = slices;
                desc.format = DeviceFactoryTestRGBA;
                desc.usage = usage;
                desc.sampleCount = 1;
                return desc;
            }

            // Size and stride are in bytes. A stride of 0 describes a buffer without structured
            // elements; only the compute test passes another value.
            static SDeviceBufferDesc bufferDesc(std::uint64_t size, std::uint32_t usage, std::uint32_t stride = 0)
            {
                SDeviceBufferDesc desc;
                desc.size = size;
                desc.usage = usage;
                desc.structureStride = stride;
                return desc;
            }

            // Builds a heap directly instead of through a device creation call, so a test can
            // choose a resource type or size that does not suit the resource it then places there.
            CRefPtr<CDeviceMemoryHeap> heap(THeapResourceType type, std::uint64_t size,
                                            TDeviceMemoryType memory = TDeviceMemoryType::DeviceLocal)
            {
                SMemoryHeapDesc desc;
                desc.size = size;
                desc.memoryType = memory;
                desc.resourceType = type;
                return CRefPtr<CDeviceMemoryHeap>::adopt(new CDeviceMemoryHeap(m_device.get(), desc));
            }

            // These casts are unchecked, so they hold only for objects that came from a D3D11
            // device such as m_device.
            static CDX11DeviceTexture* dx11(CDeviceTexture* texture) { return static_cast<CDX11DeviceTexture*>(texture); }
            static CDX11DeviceBuffer* dx11(CDeviceBuffer* buffer) { return static_cast<CDX11DeviceBuffer*>(buffer); }

            // Compiled code of an entry point of the test shaders; stage as the device layer numbers it.
            CRefPtr<CDeviceShaderCode> compile(const char* entry, std::uint32_t stage)
            {
                // Compilation goes through a rendering system of its own and never touches
                // m_device, so the code can still be used after a test has swapped its device.
                auto system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
                SShaderCompileRequest request;
                request.source = DeviceFactoryTestShaders;
                request.fileName = "factory.hlsl";
                request.entryPoint = entry;
                request.shaderType = stage;
                request.shaderModel = 5;
                CArray<CRefPtr<CShaderCompilerResult>> results;
                // A non-fatal check is needed here, because GoogleTest's ASSERT macros only work
                // in functions returning void. A failed compile can therefore come back as null,
                // and the callers assert on the result.
                EXPECT_TRUE(system->compileShaders(&request, 1, results)) << entry;
                return results.isEmpty() ? nullptr : CRefPtr<CDeviceShaderCode>(results[0]->getCode());
            }

            // Reassigned in tests that change the device version; objects made earlier may still
            // be held at that moment.
            CRefPtr<CDX11RenderingDevice> m_device;
        };
    } // namespace

    // Covers size calculation, the three ways of providing memory (a block, a heap, or a committed
    // heap of its own) and the refusal of an unknown dimension.
    TEST_F(DX11DeviceFactory, TexturesTakeTheirSizeFromTheMipChainAndCheckTheirHeap)
    {
        SMemoryRequirements requirements;
        const SDeviceTextureDesc sampled = texture2D(4, DeviceTextureUsage::Sampled, 3, 2);
        ASSERT_TRUE(m_device->getTextureMemoryRequirements(sampled, requirements));
        // Each slice holds 4x4 + 2x2 + 1x1 = 21 texels, or 84 bytes, and two slices make 168. An
        // alignment of 1 means blocks can be sized to the exact byte.
        EXPECT_EQ(requirements.size, 168u);
        EXPECT_EQ(requirements.alignment, 1u);
        SDeviceTextureDesc volume = sampled;
        volume.dimension = TDeviceTextureDimension::Texture3D;
        volume.depth = 4;
        m_device->getTextureMemoryRequirements(volume, requirements);
        // Depth halves along with width and height: 4x4x4, 2x2x2 and 1x1x1 texels at four bytes
        // give 256, 32 and 4. The array size of 2 copied from the 2D description would double this
        // if it counted.
        EXPECT_EQ(requirements.size, 256u + 32u + 4u) << "the volume chain, array size ignored";

        auto textures = heap(THeapResourceType::Texture, 1024);
        // 160 bytes is 8 short of the 168 required, so the placed texture is refused although the
        // heap behind the block has room for it.
        CRefPtr<CDeviceMemoryBlock> small = textures->allocate(SMemoryRequirements{160, 1});
        EXPECT_FALSE(m_device->createPlacedTexture(small.get(), sampled));
        EXPECT_EQ(count(log(), "Failed to create texture because memory block was too small.\n"), 1u);

        auto buffers = heap(THeapResourceType::Buffer, 1024);
        // A heap of the wrong resource type is reported but does not stop creation, unlike a lack
        // of space. The texture still gets a block of exactly 168 bytes from the 1024-byte heap.
        CRefPtr<CDeviceTexture> onBuffers = m_device->createTexture(buffers.get(), sampled);
        ASSERT_TRUE(onBuffers) << "the heap check only logs";
        EXPECT_EQ(count(log(), "Error: Cannot create a texture on a heap with a resource type of Buffer.\n"), 1u);
        EXPECT_EQ(onBuffers->getMemoryBlock()->getSize(), 168u);
        // The heap type is right this time and only the size is wrong: 100 bytes cannot supply
        // 168, so allocation fails and the result is null.
        EXPECT_FALSE(m_device->createTexture(heap(THeapResourceType::Texture, 100).get(), sampled));
        EXPECT_EQ(count(log(), "Failed to allocate memory block for texture.\n"), 1u);
        // Render targets belong on a ColorDepthStencilTarget heap. On a plain Texture heap the
        // mismatch is logged and the texture is made all the same.
        EXPECT_TRUE(m_device->createTexture(textures.get(), texture2D(4, DeviceTextureUsage::RenderTarget)));
        EXPECT_EQ(count(log(), "Error: Cannot create a texture that's allowed to be used as a render or depth/stencil "
                               "target on a heap with a resource type of Texture.\n"),
                  1u);

        // Pairs a usage with the heap type a committed texture must choose for it without being
        // told.
        struct SCase
        {
            std::uint32_t usage;
            THeapResourceType heapType;
        };
        for (const SCase& c : {SCase{DeviceTextureUsage::RenderTarget, THeapResourceType::ColorDepthStencilTarget},
                               SCase{DeviceTextureUsage::Sampled, THeapResourceType::Texture}})
        {
            CRefPtr<CDeviceTexture> committed =
                m_device->createCommittedTexture(texture2D(8, c.usage), TDeviceMemoryType::DeviceLocal);
            ASSERT_TRUE(committed);
            EXPECT_EQ(committed->getMemoryBlock()->getHeap()->getDesc().resourceType, c.heapType);
            // The heap of a committed texture is sized to that texture alone: 8 x 8 texels at four
            // bytes make 256.
            EXPECT_EQ(committed->getMemoryBlock()->getHeap()->getDesc().size, 256u);
        }
        // Six slices are the six faces of one cube. The dimension, not the slice count, is what
        // must put the cube flag on the D3D11 resource.
        SDeviceTextureDesc cube = texture2D(8, DeviceTextureUsage::Sampled, 1, 6);
        cube.dimension = TDeviceTextureDimension::Cube;
        CRefPtr<CDeviceTexture> cubeTexture = m_device->createCommittedTexture(cube, TDeviceMemoryType::DeviceLocal);
        ASSERT_TRUE(cubeTexture);
        EXPECT_EQ(dx11(cubeTexture.get())->getResource()->miscFlags(), D3D11::Misc::TextureCube);
        SDeviceTextureDesc unknown = sampled;
        // The cast produces a dimension the device does not handle. This ends in an exception
        // rather than a null result with a log line.
        unknown.dimension = TDeviceTextureDimension(4);
        EXPECT_EQ(messageOf([&] { m_device->createCommittedTexture(unknown, TDeviceMemoryType::DeviceLocal); }),
                  "Invalid dimension for texture.\n");
    }

    // Runs the same creations against three pairs of device and resource version, and checks which
    // interfaces each texture wrapper keeps.
    TEST_F(DX11DeviceFactory, TexturesKeepTheInterfacesOfTheDeviceThatMadeThem)
    {
        // The two flags state whether the base and the newer resource interface are expected to be
        // present for the pair of versions.
        struct SCase
        {
            std::uint32_t deviceVersion;
            std::uint32_t resourceVersion;
            bool base;
            bool newer;
        };
        // Version 4 keeps only the newer interface. Version 2 keeps the base one, and adds the
        // newer one only when the resource version is 1 instead of 0.
        const SCase cases[] = {{4, 1, false, true}, {2, 1, true, true}, {2, 0, true, false}};
        for (const SCase& c : cases)
        {
            // The options must be in place before createDevice runs, since the device made by
            // SetUp was created under earlier settings.
            D3D11::runtimeOptions().m_deviceVersion = c.deviceVersion;
            D3D11::runtimeOptions().m_resourceVersion = c.resourceVersion;
            m_device = createDevice();
            ASSERT_TRUE(m_device);
            SDeviceTextureDesc volume = texture2D(4, DeviceTextureUsage::Sampled);
            volume.dimension = TDeviceTextureDimension::Texture3D;
            volume.depth = 2;
            // Layout 1 has to be accepted for a volume on all three devices, in contrast to layout
            // 2 on the 2D texture below.
            volume.layout = 1;
            for (const SDeviceTextureDesc& desc : {texture2D(4, DeviceTextureUsage::Sampled), volume})
            {
                CRefPtr<CDeviceTexture> made = m_device->createCommittedTexture(desc, TDeviceMemoryType::DeviceLocal);
                ASSERT_TRUE(made) << c.deviceVersion;
                EXPECT_EQ(dx11(made.get())->getBaseInterface() != nullptr, c.base) << c.deviceVersion;
                EXPECT_EQ(dx11(made.get())->getNewerInterface() != nullptr, c.newer) << c.deviceVersion;
                EXPECT_EQ(dx11(made.get())->isTwoDimensional(), desc.dimension != TDeviceTextureDimension::Texture3D);
            }
            // Only the newest device knows layouts, and refuses those it has not.
            SDeviceTextureDesc swizzled = texture2D(4, DeviceTextureUsage::Sampled);
            swizzled.layout = 2;
            const std::string message =
                messageOf([&] { m_device->createCommittedTexture(swizzled, TDeviceMemoryType::DeviceLocal); });
            // The case with version 4 expects the refusal. Both cases with version 2 expect the
            // creation to pass, for which messageOf returns its fixed text "no exception".
            EXPECT_EQ(message, c.deviceVersion >= 3 ? "Invalid layout for texture 2D.\n" : "no exception");
        }
    }

    // Reads the description back from the D3D11 sampler state, so the checks see the translated
    // values and not the ones passed in.
    TEST_F(DX11DeviceFactory, SamplersTranslateFilterBorderAndAnisotropy)
    {
        struct SCase
        {
            std::uint32_t filter;
            bool anisotropic;
            std::uint32_t border;
            std::uint32_t d3dFilter;
            float borderColor[4];
        };
        // In D3D11's encoding 0x10 is linear minification, 0x04 linear magnification and 0x01
        // linear mip filtering. Filter 5 thus becomes linear min and mip with point mag (0x11),
        // and filter 2 becomes linear mag only (0x04).
        const SCase cases[] = {
            {7, true, 3, D3D11::Filter::Anisotropic, {0, 0, 0, 1}},
            {5, false, 0, 0x11, {0, 0, 0, 0}},
            {2, false, 5, 0x04, {1, 1, 1, 1}},
        };
        for (const SCase& c : cases)
        {
            SSamplerDesc desc;
            desc.filter = c.filter;
            desc.anisotropic = c.anisotropic;
            desc.borderColor = c.border;
            // The fractional value must be cut to 16, not rounded to 17. The check applies to
            // every case, including those with anisotropic set to false.
            desc.maxAnisotropy = 16.9f;
            desc.addressU = 3;
            desc.comparison = 6;
            CRefPtr<CDeviceSampler> sampler = m_device->createSampler(desc);
            ASSERT_TRUE(sampler);
            D3D11::SSamplerDesc d3d;
            static_cast<CDX11DeviceSampler*>(sampler.get())->getSamplerState()->getDesc(&d3d);
            EXPECT_EQ(d3d.m_filter, c.d3dFilter) << c.filter;
            EXPECT_EQ(d3d.m_maxAnisotropy, 16u);
            EXPECT_EQ(d3d.m_addressU, D3D11::TTextureAddress::Border);
            EXPECT_EQ(d3d.m_comparisonFunc, D3D11::TComparison::GreaterEqual);
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_EQ(d3d.m_borderColor[i], c.borderColor[i]) << c.border;
            }
        }
        SSamplerDesc bad;
        bad.borderColor = 6;
        EXPECT_EQ(messageOf([&] { m_device->createSampler(bad); }), "Invalid border color.\n");
        // The border colour goes back to a valid value first; otherwise its own exception could
        // hide the one for the filter.
        bad.borderColor = 0;
        bad.filter = 8;
        EXPECT_EQ(messageOf([&] { m_device->createSampler(bad); }), "Invalid filter type.\n");
    }

    // Uses one texture of two cubes for the render target, depth and shader views, then turns to
    // buffers that cannot have a shader view at all.
    TEST_F(DX11DeviceFactory, ViewsFollowTheDimensionOfTheirDescription)
    {
        // Twelve slices make two cubes, and the combined usage lets the same texture back render
        // target, shader resource and unordered access views.
        SDeviceTextureDesc cubes = texture2D(8, DeviceTextureUsage::SampledAndRandomAccess | DeviceTextureUsage::RenderTarget,
                                             1, 12);
        cubes.dimension = TDeviceTextureDimension::Cube;
        CRefPtr<CDeviceTexture> texture = m_device->createCommittedTexture(cubes, TDeviceMemoryType::DeviceLocal);
        ASSERT_TRUE(texture);

        SDeviceRenderTargetViewDesc target;
        target.dimension = TDeviceViewDimension::Cube;
        target.format = DeviceFactoryTestRGBA;
        target.layerCount = 6;
        CRefPtr<CDeviceRenderTargetView> rtv = m_device->createRenderTargetView(texture.get(), target);
        ASSERT_TRUE(rtv);
        // D3D11 has no cube dimension for render target views, so the six faces are addressed as
        // layers of a 2D array.
        EXPECT_EQ(static_cast<CDX11DeviceRenderTargetView*>(rtv.get())->getView()->desc().m_viewDimension,
                  D3D11::TRtvDimension::Texture2DArray);
        target.dimension = TDeviceViewDimension(5);
        EXPECT_EQ(messageOf([&] { m_device->createRenderTargetView(texture.get(), target); }),
                  "Invalid render target view dimension.\n");
        SDepthStencilViewDesc depth;
        // D3D11 has no depth/stencil view of a volume either, so this dimension must end in an
        // exception.
        depth.dimension = TDeviceViewDimension::Texture3D;
        EXPECT_EQ(messageOf([&] { m_device->createDepthStencilView(texture.get(), depth); }),
                  "Unrecognized depth/stencil view dimension.\n");

        SDeviceShaderResourceViewDesc viewDesc;
        viewDesc.dimension = TDeviceViewDimension::CubeArray;
        viewDesc.format = DeviceFactoryTestRGBA;
        viewDesc.mipCount = 1;
        // Counted in cubes here, while the unordered access view counts faces: 2 cubes x 6 faces
        // give the 12 array slices expected below. That view must also be a 2D array, as D3D11 has
        // no cube dimension for unordered access.
        viewDesc.layerCount = 2;
        CRefPtr<CDeviceShaderResourceView> srv = m_device->createShaderResourceView(texture.get(), viewDesc);
        ASSERT_TRUE(srv);
        auto* views = static_cast<CDX11DeviceShaderResourceView*>(srv.get());
        ASSERT_NE(views->getShaderResourceView(), nullptr);
        EXPECT_EQ(views->getShaderResourceView()->desc().m_viewDimension, D3D11::TSrvDimension::TextureCubeArray);
        ASSERT_NE(views->getTexelUnorderedAccessView(), nullptr);
        const D3D11::SUnorderedAccessViewDesc& uav = views->getTexelUnorderedAccessView()->desc();
        EXPECT_EQ(uav.m_viewDimension, D3D11::TUavDimension::Texture2DArray);
        EXPECT_EQ(uav.m_arraySize, 12u);
        // Structured views apply to buffers, so a texture leaves this one null; callers must test
        // each view for null before using it.
        EXPECT_EQ(views->getStructuredShaderResourceView(), nullptr);

        CRefPtr<CDeviceBuffer> indices =
            m_device->createCommittedBuffer(bufferDesc(64, DeviceBufferUsage::Index), TDeviceMemoryType::DeviceLocal);
        ASSERT_TRUE(indices);
        // This refusal rests on the usage in the device description: an index-only buffer asks for
        // neither shader reads nor random access.
        EXPECT_FALSE(m_device->createShaderResourceView(indices.get(), SDeviceShaderResourceViewDesc()));
        EXPECT_EQ(count(log(), "Error: Cannot create a device shader resource view for a resource that doesn't support "
                               "being bound as a shader resource or an unordered access resource.\n"),
                  1u);
        // Read-back memory has no bindings, whatever the buffer's usage asks.
        CRefPtr<CDeviceBuffer> staged = m_device->createCommittedBuffer(
            bufferDesc(64, DeviceBufferUsage::ShaderRead), TDeviceMemoryType::ReadBack);
        // Here the usage does ask for shader reads, so the first check passes. The second one
        // looks at the D3D11 buffer itself and finds no bind flags, hence the different message.
        EXPECT_FALSE(m_device->createShaderResourceView(staged.get(), SDeviceShaderResourceViewDesc()));
        EXPECT_EQ(count(log(), "Error: Cannot create a device shader resource view for a D3D11 resource that doesn't "
                               "support being bound as a shader resource or an unordered access resource.\n"),
                  1u);
    }

    // Each case creates a 20-byte buffer, so any change in width or binding comes from the usage
    // and memory type alone.
    TEST_F(DX11DeviceFactory, BuffersTakeTheirBindingsFromUsageAndMemory)
    {
        // The secondary flag tells whether a second D3D11 buffer, bound only for constants, must
        // exist beside the main one.
        struct SCase
        {
            std::uint32_t usage;
            TDeviceMemoryType memory;
            std::uint32_t byteWidth;
            D3D11::TUsage d3dUsage;
            std::uint32_t bind;
            bool secondary;
        };
        // D3D11 wants constant buffer widths in multiples of 16, so 20 becomes 32. It also forbids
        // mixing the constant buffer flag with other bind flags, which is why the Constant and
        // Vertex case needs two buffers, both 32 wide. The read-back case stays at 20 because a
        // staging buffer has no bindings.
        const SCase cases[] = {
            {DeviceBufferUsage::Constant, TDeviceMemoryType::DeviceLocal, 32, D3D11::TUsage::Default,
             D3D11::Bind::ConstantBuffer, false},
            {DeviceBufferUsage::Constant | DeviceBufferUsage::Vertex, TDeviceMemoryType::DeviceLocal, 32,
             D3D11::TUsage::Default, D3D11::Bind::VertexBuffer, true},
            {DeviceBufferUsage::Constant, TDeviceMemoryType::ReadBack, 20, D3D11::TUsage::Staging, 0, false},
            {DeviceBufferUsage::Vertex, TDeviceMemoryType::Dynamic, 20, D3D11::TUsage::Dynamic,
             D3D11::Bind::VertexBuffer, false},
        };
        for (const SCase& c : cases)
        {
            CRefPtr<CDeviceBuffer> made = m_device->createCommittedBuffer(bufferDesc(20, c.usage), c.memory);
            ASSERT_TRUE(made) << c.usage;
            const D3D11::SBufferDesc& d3d = dx11(made.get())->getBuffer()->desc();
            EXPECT_EQ(d3d.m_byteWidth, c.byteWidth) << c.usage;
            EXPECT_EQ(d3d.m_usage, c.d3dUsage) << c.usage;
            EXPECT_EQ(d3d.m_bindFlags, c.bind) << c.usage;
            D3D11::CBuffer* secondary = dx11(made.get())->getSecondaryConstantBuffer();
            ASSERT_EQ(secondary != nullptr, c.secondary) << c.usage;
            if (secondary != nullptr)
            {
                EXPECT_EQ(secondary->desc().m_bindFlags, D3D11::Bind::ConstantBuffer);
                EXPECT_EQ(secondary->desc().m_byteWidth, c.byteWidth);
            }
            EXPECT_EQ(made->getMemoryBlock()->getHeap()->getDesc().resourceType, THeapResourceType::Buffer);
        }

        auto textures = heap(THeapResourceType::Texture, 256);
        // As with textures, the wrong heap type is only logged and the buffer is created.
        EXPECT_TRUE(m_device->createBuffer(textures.get(), bufferDesc(64, DeviceBufferUsage::Vertex)));
        EXPECT_EQ(count(log(), "Error: Cannot create a buffer on a heap with a resource type of Texture.\n"), 1u);
        CRefPtr<CDeviceMemoryBlock> block = heap(THeapResourceType::Buffer, 256)->allocate(SMemoryRequirements{32, 1});
        // A block of 32 bytes cannot hold 64, so the placed buffer is refused although its heap
        // has 256.
        EXPECT_FALSE(m_device->createPlacedBuffer(block.get(), bufferDesc(64, DeviceBufferUsage::Vertex)));
        EXPECT_EQ(count(log(), "Failed to create buffer because memory block was too small.\n"), 1u);
        // A size of zero already fails at the heap, so no buffer is attempted and the message
        // names the heap.
        EXPECT_FALSE(m_device->createCommittedBuffer(bufferDesc(0, DeviceBufferUsage::Vertex), TDeviceMemoryType::Dynamic));
        EXPECT_EQ(count(log(), "Failed to allocate memory heap for committed buffer.\n"), 1u);
    }

    // Separates what pipeline creation tolerates from what makes it fail: surplus or unsuitable
    // shaders are skipped with a warning, while a missing vertex shader or a hull shader that
    // cannot be created yields null.
    TEST_F(DX11DeviceFactory, GraphicsPipelinesSkipWhatTheyCannotUse)
    {
        CRefPtr<CDeviceShaderCode> vertex = compile("VSMain", ShaderStage::Vertex);
        CRefPtr<CDeviceShaderCode> pixel = compile("PSMain", ShaderStage::Pixel);
        CRefPtr<CDeviceShaderCode> compute = compile("CSMain", ShaderStage::Compute);
        CRefPtr<CDeviceShaderCode> hull = compile("HSMain", ShaderStage::Hull);
        ASSERT_TRUE(vertex && pixel && compute && hull);

        // Order matters: the first vertex entry must win. The compute entry is of a type no
        // graphics pipeline takes, and the third entry claims the Vertex type again but carries
        // pixel code, so it must be dropped before its code is used.
        const SPipelineShader shaders[] = {{ShaderStage::Vertex, vertex.get()},
                                           {ShaderStage::Compute, compute.get()},
                                           {ShaderStage::Vertex, pixel.get()},
                                           {ShaderStage::Pixel, pixel.get()}};
        SGraphicsPipelineDesc desc;
        desc.shaders = shaders;
        desc.shaderCount = 4;
        CRefPtr<CDeviceGraphicsPipeline> made = m_device->createGraphicsPipeline(desc);
        ASSERT_TRUE(made);
        const std::string text = log();
        EXPECT_EQ(count(text, "Warning: Graphics pipeline contains multiple vertex shaders - skipping.\n"), 1u);
        EXPECT_EQ(count(text, "Warning: Bad shader type passed to graphics pipeline - skipping.\n"), 1u);
        const SDX11GraphicsPipelineObjects& objects = static_cast<CDX11DeviceGraphicsPipeline*>(made.get())->getObjects();
        ASSERT_TRUE(objects.vertexShader);
        EXPECT_EQ(objects.vertexShader->stage(), D3D11::TShaderStage::Vertex) << "the first vertex code";
        EXPECT_TRUE(objects.pixelShader);
        EXPECT_FALSE(objects.geometryShader);
        EXPECT_FALSE(objects.inputLayout) << "no vertex input state";
        // The state objects exist even though the description left their settings at the defaults,
        // so a caller can bind them without a null check.
        EXPECT_TRUE(objects.blendState && objects.rasterizerState && objects.depthStencilState);

        const SVertexStreamBindingDesc stream = {0, 28, 0};
        const SVertexAttributeDesc attribute = {1, 0, 6, 0};
        SPipelineVertexInputDesc input;
        input.bindings = &stream;
        input.bindingCount = 1;
        input.attributes = &attribute;
        input.attributeCount = 1;
        SGraphicsPipelineDesc withoutVertex;
        // Points at the last array element, the pixel shader, so the pipeline has a pixel stage
        // and vertex input but no vertex shader.
        withoutVertex.shaders = shaders + 3;
        withoutVertex.shaderCount = 1;
        withoutVertex.vertexInput = &input;
        EXPECT_FALSE(m_device->createGraphicsPipeline(withoutVertex));
        EXPECT_EQ(count(log(), "Error: Failed to create graphics pipeline due to missing vertex shader.\n"), 1u);

        // The stand-in has no tessellation stages: the Part's own failure path.
        const SPipelineShader tessellated[] = {{ShaderStage::Vertex, vertex.get()}, {ShaderStage::Hull, hull.get()}};
        SGraphicsPipelineDesc withHull;
        withHull.shaders = tessellated;
        withHull.shaderCount = 2;
        withHull.topology = 6;
        EXPECT_FALSE(m_device->createGraphicsPipeline(withHull));
        EXPECT_EQ(count(log(), "Error: Failed to create graphics pipeline because the hull shader couldn't be created.\n"),
                  1u);

        // Older devices take the plain blend and rasterizer descriptions.
        D3D11::runtimeOptions().m_deviceVersion = 0;
        // The new device comes after the version change. The description is reused with its shader
        // code, which does not belong to the device being replaced.
        m_device = createDevice();
        ASSERT_TRUE(m_device);
        // Blending set per render target must also be accepted on this older path.
        desc.blend.independentBlend = true;
        EXPECT_TRUE(m_device->createGraphicsPipeline(desc));
    }

    // Checks the objects too small for a test of their own, chiefly how invalid requests are
    // answered and how a written descriptor is found again.
    TEST_F(DX11DeviceFactory, QueryPoolsAndTheSmallObjects)
    {
        SQueryPoolDesc none;
        none.type = TDeviceQueryType::Timestamp;
        const std::string before = log();
        // The count is left at its default, which gives a null pool. Comparing the whole log with
        // the earlier copy proves that nothing at all was written.
        EXPECT_FALSE(m_device->createQueryPool(none));
        EXPECT_EQ(log(), before) << "no message";
        SQueryPoolDesc bad;
        bad.type = TDeviceQueryType(4);
        // A count of 1 keeps this from ending in the silent null result above, so the unknown type
        // is what gets reported.
        bad.count = 1;
        EXPECT_EQ(messageOf([&] { m_device->createQueryPool(bad); }), "Unrecognized query type.\n");
        SQueryPoolDesc occlusion;
        occlusion.count = 3;
        CRefPtr<CDeviceQueryPool> pool = m_device->createQueryPool(occlusion);
        ASSERT_TRUE(pool);
        std::uint64_t results[3] = {};
        // The type was left at its default, which is not Timestamp, so asking this pool for time
        // stamps must throw instead of filling the results.
        EXPECT_EQ(messageOf([&] { pool->getTimestamps(0, 1, results); }), "The query pool does not support time stamps.\n");

        EXPECT_EQ(messageOf([&] { m_device->createDescriptorSet(nullptr, SDeviceDescriptorSetDesc()); }),
                  "Invalid descriptor heap.\n");
        SDescriptorHeapDesc heapDesc;
        CRefPtr<CDeviceDescriptorHeap> descriptors = m_device->createDescriptorHeap(heapDesc);
        // Binding number 2 with one descriptor. The number is chosen by the layout and need not
        // start at zero; the write below must name the same one.
        const SDescriptorSetEntryDesc entry = {2, TDescriptorSetEntryType::ConstantBuffer, 1};
        SDeviceDescriptorSetDesc layout;
        layout.entries = &entry;
        layout.entryCount = 1;
        CRefPtr<CDeviceDescriptorSet> set = m_device->createDescriptorSet(descriptors.get(), layout);
        ASSERT_TRUE(set);
        CRefPtr<CDeviceBuffer> constants = m_device->createCommittedBuffer(bufferDesc(64, DeviceBufferUsage::Constant),
                                                                          TDeviceMemoryType::Dynamic);
        SConstantBufferViewDesc range;
        range.size = 64;
        CRefPtr<CDeviceConstantBufferView> view = m_device->createConstantBufferView(constants.get(), range);
        // The write takes the address of an array of base-class pointers, so a single descriptor
        // needs a variable of exactly this type that lives until updateDescriptors has run.
        IDeviceDescriptor* written = view.get();
        SDescriptorWrite write;
        write.binding = 2;
        write.descriptors = &written;
        write.descriptorCount = 1;
        set->updateDescriptors(&write, 1);
        // The lookup uses the binding number 2, not the entry's position 0 in the layout, and must
        // return the very view that was written.
        EXPECT_EQ(set->getBindings()[2].descriptors[0], view.get());
        EXPECT_EQ(static_cast<CDX11DeviceConstantBufferView*>(view.get())->getBuffer(), constants.get());
    }

    // Binds the factory's objects by hand on the immediate context, so a wrong input layout, state
    // or shader shows up as a wrong pixel.
    TEST_F(DX11DeviceFactory, APipelineFromCompiledShadersDrawsItsTriangle)
    {
        CRefPtr<CDeviceShaderCode> vertex = compile("VSMain", ShaderStage::Vertex);
        CRefPtr<CDeviceShaderCode> pixel = compile("PSMain", ShaderStage::Pixel);
        ASSERT_TRUE(vertex && pixel);
        const SPipelineShader shaders[] = {{ShaderStage::Vertex, vertex.get()}, {ShaderStage::Pixel, pixel.get()}};
        const SVertexStreamBindingDesc stream = {0, 28, 0};
        // The last number of each attribute is its byte offset: the position takes bytes 0 to 11,
        // and the colour starts at 12 and fills the stride of 28.
        const SVertexAttributeDesc attributes[] = {{1, 0, 6, 0}, {5, 0, 2, 12}};
        SPipelineVertexInputDesc input;
        input.bindings = &stream;
        input.bindingCount = 1;
        input.attributes = attributes;
        input.attributeCount = 2;
        SGraphicsPipelineDesc desc;
        desc.shaders = shaders;
        desc.shaderCount = 2;
        desc.vertexInput = &input;
        CRefPtr<CDeviceGraphicsPipeline> pipeline = m_device->createGraphicsPipeline(desc);
        ASSERT_TRUE(pipeline);
        const SDX11GraphicsPipelineObjects& objects =
            static_cast<CDX11DeviceGraphicsPipeline*>(pipeline.get())->getObjects();
        ASSERT_TRUE(objects.inputLayout);

        // The left half of the target: x from -1 to 0.
        const float vertices[3][7] = {{-1, -1, 0, 0, 1, 0, 1}, {-1, 3, 0, 0, 1, 0, 1}, {0, -1, 0, 0, 1, 0, 1}};
        // Dynamic memory can be mapped for writing by the CPU and still be bound as a vertex
        // buffer, so no separate upload copy is needed.
        CRefPtr<CDeviceBuffer> buffer =
            m_device->createCommittedBuffer(bufferDesc(sizeof(vertices), DeviceBufferUsage::Vertex), TDeviceMemoryType::Dynamic);
        ASSERT_TRUE(buffer);
        void* mapped = buffer->map(0, SDeviceRange{0, sizeof(vertices)}, DeviceMapFlags::Write);
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped, vertices, sizeof(vertices));
        // The mapping has to end before the draw, because D3D11 does not let the GPU use a buffer
        // that is still mapped.
        buffer->unmap(0, nullptr);

        CRefPtr<CDeviceTexture> target = m_device->createCommittedTexture(texture2D(8, DeviceTextureUsage::RenderTarget),
                                                                          TDeviceMemoryType::DeviceLocal);
        SDeviceRenderTargetViewDesc targetDesc;
        targetDesc.format = DeviceFactoryTestRGBA;
        CRefPtr<CDeviceRenderTargetView> rtv = m_device->createRenderTargetView(target.get(), targetDesc);
        ASSERT_TRUE(rtv);
        D3D11::CRenderTargetView* d3dView = static_cast<CDX11DeviceRenderTargetView*>(rtv.get())->getView();

        D3D11::CDeviceContext* context = m_device->getImmediateContext();
        const float black[4] = {0, 0, 0, 1};
        context->clearRenderTargetView(d3dView, black);
        context->omSetRenderTargets(1, &d3dView, nullptr);
        D3D11::SViewport viewport;
        viewport.m_width = 8;
        viewport.m_height = 8;
        // Depth runs up to 1, so the vertices at z = 0 lie within the viewport's range.
        viewport.m_maxDepth = 1;
        context->rsSetViewports(1, &viewport);
        // Pipelines rasterize with scissoring on.
        const D3D11::SRect scissor{0, 0, 8, 8};
        context->rsSetScissorRects(1, &scissor);
        context->rsSetState(objects.rasterizerState.get());
        // A null blend factor stands for all ones in D3D11, and the full mask lets every sample be
        // written.
        context->omSetBlendState(objects.blendState.get(), nullptr, 0xFFFFFFFF);
        context->omSetDepthStencilState(objects.depthStencilState.get(), 0);
        context->iaSetInputLayout(objects.inputLayout.get());
        context->iaSetPrimitiveTopology(CDX11Util::getPrimitiveTopology(TPrimitiveType(1)));
        D3D11::CBuffer* d3dBuffer = dx11(buffer.get())->getBuffer();
        const std::uint32_t stride = 28;
        const std::uint32_t offset = 0;
        context->iaSetVertexBuffers(0, 1, &d3dBuffer, &stride, &offset);
        context->setShader(D3D11::TShaderStage::Vertex, objects.vertexShader.get());
        context->setShader(D3D11::TShaderStage::Pixel, objects.pixelShader.get());
        context->draw(3, 0);

        // The copy needs a destination of the same size and format as the target. Usage 0
        // suffices, since this texture is never bound to the pipeline.
        CRefPtr<CDeviceTexture> readBack = m_device->createCommittedTexture(texture2D(8, 0), TDeviceMemoryType::ReadBack);
        ASSERT_TRUE(readBack);
        context->copyResource(dx11(readBack.get())->getResource(), dx11(target.get())->getResource());
        const auto* texels = static_cast<const std::uint32_t*>(readBack->map(0, SDeviceRange{0, 256}, DeviceMapFlags::Read));
        ASSERT_NE(texels, nullptr);
        // Rows are 8 texels with no padding, so this is row 4, column 1. Its centre is at x =
        // -0.625, y = -0.125, where the slanted edge lies near x = -0.22, so it is inside. Column
        // 6 has its centre at x = 0.625, outside. Read as little-endian words the bytes run alpha,
        // blue, green, red, so opaque green is 0xFF00FF00.
        EXPECT_EQ(texels[4 * 8 + 1], 0xFF00FF00u) << "left half drawn green";
        EXPECT_EQ(texels[4 * 8 + 6], 0xFF000000u) << "right half still black";
        readBack->unmap(0, nullptr);
    }

    // Sends eight numbers from upload memory to a device-local buffer, doubles them there with
    // CSMain, and copies them to read-back memory for the CPU.
    TEST_F(DX11DeviceFactory, AComputePipelineDoublesAStructuredBufferTheFactoryMade)
    {
        CRefPtr<CDeviceShaderCode> code = compile("CSMain", ShaderStage::Compute);
        ASSERT_TRUE(code);
        SComputePipelineDesc desc;
        desc.shader = code.get();
        CRefPtr<CDeviceComputePipeline> pipeline = m_device->createComputePipeline(desc);
        ASSERT_TRUE(pipeline);

        const std::uint32_t values[8] = {1, 2, 3, 4, 5, 6, 7, 100};
        CRefPtr<CDeviceBuffer> upload =
            m_device->createCommittedBuffer(bufferDesc(32, 0), TDeviceMemoryType::Upload);
        // The stride of 4 matches the uint elements of the shader's structured buffer, so 32 bytes
        // hold 8 elements.
        CRefPtr<CDeviceBuffer> data = m_device->createCommittedBuffer(
            bufferDesc(32, DeviceBufferUsage::StructuredRandomAccess, 4), TDeviceMemoryType::DeviceLocal);
        CRefPtr<CDeviceBuffer> readBack = m_device->createCommittedBuffer(bufferDesc(32, 0), TDeviceMemoryType::ReadBack);
        ASSERT_TRUE(upload && data && readBack);
        void* mapped = upload->map(0, SDeviceRange{0, 32}, DeviceMapFlags::Write);
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped, values, sizeof(values));
        upload->unmap(0, nullptr);

        SDeviceShaderResourceViewDesc viewDesc;
        viewDesc.firstMip = 0;
        // Equals the number of elements in the buffer. The view has to reach all eight from the
        // start, as the loop at the end also checks the first and the last.
        viewDesc.firstLayer = 8;
        CRefPtr<CDeviceShaderResourceView> view = m_device->createShaderResourceView(data.get(), viewDesc);
        ASSERT_TRUE(view);
        D3D11::CUnorderedAccessView* uav =
            static_cast<CDX11DeviceShaderResourceView*>(view.get())->getStructuredUnorderedAccessView();
        ASSERT_NE(uav, nullptr);

        D3D11::CDeviceContext* context = m_device->getImmediateContext();
        // The input must be copied before the dispatch, because the shader doubles in place and
        // reads whatever the buffer then holds.
        context->copyResource(dx11(data.get())->getBuffer(), dx11(upload.get())->getBuffer());
        context->setShader(D3D11::TShaderStage::Compute,
                           static_cast<CDX11DeviceComputePipeline*>(pipeline.get())->getComputeShader());
        // Slot 0 corresponds to register u0 in the shader. The null argument passes no initial
        // counters, which this buffer does not use.
        context->csSetUnorderedAccessViews(0, 1, &uav, nullptr);
        // Two groups of four threads give id.x the values 0 to 7, one thread for each element. A
        // single group would leave the last four values undoubled.
        context->dispatch(2, 1, 1);
        context->copyResource(dx11(readBack.get())->getBuffer(), dx11(data.get())->getBuffer());
        const auto* doubled = static_cast<const std::uint32_t*>(readBack->map(0, SDeviceRange{0, 32}, DeviceMapFlags::Read));
        ASSERT_NE(doubled, nullptr);
        for (int i = 0; i < 8; ++i)
        {
            // The last input, 100, breaks the run of 1 to 7 and must come back as 200, so a result
            // derived from the index instead of the stored value would fail.
            EXPECT_EQ(doubled[i], values[i] * 2) << i;
        }
        readBack->unmap(0, nullptr);
    }
} // namespace Orvane::Engine::Testing
