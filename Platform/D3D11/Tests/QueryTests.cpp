// Event, occlusion, timestamp and disjoint queries, the scripted polls of event queries, and polls that
// answer at once while the drawing thread is still behind.

#include "D3D11TestSupport.h"

#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

#include <chrono>
#include <future>

namespace Orvane::D3D11::Test
{
    namespace
    {
        // Runs queries end to end: the device creates them, the context begins and ends them, and
        // getData is polled until the drawing thread has caught up. The helpers return owning
        // references and record failures with EXPECT, because gtest's ASSERT macros cannot be used
        // in a function that returns a value.
        class CQueryTest : public CDeviceTest
        {
        protected:
            CRef<CQuery> query(TQuery kind)
            {
                SQueryDesc d;
                d.m_query = kind;
                CQuery* q = nullptr;
                EXPECT_EQ(m_device->createQuery(&d, &q), TResult::Ok);
                // adopt takes over the reference createQuery handed out, so no test releases these
                // queries by hand.
                return CRef<CQuery>::adopt(q);
            }

            // Polls until the answer is Ok (10 s at most); answers the number of False answers.
            template <class T> int poll(CQuery* q, T& data, std::uint32_t flags = 0)
            {
                // The steady clock keeps the limit independent of changes to the system time. The
                // loop never sleeps, so the count it returns is the number of getData calls that
                // answered False.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                for (int polls = 0; std::chrono::steady_clock::now() < deadline; ++polls)
                {
                    // The size sent is that of T, so the caller's variable must match the query:
                    // 32 bits for an event, 64 bits for a time stamp or a sample count.
                    TResult r = m_context->getData(q, &data, sizeof(T), flags);
                    if (r == TResult::Ok)
                    {
                        return polls;
                    }
                    EXPECT_EQ(r, TResult::False);
                    // Anything but Ok or False ends the polling with -1, which also fails the
                    // callers' checks against 0 or 3.
                    if (r != TResult::False)
                    {
                        return -1;
                    }
                }
                ADD_FAILURE() << "the query never completed";
                return -1;
            }

            CRef<CShader> coveringShader(TShaderStage stage, const char* glsl)
            {
                D3DCompiler::STranslatedShader t;
                // Every stage other than Vertex is labelled Pixel, so the helper suits these two
                // stages only.
                t.kind = stage == TShaderStage::Vertex ? D3DCompiler::TShaderKind::Vertex
                                                       : D3DCompiler::TShaderKind::Pixel;
                t.glsl = glsl;
                CShader* s = nullptr;
                // The GLSL text itself is passed where shader bytecode would go; the translation
                // in t supplies what the device compiles.
                EXPECT_EQ(m_device->_createShaderFromTranslation(stage, t.glsl.data(), t.glsl.size(), t, &s),
                          TResult::Ok)
                    << m_device->lastShaderError();
                return CRef<CShader>::adopt(s);
            }
        };
    } // namespace

    TEST_F(CQueryTest, EventQueriesCompleteAfterTheScriptedPolls)
    {
        CRef<CQuery> event = query(TQuery::Event);
        std::uint32_t done = 0;
        // A query that was never ended is a wrong call, not a pending answer, so the result
        // differs from False.
        EXPECT_EQ(m_context->getData(event.get(), &done, 4, 0), TResult::DxgiInvalidCall) << "not ended yet";
        m_device->setScriptedEventPolls(3);
        m_context->end(event.get());
        // Once the drawing thread is past the end, exactly the scripted polls answer "not ready".
        m_context->waitIdle();
        // The count is exact only because waitIdle has removed the other cause of False, a thread
        // that has not reached the end yet.
        EXPECT_EQ(poll(event.get(), done), 3);
        EXPECT_EQ(done, 1u);
        // Every end starts the count again.
        m_context->end(event.get());
        // There is no waitIdle this time, so polls made while the thread is behind may add to the
        // scripted three.
        EXPECT_GE(poll(event.get(), done), 3);
        // The data size must match the query's.
        std::uint64_t wide = 0;
        EXPECT_EQ(m_context->getData(event.get(), &wide, 8, 0), TResult::InvalidArg);
    }

