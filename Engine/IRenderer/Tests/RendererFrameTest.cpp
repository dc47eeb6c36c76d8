#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Brings the process-wide frame tallies back to zero: one frame of a whole second closes a tally.
    void resetFrameTallies(CRecordingRenderer& renderer)
    {
        // The frame time has to be set before the frame, because the frame adds the last update's
        // time to the tally. A full second reaches the limit in one frame, whatever an earlier
        // test left behind.
        renderer.update(1.0f);
        renderer.beginFrame();
        renderer.present();
        renderer.endFrame();
    }
} // namespace

// Frame status is 0 outside a frame and 1 inside one. A refused call must leave both the status
// and the frame counter as they were, so that a caller can catch the exception and carry on.
TEST(C3DRenderer, FrameStatusViolationsThrowAndChangeNothing)
{
    CRecordingRenderer renderer;
    const char* invalid = "Invalid frame status\n";
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { renderer.endFrame(); }), invalid);
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { renderer.present(); }), invalid);
    // Resetting the states is bound to an open frame just like present and endFrame.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { renderer.resetStates(); }), invalid);
    EXPECT_EQ(renderer.getFrameStatus(), 0u);
    EXPECT_EQ(renderer.getFrameCounter(), 0u);

    renderer.beginFrame();
    // Frames do not nest: a second beginFrame throws, and the first frame stays open with status
    // 1.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { renderer.beginFrame(); }), invalid);
    EXPECT_EQ(renderer.getFrameStatus(), 1u);
    // A frame may be closed without a present; endFrame asks only for an open frame.
    renderer.endFrame();
    EXPECT_EQ(renderer.getFrameStatus(), 0u);
}

TEST(C3DRenderer, BeginFrameResetsColourAndTextureUnitFlags)
{
    CRecordingRenderer renderer;
    EXPECT_EQ(renderer.getColor().r, 1.0f);
    // Each channel differs from 1, so the four checks below fail if beginFrame leaves one of them
    // alone.
    renderer.setColor(SColorF(0.5f, 0.25f, 0.0f, 0.0f));
    renderer.beginFrame();
    const SColorF& color = renderer.getColor();
    EXPECT_EQ(color.r, 1.0f);
    EXPECT_EQ(color.g, 1.0f);
    EXPECT_EQ(color.b, 1.0f);
    EXPECT_EQ(color.a, 1.0f);
    EXPECT_EQ(renderer.getTriangleCount(), 0u);
    EXPECT_EQ(renderer.getDrawCallCount(), 0u);
    renderer.endFrame();
}

// Four frames of 0.25 seconds add up to one second, so the rate stays at its starting value of 60
// for three frames and becomes 4 on the fourth.
TEST(C3DRenderer, FramesPerSecondIsTakenOnceASecondOfFrameTimePassed)
{
    CRecordingRenderer renderer;
    CRecordingSwapChain* chain = new CRecordingSwapChain(640, 480);
    renderer.setSwapChain(chain);
    // Emptying the tallies has to come before the counted frames: time left over from another test
    // would close the second too early. This frame is also the single present that the chain
    // records.
    resetFrameTallies(renderer);

    CRecordingRenderer fresh;
    EXPECT_EQ(fresh.getFramesPerSecond(), 60u);
    // One update is enough for the four frames, since each frame counts the last frame time again.
    fresh.update(0.25f);
    for (std::uint32_t frame = 1; frame <= 3; ++frame)
    {
        fresh.beginFrame();
        // The return value of present is the number of the frame, counted from 1, and it advances
        // here without a swap chain.
        EXPECT_EQ(fresh.present(), frame);
        fresh.endFrame();
        EXPECT_EQ(fresh.getFramesPerSecond(), 60u);
    }
    fresh.beginFrame();
    EXPECT_EQ(fresh.present(), 4u);
    fresh.endFrame();
    EXPECT_EQ(fresh.getFramesPerSecond(), 4u);
    EXPECT_EQ(fresh.getFrameCounter(), 4u);
    // The frames of the second renderer must not reach a chain attached to the first.
    EXPECT_EQ(chain->m_presents, 1);
    renderer.setSwapChain(nullptr);
    chain->release();
}

