/*
 * Checks a swap chain's resize paths by reading the step strings that a recording chain writes.
 * Each test starts from an 800 x 600 chain, drives resizeBuffers or resizeTarget, then compares
 * m_steps, the description or the call counts kept in SHeard. A listener can write into the same
 * step list as the chain, so one vector shows where its call falls between release, resize and
 * recreate.
 */
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    struct SHeard
    {
        int calls = 0;
        CSwapChain* chain = nullptr;
        std::vector<std::string>* steps = nullptr;
    };

    // The lambda captures nothing, so its state travels as user data. The entry keeps a bare
    // pointer to heard, which must stay alive for as long as the chain can call the listener.
    SSwapChainCallbackEntry listenerFor(SHeard& heard)
    {
        SSwapChainCallbackEntry entry;
        entry.m_userData = &heard;
        entry.m_function = [](CSwapChain* chain, void* data) {
            auto* state = static_cast<SHeard*>(data);
            ++state->calls;
            state->chain = chain;
            if (state->steps != nullptr)
            {
                state->steps->push_back("listener");
            }
        };
        return entry;
    }
} // namespace

TEST(CSwapChain, ResizeReleasesResizesTellsListenersThenRecreates)
{
    CRefPtr<CRecordingSwapChain> chain = CRefPtr<CRecordingSwapChain>::adopt(new CRecordingSwapChain(800, 600));
    SHeard heard;
    heard.steps = &chain->m_steps;
    chain->addListener(&heard, listenerFor(heard));

    // Size and format equal the current ones, so not even the release step may run.
    chain->resizeBuffers(800, 600, 28);
    EXPECT_EQ(heard.calls, 0);
    EXPECT_TRUE(chain->m_steps.empty());

    // A zero width is raised to 1 while the height stays as asked, hence 1x600 in the steps.
    chain->resizeBuffers(0, 600, 28);
    EXPECT_EQ(chain->m_steps,
              (std::vector<std::string>{"release", "resize 1x600", "listener", "recreate bound"}));
    EXPECT_EQ(heard.chain, chain.get());
    EXPECT_EQ(chain->m_desc.m_width, 1u);

    // A format change alone resizes too.
    chain->m_steps.clear();
    chain->resizeBuffers(1, 600, 87);
    EXPECT_EQ(chain->m_steps.size(), 4u);
}

TEST(CSwapChain, AFailedResizeIsLoggedAndListenersDoNotHearOfIt)
{
    CLogCapture log;
    CRefPtr<CRecordingSwapChain> chain = CRefPtr<CRecordingSwapChain>::adopt(new CRecordingSwapChain(800, 600));
    SHeard heard;
    heard.steps = &chain->m_steps;
    chain->addListener(&heard, listenerFor(heard));
    chain->m_failResize = true;
    chain->resizeBuffers(1024, 768, 28);
    EXPECT_EQ(heard.calls, 0);
    // The views come back over the buffers as they were.
    EXPECT_EQ(chain->m_steps, (std::vector<std::string>{"release", "resize 1024x768", "recreate bound"}));
    // The description must go on matching the buffers, which are still 800 wide.
    EXPECT_EQ(chain->m_desc.m_width, 800u);
    EXPECT_NE(log.read().find("Failed to resize buffers!\n"), std::string::npos);
}

TEST(CSwapChain, ResizeTargetStopsWhenTheCurrentSizeCannotBeRead)
{
    CRefPtr<CRecordingSwapChain> chain = CRefPtr<CRecordingSwapChain>::adopt(new CRecordingSwapChain(800, 600));
    chain->m_failTargetSize = true;
    chain->resizeTarget(1024, 768, 28);
    EXPECT_TRUE(chain->m_steps.empty());
    // The same request goes through once the size can be read, so the earlier stop came from the
    // failed read and not from the values.
    chain->m_failTargetSize = false;
    chain->resizeTarget(1024, 768, 28);
    EXPECT_EQ(chain->m_steps, std::vector<std::string>{"target 1024x768"});
}

TEST(CSwapChain, OneListenerPerKey)
{
    CRefPtr<CRecordingSwapChain> chain = CRefPtr<CRecordingSwapChain>::adopt(new CRecordingSwapChain(800, 600));
    SHeard first;
    SHeard second;
    // The address of key is what identifies the listener; its value plays no part.
    const int key = 0;
    chain->addListener(&key, listenerFor(first));
    chain->addListener(&key, listenerFor(second));
    EXPECT_EQ(chain->getListenerCount(), 1u);
    chain->resizeBuffers(640, 480, 28);
    // The first registration wins: adding under a key already present neither replaces the entry
    // nor adds another.
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);

    // The second removal finds no such key and must do nothing.
    chain->removeListener(&key);
    chain->removeListener(&key);
    chain->resizeBuffers(320, 240, 28);
    EXPECT_EQ(first.calls, 1);
}

TEST(CSwapChain, ResizeTargetCountsZeroAsOneAndSkipsUnchangedValues)
{
    CRefPtr<CRecordingSwapChain> chain = CRefPtr<CRecordingSwapChain>::adopt(new CRecordingSwapChain(800, 600));
    chain->resizeTarget(800, 600, 28);
    EXPECT_TRUE(chain->m_steps.empty());
    chain->resizeTarget(0, 0, 28);
    EXPECT_EQ(chain->m_steps, std::vector<std::string>{"target 1x1"});
}