    // Queries ended behind a drawing thread held on a command (10 s at most) and 200 queued draws answer
    // "not ready" at once, with or without a flush; once the thread goes on they answer the samples drawn
    // after the held command (a 32 x 16 target covered once), a time stamp and a finished event.
    TEST_F(CQueryTest, QueriesBehindABacklogAnswerNotReadyAtOnceAndLaterTheirValues)
    {
        // The vertices are (-1, -1), (-1, 3) and (3, -1). The long edge passes through (1, 1), so
        // one triangle covers the whole viewport and hits each pixel once.
        CRef<CShader> vs = coveringShader(TShaderStage::Vertex, R"(#version 450 core
void main()
{
    gl_Position = vec4(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0, 0.5, 1.0);
}
)");
        CRef<CShader> ps = coveringShader(TShaderStage::Pixel, R"(#version 450 core
layout(location = 0) out vec4 o_target;
void main() { o_target = vec4(1.0); }
)");
        CRef<CTexture2D> target = bindTarget(m_context.get(), 32, 16, Format::R8G8B8A8Unorm);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->setShader(TShaderStage::Pixel, ps.get());
        CRef<CQuery> occlusion = query(TQuery::Occlusion);
        CRef<CQuery> timestamp = query(TQuery::Timestamp);
        CRef<CQuery> event = query(TQuery::Event);
        // Finishes the setup commands first, so that the held command posted below is what the
        // thread meets next.
        m_context->waitIdle();

        std::promise<void> release;
        // A shared future can be copied into the posted command, which then keeps its own hold on
        // the promise's state.
        std::shared_future<void> held = release.get_future().share();
        m_device->_gl().post([held](CGLExecutor&) { held.wait_for(std::chrono::seconds(10)); });
        // These draws come before begin and must not be counted; with them the result would be 201
        // * 512 samples instead of 512.
        for (int i = 0; i < 200; ++i)
        {
            m_context->draw(3, 0);
        }
        m_context->begin(occlusion.get());
        m_context->draw(3, 0);
        m_context->end(occlusion.get());
        m_context->end(timestamp.get());
        m_context->end(event.get());

        const auto before = std::chrono::steady_clock::now();
        // 99 cannot be a real result here, so it shows whether a poll wrote to the output.
        std::uint64_t samples = 99;
        std::uint64_t ticks = 0;
        std::uint32_t done = 0;
        for (std::uint32_t flags : {0u, std::uint32_t(AsyncGetDataFlag::DoNotFlush)})
        {
            EXPECT_EQ(m_context->getData(occlusion.get(), &samples, 8, flags), TResult::False);
            // Null data with size 0 asks only whether the answer is ready.
            EXPECT_EQ(m_context->getData(occlusion.get(), nullptr, 0, flags), TResult::False);
            EXPECT_EQ(m_context->getData(timestamp.get(), &ticks, 8, flags), TResult::False);
            EXPECT_EQ(m_context->getData(event.get(), &done, 4, flags), TResult::False);
        }
        // The limit lies below the 10 s hold: a poll that waited for the thread would overrun it.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_EQ(samples, 99u) << "a poll that is not ready leaves the output alone";

        release.set_value();
        // The number of False answers depends on timing, so only -1 counts as failure. With
        // DoNotFlush, the event must complete without a flush from the poll.
        EXPECT_GE(poll(event.get(), done, AsyncGetDataFlag::DoNotFlush), 0);
        EXPECT_EQ(done, 1u);
        // The event is past, and with it the queries ended before it.
        EXPECT_EQ(m_context->getData(occlusion.get(), &samples, 8, 0), TResult::Ok);
        EXPECT_EQ(samples, 32u * 16u);
        EXPECT_EQ(m_context->getData(timestamp.get(), &ticks, 8, 0), TResult::Ok);
        EXPECT_GT(ticks, 0u);
    }