// Constants bound to a renderer value use these counters to tell whether they are stale. A setter
// that moved a neighbour's counter would cause needless work, and one that missed its own would
// leave old data in use.
TEST(C3DRenderer, EachMatrixSetterCountsItsOwnChange)
{
    CRecordingRenderer renderer;
    SMatrix44F matrix;
    matrix(3, 0) = 5.0f;
    using Setter = void (C3DRenderer::*)(const SMatrix44F&);
    // Pairs a setter with the counter it must move and the getter that must show the new value. A
    // new tracked matrix needs a row here and a larger counter range below.
    const struct
    {
        Setter setter;
        TTrackedValue counter;
        const SMatrix44F& (C3DRenderer::*getter)() const;
    } cases[] = {
        {&C3DRenderer::setProjectionMatrix, TTrackedValue::Projection, &C3DRenderer::getProjectionMatrix},
        {&C3DRenderer::setViewMatrix, TTrackedValue::View, &C3DRenderer::getViewMatrix},
        {&C3DRenderer::setWorldMatrix, TTrackedValue::World, &C3DRenderer::getWorldMatrix},
        {&C3DRenderer::setPreviousViewMatrix, TTrackedValue::PreviousView, &C3DRenderer::getPreviousViewMatrix},
        {&C3DRenderer::setJitteredProjectionMatrix, TTrackedValue::JitteredProjection,
         &C3DRenderer::getJitteredProjectionCopy},
        {&C3DRenderer::setPreviousWorldMatrix, TTrackedValue::PreviousWorld, &C3DRenderer::getPreviousWorldMatrix},
    };
    for (const auto& entry : cases)
    {
        // Seven counters are saved although the table has six setters; the viewport is tracked too
        // and must stay still here.
        std::uint32_t before[7];
        for (std::uint32_t i = 0; i < 7; ++i)
        {
            before[i] = renderer.getChangeCounter(static_cast<TTrackedValue>(i));
        }
        (renderer.*entry.setter)(matrix);
        EXPECT_EQ(((renderer.*entry.getter)())(3, 0), 5.0f);
        for (std::uint32_t i = 0; i < 7; ++i)
        {
            // Just the setter's own counter goes up by one. This holds for the projection as well:
            // setting it also refreshes the jittered matrix, yet the JitteredProjection counter
            // does not move.
            const std::uint32_t expected = before[i] + (i == static_cast<std::uint32_t>(entry.counter) ? 1 : 0);
            EXPECT_EQ(renderer.getChangeCounter(static_cast<TTrackedValue>(i)), expected) << "counter " << i;
        }
    }
}

TEST(C3DRenderer, ProjectionJitterLandsInTheRowThatMultipliesZ)
{
    CRecordingRenderer renderer;
    SMatrix44F projection = SMatrix44F::perspective(1.0f, 1.5f, 0.1f, 100.0f);
    renderer.setProjectionMatrix(projection);
    // With no jitter set, the jittered matrix equals the projection exactly, element by element.
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(renderer.getJitteredProjectionMatrix().m[i], projection.m[i]);
    }

    // The getter hands out a writable reference, and writing through it recomputes nothing by
    // itself. The new jitter reaches the matrix with the next setProjectionMatrix.
    renderer.getProjectionJitter() = SVec2DF(0.125f, -0.25f);
    renderer.setProjectionMatrix(projection);
    // The same matrix was set twice and counted twice, so the setter does not compare values
    // first.
    EXPECT_EQ(renderer.getChangeCounter(TTrackedValue::Projection), 2u);
    const SMatrix44F& jittered = renderer.getJitteredProjectionMatrix();
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            float expected = projection(row, column);
            // The jitter's x goes to element (2,0) and its y to (2,1): 0.125 is added to the first
            // and -0.25 to the second. The other fourteen elements must match the projection.
            if (row == 2 && column == 0)
            {
                expected += 0.125f;
            }
            if (row == 2 && column == 1)
            {
                expected -= 0.25f;
            }
            EXPECT_EQ(jittered(row, column), expected) << row << "," << column;
        }
    }
    // The plain projection stays free of jitter, for callers that need the steady matrix.
    EXPECT_EQ(renderer.getProjectionMatrix()(2, 0), projection(2, 0));
}

TEST(C3DRenderer, TextureUnitIndexAtTheCountThrows)
{
    CRecordingRenderer renderer;
    // Valid indices run from 0 to the count minus 1, so the count itself is the first one refused.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { renderer.getTextureUnit(renderer.getTextureUnitCount()); }),
              "Invalid texture unit ID\n");
}

TEST(C3DRenderer, OnlyTheFirstRendererIsPublished)
{
    // Holds only if no earlier test left a renderer alive; the checks below would mean nothing
    // otherwise, hence the assert.
    ASSERT_EQ(C3DRenderer::getGlobal(), nullptr);
    {
        CRecordingRenderer first;
        EXPECT_EQ(C3DRenderer::getGlobal(), &first);
        {
            CRecordingRenderer second;
            EXPECT_EQ(C3DRenderer::getGlobal(), &first);
        }
        // Destroying a renderer that was not published must not clear the pointer to the one that
        // is.
        EXPECT_EQ(C3DRenderer::getGlobal(), &first);
    }
    EXPECT_EQ(C3DRenderer::getGlobal(), nullptr);
}

