/*
 * Checks how the rendering device treats jobs given to submitJob: on the rendering thread a job
 * runs inside the call, while one from another thread waits in a queue that update() works
 * through. The job's return value decides what follows: Finished drops it, Pending and Stalled
 * keep it for the next update, and Stalled also makes update() answer false. The fixture's device
 * treats the test's own thread as the rendering thread, and submitElsewhere reaches the queue
 * through a short-lived second thread. The tests follow run counts, run order and
 * getQueuedJobCount() from one update to the next.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        using TJobState = CDX11RenderingDevice::TJobState;

        class DX11DeviceJobs : public CDX11Test
        {
        protected:
            void SetUp() override
            {
                CDX11Test::SetUp();
                m_device = createDevice();
                // A fatal failure in SetUp makes googletest skip the test body, so the tests use
                // m_device without checking it for null.
                ASSERT_TRUE(m_device);
            }

            void TearDown() override
            {
                // Lets go of the device before the base class tears down, the reverse of the order
                // in SetUp.
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            // Hands the job over from another thread, so that it waits for the next update.
            void submitElsewhere(const CDX11RenderingDevice::TJob& job)
            {
                // Joining at once means the job is in the queue when this returns. Two calls in a
                // row therefore queue in call order, and capturing the job by reference is sound
                // because the thread ends before the reference does.
                std::thread([&] { m_device->submitJob(job); }).join();
            }

            CRefPtr<CDX11RenderingDevice> m_device;
        };
    } // namespace

    TEST_F(DX11DeviceJobs, OnTheRenderingThreadAJobRunsAtOnce)
    {
        int runs = 0;
        m_device->submitJob([&](CDX11RenderingDevice& device) {
            EXPECT_EQ(&device, m_device.get());
            ++runs;
            return TJobState::Finished;
        });
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(m_device->getQueuedJobCount(), 0u);
        // An empty job is accepted without an exception and leaves the queue as it was.
        m_device->submitJob(CDX11RenderingDevice::TJob());
        EXPECT_EQ(m_device->getQueuedJobCount(), 0u);
        EXPECT_TRUE(m_device->update());

        // Not finished at once: queued for the update. An exception reaches the caller and queues nothing.
        m_device->submitJob([&](CDX11RenderingDevice&) { return ++runs < 3 ? TJobState::Pending : TJobState::Finished; });
        // The call itself raised runs from 1 to 2, and 2 < 3 answered Pending, hence one queued
        // job. The update below raises runs to 3, which answers Finished and empties the queue.
        EXPECT_EQ(m_device->getQueuedJobCount(), 1u);
        EXPECT_THROW(m_device->submitJob([](CDX11RenderingDevice&) -> TJobState { throw std::runtime_error("now"); }),
                     std::runtime_error);
        EXPECT_EQ(m_device->getQueuedJobCount(), 1u);
        EXPECT_TRUE(m_device->update());
        EXPECT_EQ(runs, 3);
        EXPECT_EQ(m_device->getQueuedJobCount(), 0u);
    }

    TEST_F(DX11DeviceJobs, APendingJobRunsInEachUpdateUntilFinished)
    {
        int runs = 0;
        // Runs 1 to 3 answer Pending and run 4 answers Finished, so three updates leave the job
        // queued and the fourth removes it. The fifth update at the end shows that a finished job
        // does not run again.
        submitElsewhere([&](CDX11RenderingDevice&) { return ++runs <= 3 ? TJobState::Pending : TJobState::Finished; });
        EXPECT_EQ(runs, 0) << "another thread's job waits for the update";
        for (int update = 1; update <= 3; ++update)
        {
            EXPECT_TRUE(m_device->update());
            EXPECT_EQ(runs, update);
            EXPECT_EQ(m_device->getQueuedJobCount(), 1u);
        }
        EXPECT_TRUE(m_device->update());
        EXPECT_EQ(runs, 4);
        EXPECT_EQ(m_device->getQueuedJobCount(), 0u);
        EXPECT_TRUE(m_device->update());
        EXPECT_EQ(runs, 4);
    }

    TEST_F(DX11DeviceJobs, AStalledJobMakesTheUpdateAnswerFalse)
    {
        std::vector<int> order;
        // A stalled job does not hold up the one behind it: both run in the first update. Only the
        // stalled one stays queued, so the second update adds a single 1 to the order.
        submitElsewhere([&](CDX11RenderingDevice&) {
            order.push_back(1);
            return TJobState::Stalled;
        });
        submitElsewhere([&](CDX11RenderingDevice&) {
            order.push_back(2);
            return TJobState::Finished;
        });
        EXPECT_FALSE(m_device->update());
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_EQ(m_device->getQueuedJobCount(), 1u);
        EXPECT_FALSE(m_device->update());
        EXPECT_EQ(order, (std::vector<int>{1, 2, 1}));
    }

    TEST_F(DX11DeviceJobs, FailuresAreGatheredAfterTheQueueIsConsistent)
    {
        int thirdRuns = 0;
        submitElsewhere([](CDX11RenderingDevice&) -> TJobState { throw std::runtime_error("first failure"); });
        // An engine exception is gathered like a standard one.
        submitElsewhere([](CDX11RenderingDevice&) -> TJobState {
            ORVANE_RAISE(CInvalidOperationException, "second failure");
        });
        submitElsewhere([&](CDX11RenderingDevice&) {
            ++thirdRuns;
            return TJobState::Pending;
        });
        // Caught by hand instead of with EXPECT_THROW, because the text and the details of the
        // exception are examined. ADD_FAILURE is reached when update() returns normally.
        try
        {
            m_device->update();
            ADD_FAILURE() << "no aggregate exception";
        }
        catch (const CAggregateException& error)
        {
            // what() carries the call stack report, then the message.
            const std::string what = error.what();
            const std::string message = "One or more jobs failed during CDX11RenderingDevice::update().\n";
            // Without this check a shorter what() would make the subtraction below wrap round to a
            // huge offset, and substr would throw.
            ASSERT_GE(what.size(), message.size());
            EXPECT_EQ(what.substr(what.size() - message.size()), message);
            const std::string stars(32, '*');
            EXPECT_EQ(std::string(error.getDetails().getBuffer()),
                      "\n" + stars + " Exception 0 " + stars + "\nfirst failure" + "\n" + stars + " Exception 1 " +
                          stars + "\nsecond failure");
        }
        // The two failing jobs did not keep the third from running, and they are gone from the
        // queue: the next update succeeds and runs just the pending one again.
        EXPECT_EQ(thirdRuns, 1);
        EXPECT_EQ(m_device->getQueuedJobCount(), 1u);
        EXPECT_TRUE(m_device->update());
        EXPECT_EQ(thirdRuns, 2);
    }

    TEST_F(DX11DeviceJobs, JobsArrivingDuringAnUpdateRunAfterTheKeptOnes)
    {
        std::vector<int> order;
        // Lets the first job hand over the extra job on its first run only; otherwise its second
        // run would queue another.
        bool handedOver = false;
        // First update: the order grows to 1, 2, and with sizes 1 and 2 both jobs stay pending.
        // Second update: sizes 3 and 4 finish them, then the newcomer adds 3. The inner
        // submitElsewhere joins its thread while this job runs, so the test would hang if
        // submitJob had to wait for update() to end.
        submitElsewhere([&](CDX11RenderingDevice&) {
            order.push_back(1);
            if (!handedOver)
            {
                handedOver = true;
                // From another thread while this update runs; a job handed over here on the rendering
                // thread would run at once instead.
                submitElsewhere([&](CDX11RenderingDevice&) {
                    order.push_back(3);
                    return TJobState::Finished;
                });
            }
            return order.size() < 3 ? TJobState::Pending : TJobState::Finished;
        });
        submitElsewhere([&](CDX11RenderingDevice&) {
            order.push_back(2);
            return order.size() < 3 ? TJobState::Pending : TJobState::Finished;
        });
        EXPECT_TRUE(m_device->update());
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_EQ(m_device->getQueuedJobCount(), 3u);
        EXPECT_TRUE(m_device->update());
        EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2, 3}));
        EXPECT_EQ(m_device->getQueuedJobCount(), 0u);
    }

    TEST_F(DX11DeviceJobs, UpdateBelongsToTheRenderingThread)
    {
        bool ran = false;
        submitElsewhere([&](CDX11RenderingDevice&) {
            ran = true;
            return TJobState::Finished;
        });
        std::string message;
        // The message is collected inside the new thread, since an exception that leaves a thread
        // function terminates the program.
        std::thread([&] { message = messageOf([&] { m_device->update(); }); }).join();
        EXPECT_EQ(message, "update() has been called from an invalid thread.");
        EXPECT_FALSE(ran);
        EXPECT_EQ(m_device->getQueuedJobCount(), 1u);
    }

    TEST_F(DX11DeviceJobs, JobsFromManyThreadsEachRunOnceOnTheRenderingThread)
    {
        constexpr int Threads = 4;
        constexpr int JobsPerThread = 200;
        std::atomic<int> runs{0};
        std::atomic<bool> wrongThread{false};
        const std::thread::id renderingThread = std::this_thread::get_id();
        std::atomic<int> submitted{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
        {
            threads.emplace_back([&] {
                for (int i = 0; i < JobsPerThread; ++i)
                {
                    // The jobs may run after the loop iteration that submitted them, so they refer
                    // to locals of the test and not to i.
                    m_device->submitJob([&](CDX11RenderingDevice&) {
                        wrongThread = wrongThread || std::this_thread::get_id() != renderingThread;
                        ++runs;
                        return TJobState::Finished;
                    });
                    ++submitted;
                }
            });
        }
        // The counter rises after submitJob has returned, so at 4 * 200 = 800 no submission is
        // outstanding. Jobs queued after the loop's last update began can still be waiting, which
        // is why one more update follows the joins.
        while (submitted.load() < Threads * JobsPerThread)
        {
            EXPECT_TRUE(m_device->update());
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        EXPECT_TRUE(m_device->update());
        EXPECT_EQ(runs.load(), Threads * JobsPerThread);
        EXPECT_FALSE(wrongThread.load());
    }
} // namespace Orvane::Engine::Testing