    TEST_F(CQueryTest, HeldBackEventQueriesAnswerOnlyOnceReleased)
    {
        CRef<CQuery> event = query(TQuery::Event);
        // The destructor restores the options even when the ASSERT in the loop leaves the test
        // early; otherwise the switch would stay on for later tests.
        struct SRelease
        {
            ~SRelease() { resetRuntimeOptions(); }
        } release;
        runtimeOptions().m_eventQueriesHeldBack = true;
        m_context->end(event.get());
        // With the commands flushed, the False answers below come from the switch and not from
        // work still waiting to be sent.
        m_context->flush();
        std::uint32_t done = 0;
        for (int polls = 0; polls < 50; ++polls)
        {
            ASSERT_EQ(m_context->getData(event.get(), &done, 4, 0), TResult::False);
        }
        // The end issued earlier must now complete; the query is not ended a second time.
        resetRuntimeOptions();
        EXPECT_GE(poll(event.get(), done), 0);
        EXPECT_EQ(done, 1u);
    }

    TEST_F(CQueryTest, TimestampsRiseAndDisjointAnswersNanoseconds)
    {
        CRef<CQuery> disjoint = query(TQuery::TimestampDisjoint);
        CRef<CQuery> first = query(TQuery::Timestamp);
        CRef<CQuery> second = query(TQuery::Timestamp);
        m_context->begin(disjoint.get());
        m_context->end(first.get());
        CRef<CTexture2D> target = texture2D(256, 256, Format::R8G8B8A8Unorm, Bind::RenderTarget);
        CRef<CRenderTargetView> view = rtv(target.get());
        const float color[4] = {1, 1, 1, 1};
        // The clear gives the thread some work between the two time stamps.
        m_context->clearRenderTargetView(view.get(), color);
        m_context->end(second.get());
        m_context->end(disjoint.get());

        SQueryDataTimestampDisjoint d;
        poll(disjoint.get(), d);
        // 1,000,000,000 ticks per second makes one tick a nanosecond.
        EXPECT_EQ(d.m_frequency, 1000000000u);
        EXPECT_EQ(d.m_disjoint, 0u);
        std::uint64_t t0 = 0;
        std::uint64_t t1 = 0;
        poll(first.get(), t0);
        poll(second.get(), t1);
        EXPECT_GT(t0, 0u);
        // Equal values are allowed, since both stamps can fall within the same clock step.
        EXPECT_GE(t1, t0);

        runtimeOptions().m_timestampsDisjoint = true;
        // The same query is begun again, so the new answer must replace the 0 read above.
        m_context->begin(disjoint.get());
        m_context->end(disjoint.get());
        poll(disjoint.get(), d);
        EXPECT_EQ(d.m_disjoint, 1u);
    }

    TEST_F(CQueryTest, OcclusionWithoutDrawsCountsNoSamples)
    {
        CRef<CQuery> occlusion = query(TQuery::Occlusion);
        m_context->begin(occlusion.get());
        m_context->end(occlusion.get());
        // Starting from 99 proves that the zero was written by getData.
        std::uint64_t samples = 99;
        poll(occlusion.get(), samples);
        EXPECT_EQ(samples, 0u);
    }

    TEST_F(CQueryTest, CreationFollowsTheSwitches)
    {
        runtimeOptions().m_timestampDisjointQueryFails = true;
        SQueryDesc d;
        d.m_query = TQuery::TimestampDisjoint;
        CQuery* q = nullptr;
        EXPECT_TRUE(failed(m_device->createQuery(&d, &q)));
        EXPECT_EQ(q, nullptr);
        // The cast yields a kind the device does not accept, and this is refused as a bad
        // argument.
        d.m_query = static_cast<TQuery>(9);
        EXPECT_EQ(m_device->createQuery(&d, &q), TResult::InvalidArg);

        SQueryDesc1 d1;
        d1.m_query = TQuery::Event;
        // The switch set above affects disjoint queries only, so an event query is still created.
        // ASSERT guards the use of q that follows.
        ASSERT_EQ(m_device->createQuery1(&d1, &q), TResult::Ok);
        EXPECT_EQ(q->getInterfaceVersion(), 1u);
        // This pointer was not adopted by a CRef, so its reference is given back by hand.
        q->release();
    }
} // namespace Orvane::D3D11::Test
