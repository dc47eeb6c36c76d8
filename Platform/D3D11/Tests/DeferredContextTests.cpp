// Deferred contexts record into command lists; the immediate context replays them on the one OpenGL
// context. Pipeline state is per context and queryable.

#include "D3D11TestSupport.h"

#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3D11/CStateObjects.h"

#include <cstring>

namespace Orvane::D3D11::Test
{
    namespace
    {
        // These tests check that a deferred context only records, and that its work reaches
        // textures, buffers and OpenGL state when the immediate context executes the finished
        // list. Most follow one path: deferred() makes a recorder, calls are recorded on it,
        // finish() closes them into a command list, and m_context executes that list. Results are
        // seen by copying pixels or bytes back, or by reading the bindings through state(). State
        // is held in three places: in the recorder, in the immediate context, and in the copy the
        // OpenGL executor keeps.
        class CDeferredTest : public CDeviceTest
        {
        protected:
            // The created context already carries one reference, so adopt takes it over without
            // adding another. The check is an EXPECT because GoogleTest's ASSERT macros only work
            // in functions returning void.
            CRef<CDeviceContext> deferred()
            {
                CDeviceContext* c = nullptr;
                EXPECT_EQ(m_device->createDeferredContext(0, &c), TResult::Ok);
                return CRef<CDeviceContext>::adopt(c);
            }

            // With restore false the recorder falls back to the default state once the list is
            // closed; with true it keeps its bindings for the next list. The caller owns the list
            // returned.
            CRef<CCommandList> finish(CDeviceContext* context, bool restore = false)
            {
                CCommandList* list = nullptr;
                EXPECT_EQ(context->finishCommandList(restore, &list), TResult::Ok);
                return CRef<CCommandList>::adopt(list);
            }

            // Reads the first four bytes as one little-endian number, so red is the lowest byte
            // and alpha the highest. Opaque green is stored as 00 FF 00 FF and comes back as
            // 0xFF00FF00. The texture must have at least four bytes in its first subresource.
            std::uint32_t firstPixel(CTexture2D* texture)
            {
                const std::vector<std::uint8_t> bytes = readBack(texture);
                std::uint32_t v;
                std::memcpy(&v, bytes.data(), 4);
                return v;
            }
        };
    } // namespace

    TEST_F(CDeferredTest, ClearAndCopyTakeEffectOnlyWhenExecuted)
    {
        CRef<CTexture2D> target = texture2D(16, 16, Format::R8G8B8A8Unorm, Bind::RenderTarget);
        CRef<CTexture2D> copy = texture2D(16, 16, Format::R8G8B8A8Unorm, Bind::ShaderResource);
        CRef<CRenderTargetView> view = rtv(target.get());
        const float black[4] = {0, 0, 0, 0};
        // Both textures start from known zeros, so any green found later can only come from the
        // recorded list.
        m_context->clearRenderTargetView(view.get(), black);
        m_context->copyResource(copy.get(), target.get());

        CRef<CDeviceContext> recorder = deferred();
        EXPECT_EQ(recorder->getType(), TDeviceContextType::Deferred);
        const float green[4] = {0, 1, 0, 1};
        ASSERT_EQ(recorder->clearRenderTargetView(view.get(), green), TResult::Ok);
        ASSERT_EQ(recorder->copyResource(copy.get(), target.get()), TResult::Ok);
        // Everything queued so far has run after this, so the zeros below show that recording sent
        // nothing to the OpenGL thread.
        m_context->waitIdle();
        EXPECT_EQ(firstPixel(target.get()), 0u);
        EXPECT_EQ(firstPixel(copy.get()), 0u);

        CRef<CCommandList> list = finish(recorder.get());
        // The clear and the copy make two commands. Closing the list does not run them either, as
        // the next read shows.
        EXPECT_EQ(list->commandCount(), 2u);
        EXPECT_EQ(firstPixel(copy.get()), 0u);
        // The recorded order matters: the clear turns the target green first, then the copy
        // carries that green over. Replayed the other way round, the copy would stay black.
        m_context->executeCommandList(list.get(), false);
        EXPECT_EQ(firstPixel(target.get()), 0xFF00FF00u);
        EXPECT_EQ(firstPixel(copy.get()), 0xFF00FF00u);

        // A list runs again as often as it is executed.
        m_context->clearRenderTargetView(view.get(), black);
        m_context->executeCommandList(list.get(), false);
        EXPECT_EQ(firstPixel(target.get()), 0xFF00FF00u);
    }

