// Event, occlusion, timestamp and disjoint queries, and the scripted polls of event queries.

#include "D3D11TestSupport.h"

#include "Platform/D3D11/CQuery.h"

namespace Orvane::D3D11::Test
{
    namespace
    {
        class CQueryTest : public CDeviceTest
        {
        protected:
            CRef<CQuery> query(TQuery kind)
            {
                SQueryDesc d;
                d.m_query = kind;
                CQuery* q = nullptr;
                EXPECT_EQ(m_device->createQuery(&d, &q), TResult::Ok);
                return CRef<CQuery>::adopt(q);
            }

            // Polls until the answer is Ok (or a bound is reached); answers the number of False answers.
            template <class T> int poll(CQuery* q, T& data)
            {
                for (int polls = 0; polls < 100000; ++polls)
                {
                    TResult r = m_context->getData(q, &data, sizeof(T), 0);
                    if (r == TResult::Ok)
                    {
                        return polls;
                    }
                    EXPECT_EQ(r, TResult::False);
                }
                ADD_FAILURE() << "the query never completed";
                return -1;
            }
        };
    } // namespace

    TEST_F(CQueryTest, EventQueriesCompleteAfterTheScriptedPolls)
    {
        CRef<CQuery> event = query(TQuery::Event);
        std::uint32_t done = 0;
        EXPECT_EQ(m_context->getData(event.get(), &done, 4, 0), TResult::DxgiInvalidCall) << "not ended yet";
        m_device->setScriptedEventPolls(3);
        m_context->end(event.get());
        EXPECT_EQ(poll(event.get(), done), 3);
        EXPECT_EQ(done, 1u);
        // Every end starts the count again.
        m_context->end(event.get());
        EXPECT_GE(poll(event.get(), done), 3);
        // The data size must match the query's.
        std::uint64_t wide = 0;
        EXPECT_EQ(m_context->getData(event.get(), &wide, 8, 0), TResult::InvalidArg);
    }

    TEST_F(CQueryTest, HeldBackEventQueriesAnswerOnlyOnceReleased)
    {
        CRef<CQuery> event = query(TQuery::Event);
        struct SRelease
        {
            ~SRelease() { resetRuntimeOptions(); }
        } release;
        runtimeOptions().m_eventQueriesHeldBack = true;
        m_context->end(event.get());
        m_context->flush();
        std::uint32_t done = 0;
        for (int polls = 0; polls < 50; ++polls)
        {
            ASSERT_EQ(m_context->getData(event.get(), &done, 4, 0), TResult::False);
        }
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
        m_context->clearRenderTargetView(view.get(), color);
        m_context->end(second.get());
        m_context->end(disjoint.get());

        SQueryDataTimestampDisjoint d;
        poll(disjoint.get(), d);
        EXPECT_EQ(d.m_frequency, 1000000000u);
        EXPECT_EQ(d.m_disjoint, 0u);
        std::uint64_t t0 = 0;
        std::uint64_t t1 = 0;
        poll(first.get(), t0);
        poll(second.get(), t1);
        EXPECT_GT(t0, 0u);
        EXPECT_GE(t1, t0);

        runtimeOptions().m_timestampsDisjoint = true;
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
        d.m_query = static_cast<TQuery>(9);
        EXPECT_EQ(m_device->createQuery(&d, &q), TResult::InvalidArg);

        SQueryDesc1 d1;
        d1.m_query = TQuery::Event;
        ASSERT_EQ(m_device->createQuery1(&d1, &q), TResult::Ok);
        EXPECT_EQ(q->getInterfaceVersion(), 1u);
        q->release();
    }
} // namespace Orvane::D3D11::Test
