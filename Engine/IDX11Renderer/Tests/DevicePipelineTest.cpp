/*
 * Checks the graphics pipeline and query pool objects of the Direct3D 11 device, which the
 * fixture's helpers construct directly over one shared device. The pipeline test passes in a
 * description, reads its values back through the getters and then tries descriptions with bad
 * stream slots. The query tests cover the checks made before a read, reads that answer false
 * instead of waiting, and a time stamp read from a second thread. For results to arrive, the
 * queries are ended on the immediate context, the context is flushed, and the pool is polled
 * through eventually().
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/Device/CDX11DevicePipelines.h"
#include "IDX11Renderer/Device/CDX11DeviceQueryPool.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/D3D11/CDeviceContext.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        class DX11DevicePipelines : public CDX11Test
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
                // The device goes before the base class tears down, mirroring SetUp.
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            // The state objects are taken by value and moved on, so the caller gives up its
            // references. Left out, they are an empty set, which is enough for tests that look at
            // the description alone.
            CRefPtr<CDX11DeviceGraphicsPipeline> pipeline(const SGraphicsPipelineDesc& desc,
                                                          SDX11GraphicsPipelineObjects objects = {})
            {
                return CRefPtr<CDX11DeviceGraphicsPipeline>::adopt(
                    new CDX11DeviceGraphicsPipeline(m_device.get(), desc, std::move(objects)));
            }

            CRefPtr<CDX11DeviceQueryPool> pool(TDeviceQueryType type, std::uint32_t count)
            {
                // Indexed by the query type minus one, so the order here has to follow the
                // numbering of TDeviceQueryType, which starts at 1 for these kinds. A type of
                // value 0 would wrap round to an index far outside the table.
                static const D3D11::TQuery kinds[] = {D3D11::TQuery::Occlusion, D3D11::TQuery::Timestamp,
                                                      D3D11::TQuery::PipelineStatistics};
                CArray<D3D11::CRef<D3D11::CQuery>> queries;
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    D3D11::SQueryDesc desc;
                    desc.m_query = kinds[std::uint32_t(type) - 1];
                    D3D11::CQuery* query = nullptr;
                    // EXPECT and not ASSERT, because googletest's fatal assertions need a function
                    // that returns void.
                    EXPECT_EQ(m_device->getDevice()->createQuery(&desc, &query), Platform::TResult::Ok);
                    queries.add(D3D11::CRef<D3D11::CQuery>::adopt(query));
                }
                SQueryPoolDesc desc;
                desc.type = type;
                desc.count = count;
                return CRefPtr<CDX11DeviceQueryPool>::adopt(
                    new CDX11DeviceQueryPool(m_device.get(), desc, std::move(queries)));
            }

            // Reads until the pool answers true; false when it has not in 10 s.
            template <typename TRead> static bool eventually(TRead read)
            {
                // The steady clock keeps the limit right even when the system time is changed
                // during the wait.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (std::chrono::steady_clock::now() < deadline)
                {
                    if (read())
                    {
                        return true;
                    }
                    std::this_thread::yield();
                }
                return false;
            }

            CRefPtr<CDX11RenderingDevice> m_device;
        };
    } // namespace

    TEST_F(DX11DevicePipelines, StreamBindingsMustComeInSlotOrder)
    {
        const SVertexStreamBindingDesc inOrder[] = {{0, 12, 0}, {1, 8, 1}, {2, 4, 0}};
        const SVertexAttributeDesc attributes[] = {{1, 0, 6, 0}, {6, 2, 16, 0}};
        SPipelineVertexInputDesc input;
        // The description holds bare pointers to the local arrays with separate counts, so the
        // arrays have to stay alive while a pipeline is made from it.
        input.bindings = inOrder;
        input.bindingCount = 3;
        input.attributes = attributes;
        input.attributeCount = 2;
        const SViewportDesc viewports[] = {{0, 0, 64, 32, 0, 1}, {64, 0, 64, 32, 0.5f, 1}};
        const SRect<float> scissors[] = {{1, 2, 3, 4}};
        SPipelineViewportDesc viewportState;
        viewportState.viewports = viewports;
        viewportState.viewportCount = 2;
        viewportState.scissors = scissors;
        viewportState.scissorCount = 1;
        SGraphicsPipelineDesc desc;
        desc.vertexInput = &input;
        desc.viewports = &viewportState;
        desc.topology = 6;
        desc.stencilReference = 7;
        desc.sampleMask = 0xF0;
        desc.dynamicState = PipelineDynamicState::Scissors | PipelineDynamicState::StencilReference;
        desc.blendConstants[3] = 0.25f;

        D3D11::SRasterizerDesc rasterizer;
        D3D11::CRasterizerState* state = nullptr;
        ASSERT_EQ(m_device->getDevice()->createRasterizerState(&rasterizer, &state), Platform::TResult::Ok);
        SDX11GraphicsPipelineObjects objects;
        // The raw pointer is kept for the comparison below, while the adopted reference travels
        // with objects into the pipeline. Shader members that were not set come back as null.
        objects.rasterizerState = D3D11::CRef<D3D11::CRasterizerState>::adopt(state);
        auto made = pipeline(desc, std::move(objects));
        EXPECT_EQ(made->getPipelineType(), TDevicePipelineType::Graphics);
        EXPECT_EQ(made->getObjects().rasterizerState.get(), state);
        EXPECT_EQ(made->getObjects().vertexShader.get(), nullptr);
        ASSERT_EQ(made->getStreamBindings().getSize(), 3u);
        EXPECT_EQ(made->getStreamBindings()[1].stride, 8u);
        EXPECT_EQ(made->getStreamBindings()[1].inputRate, 1u);
        ASSERT_EQ(made->getAttributes().getSize(), 2u);
        EXPECT_EQ(made->getAttributes()[1].binding, 2u);
        ASSERT_EQ(made->getViewports().getSize(), 2u);
        EXPECT_EQ(made->getViewports()[1].minDepth, 0.5f);
        ASSERT_EQ(made->getScissors().getSize(), 1u);
        EXPECT_EQ(made->getScissors()[0].height, 4.0f);
        EXPECT_EQ(made->getTopology(), 6u);
        EXPECT_EQ(made->getStencilReference(), 7u);
        EXPECT_EQ(made->getSampleMask(), 0xF0u);
        // The two dynamic state flags are the bits 2 and 8, and 2 | 8 is 0xA.
        EXPECT_EQ(made->getDynamicState(), 0xAu);
        EXPECT_EQ(made->getBlendConstants()[3], 0.25f);

        const SVertexStreamBindingDesc swapped[] = {{1, 12, 0}, {0, 8, 0}};
        // desc still points at input, so replacing the bindings here changes what the next
        // pipeline(desc) sees. The first entry now names slot 1 where slot 0 is expected.
        input.bindings = swapped;
        input.bindingCount = 2;
        EXPECT_EQ(messageOf([&] { pipeline(desc); }), "Invalid input slot.\n");
        const SVertexStreamBindingDesc beyond[] = {{0, 12, 0}, {5, 8, 0}};
        // The count is still 2, so slot 5 lies outside the list altogether. That gives the array's
        // range message, unlike a slot that exists but comes in the wrong place.
        input.bindings = beyond;
        EXPECT_EQ(messageOf([&] { pipeline(desc); }), "Accessing array element outside range\n");

        auto plain = pipeline(SGraphicsPipelineDesc());
        EXPECT_TRUE(plain->getViewports().isEmpty());
        EXPECT_TRUE(plain->getScissors().isEmpty());
        EXPECT_TRUE(plain->getStreamBindings().isEmpty());
    }

    TEST_F(DX11DevicePipelines, QueryReadsCheckTypeAndRangeFirst)
    {
        auto occlusion = pool(TDeviceQueryType::Occlusion, 4);
        std::uint64_t results[2] = {};
        // A count of 0 answers true before the type is looked at: the same call with a count of 1
        // throws on this occlusion pool.
        EXPECT_TRUE(occlusion->getTimestamps(0, 0, results)) << "nothing asked, nothing checked";
        EXPECT_EQ(messageOf([&] { occlusion->getTimestamps(0, 1, results); }),
                  "The query pool does not support time stamps.\n");
        EXPECT_EQ(messageOf([&] { occlusion->getPipelineStatistics(0, 1, results); }),
                  "The query pool does not support pipeline statistics.\n");
        EXPECT_EQ(messageOf([&] { pool(TDeviceQueryType::Timestamp, 1)->getOcclusionResults(0, 1, results); }),
                  "The query pool does not support pipeline occlusion.\n");
        // The type fits here, so the range check speaks: 3 + 2 = 5 is more than the 4 queries in
        // the pool.
        EXPECT_EQ(messageOf([&] { occlusion->getOcclusionResults(3, 2, results); }),
                  "queryIndex + count exceeds the number of queries in the pool.\n");
        // 1000 ticks of 10 ns each make 10,000 ns.
        EXPECT_EQ(CDX11DeviceQueryPool::ticksToNanoseconds(1000, 10.0), 10000u);
    }

    TEST_F(DX11DevicePipelines, QueryReadsDoNotWaitForResults)
    {
        auto occlusion = pool(TDeviceQueryType::Occlusion, 2);
        D3D11::CDeviceContext* context = m_device->getImmediateContext();
        context->begin(occlusion->getQuery(0));
        // 77 is a marker that shows whether a read that answers false has written to the buffer.
        std::uint64_t samples[2] = {77, 77};
        EXPECT_FALSE(occlusion->getOcclusionResults(0, 1, samples)) << "begun, not ended";
        EXPECT_EQ(samples[0], 77u) << "left as it was";

        context->end(occlusion->getQuery(0));
        context->begin(occlusion->getQuery(1));
        context->end(occlusion->getQuery(1));
        // Sends the buffered commands to the GPU. Without it they could stay in the context, and
        // the polling below might use up its ten seconds.
        context->flush();
        EXPECT_TRUE(eventually([&] { return occlusion->getOcclusionResults(0, 2, samples); }));
        EXPECT_EQ(samples[0], 0u) << "nothing drawn";
        EXPECT_EQ(samples[1], 0u);

        auto statistics = pool(TDeviceQueryType::PipelineStatistics, 1);
        context->begin(statistics->getQuery(0));
        context->end(statistics->getQuery(0));
        context->flush();
        // Twelve values take 96 bytes and one record takes 88, which is eleven values. The
        // twelfth, at index 11, must therefore keep its marker.
        std::vector<std::uint64_t> records(12, 0xDEADu);
        EXPECT_TRUE(eventually([&] { return statistics->getPipelineStatistics(0, 1, records.data()); }));
        EXPECT_EQ(records[11], 0xDEADu) << "one 88-byte record";
    }

    TEST_F(DX11DevicePipelines, TimeStampsReadFromAnotherThreadComeWithTheUpdate)
    {
        auto timestamps = pool(TDeviceQueryType::Timestamp, 2);
        D3D11::CDeviceContext* context = m_device->getImmediateContext();
        // Time stamp queries in Direct3D 11 have no begin; end alone marks the moment.
        context->end(timestamps->getQuery(0));
        context->end(timestamps->getQuery(1));
        context->flush();
        std::uint64_t unused[2] = {};
        const bool reliable = (m_device->getStatusFlags() & CDX11RenderingDevice::StatusUnreliableTimestamps) == 0;
        ASSERT_TRUE(reliable) << "the stand-in's time stamps are reliable";
        // Waits on this thread until both results are there, so that a false answer in the reader
        // cannot simply mean that the GPU was not done yet.
        ASSERT_TRUE(eventually([&] { return timestamps->getTimestamps(0, 2, unused); }));

        std::atomic<bool> done{false};
        bool answer = false;
        std::uint64_t nanoseconds[2] = {};
        std::thread reader([&] {
            answer = timestamps->getTimestamps(0, 2, nanoseconds);
            done = true;
        });
        // The updates have to go on while the reader is inside its call, because its answer comes
        // with one of them. Joining first would stop this thread from updating. The plain
        // variables answer and nanoseconds are read only after the join.
        while (!done)
        {
            m_device->update();
            std::this_thread::yield();
        }
        reader.join();
        EXPECT_TRUE(answer);
        EXPECT_GT(nanoseconds[0], 0u);
        // Query 1 was ended after query 0, so its time may be equal but not earlier.
        EXPECT_GE(nanoseconds[1], nanoseconds[0]);
    }
} // namespace Orvane::Engine::Testing