    TEST_F(CDeferredTest, DeferredWriteDiscardMapsUploadAtExecution)
    {
        CRef<CBuffer> dynamic = buffer(16, TUsage::Dynamic, Bind::ConstantBuffer, CpuAccess::Write);
        CRef<CDeviceContext> recorder = deferred();
        SMappedSubresource m;
        // No-overwrite continues a discard of the same list; reads and staging maps are not recorded.
        EXPECT_EQ(recorder->map(dynamic.get(), 0, TMap::WriteNoOverwrite, 0, &m), TResult::InvalidArg);
        ASSERT_EQ(recorder->map(dynamic.get(), 0, TMap::WriteDiscard, 0, &m), TResult::Ok);
        // This writes into memory that belongs to the recording, not into the buffer itself, which
        // still reads zero after the list is finished.
        std::memset(m.m_data, 0x42, 16);
        recorder->unmap(dynamic.get(), 0);
        ASSERT_EQ(recorder->map(dynamic.get(), 0, TMap::WriteNoOverwrite, 0, &m), TResult::Ok);
        // The second map has to return the bytes of the earlier discard. Only byte 15 changes, so
        // after execution byte 0 is 0x42 and byte 15 is 0x43; fresh memory here would lose the
        // first fourteen and more bytes already written.
        static_cast<std::uint8_t*>(m.m_data)[15] = 0x43;
        recorder->unmap(dynamic.get(), 0);
        CRef<CBuffer> staging = buffer(16, TUsage::Staging, 0, CpuAccess::Read);
        EXPECT_EQ(recorder->map(staging.get(), 0, TMap::Read, 0, &m), TResult::InvalidArg);
        CRef<CCommandList> list = finish(recorder.get());

        // The buffer was made without data and reads as zero until the list is executed.
        EXPECT_EQ(readBuffer(dynamic.get())[0], 0u);
        m_context->executeCommandList(list.get(), false);
        const std::vector<std::uint8_t> bytes = readBuffer(dynamic.get());
        EXPECT_EQ(bytes[0], 0x42u);
        EXPECT_EQ(bytes[15], 0x43u);
    }

    TEST_F(CDeferredTest, StateIsPerContextAndResetAfterExecution)
    {
        CRef<CDeviceContext> recorder = deferred();
        CRef<CTexture2D> texture = texture2D(4, 4, Format::R8G8B8A8Unorm, Bind::ShaderResource | Bind::RenderTarget);
        CShaderResourceView* srv = nullptr;
        ASSERT_EQ(m_device->createShaderResourceView(texture.get(), nullptr, &srv), TResult::Ok);
        CRef<CShaderResourceView> view = CRef<CShaderResourceView>::adopt(srv);
        CRef<CBuffer> constants = buffer(16, TUsage::Default, Bind::ConstantBuffer);

        // The last slot of every table is reachable; one past it is ignored.
        CShaderResourceView* views[1] = {view.get()};
        recorder->setShaderResources(TShaderStage::Pixel, 127, 1, views);
        recorder->setShaderResources(TShaderStage::Pixel, 128, 1, views);
        CBuffer* buffers[1] = {constants.get()};
        recorder->setConstantBuffers(TShaderStage::Vertex, 13, 1, buffers);
        const SViewport viewport{0, 0, 4, 4, 0, 1};
        recorder->rsSetViewports(1, &viewport);
        EXPECT_EQ(recorder->state().m_stages[unsigned(TShaderStage::Pixel)].m_shaderResources[127].get(), view.get());
        EXPECT_EQ(recorder->state().m_stages[unsigned(TShaderStage::Vertex)].m_constantBuffers[13].get(),
                  constants.get());
        // The same slot on the immediate context is still empty, so the recorder's bindings did
        // not leak across.
        EXPECT_EQ(m_context->state().m_stages[unsigned(TShaderStage::Pixel)].m_shaderResources[127].get(), nullptr);

        CRef<CCommandList> list = finish(recorder.get(), false);
        EXPECT_EQ(recorder->state().m_viewportCount, 0u);

        // The immediate context replays the state changes, and ends in the default state unless asked to
        // keep what it had.
        m_context->rsSetViewports(1, &viewport);
        // The list changes bindings while it replays, but with true the context gets back the
        // single viewport set just above. The second run, with false, leaves zero viewports
        // instead.
        m_context->executeCommandList(list.get(), true);
        EXPECT_EQ(m_context->state().m_viewportCount, 1u);
        m_context->executeCommandList(list.get(), false);
        EXPECT_EQ(m_context->state().m_viewportCount, 0u);

        // Both values start out different from what is expected, so the checks cannot pass unless
        // the lambda has really overwritten them.
        std::uint32_t glViewports = 99;
        CShaderResourceView* glView = view.get();
        // The executor's own bindings are read on its queue, through sync, which has to finish
        // before the captured locals are compared. They must have followed the reset too, or
        // OpenGL would go on using the list's viewport and view.
        m_device->_gl().sync(
            [&](CGLExecutor& e)
            {
                glViewports = e.m_state.m_viewportCount;
                glView = e.m_state.m_stages[unsigned(TShaderStage::Pixel)].m_shaderResources[127].get();
            });
        EXPECT_EQ(glViewports, 0u);
        EXPECT_EQ(glView, nullptr);
    }

