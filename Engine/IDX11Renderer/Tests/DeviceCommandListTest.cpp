/*
 * Records work into CDX11DeviceCommandList objects and checks what reaches Direct3D 11: pixels,
 * buffer contents, bound slots and logged warnings. The fixture creates a device for each test and
 * builds shaders, pipelines, buffers and an 8 x 8 target on it. A list records into a deferred
 * context; end() closes it, and its work takes effect when the immediate context executes the
 * finished command list. Tests that look at results therefore record, end, execute and then read
 * back, while those about bindings query the deferred context directly. Refused calls are mostly
 * detected by counting messages in the log.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/CDX11Util.h"
#include "IDX11Renderer/Device/CDX11DeviceCommandList.h"
#include "IDX11Renderer/Device/CDX11DevicePipelines.h"
#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IDX11Renderer/TestSupport/DevicePipelineTestSupport.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/CDeviceContext.h"

#include <cstring>
#include <functional>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        constexpr std::uint32_t CommandListTestRGBA = 28;

        // PSMain returns the pushed colour unchanged, so a pixel shows what the push constant
        // block held at the draw. VSInstanced moves instance n by n units in x, which is half the
        // target's width for each step. CSMain writes index plus 10, so an element that was never
        // written does not pass for a result.
        constexpr const char* CommandListTestShaders =
            "float4 VSMain(float3 pos : POSITION) : SV_Position { return float4(pos, 1); }\n"
            "float4 VSInstanced(float3 pos : POSITION, uint instance : SV_InstanceID) : SV_Position\n"
            "{ return float4(pos.x + instance, pos.y, pos.z, 1); }\n"
            "cbuffer Push : register(b0) { float4 pushed; };\n"
            "float4 PSMain(float4 pos : SV_Position) : SV_Target { return pushed; }\n"
            "RWStructuredBuffer<uint> data : register(u0);\n"
            "[numthreads(4, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) { data[id.x] = id.x + 10; }\n";

        class DX11DeviceCommandList : public CDX11Test
        {
        protected:
            void SetUp() override
            {
                CDX11Test::SetUp();
                m_device = createDevice();
                ASSERT_TRUE(m_device);
            }

            void TearDown() override
            {
                // The device is released before the base fixture tears down its own state.
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            // Makes a list over a new deferred context. The adopt() calls take over the reference
            // that creation hands out instead of adding one. A pipeline is passed to the
            // constructor and also bound, so the tests can draw or dispatch without binding it
            // themselves.
            CRefPtr<CDX11DeviceCommandList> commandList(IDevicePipeline* initial = nullptr)
            {
                D3D11::CDeviceContext* deferred = nullptr;
                EXPECT_EQ(m_device->getDevice()->createDeferredContext(0, &deferred), Platform::TResult::Ok);
                auto context = D3D11::CRef<D3D11::CDeviceContext>::adopt(deferred);
                auto list = CRefPtr<CDX11DeviceCommandList>::adopt(
                    new CDX11DeviceCommandList(m_device.get(), context.get(), 0, initial));
                if (initial != nullptr)
                {
                    list->bindPipeline(initial);
                }
                return list;
            }

            // Compiles one entry point of the shared source for shader model 5 and returns the
            // code of the first result. A failed compile is recorded without ending the test, and
            // an empty result list gives null, so callers have to test what they get or what they
            // build from it.
            CRefPtr<CDeviceShaderCode> compile(const char* entry, std::uint32_t stage)
            {
                auto system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
                SShaderCompileRequest request;
                request.source = CommandListTestShaders;
                request.fileName = "commands.hlsl";
                request.entryPoint = entry;
                request.shaderType = stage;
                request.shaderModel = 5;
                CArray<CRefPtr<CShaderCompilerResult>> results;
                EXPECT_TRUE(system->compileShaders(&request, 1, results)) << entry;
                return results.isEmpty() ? nullptr : CRefPtr<CDeviceShaderCode>(results[0]->getCode());
            }

            // Position-only triangles drawn into an 8 x 8 target.
            CRefPtr<CDeviceGraphicsPipeline> trianglePipeline(CDeviceRootSignature* rootSignature = nullptr,
                                                              std::uint32_t dynamicState = 0,
                                                              const char* vertexEntry = "VSMain")
            {
                // Each call compiles again and replaces the shaders held by the fixture.
                m_vertex = compile(vertexEntry, ShaderStage::Vertex);
                m_pixel = compile("PSMain", ShaderStage::Pixel);
                return createPositionPipeline(m_device.get(), m_vertex.get(), m_pixel.get(), rootSignature,
                                              dynamicState);
            }

            CRefPtr<CDeviceBuffer> buffer(std::uint64_t size, std::uint32_t usage, const void* data,
                                          std::uint32_t stride = 0)
            {
                SDeviceBufferDesc desc;
                desc.size = size;
                desc.usage = usage;
                desc.structureStride = stride;
                CRefPtr<CDeviceBuffer> made = m_device->createCommittedBuffer(desc, TDeviceMemoryType::Dynamic);
                EXPECT_TRUE(made);
                // Passing null for the data leaves the contents unwritten, which is enough for the
                // tests that only look at which buffer is bound.
                if (made && data != nullptr)
                {
                    void* mapped = made->map(0, SDeviceRange{0, size}, DeviceMapFlags::Write);
                    std::memcpy(mapped, data, size);
                    made->unmap(0, nullptr);
                }
                return made;
            }

            // Returns the view and hands the texture out through the parameter, because the tests
            // bind the view but read the pixels back from the texture.
            CRefPtr<CDeviceRenderTargetView> target(CRefPtr<CDeviceTexture>& texture)
            {
                SDeviceTextureDesc desc;
                desc.width = 8;
                desc.height = 8;
                desc.mipCount = 1;
                desc.arraySize = 1;
                desc.format = CommandListTestRGBA;
                desc.usage = DeviceTextureUsage::RenderTarget;
                desc.sampleCount = 1;
                texture = m_device->createCommittedTexture(desc, TDeviceMemoryType::DeviceLocal);
                SDeviceRenderTargetViewDesc viewDesc;
                viewDesc.format = CommandListTestRGBA;
                return m_device->createRenderTargetView(texture.get(), viewDesc);
            }

            // Copies the texture into one with read-back memory and returns its 64 texels row by
            // row, so row r and column c are at index r * 8 + c. The copy runs on the immediate
            // context and therefore sees just what has been executed by then, not what a list has
            // merely recorded.
            std::vector<std::uint32_t> pixels(CDeviceTexture* texture)
            {
                SDeviceTextureDesc desc = texture->getDesc();
                // The copy keeps the size and format but drops the render target usage, as it is
                // only copied into and read.
                desc.usage = 0;
                CRefPtr<CDeviceTexture> readBack = m_device->createCommittedTexture(desc, TDeviceMemoryType::ReadBack);
                m_device->getImmediateContext()->copyResource(
                    static_cast<CDX11DeviceTexture*>(readBack.get())->getResource(),
                    static_cast<CDX11DeviceTexture*>(texture)->getResource());
                // 8 x 8 texels of 4 bytes make the 256 bytes mapped here. The texels are copied
                // out before unmap(), after which the pointer must not be used.
                const auto* texels =
                    static_cast<const std::uint32_t*>(readBack->map(0, SDeviceRange{0, 256}, DeviceMapFlags::Read));
                std::vector<std::uint32_t> result(texels, texels + 64);
                readBack->unmap(0, nullptr);
                return result;
            }

            CRefPtr<CDX11RenderingDevice> m_device;
            CRefPtr<CDeviceShaderCode> m_vertex;
            CRefPtr<CDeviceShaderCode> m_pixel;
        };
    } // namespace

    TEST_F(DX11DeviceCommandList, ARenderPassClearsAndDrawsWithPushedColours)
    {
        CRefPtr<CDeviceGraphicsPipeline> pipeline = trianglePipeline();
        ASSERT_TRUE(pipeline);
        CRefPtr<CDeviceTexture> texture;
        CRefPtr<CDeviceRenderTargetView> view = target(texture);
        ASSERT_TRUE(view);

        const SClearingPass clearing = createClearingPass(m_device.get(), CommandListTestRGBA, view.get());

        // The left half of the target: x from -1 to 0.
        const float vertices[3][3] = {{-1, -1, 0}, {-1, 3, 0}, {0, -1, 0}};
        CRefPtr<CDeviceBuffer> vertexBuffer = buffer(sizeof(vertices), DeviceBufferUsage::Vertex, vertices);

        CRefPtr<CDX11DeviceCommandList> list = commandList(pipeline.get());
        beginClearingPass(list.get(), clearing, vertexBuffer.get());
        // The second write before the draw must keep the first one.
        const float red[4] = {1, 0, 0, 1};
        const float half = 0.5f;
        // Offset and count are in 32-bit values, not bytes. The first call fills values 0 to 3
        // with red, and the second overwrites value 1, giving (1, 0.5, 0, 1). In an RGBA texel
        // read as a little-endian word, green 0.5 becomes 0x80 and the result is 0xFF0080FF.
        list->pushConstants(0, 4, red);
        list->pushConstants(1, 1, &half);
        list->draw(3, 1, 0, 0);
        list->endRenderPass();
        ASSERT_TRUE(list->end());
        ASSERT_NE(list->getCommandList(), nullptr);

        // Taken after the list has ended but before it is executed, to show that recording alone
        // leaves the target untouched.
        const std::vector<std::uint32_t> before = pixels(texture.get());
        m_device->getImmediateContext()->executeCommandList(list->getCommandList(), false);
        const std::vector<std::uint32_t> after = pixels(texture.get());
        // Row 4, column 1 has its centre at x = -0.625, y = -0.125. The slanted edge crosses that
        // row at about x = -0.22, so the pixel lies inside the triangle. Column 6, at x = 0.625,
        // lies outside it and keeps the clear colour.
        EXPECT_EQ(after[4 * 8 + 1], 0xFF0080FFu) << "pushed red with green written over it";
        EXPECT_EQ(after[4 * 8 + 6], 0xFF260000u) << "the clear colour outside the triangle";
        EXPECT_NE(before[4 * 8 + 6], 0xFF260000u) << "nothing ran before the execution";
    }

    TEST_F(DX11DeviceCommandList, EndingTwiceNeedsAReset)
    {
        CRefPtr<CDX11DeviceCommandList> list = commandList();
        EXPECT_TRUE(list->end());
        // The second end() fails and logs one warning. After reset() the finished command list is
        // gone and the list can be ended again.
        EXPECT_FALSE(list->end());
        EXPECT_EQ(count(log(), "Warning: Cannot end command list when it hasn't been reset.\n"), 1u);
        list->reset();
        EXPECT_EQ(list->getCommandList(), nullptr);
        // reset() marks the state of these four bits for renewal. 0x1B leaves out bit 0x4, which
        // the next test sees set after a push.
        EXPECT_EQ(list->getDirtyFlags() & 0x1Bu, 0x1Bu);
        EXPECT_TRUE(list->end());
    }

    TEST_F(DX11DeviceCommandList, PushConstantsStayWithinTheirBlock)
    {
        CRefPtr<CDX11DeviceCommandList> list = commandList();
        const std::uint32_t values[2] = {7, 8};
        // The block holds 128 bytes, or 32 values. Offset 30 with 2 values ends exactly at 32 and
        // fits; offset 31 with 2 values would end at 33, so it is refused with a warning.
        list->pushConstants(30, 2, values);
        EXPECT_EQ(count(log(), "exceeds the available data size"), 0u);
        EXPECT_EQ(list->getDirtyFlags() & 0x4u, 0x4u);
        list->pushConstants(31, 2, values);
        EXPECT_EQ(count(log(), "Warning: Could not write push constant data because it exceeds the available data "
                               "size of 128 bytes.\n"),
                  1u);
        ASSERT_TRUE(list->end());
        m_device->getImmediateContext()->executeCommandList(list->getCommandList(), false);
        // No draw was recorded, yet the block has to be in its buffer once the list has been
        // executed.
        const std::vector<std::uint8_t> bytes = readDeviceBuffer(*m_device, list->getPushConstantBuffer());
        ASSERT_EQ(bytes.size(), 128u);
        std::uint32_t last[2] = {};
        std::memcpy(last, bytes.data() + 120, sizeof(last));
        EXPECT_EQ(last[0], 7u) << "the last 8 bytes of the block";
        // The refused write would have put 7 here, at byte 124. Finding 8 shows that it was
        // dropped whole and not cut to the part that fits.
        EXPECT_EQ(last[1], 8u);
    }

    TEST_F(DX11DeviceCommandList, DrawFormsReachTheTarget)
    {
        CRefPtr<CDeviceGraphicsPipeline> pipeline = trianglePipeline(nullptr, 0, "VSInstanced");
        ASSERT_TRUE(pipeline);
        CRefPtr<CDeviceTexture> texture;
        CRefPtr<CDeviceRenderTargetView> view = target(texture);
        ASSERT_TRUE(view);
        // Four wedges along the bottom edge: wedge k covers columns 2k and 2k + 1 of the last row.
        float vertices[4][3][3] = {};
        for (int k = 0; k < 4; ++k)
        {
            // Wedge k starts at -1 + 0.5k and is 0.5 wide, which is two of the eight columns. For
            // k = 2 that is x from 0 to 0.5, columns 4 and 5. The apex at y = 3 lies far above the
            // target, so the wedge keeps nearly its full width in the last row.
            const float left = -1.0f + 0.5f * static_cast<float>(k);
            const float wedge[3][3] = {{left, -1, 0}, {left, 3, 0}, {left + 0.5f, -1, 0}};
            std::memcpy(vertices[k], wedge, sizeof(wedge));
        }
        CRefPtr<CDeviceBuffer> vertexBuffer = buffer(sizeof(vertices), DeviceBufferUsage::Vertex, vertices);
        // Three draws at stride 16 from offset 8 pick wedges 1, 2 and 3; the words around them draw nothing.
        std::uint32_t arguments[16] = {};
        // Each pair holds the word where the arguments start and the first vertex. Byte offset 8
        // is word 2, and a stride of 16 bytes is 4 words, which gives words 2, 6 and 10. First
        // vertices 3, 6 and 9 begin wedges 1, 2 and 3. A wrong offset or stride would read
        // different counts and light other wedges.
        const std::uint32_t picks[3][2] = {{2, 3}, {6, 6}, {10, 9}};
        for (const auto& pick : picks)
        {
            arguments[pick[0]] = 3;
            arguments[pick[0] + 1] = 1;
            arguments[pick[0] + 2] = pick[1];
        }
        CRefPtr<CDeviceBuffer> argumentBuffer =
            buffer(sizeof(arguments), DeviceBufferUsage::IndirectArguments, arguments);

        struct SCase
        {
            const char* name;
            std::function<void(CDX11DeviceCommandList&)> record;
            bool lit[4];
        };
        const SCase cases[] = {
            // DrawInstanced with no instances would draw nothing.
            {"instance count 0 draws once",
             [](CDX11DeviceCommandList& l) { l.draw(3, 0, 0, 0); },
             {true, false, false, false}},
            // The second instance moves one unit right.
            {"instance count 2 draws instanced",
             [](CDX11DeviceCommandList& l) { l.draw(3, 2, 0, 0); },
             {true, false, true, false}},
            {"indirect draws read offsets 8, 24 and 40",
             [&](CDX11DeviceCommandList& l) { l.drawIndirect(argumentBuffer.get(), 8, 3, 16); },
             {false, true, true, true}},
        };
        for (const SCase& c : cases)
        {
            CRefPtr<CDX11DeviceCommandList> list = commandList(pipeline.get());
            D3D11::CRenderTargetView* rtv = static_cast<CDX11DeviceRenderTargetView*>(view.get())->getView();
            // The target is bound and cleared on the context itself, since these cases need no
            // render pass. The clear also removes what the previous case drew, as the cases share
            // one texture.
            list->getContext()->omSetRenderTargets(1, &rtv, nullptr);
            const float black[4] = {0, 0, 0, 0};
            list->getContext()->clearRenderTargetView(rtv, black);
            CDeviceBuffer* vertexBuffers[] = {vertexBuffer.get()};
            const std::uint64_t offsets[] = {0};
            list->bindVertexBuffers(vertexBuffers, offsets, 1, 0);
            const float white[4] = {1, 1, 1, 1};
            list->pushConstants(0, 4, white);
            c.record(*list);
            ASSERT_TRUE(list->end()) << c.name;
            m_device->getImmediateContext()->executeCommandList(list->getCommandList(), false);
            const std::vector<std::uint32_t> after = pixels(texture.get());
            for (int k = 0; k < 4; ++k)
            {
                // Column 2k of the last row is the left column of wedge k. White sets all bytes of
                // the texel, and the clear leaves them at 0.
                EXPECT_EQ(after[7 * 8 + 2 * k], c.lit[k] ? 0xFFFFFFFFu : 0u) << c.name << ", wedge " << k;
            }
        }
    }

    TEST_F(DX11DeviceCommandList, DynamicStateFollowsThePipelineFlags)
    {
        CRefPtr<CDeviceGraphicsPipeline> fixed = trianglePipeline();
        CRefPtr<CDeviceGraphicsPipeline> dynamic = trianglePipeline(nullptr, PipelineDynamicState::StencilReference);
        ASSERT_TRUE(fixed && dynamic);
        CRefPtr<CDX11DeviceCommandList> list = commandList(dynamic.get());
        // Face mask 1 names one side only. Direct3D 11 has a single reference for both sides, so
        // the list warns but still applies the value 5.
        list->setStencilReference(1u, 5u);
        EXPECT_EQ(count(log(), "Warning: D3D11 can only set stencil reference for both front and back.\n"), 1u);
        std::uint32_t reference = 0;
        D3D11::CDepthStencilState* state = nullptr;
        list->getContext()->omGetDepthStencilState(&state, &reference);
        EXPECT_EQ(reference, 5u) << "set anyway";
        // The query adds a reference to the state it returns, which has to be released here before
        // the variable is used again.
        if (state != nullptr)
        {
            state->release();
        }

        list->bindPipeline(fixed.get());
        // Mask 3 covers both sides, so the refusal comes from the pipeline, which does not declare
        // the reference as dynamic. The value 9 must not reach the context.
        list->setStencilReference(3u, 9u);
        const SDeviceViewport viewport;
        list->setViewports(&viewport, 1);
        EXPECT_EQ(count(log(), "Warning: Dynamically setting stencil reference on the current graphics pipeline is "
                               "disabled.\n"),
                  1u);
        EXPECT_EQ(
            count(log(), "Warning: Dynamically setting viewports on the current graphics pipeline is disabled.\n"), 1u);
        list->getContext()->omGetDepthStencilState(&state, &reference);
        EXPECT_EQ(reference, 0u) << "the fixed pipeline's own reference";
        if (state != nullptr)
        {
            state->release();
        }
    }

    TEST_F(DX11DeviceCommandList, ConstantBufferRegistersAdvancePerSet)
    {
        SDescriptorHeapDesc heapDesc;
        CRefPtr<CDeviceDescriptorHeap> heap = m_device->createDescriptorHeap(heapDesc);
        // An entry gives its binding, its type and its number of descriptors. Binding 3 is listed
        // before binding 1 on purpose: registers have to follow the binding numbers and not the
        // order of this array.
        const SDescriptorSetEntryDesc firstEntries[] = {{3, TDescriptorSetEntryType::ConstantBuffer, 2},
                                                        {1, TDescriptorSetEntryType::ConstantBuffer, 1}};
        const SDescriptorSetEntryDesc secondEntries[] = {{0, TDescriptorSetEntryType::ConstantBuffer, 1}};
        SDeviceDescriptorSetDesc layouts[3];
        layouts[0].entries = firstEntries;
        layouts[0].entryCount = 2;
        layouts[0].stages = 0x03;
        layouts[1].entries = secondEntries;
        layouts[1].entryCount = 1;
        layouts[1].stages = 0x03;
        // Sets 1 and 2 share a layout, so one descriptor set object can later be bound at both
        // places.
        layouts[2] = layouts[1];
        SRootSignatureDesc rootDesc;
        rootDesc.sets = layouts;
        rootDesc.setCount = 3;
        CRefPtr<CDeviceRootSignature> root = m_device->createRootSignature(rootDesc);
        CRefPtr<CDeviceGraphicsPipeline> pipeline = trianglePipeline(root.get());
        ASSERT_TRUE(pipeline);

        CRefPtr<CDeviceBuffer> constants[4];
        CRefPtr<CDeviceConstantBufferView> views[4];
        for (int i = 0; i < 4; ++i)
        {
            constants[i] = buffer(64, DeviceBufferUsage::Constant, nullptr);
            SConstantBufferViewDesc range;
            range.size = 64;
            views[i] = m_device->createConstantBufferView(constants[i].get(), range);
        }
        CRefPtr<CDeviceDescriptorSet> first = m_device->createDescriptorSet(heap.get(), layouts[0]);
        CRefPtr<CDeviceDescriptorSet> second = m_device->createDescriptorSet(heap.get(), layouts[1]);
        IDeviceDescriptor* atThree[] = {views[0].get(), views[1].get()};
        IDeviceDescriptor* atOne[] = {views[2].get()};
        IDeviceDescriptor* atZero[] = {views[3].get()};
        // The last value of a write is the binding: two views go to binding 3 and one to binding
        // 1.
        const SDescriptorWrite firstWrites[] = {{atThree, 2, 0, 3}, {atOne, 1, 0, 1}};
        first->updateDescriptors(firstWrites, 2);
        const SDescriptorWrite secondWrite = {atZero, 1, 0, 0};
        second->updateDescriptors(&secondWrite, 1);

        auto bufferOf = [](CDeviceBuffer* b) { return static_cast<CDX11DeviceBuffer*>(b)->getBuffer(); };
        // Reads all 14 constant buffer slots of one stage. The query adds a reference to each
        // buffer it returns; these are given back at once, so the pointers serve for comparison
        // while the test itself keeps the buffers alive.
        auto bound = [](CDX11DeviceCommandList& list, D3D11::TShaderStage stage)
        {
            std::vector<D3D11::CBuffer*> slots(14, nullptr);
            list.getContext()->getConstantBuffers(stage, 0, 14, slots.data());
            for (D3D11::CBuffer* b : slots)
            {
                if (b != nullptr)
                {
                    b->release();
                }
            }
            return slots;
        };

        CRefPtr<CDX11DeviceCommandList> list = commandList(pipeline.get());
        CDeviceDescriptorSet* sets[] = {first.get(), second.get(), second.get()};
        list->bindDescriptorSets(TPipelineBindPoint::Graphics, 0, sets, 3);
        // The slots are read after a draw, which is when the bindings of the sets must be in place
        // on the context.
        list->draw(3, 0, 0, 0);
        std::vector<D3D11::CBuffer*> slots = bound(*list, D3D11::TShaderStage::Pixel);
        // Register 0 belongs to the push constants, so the sets start at 1. Set 0 takes three
        // registers: binding 1 goes to 1, and the two descriptors of binding 3 go to 2 and 3. Sets
        // 1 and 2 follow with one register each, at 4 and 5.
        EXPECT_EQ(slots[0], list->getPushConstantBuffer());
        EXPECT_EQ(slots[1], bufferOf(constants[2].get())) << "binding 1 first";
        EXPECT_EQ(slots[2], bufferOf(constants[0].get()));
        EXPECT_EQ(slots[3], bufferOf(constants[1].get()));
        EXPECT_EQ(slots[4], bufferOf(constants[3].get())) << "the next set starts after the first";
        EXPECT_EQ(slots[5], bufferOf(constants[3].get()));
        EXPECT_EQ(bound(*list, D3D11::TShaderStage::Vertex), slots) << "both stages of the sets";

        // Without a set in slot 0 the later sets move down.
        CDeviceDescriptorSet* withGap[] = {nullptr, second.get(), second.get()};
        // An absent set takes up no registers, so the two later sets move from 4 and 5 to 1 and 2.
        list->bindDescriptorSets(TPipelineBindPoint::Graphics, 0, withGap, 3);
        list->draw(3, 0, 0, 0);
        EXPECT_EQ(count(log(), "Warning: A descriptor set is expected to be bound to slot 0 but none is present.\n"),
                  1u);
        slots = bound(*list, D3D11::TShaderStage::Pixel);
        EXPECT_EQ(slots[1], bufferOf(constants[3].get()));
        EXPECT_EQ(slots[2], bufferOf(constants[3].get()));
        // The previous draw left a buffer in this slot. It must be null now, so old bindings do
        // not stay behind when fewer registers are used.
        EXPECT_EQ(slots[3], nullptr);
        // The value 2 is neither of the bind points used here, graphics or compute, and is
        // rejected by an exception instead of a warning.
        EXPECT_THROW(list->bindDescriptorSets(TPipelineBindPoint(2), 0, sets, 1), CInvalidArgumentException);
    }

    TEST_F(DX11DeviceCommandList, TheLastConstantBufferRegisterIsNeverFilled)
    {
        SDescriptorHeapDesc heapDesc;
        CRefPtr<CDeviceDescriptorHeap> heap = m_device->createDescriptorHeap(heapDesc);
        CRefPtr<CDeviceBuffer> constants = buffer(64, DeviceBufferUsage::Constant, nullptr);
        SConstantBufferViewDesc range;
        range.size = 64;
        CRefPtr<CDeviceConstantBufferView> view = m_device->createConstantBufferView(constants.get(), range);
        D3D11::CBuffer* d3dBuffer = static_cast<CDX11DeviceBuffer*>(constants.get())->getBuffer();

        // Register 0 holds the push constants, so 12 descriptors take registers 1 to 12. With 13
        // the last would land in register 13, the final one of the 14. The list refuses that size,
        // and it leaves out the whole set instead of binding the first 12.
        for (const std::uint32_t size : {12u, 13u})
        {
            const SDescriptorSetEntryDesc entry = {0, TDescriptorSetEntryType::ConstantBuffer, size};
            SDeviceDescriptorSetDesc layout;
            layout.entries = &entry;
            layout.entryCount = 1;
            layout.stages = 0x02;
            SRootSignatureDesc rootDesc;
            rootDesc.sets = &layout;
            rootDesc.setCount = 1;
            CRefPtr<CDeviceRootSignature> root = m_device->createRootSignature(rootDesc);
            CRefPtr<CDeviceGraphicsPipeline> pipeline = trianglePipeline(root.get());
            CRefPtr<CDeviceDescriptorSet> set = m_device->createDescriptorSet(heap.get(), layout);
            // All descriptors name the same view, so counting the slots that hold its buffer gives
            // the number of registers filled.
            std::vector<IDeviceDescriptor*> descriptors(size, view.get());
            const SDescriptorWrite write = {descriptors.data(), size, 0, 0};
            set->updateDescriptors(&write, 1);

            CRefPtr<CDX11DeviceCommandList> list = commandList(pipeline.get());
            CDeviceDescriptorSet* sets[] = {set.get()};
            list->bindDescriptorSets(TPipelineBindPoint::Graphics, 0, sets, 1);
            list->draw(3, 0, 0, 0);
            D3D11::CBuffer* slots[14] = {};
            list->getContext()->getConstantBuffers(D3D11::TShaderStage::Pixel, 0, 14, slots);
            std::uint32_t filled = 0;
            for (D3D11::CBuffer* b : slots)
            {
                filled += b == d3dBuffer ? 1u : 0u;
                if (b != nullptr)
                {
                    b->release();
                }
            }
            // The warning counted after the loop must come from the size 13 alone, as size 12
            // binds completely.
            EXPECT_EQ(filled, size == 12 ? 12u : 0u) << size;
        }
        EXPECT_EQ(count(log(), "Warning: Cannot bind all descriptors for descriptor set 0 at slot 0 because it exceeds "
                               "the D3D11 constant buffer maximum.\n"),
                  1u);
    }

    TEST_F(DX11DeviceCommandList, AColourAttachmentPastThePassBindsAnEmptySlot)
    {
        CRefPtr<CDeviceTexture> texture;
        CRefPtr<CDeviceRenderTargetView> view = target(texture);
        SAttachmentDesc attachments[2];
        attachments[0].format = CommandListTestRGBA;
        attachments[1].format = CommandListTestRGBA;
        // The second reference names attachment 2, but the pass has only attachments 0 and 1.
        const SAttachmentReference colors[] = {{0, 0}, {2, 0}};
        SSubpassDesc subpass;
        subpass.colorAttachments = colors;
        subpass.colorCount = 2;
        SRenderPassDesc passDesc;
        passDesc.attachments = attachments;
        passDesc.attachmentCount = 2;
        passDesc.subpasses = &subpass;
        passDesc.subpassCount = 1;
        CRefPtr<CDeviceRenderPass> pass = m_device->createRenderPass(passDesc);
        IDeviceFramebufferTarget* targets[] = {view.get(), view.get()};
        SFramebufferDesc framebufferDesc;
        framebufferDesc.renderPass = pass.get();
        framebufferDesc.targets = targets;
        framebufferDesc.targetCount = 2;
        CRefPtr<CDeviceFramebuffer> framebuffer = m_device->createFramebuffer(framebufferDesc);

        CRefPtr<CDX11DeviceCommandList> list = commandList();
        SRenderPassBeginDesc begin;
        begin.renderPass = pass.get();
        begin.framebuffer = framebuffer.get();
        begin.renderArea = {0, 0, 8, 8};
        list->beginRenderPass(begin);
        EXPECT_EQ(count(log(), "Error: Failed to subpass bind render target view because the attachment index exceeds "
                               "the number of attachments.\n"),
                  1u);
        // The bad reference costs only its own slot: slot 0 still gets the view, and slot 1 is
        // empty instead of shifting or failing the pass. The query adds references, so the views
        // it returns are released below.
        D3D11::CRenderTargetView* bound[2] = {};
        list->getContext()->omGetRenderTargets(2, bound, nullptr);
        EXPECT_EQ(bound[0], static_cast<CDX11DeviceRenderTargetView*>(view.get())->getView());
        EXPECT_EQ(bound[1], nullptr);
        for (D3D11::CRenderTargetView* v : bound)
        {
            if (v != nullptr)
            {
                v->release();
            }
        }
        list->endRenderPass();
        // The pass is already over, so a second end must throw. That differs from ending a list
        // twice, which only warns and returns false.
        EXPECT_EQ(messageOf([&] { list->endRenderPass(); }), "No render pass has been started.\n");
    }
    TEST_F(DX11DeviceCommandList, ADispatchRefreshesTheSecondaryConstantBufferOfAWrittenBuffer)
    {
        CRefPtr<CDeviceShaderCode> code = compile("CSMain", ShaderStage::Compute);
        ASSERT_TRUE(code);
        const SDescriptorSetEntryDesc entry = {0, TDescriptorSetEntryType::ReadWriteStructuredBuffer, 1};
        SDeviceDescriptorSetDesc layout;
        layout.entries = &entry;
        layout.entryCount = 1;
        layout.stages = 0x08;
        SRootSignatureDesc rootDesc;
        rootDesc.sets = &layout;
        rootDesc.setCount = 1;
        CRefPtr<CDeviceRootSignature> root = m_device->createRootSignature(rootDesc);
        SComputePipelineDesc pipelineDesc;
        pipelineDesc.shader = code.get();
        pipelineDesc.rootSignature = root.get();
        CRefPtr<CDeviceComputePipeline> pipeline = m_device->createComputePipeline(pipelineDesc);
        ASSERT_TRUE(pipeline);

        SDeviceBufferDesc bufferDesc;
        bufferDesc.size = 16;
        // Direct3D 11 does not let a constant buffer have other bind flags, so a buffer with both
        // usages needs a second one for its constant buffer side. The test depends on that second
        // buffer being there.
        bufferDesc.usage = DeviceBufferUsage::Constant | DeviceBufferUsage::StructuredRandomAccess;
        bufferDesc.structureStride = 4;
        CRefPtr<CDeviceBuffer> data = m_device->createCommittedBuffer(bufferDesc, TDeviceMemoryType::DeviceLocal);
        ASSERT_TRUE(data);
        auto* dx11Data = static_cast<CDX11DeviceBuffer*>(data.get());
        ASSERT_NE(dx11Data->getSecondaryConstantBuffer(), nullptr);
        SDeviceShaderResourceViewDesc viewDesc;
        viewDesc.firstMip = 0;
        viewDesc.firstLayer = 4;
        CRefPtr<CDeviceShaderResourceView> view = m_device->createShaderResourceView(data.get(), viewDesc);
        ASSERT_TRUE(view);
        SDescriptorHeapDesc heapDesc;
        CRefPtr<CDeviceDescriptorHeap> heap = m_device->createDescriptorHeap(heapDesc);
        CRefPtr<CDeviceDescriptorSet> set = m_device->createDescriptorSet(heap.get(), layout);
        IDeviceDescriptor* written[] = {view.get()};
        const SDescriptorWrite write = {written, 1, 0, 0};
        set->updateDescriptors(&write, 1);

        // The helper takes a compute pipeline as well, so the dispatch needs just the descriptor
        // set on top.
        CRefPtr<CDX11DeviceCommandList> list = commandList(pipeline.get());
        CDeviceDescriptorSet* sets[] = {set.get()};
        list->bindDescriptorSets(TPipelineBindPoint::Compute, 0, sets, 1);
        // One group of 4 threads writes 10, 11, 12 and 13, which fills the 16 bytes of the
        // structured buffer.
        list->dispatch(1, 1, 1);
        ASSERT_TRUE(list->end());
        m_device->getImmediateContext()->executeCommandList(list->getCommandList(), false);

        // The shader writes to the structured buffer and not to the one read here. The values can
        // arrive only if the list records a copy into the secondary buffer after the dispatch;
        // without it, later constant buffer reads would see old contents.
        const std::vector<std::uint8_t> constants = readDeviceBuffer(*m_device, dx11Data->getSecondaryConstantBuffer());
        std::uint32_t values[4] = {};
        std::memcpy(values, constants.data(), sizeof(values));
        EXPECT_EQ(values[0], 10u);
        EXPECT_EQ(values[3], 13u);
    }
} // namespace Orvane::Engine::Testing