TEST(C3DRenderer, SwapChainAttachmentSetsTheViewportAndKeepsOneListener)
{
    CRecordingRenderer renderer;
    CRecordingSwapChain* chain = new CRecordingSwapChain(1280, 720);
    renderer.setSwapChain(chain);
    // Attaching the same chain again must not register the renderer twice, or it would hear of one
    // resize two times. The viewport is still set again, which is why its counter reads 2 below.
    renderer.setSwapChain(chain);
    EXPECT_EQ(chain->getListenerCount(), 1u);
    EXPECT_TRUE(chain->hasListener(&renderer));
    SViewport viewport;
    renderer.getViewport(viewport);
    EXPECT_EQ(viewport, SViewport(1280.0f, 720.0f));
    EXPECT_EQ(renderer.getChangeCounter(TTrackedValue::Viewport), 2u);

    CRecordingSwapChain* other = new CRecordingSwapChain(800, 600);
    renderer.setSwapChain(other);
    // Moving to another chain takes the listener off the old one.
    EXPECT_EQ(chain->getListenerCount(), 0u);
    EXPECT_EQ(other->getListenerCount(), 1u);

    // Detaching drops the listener and the chain but keeps the last viewport of 800 by 600.
    renderer.setSwapChain(nullptr);
    renderer.getViewport(viewport);
    EXPECT_EQ(viewport, SViewport(800.0f, 600.0f));
    EXPECT_EQ(other->getListenerCount(), 0u);
    EXPECT_EQ(renderer.getSwapChain(), nullptr);
    chain->release();
    other->release();
}

TEST(C3DRenderer, ARendererGoneLeavesNoListenerOnASwapChainThatOutlivesIt)
{
    CRecordingSwapChain* chain = new CRecordingSwapChain(320, 200);
    {
        CRecordingRenderer renderer;
        renderer.setSwapChain(chain);
        // One reference is the test's own and the other belongs to the renderer.
        EXPECT_EQ(chain->getRefCount(), 2);
    }
    EXPECT_EQ(chain->getListenerCount(), 0u);
    EXPECT_EQ(chain->getRefCount(), 1);
    // A listener left behind would be called here after its renderer was destroyed.
    chain->resizeBuffers(640, 400, 28);
    chain->release();
}

TEST(C3DRenderer, LoadingScreenRunsOnlyWhenEnabledWithACallbackAndNotFromItself)
{
    struct SCalls
    {
        int count = 0;
        C3DRenderer* seen = nullptr;
    } calls;
    CRecordingRenderer renderer;
    SLoadingScreenCallback callback;
    callback.m_userData = &calls;
    callback.m_function = [](void* data, C3DRenderer* caller) {
        auto* state = static_cast<SCalls*>(data);
        ++state->count;
        state->seen = caller;
        // Calls back into the renderer on purpose: without a guard against re-entry this would
        // recurse without end.
        caller->updateLoadingScreen(0.0f);
    };

    renderer.updateLoadingScreen(0.0f);
    renderer.setLoadingScreenCallback(callback);
    renderer.updateLoadingScreen(0.0f);
    EXPECT_EQ(calls.count, 0);

    renderer.setLoadingScreenEnabled(true);
    // Enabling may run the callback itself, so the counts below are taken relative to this value.
    const int afterEnable = calls.count;
    // An interval of zero is always over, so both calls run the callback.
    renderer.updateLoadingScreen(0.0f);
    renderer.updateLoadingScreen(0.0f);
    EXPECT_EQ(calls.count, afterEnable + 2);
    EXPECT_EQ(calls.seen, &renderer);
    // The timer restarted with the call: an hour's interval has not passed.
    renderer.updateLoadingScreen(3600.0f);
    EXPECT_EQ(calls.count, afterEnable + 2);

    renderer.beginFrame();
    renderer.present();
    renderer.endFrame();
    // A presented frame offers the loading screen one run of its own.
    EXPECT_EQ(calls.count, afterEnable + 3);

    // A callback without user data counts as none, even with its function set. Running it would
    // write through a null pointer.
    callback.m_userData = nullptr;
    renderer.setLoadingScreenCallback(callback);
    renderer.updateLoadingScreen(0.0f);
    EXPECT_EQ(calls.count, afterEnable + 3);
}

TEST(C3DRenderer, ShaderFilePathsByStage)
{
    CAliasScope aliases;
    CFileUtils::setAlias("Engine", "/opt/engine");
    CRecordingRenderer renderer;
    // Stages are single bits, from 1 to 32, and each picks its own file extension. The alias is
    // expanded and its forward slashes come out as backslashes.
    const struct
    {
        std::uint32_t stage;
        const char* path;
    } cases[] = {
        {1, "\\opt\\engine\\Shaders\\HLSL\\Sky.vsh"}, {2, "\\opt\\engine\\Shaders\\HLSL\\Sky.psh"},
        {4, "\\opt\\engine\\Shaders\\HLSL\\Sky.gsh"}, {8, "\\opt\\engine\\Shaders\\HLSL\\Sky.csh"},
        {16, "\\opt\\engine\\Shaders\\HLSL\\Sky.hsh"}, {32, "\\opt\\engine\\Shaders\\HLSL\\Sky.dsh"},
    };
    for (const auto& entry : cases)
    {
        CString path;
        renderer.getShaderFilePath("Sky", entry.stage, path);
        EXPECT_STREQ(path.getBuffer(), entry.path);
    }
    CString path;
    // The value 3 joins the bits of two stages, so it names no single file and is refused.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { renderer.getShaderFilePath("Sky", 3, path); }),
              "Unrecognized shader type!");
    CFileUtils::removeAlias("Engine");
}