    TEST_F(CDeferredTest, OutputsUnbindTheShaderResourcesTheyWrite)
    {
        CRef<CTexture2D> texture =
            texture2D(16, 16, Format::R8G8B8A8Unorm, Bind::RenderTarget | Bind::ShaderResource, TUsage::Default, 2);
        SShaderResourceViewDesc mip1;
        mip1.m_format = Format::R8G8B8A8Unorm;
        mip1.m_viewDimension = TSrvDimension::Texture2D;
        mip1.m_mostDetailedMip = 1;
        mip1.m_mipLevels = 1;
        CShaderResourceView* whole = nullptr;
        CShaderResourceView* lower = nullptr;
        ASSERT_EQ(m_device->createShaderResourceView(texture.get(), nullptr, &whole), TResult::Ok);
        ASSERT_EQ(m_device->createShaderResourceView(texture.get(), &mip1, &lower), TResult::Ok);
        CRef<CRenderTargetView> top = rtv(texture.get()); // mip 0
        // This is a reference into the live context state, so each later check sees the bindings
        // as they are at that moment.
        const auto& pixel = m_context->state().m_stages[unsigned(TShaderStage::Pixel)].m_shaderResources;

        // The texture has two mips: the first view covers both, the second only mip 1. Binding mip
        // 0 as a target therefore conflicts with the first view alone.
        CShaderResourceView* both[2] = {whole, lower};
        m_context->setShaderResources(TShaderStage::Pixel, 0, 2, both);
        CRenderTargetView* targets[1] = {top.get()};
        m_context->omSetRenderTargets(1, targets, nullptr);
        EXPECT_EQ(pixel[0].get(), nullptr) << "reads mip 0, which is now written";
        EXPECT_EQ(pixel[1].get(), lower) << "mip 1 alone may still be read";
        // The rule also holds in the other order: with mip 0 still bound as a target, the whole
        // view is refused and slot 2 stays null. Once the targets are unbound, the same call
        // succeeds.
        m_context->setShaderResources(TShaderStage::Pixel, 2, 1, both);
        EXPECT_EQ(pixel[2].get(), nullptr);
        m_context->omSetRenderTargets(0, nullptr, nullptr);
        m_context->setShaderResources(TShaderStage::Pixel, 2, 1, both);
        EXPECT_EQ(pixel[2].get(), whole);
        // The context drops its bindings before the test gives back its own references to the two
        // views.
        m_context->clearState();
        whole->release();
        lower->release();
    }

    TEST_F(CDeferredTest, FinishingCanKeepTheDeferredState)
    {
        CRef<CDeviceContext> recorder = deferred();
        CRasterizerState* raster = nullptr;
        SRasterizerDesc wire;
        wire.m_fillMode = TFill::Wireframe;
        ASSERT_EQ(m_device->createRasterizerState(&wire, &raster), TResult::Ok);
        recorder->rsSetState(raster);
        CRef<CCommandList> first = finish(recorder.get(), true);
        // The raster state set before the first list is still bound, although that list is already
        // closed.
        EXPECT_EQ(recorder->state().m_rasterizerState.get(), raster);
        // The next list keeps that state (its draws show it), then ends without keeping it.
        CRef<CCommandList> second = finish(recorder.get(), false);
        EXPECT_EQ(recorder->state().m_rasterizerState.get(), nullptr);
        raster->release();
    }

    TEST_F(CDeferredTest, DeferredOnlyAndImmediateOnlyCallsAreRefused)
    {
        CRef<CDeviceContext> recorder = deferred();
        CCommandList* list = nullptr;
        EXPECT_EQ(m_context->finishCommandList(false, &list), TResult::DxgiInvalidCall);
        SQueryDesc d;
        CQuery* query = nullptr;
        ASSERT_EQ(m_device->createQuery(&d, &query), TResult::Ok);
        // Ending a query may be recorded, but asking for its result is refused, since the recorded
        // end has not run yet.
        recorder->end(query);
        std::uint32_t done = 0;
        EXPECT_EQ(recorder->getData(query, &done, 4, 0), TResult::DxgiInvalidCall);
        query->release();
        // Open maps keep a list from being finished.
        CRef<CBuffer> dynamic = buffer(16, TUsage::Dynamic, Bind::VertexBuffer, CpuAccess::Write);
        SMappedSubresource m;
        ASSERT_EQ(recorder->map(dynamic.get(), 0, TMap::WriteDiscard, 0, &m), TResult::Ok);
        EXPECT_EQ(recorder->finishCommandList(false, &list), TResult::DxgiInvalidCall);
        recorder->unmap(dynamic.get(), 0);
        // The refused attempt does not spoil the recording: after the unmap, the same recorder
        // finishes normally.
        EXPECT_EQ(recorder->finishCommandList(false, &list), TResult::Ok);
        list->release();
    }
} // namespace Orvane::D3D11::Test
