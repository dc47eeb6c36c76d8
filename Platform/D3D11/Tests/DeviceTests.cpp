// Device creation with its feature levels and switches, the refusal rules of resource creation, views,
// reference counts, debug names and the live-object report.

#include "D3D11TestSupport.h"

#include "Platform/D3D11/CDxgi.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace Orvane::D3D11::Test
{
    namespace
    {
        // These tests check what a device accepts at creation, what it refuses, and what happens
        // to its objects and queued work when the last reference goes. Tests on the fixture use
        // its ready device; the plain TEST cases make their own, because they change global
        // runtime options or need to control the last release. Those cases reset the options at
        // both ends, as a failed ASSERT returns before the closing reset. The timing tests post
        // commands that hold up the OpenGL thread, and their polling loops give up after ten
        // seconds.
        class CCreationTest : public CDeviceTest
        {
        };

        // Makes a device and gives it straight back, so that a caller sees only the result and the
        // chosen level. With a null list and a count of zero, the device picks from its default
        // levels.
        TResult create(const TFeatureLevel* levels, std::uint32_t count, TFeatureLevel* chosen, std::uint32_t flags = 0)
        {
            useLocalShaderCache();
            CDevice* device = nullptr;
            TResult r = createDevice(nullptr, TDriverType::Hardware, flags, levels, count, SdkVersion, &device, chosen,
                                     nullptr);
            // A refused creation leaves the pointer null, so there is nothing to release.
            if (device)
            {
                device->release();
            }
            return r;
        }
    } // namespace

    TEST(CDeviceCreation, FeatureLevelsAndFallbacks)
    {
        resetRuntimeOptions();
        const TFeatureLevel all[] = {TFeatureLevel::Level11_1, TFeatureLevel::Level11_0, TFeatureLevel::Level10_1,
                                     TFeatureLevel::Level10_0, TFeatureLevel::Level9_3,  TFeatureLevel::Level9_2,
                                     TFeatureLevel::Level9_1};
        TFeatureLevel chosen{};
        // The list runs from the highest level down, and the first one is granted.
        ASSERT_EQ(create(all, 7, &chosen), TResult::Ok) << lastDeviceError();
        EXPECT_EQ(chosen, TFeatureLevel::Level11_1);

        // A runtime without 11.1 refuses a list naming it; without a list it gives 11_0.
        runtimeOptions().m_featureLevel11_1Known = false;
        runtimeOptions().m_maxFeatureLevel = TFeatureLevel::Level11_0;
        // The other six levels in the list are within the new maximum, yet the one unknown entry
        // refuses the whole call instead of being skipped.
        EXPECT_EQ(create(all, 7, &chosen), TResult::InvalidArg);
        ASSERT_EQ(create(nullptr, 0, &chosen), TResult::Ok);
        EXPECT_EQ(chosen, TFeatureLevel::Level11_0);

        // The maximum also caps the default choice: without a list, the device now comes out at
        // 9_3.
        runtimeOptions().m_maxFeatureLevel = TFeatureLevel::Level9_3;
        ASSERT_EQ(create(nullptr, 0, &chosen), TResult::Ok);
        EXPECT_EQ(chosen, TFeatureLevel::Level9_3);

        // The debug layer is missing unless switched on.
        EXPECT_EQ(create(nullptr, 0, &chosen, CreateFlag::Debug), TResult::DxgiSdkComponentMissing);
        runtimeOptions().m_debugLayerAvailable = true;
        EXPECT_EQ(create(nullptr, 0, &chosen, CreateFlag::Debug), TResult::Ok);
        resetRuntimeOptions();
    }

    TEST(CDeviceCreation, NewerInterfacesCanBeSwitchedOff)
    {
        resetRuntimeOptions();
        // The switches are set before makeDevice, so anything decided while the device is created
        // already sees them.
        runtimeOptions().m_deviceVersion = 0;
        runtimeOptions().m_contextVersion = 0;
        runtimeOptions().m_dxgiDeviceAvailable = false;
        CRef<CDevice> device = makeDevice();
        ASSERT_TRUE(device);
        CDevice* newer = nullptr;
        EXPECT_EQ(queryInterface(device.get(), 1, &newer), TResult::NoInterface);
        CDeviceContext* context = nullptr;
        EXPECT_EQ(device->getImmediateContext1(&context), TResult::NoInterface);
        EXPECT_EQ(device->createDeferredContext3(0, &context), TResult::NoInterface);
        // The basic creation call still works at version 0, which gives a context on which the
        // newer flush1 can be tried and refused.
        ASSERT_EQ(device->createDeferredContext(0, &context), TResult::Ok);
        EXPECT_EQ(context->flush1(TContextType::All, nullptr), TResult::NoInterface);
        context->release();
        STexture2DDesc1 d;
        d.m_width = d.m_height = 4;
        d.m_format = Format::R8G8B8A8Unorm;
        CTexture2D* t = nullptr;
        EXPECT_EQ(device->createTexture2D1(&d, nullptr, &t), TResult::NoInterface);
        CDxgiAdapter* adapter = nullptr;
        EXPECT_EQ(device->getAdapter(&adapter), TResult::NoInterface);

        // Option bits answer what the switches say.
        SFeatureDataOptions options;
        ASSERT_EQ(device->checkFeatureSupport(TFeature::D3D11Options, &options, sizeof(options)), TResult::Ok);
        EXPECT_EQ(options.m_mapNoOverwriteOnDynamicConstantBuffer, 1u);
        // The size passed must match the structure. The same query succeeded with sizeof(options),
        // so the 40 alone causes this refusal.
        EXPECT_EQ(device->checkFeatureSupport(TFeature::D3D11Options, &options, 40), TResult::InvalidArg);
        resetRuntimeOptions();
    }

    TEST_F(CCreationTest, RefusalRulesComeBeforeAnyObject)
    {
        const std::uint8_t data[4096] = {};
        const SSubresourceData init{data, 64, 0};
        // The description is filled by position: size in bytes, usage, bind flags, CPU access,
        // misc flags and structure stride.
        struct SCase
        {
            const char* m_what;
            SBufferDesc m_desc;
            bool m_withData;
            TResult m_expected;
        };
        // Refused rows aim at one rule each. A constant buffer must be a multiple of 16 bytes, so
        // 20 fails; 65552 is 65536 + 16, a valid multiple that breaks only the size limit. A
        // structured buffer of 60 bytes with stride 16 holds three elements and leaves 12 bytes
        // over. The two immutable rows share one description and differ only in whether data is
        // given.
        const SCase buffers[] = {
            {"immutable without data",
             {64, TUsage::Immutable, Bind::VertexBuffer, 0, 0, 0},
             false,
             TResult::InvalidArg},
            {"immutable with data", {64, TUsage::Immutable, Bind::VertexBuffer, 0, 0, 0}, true, TResult::Ok},
            {"staging with a bind flag",
             {64, TUsage::Staging, Bind::VertexBuffer, CpuAccess::Read, 0, 0},
             false,
             TResult::InvalidArg},
            {"staging without CPU access", {64, TUsage::Staging, 0, 0, 0, 0}, false, TResult::InvalidArg},
            {"constant buffer of 20 bytes",
             {20, TUsage::Default, Bind::ConstantBuffer, 0, 0, 0},
             false,
             TResult::InvalidArg},
            {"constant buffer also a vertex buffer",
             {64, TUsage::Default, Bind::ConstantBuffer | Bind::VertexBuffer, 0, 0, 0},
             false,
             TResult::InvalidArg},
            {"constant buffer over 64 KiB",
             {65552, TUsage::Default, Bind::ConstantBuffer, 0, 0, 0},
             false,
             TResult::InvalidArg},
            {"dynamic without write access",
             {64, TUsage::Dynamic, Bind::VertexBuffer, 0, 0, 0},
             false,
             TResult::InvalidArg},
            {"default with CPU access",
             {64, TUsage::Default, Bind::VertexBuffer, CpuAccess::Write, 0, 0},
             false,
             TResult::InvalidArg},
            {"structured with a stride that does not divide",
             {60, TUsage::Default, Bind::ShaderResource, 0, Misc::BufferStructured, 16},
             false,
             TResult::InvalidArg},
            {"empty", {0, TUsage::Default, Bind::VertexBuffer, 0, 0, 0}, false, TResult::InvalidArg},
        };
        for (const SCase& c : buffers)
        {
            CBuffer* b = nullptr;
            EXPECT_EQ(m_device->createBuffer(&c.m_desc, c.m_withData ? &init : nullptr, &b), c.m_expected) << c.m_what;
            // The out pointer has to agree with the result: null after a refusal, set after a
            // success.
            EXPECT_EQ(b != nullptr, c.m_expected == TResult::Ok) << c.m_what;
            if (b)
            {
                b->release();
            }
        }

        struct STextureCase
        {
            const char* m_what;
            STexture2DDesc m_desc;
            TResult m_expected;
        };
        // Fills a square description, so that a row names only what matters to it. Left out, the
        // mip count is 1 and the size 16. A mip count of 0 asks for the full chain, as the mip
        // generation rows do.
        auto tex = [](std::uint32_t format, TUsage usage, std::uint32_t bind, std::uint32_t cpu, std::uint32_t misc,
                      std::uint32_t mips = 1, std::uint32_t size = 16)
        {
            STexture2DDesc d;
            d.m_width = d.m_height = size;
            d.m_format = format;
            d.m_usage = usage;
            d.m_bindFlags = bind;
            d.m_cpuAccessFlags = cpu;
            d.m_miscFlags = misc;
            d.m_mipLevels = mips;
            return d;
        };
        // The numbers sit just past their limits. A 16 by 16 texture has the mips 16, 8, 4, 2 and
        // 1, which is five, so six are refused. A size of 6 is not made of whole 4 by 4 blocks,
        // and 16385 is one more than the 16384 that Direct3D 11 allows. The cube row keeps the
        // description's default array size, while a cube needs six faces.
        const STextureCase textures[] = {
            {"staging texture with a bind flag", tex(28, TUsage::Staging, Bind::ShaderResource, CpuAccess::Read, 0),
             TResult::InvalidArg},
            {"immutable texture without data", tex(28, TUsage::Immutable, Bind::ShaderResource, 0, 0),
             TResult::InvalidArg},
            {"mip generation without render target",
             tex(28, TUsage::Default, Bind::ShaderResource, 0, Misc::GenerateMips, 0), TResult::InvalidArg},
            {"mip generation with both bindings",
             tex(28, TUsage::Default, Bind::ShaderResource | Bind::RenderTarget, 0, Misc::GenerateMips, 0),
             TResult::Ok},
            {"depth format read by shaders", tex(Format::D32Float, TUsage::Default, Bind::ShaderResource, 0, 0),
             TResult::InvalidArg},
            {"typeless depth read by shaders",
             tex(Format::R32Typeless, TUsage::Default, Bind::ShaderResource | Bind::DepthStencil, 0, 0), TResult::Ok},
            {"colour format as depth", tex(28, TUsage::Default, Bind::DepthStencil, 0, 0), TResult::InvalidArg},
            {"more mips than the size has", tex(28, TUsage::Default, Bind::ShaderResource, 0, 0, 6),
             TResult::InvalidArg},
            {"block-compressed size not a multiple of 4",
             tex(Format::BC1Unorm, TUsage::Default, Bind::ShaderResource, 0, 0, 1, 6), TResult::InvalidArg},
            {"unknown format", tex(66, TUsage::Default, Bind::ShaderResource, 0, 0), TResult::InvalidArg},
            {"larger than the feature level allows", tex(28, TUsage::Default, Bind::ShaderResource, 0, 0, 1, 16385),
             TResult::InvalidArg},
            {"cube with one face", tex(28, TUsage::Default, Bind::ShaderResource, 0, Misc::TextureCube),
             TResult::InvalidArg},
        };
        for (const STextureCase& c : textures)
        {
            CTexture2D* t = nullptr;
            // No row passes initial data, which is what makes the immutable texture fail.
            EXPECT_EQ(m_device->createTexture2D(&c.m_desc, nullptr, &t), c.m_expected) << c.m_what;
            if (t)
            {
                t->release();
            }
        }
    }

    TEST_F(CCreationTest, ViewsCheckFormatAndRange)
    {
        // The colour texture has three mips and two array slices, and the ranges in the table
        // below are measured against these. Both textures are typeless, so the view has to name
        // the format.
        CRef<CTexture2D> color = texture2D(16, 16, Format::R8G8B8A8Typeless, Bind::ShaderResource | Bind::RenderTarget,
                                           TUsage::Default, 3, 2);
        CRef<CTexture2D> depth = texture2D(16, 16, Format::R24G8Typeless, Bind::ShaderResource | Bind::DepthStencil);
        struct SCase
        {
            const char* m_what;
            // A borrowed pointer: the two CRef locals above keep the textures alive while the
            // table is used.
            CResource* m_resource;
            SShaderResourceViewDesc m_desc;
            TResult m_expected;
        };
        // After the format and dimension come the first mip and mip count, then the first slice
        // and slice count.
        auto srv = [](std::uint32_t format, TSrvDimension dimension, std::uint32_t firstMip, std::uint32_t mips,
                      std::uint32_t firstSlice = 0, std::uint32_t slices = 1)
        {
            SShaderResourceViewDesc d;
            d.m_format = format;
            d.m_viewDimension = dimension;
            d.m_mostDetailedMip = firstMip;
            d.m_mipLevels = mips;
            d.m_firstArraySlice = firstSlice;
            d.m_arraySize = slices;
            return d;
        };
        // A range is checked as first plus count. Mips 2 + 2 end at 4 where there are three, and
        // slices 1 + 2 end at 3 where there are two. The count 0xFFFFFFFF means all that remain,
        // so starting from mip 1 it covers two mips and is accepted. The cube row fails because
        // the texture was not created as a cube.
        const SCase cases[] = {
            {"sRGB view of the family", color.get(), srv(29, TSrvDimension::Texture2DArray, 0, 3, 0, 2), TResult::Ok},
            {"all mips from mip 1", color.get(), srv(28, TSrvDimension::Texture2DArray, 1, 0xFFFFFFFF, 1, 1),
             TResult::Ok},
            {"typeless view", color.get(), srv(27, TSrvDimension::Texture2DArray, 0, 1, 0, 2), TResult::InvalidArg},
            {"other family", color.get(), srv(41, TSrvDimension::Texture2DArray, 0, 1, 0, 2), TResult::InvalidArg},
            {"mips past the end", color.get(), srv(28, TSrvDimension::Texture2DArray, 2, 2, 0, 2), TResult::InvalidArg},
            {"slices past the end", color.get(), srv(28, TSrvDimension::Texture2DArray, 0, 1, 1, 2),
             TResult::InvalidArg},
            {"cube of a plain array", color.get(), srv(28, TSrvDimension::TextureCube, 0, 1), TResult::InvalidArg},
            {"depth read as depth", depth.get(), srv(Format::R24UnormX8Typeless, TSrvDimension::Texture2D, 0, 1),
             TResult::Ok},
            {"stencil read as stencil", depth.get(), srv(Format::X24TypelessG8Uint, TSrvDimension::Texture2D, 0, 1),
             TResult::Ok},
        };
        for (const SCase& c : cases)
        {
            CShaderResourceView* v = nullptr;
            EXPECT_EQ(m_device->createShaderResourceView(c.m_resource, &c.m_desc, &v), c.m_expected) << c.m_what;
            if (v)
            {
                v->release();
            }
        }
        // A view without a description needs a typed resource; depth-stencil views need a depth format.
        CShaderResourceView* v = nullptr;
        EXPECT_EQ(m_device->createShaderResourceView(color.get(), nullptr, &v), TResult::InvalidArg);
        SDepthStencilViewDesc dd;
        // This format was accepted for reading depth in a shader, but a depth-stencil view refuses
        // it. Only the format changes before the second attempt succeeds, so nothing else in the
        // description was at fault.
        dd.m_format = Format::R24UnormX8Typeless;
        dd.m_viewDimension = TDsvDimension::Texture2D;
        CDepthStencilView* dsv = nullptr;
        EXPECT_EQ(m_device->createDepthStencilView(depth.get(), &dd, &dsv), TResult::InvalidArg);
        dd.m_format = Format::D24UnormS8Uint;
        ASSERT_EQ(m_device->createDepthStencilView(depth.get(), &dd, &dsv), TResult::Ok);
        dsv->release();
    }

    TEST_F(CCreationTest, ReferenceCountsAndDebugNames)
    {
        CRef<CTexture2D> t = texture2D(4, 4, Format::R8G8B8A8Unorm, Bind::RenderTarget);
        char name[8];
        std::uint32_t size = sizeof(name);
        // Asking before a name was set gives a result of its own, different from the one for a
        // buffer that is too small.
        EXPECT_EQ(t->getDebugName(name, &size), TResult::DxgiNotFound);
        t->setDebugName("Back buffer copy");
        // The size is both input and output: it goes in as the room available and comes back as
        // the length needed. The name has 16 characters, so with room for 4 the call reports more
        // data and sets 16, which leaves out a terminating zero.
        size = 4;
        EXPECT_EQ(t->getDebugName(name, &size), TResult::DxgiMoreData);
        EXPECT_EQ(size, 16u);
        char full[64];
        size = sizeof(full);
        ASSERT_EQ(t->getDebugName(full, &size), TResult::Ok);
        // The string is built from the returned length, so the check does not depend on a
        // terminator being written.
        EXPECT_EQ(std::string(full, size), "Back buffer copy");

        // Views hold their resource (commands in flight hold one too, so wait for them).
        m_context->waitIdle();
        EXPECT_EQ(t->getRefCount(), 1u);
        // The view adds its own reference to the texture, taking the count from 1 to 2. Making it
        // may also queue work that holds the texture for a while, hence the second wait before
        // counting.
        CRef<CRenderTargetView> view = rtv(t.get());
        m_context->waitIdle();
        EXPECT_EQ(t->getRefCount(), 2u);
        // Equal state descriptions give one object.
        SBlendDesc blend;
        CBlendState* a = nullptr;
        CBlendState* b = nullptr;
        ASSERT_EQ(m_device->createBlendState(&blend, &a), TResult::Ok);
        ASSERT_EQ(m_device->createBlendState(&blend, &b), TResult::Ok);
        // The second creation returns the same object and adds a reference to it. Each caller
        // therefore owes one release, and changing what one of them holds would affect both.
        EXPECT_EQ(a, b);
        EXPECT_EQ(a->getRefCount(), 2u);
        a->release();
        b->release();
    }

    TEST(CDeviceRelease, ReportsObjectsLeftAlive)
    {
        resetRuntimeOptions();
        std::string report;
        // The sink writes into a local string, so the device has to make its report while that
        // string is still alive.
        runtimeOptions().m_liveObjectSink = [&report](const std::string& text) { report += text; };
        CRef<CDevice> device = makeDevice();
        ASSERT_TRUE(device);
        STexture2DDesc d;
        d.m_width = d.m_height = 4;
        d.m_format = Format::R8G8B8A8Unorm;
        d.m_bindFlags = Bind::ShaderResource;
        CTexture2D* leaked = nullptr;
        ASSERT_EQ(device->createTexture2D(&d, nullptr, &leaked), TResult::Ok);
        leaked->setDebugName("Forgotten texture");
        // This second texture is released before the device. The report must count one object and
        // not two, which shows that it lists what is alive and not everything ever created.
        CTexture2D* kept = nullptr;
        ASSERT_EQ(device->createTexture2D(&d, nullptr, &kept), TResult::Ok);
        kept->release();
        // This drops the last outside reference to the device and triggers the report, even though
        // the leaked texture still needs the device internally.
        device.reset();

        EXPECT_NE(report.find("Live device objects: 1"), std::string::npos) << report;
        EXPECT_NE(report.find("Texture2D 'Forgotten texture'"), std::string::npos) << report;
        // The device outlives its report until the last object goes.
        leaked->release();
        resetRuntimeOptions();
    }

    // Every child holds its device: with the context, the device and the texture released, the view can still
    // hand the device out, and the device works and goes with the view.
    TEST(CDeviceRelease, ChildrenKeepTheDeviceAlive)
    {
        resetRuntimeOptions();
        std::string report;
        runtimeOptions().m_liveObjectSink = [&report](const std::string& text) { report += text; };
        useLocalShaderCache();
        CDevice* device = nullptr;
        CDeviceContext* context = nullptr;
        ASSERT_EQ(createDevice(nullptr, TDriverType::Hardware, 0, nullptr, 0, SdkVersion, &device, nullptr, &context),
                  TResult::Ok);
        STexture2DDesc d;
        d.m_width = d.m_height = 4;
        d.m_format = Format::R8G8B8A8Unorm;
        d.m_bindFlags = Bind::RenderTarget;
        CTexture2D* texture = nullptr;
        ASSERT_EQ(device->createTexture2D(&d, nullptr, &texture), TResult::Ok);
        CRenderTargetView* view = nullptr;
        ASSERT_EQ(device->createRenderTargetView(texture, nullptr, &view), TResult::Ok);
        context->release();
        // Zero counts only outside references. The texture and the view still keep the device in
        // existence, so it can be handed out again below.
        EXPECT_EQ(device->release(), 0u);
        // The view now holds the texture alone, and the clear further down still draws into it.
        texture->release();

        CDevice* again = nullptr;
        view->getDevice(&again);
        // The pointer must be the very same device, brought back into outside use, and not a new
        // one.
        ASSERT_EQ(again, device);
        CDeviceContext* immediate = nullptr;
        again->getImmediateContext(&immediate);
        ASSERT_NE(immediate, nullptr);
        const float red[4] = {1, 0, 0, 1};
        EXPECT_EQ(immediate->clearRenderTargetView(view, red), TResult::Ok);
        // The wait makes sure that the clear has run on the revived device before its references
        // are given up again.
        immediate->waitIdle();
        immediate->release();
        // The count returns to zero a second time, because the device handed out by the view was
        // the only outside reference left.
        EXPECT_EQ(again->release(), 0u);
        EXPECT_EQ(view->release(), 0u);
        // The view was alive when the outside count first reached zero, so the report names it.
        EXPECT_NE(report.find("RenderTargetView"), std::string::npos) << report;
        resetRuntimeOptions();
    }

    // Behind a command still running, the last release drops the queued commands but still lets go of the
    // OpenGL thread's copy of the bindings: what was bound last is not reported alive.
    TEST(CDeviceRelease, TheLastReleaseLetsGoOfBindingsBehindARunningCommand)
    {
        resetRuntimeOptions();
        useLocalShaderCache();
        std::string report;
        runtimeOptions().m_liveObjectSink = [&report](const std::string& text) { report += text; };
        CDevice* device = nullptr;
        ASSERT_EQ(createDevice(nullptr, TDriverType::Hardware, 0, nullptr, 0, SdkVersion, &device, nullptr, nullptr),
                  TResult::Ok);
        CDeviceContext* immediate = nullptr;
        device->getImmediateContext(&immediate);
        ASSERT_NE(immediate, nullptr);
        SBlendDesc desc;
        CBlendState* blend = nullptr;
        ASSERT_EQ(device->createBlendState(&desc, &blend), TResult::Ok);
        immediate->omSetBlendState(blend, nullptr, 0xFFFFFFFFu);
        // Without this wait the binding could still be in the queue, and the OpenGL thread would
        // have no copy of it to let go of.
        immediate->waitIdle();
        // From here on, the blend state is kept alive by bindings alone, not by the test.
        blend->release();
        immediate->release();

        // The running command ends once the queued one, the only holder of the token, is dropped.
        auto token = std::make_shared<int>(0);
        device->_gl().post(
            [next = std::weak_ptr<int>(token)](CGLExecutor&)
            {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!next.expired() && std::chrono::steady_clock::now() < deadline)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        device->_gl().post([token](CGLExecutor&) {});
        // With the local copy gone, the token lives only inside the queued lambda. Dropping that
        // lambda expires the weak pointer, which ends the loop above and lets the release finish.
        token.reset();
        EXPECT_EQ(device->release(), 0u);
        // A blend state still bound on the OpenGL side would show up here as a live object.
        EXPECT_EQ(report, "");
        resetRuntimeOptions();
    }

    // A shader compiles ahead of the commands queued before it, which cannot use it: with one command running
    // and one waiting, creation returns once the running one is done while the waiting one is still held
    // (10 s at most, then it goes on and the test fails). A failing compile is still answered by the creation.
    TEST_F(CCreationTest, ShadersCompileAheadOfQueuedCommands)
    {
        CGLQueue& gl = m_device->_gl();
        // Three signals set the order: the first command has started, the first may end, and the
        // second may end.
        std::promise<void> running;
        std::promise<void> finishRunning;
        std::promise<void> releaseWaiting;
        // Counts finished commands. It is shared, so each lambda holds it for as long as it needs
        // it.
        auto ran = std::make_shared<std::atomic<int>>(0);
        // A future can only be moved; share() turns it into one that can be copied, so the lambda
        // can be copied as well.
        gl.post([&running, held = finishRunning.get_future().share(), ran](CGLExecutor&)
                {
                    running.set_value();
                    held.wait();
                    ran->fetch_add(1);
                });
        // Once this returns, the first command has left the queue and occupies the OpenGL thread,
        // so waiting() counts only what is posted later.
        running.get_future().wait();
        gl.post([held = releaseWaiting.get_future().share(), ran](CGLExecutor&)
                {
                    // The limit prevents a deadlock: if creation did wait for this command, it
                    // would end by itself after ten seconds and the count checked below would be
                    // 2.
                    held.wait_for(std::chrono::seconds(10));
                    ran->fetch_add(1);
                });

        D3DCompiler::STranslatedShader vs;
        vs.kind = D3DCompiler::TShaderKind::Vertex;
        // The GLSL is passed in ready translated, so the test decides exactly what the OpenGL
        // compiler gets to see.
        vs.glsl = "#version 450 core\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.5, 1.0); }\n";
        const std::uint8_t bytecode[4] = {4, 3, 2, 1};
        // Creation blocks until its compile is answered, and the OpenGL thread is held until this
        // thread lets it go. It therefore needs a thread of its own; launch::async makes it start
        // now and not at get().
        std::future<std::pair<TResult, CShader*>> created = std::async(
            std::launch::async,
            [&]
            {
                CShader* shader = nullptr;
                const TResult r = m_device->_createShaderFromTranslation(TShaderStage::Vertex, bytecode, 4, vs, &shader);
                return std::make_pair(r, shader);
            });
        // The running command ends only once the compile waits beside the held one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Two entries mean that the held command and the compile are both queued. Letting the
        // first command end earlier could start the held one before the compile arrived, and the
        // order would then prove nothing.
        while (gl.waiting() < 2 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(gl.waiting(), 2u);
        finishRunning.set_value();
        const std::pair<TResult, CShader*> result = created.get();
        // Only the running command has been counted, so the compile overtook the held one. Taken
        // in queue order, the count would be 2.
        EXPECT_EQ(ran->load(), 1) << "the creation waited for the command queued before it";
        EXPECT_EQ(result.first, TResult::Ok) << m_device->lastShaderError();
        // The held command is let go only after the count has been checked, since it adds to the
        // same counter.
        releaseWaiting.set_value();
        if (result.second != nullptr)
        {
            result.second->release();
        }

        D3DCompiler::STranslatedShader broken = vs;
        // The source names an undeclared variable, so the compile must fail. The caller gets that
        // failure from the creation call itself, together with a null shader and the error text,
        // and not at the first draw.
        broken.glsl = "#version 450 core\nvoid main() { gl_Position = undeclared; }\n";
        CShader* shader = nullptr;
        EXPECT_EQ(m_device->_createShaderFromTranslation(TShaderStage::Vertex, bytecode, 4, broken, &shader), TResult::Fail);
        EXPECT_EQ(shader, nullptr);
        EXPECT_NE(m_device->lastShaderError().find("does not compile"), std::string::npos) << m_device->lastShaderError();
        // After the wait both commands have been counted: the one that was overtaken was delayed,
        // not lost.
        m_context->waitIdle();
        EXPECT_EQ(ran->load(), 2);
    }

    // A command list already running when the last release comes stops before its next command: the release
    // takes a small part of the time the whole list takes (measured first, 100 slow full-target draws).
    TEST_F(CCreationTest, TheLastReleaseStopsARunningCommandListBeforeItsNextCommand)
    {
        // Builds a shader straight from GLSL and passes the text's own bytes as the bytecode. The
        // returned CRef takes over the reference that creation gave out.
        const auto shader = [&](TShaderStage stage, const char* glsl)
        {
            D3DCompiler::STranslatedShader t;
            t.kind = stage == TShaderStage::Vertex ? D3DCompiler::TShaderKind::Vertex : D3DCompiler::TShaderKind::Pixel;
            t.glsl = glsl;
            CShader* s = nullptr;
            EXPECT_EQ(m_device->_createShaderFromTranslation(stage, t.glsl.data(), t.glsl.size(), t, &s), TResult::Ok)
                << m_device->lastShaderError();
            return CRef<CShader>::adopt(s);
        };
        // One triangle covers the whole target without a vertex buffer. Vertices 0, 1 and 2 land
        // at (-1, -1), (-1, 3) and (3, -1), which encloses the visible square from -1 to 1.
        CRef<CShader> vs = shader(TShaderStage::Vertex, R"(#version 450 core
void main() { gl_Position = vec4(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0, 0.5, 1.0); }
)");
        // The loop exists to cost time: 128 by 128 pixels times 300 rounds is about 4.9 million
        // steps a draw. Each round feeds the next and the last one is written out, so the work
        // cannot be optimised away.
        CRef<CShader> ps = shader(TShaderStage::Pixel, R"(#version 450 core
layout(location = 0) out vec4 o_target;
void main()
{
    float v = gl_FragCoord.x * 0.37 + gl_FragCoord.y;
    for (int i = 0; i < 300; ++i)
    {
        v = fract(sin(v) * 43758.5453 + 0.1);
    }
    o_target = vec4(v);
}
)");
        CDeviceContext* recorder = nullptr;
        ASSERT_EQ(m_device->createDeferredContext(0, &recorder), TResult::Ok);
        CRef<CDeviceContext> deferred = CRef<CDeviceContext>::adopt(recorder);
        // Two targets taken in turn, so that the rasteriser draws each draw before the next instead of all at
        // the end. Thirty draws of some 17 ms each against a release that waits for the one running (1 to 20 ms
        // measured): the list still takes several times the release.
        CRef<CTexture2D> target = texture2D(128, 128, Format::R8G8B8A8Unorm, Bind::RenderTarget);
        // bindTarget also records a clear and a 128 by 128 viewport on the deferred context, and
        // that viewport serves both targets. The texture it returns is a temporary; the view made
        // from it keeps it alive.
        CRef<CRenderTargetView> views[2] = {rtv(target.get()), rtv(bindTarget(deferred.get(), 128, 128,
                                                                               Format::R8G8B8A8Unorm).get())};
        deferred->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        deferred->setShader(TShaderStage::Vertex, vs.get());
        deferred->setShader(TShaderStage::Pixel, ps.get());
        for (int i = 0; i < 30; ++i)
        {
            // Even draws go to the first target and odd ones to the second, fifteen each.
            CRenderTargetView* bound[] = {views[i % 2].get()};
            deferred->omSetRenderTargets(1, bound, nullptr);
            deferred->draw(3, 0);
        }
        CCommandList* recorded = nullptr;
        ASSERT_EQ(deferred->finishCommandList(false, &recorded), TResult::Ok);
        CRef<CCommandList> list = CRef<CCommandList>::adopt(recorded);
        // From here the list alone has to keep the shaders and the second view usable, and both
        // executions below rely on that.
        deferred.reset();
        views[1].reset();
        vs.reset();
        ps.reset();

        // Work left over from setting up must finish first, or it would be counted in the measured
        // time.
        m_context->waitIdle();
        auto start = std::chrono::steady_clock::now();
        m_context->executeCommandList(list.get(), false);
        // Reading back waits for the draws. Without it, the clock would measure only how long it
        // takes to queue the list. The size is 128 x 128 pixels at 4 bytes each, 65536 bytes.
        EXPECT_EQ(readBack(target.get()).size(), 128u * 128u * 4u);
        const auto whole = std::chrono::steady_clock::now() - start;
        views[0].reset();
        target.reset();

        CGLQueue& gl = m_device->_gl();
        m_context->executeCommandList(list.get(), false);
        // The queued execution has to hold the list itself, since the test's reference goes before
        // the run is over.
        list.reset();
        // The context goes first, so that resetting m_device below is the last outside release and
        // the only step timed.
        m_context.reset();
        // Once the list has left the queue it is running.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (gl.waiting() > 0 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // The clock starts again only when the list is known to be running, so the time taken is
        // that of interrupting it, not of dropping it from the queue.
        start = std::chrono::steady_clock::now();
        m_device.reset();
        const auto released = std::chrono::steady_clock::now() - start;
        // With the figures above, thirty draws of 17 ms make about 510 ms, while a release of 20
        // ms times four is 80 ms. A release that let the list run to its end would take about as
        // long as the whole and fail clearly.
        EXPECT_LT(released * 4, whole) << "the list took "
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()
                                       << " ms, the release "
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(released).count()
                                       << " ms";
    }

    // The last release drops the commands not yet started instead of running them: with the one running
    // waiting until the next is gone (10 s at most), the next one never runs.
    TEST(CDeviceRelease, TheLastReleaseDropsCommandsNotYetStarted)
    {
        resetRuntimeOptions();
        useLocalShaderCache();
        CDevice* device = nullptr;
        ASSERT_EQ(createDevice(nullptr, TDriverType::Hardware, 0, nullptr, 0, SdkVersion, &device, nullptr, nullptr),
                  TResult::Ok);
        CGLQueue& gl = device->_gl();
        auto token = std::make_shared<int>(0);
        // The flag is shared with the lambda, so it can still be read after the device and its
        // queue are gone.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        gl.post(
            [next = std::weak_ptr<int>(token)](CGLExecutor&)
            {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!next.expired() && std::chrono::steady_clock::now() < deadline)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        // This command carries the token and would set the flag if it ran. Being dropped destroys
        // its copy of the token, which is the sign the running command waits for.
        gl.post([token, ran](CGLExecutor&) { ran->store(true); });
        token.reset();
        // If the release let the queue run out instead, the first command would wait its full ten
        // seconds, and the second would then run and set the flag.
        EXPECT_EQ(device->release(), 0u);
        EXPECT_FALSE(ran->load());
        resetRuntimeOptions();
    }
} // namespace Orvane::D3D11::Test
