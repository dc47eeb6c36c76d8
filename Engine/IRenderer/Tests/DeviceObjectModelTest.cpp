/*
 * Tests the lifetime rules and argument checks of the device layer through small test doubles for
 * pipeline, command list and queue. Device objects hold references to their device, and the device
 * holds one to its adapter, so the tests release things in chosen orders and watch a destroyed
 * flag and the reference counts. Out-of-range enum values are made by casting plain numbers, and
 * the resulting exceptions are compared by type and message. The remaining tests work through
 * memory sizes and the order of shader compilation results.
 */
#include "IRenderer/3DRenderer/Device/CDeviceCommands.h"
#include "IRenderer/3DRenderer/Device/CDeviceViews.h"
#include "IRenderer/3DRenderer/Device/CRenderingDevice.h"
#include "IKernel/Debugging/CException.h"
#include "DeviceTestDoubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace Orvane::Engine;

namespace
{
    using namespace Orvane::Engine::Testing;

    // Takes the type as a plain number so that a test can report one that is not recognized, such
    // as 5. getOwner returns the object itself, which lets a command list count a reference on it
    // through the interface.
    class CTestPipeline : public CReferenced, public IDevicePipeline
    {
    public:
        explicit CTestPipeline(std::uint32_t type) : m_type(type) {}
        TDevicePipelineType getPipelineType() const override { return static_cast<TDevicePipelineType>(m_type); }
        CReferenced* getOwner() override { return this; }

    private:
        std::uint32_t m_type;
    };

    class CTestList : public CDeviceCommandList
    {
    public:
        using CDeviceCommandList::CDeviceCommandList;
        void bindDescriptorSets(TPipelineBindPoint point, std::uint32_t, CDeviceDescriptorSet* const*, std::uint32_t) override
        {
            // Hands the bind point to the inherited check, so that a test can reach it through the
            // public method.
            checkBindPoint(point);
        }
        void bindDescriptorSetRefs(TPipelineBindPoint, std::uint32_t, const CRefPtr<CDeviceDescriptorSet>*,
                                   std::uint32_t) override
        {
        }
        void beginRenderPass(const SRenderPassBeginDesc&) override {}
        void endRenderPass() override {}
        bool end() override { return true; }
        void reset() override {}
        void bindPipeline(IDevicePipeline*) override {}
        void nextSubpass() override {}
        void insertDebugMarker(const char*) override {}
        void bindVertexBuffers(CDeviceBuffer* const*, const std::uint64_t*, std::uint32_t, std::uint32_t) override {}
        void bindIndexBuffer(CDeviceBuffer*, std::uint64_t, std::uint32_t) override {}
        void draw(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
        void drawIndexed(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, std::uint32_t) override {}
        void drawIndirect(CDeviceBuffer*, std::uint64_t, std::uint32_t, std::uint32_t) override {}
        void drawIndexedIndirect(CDeviceBuffer*, std::uint64_t, std::uint32_t, std::uint32_t) override {}
        void dispatch(std::uint32_t, std::uint32_t, std::uint32_t) override {}
        void dispatchIndirect(CDeviceBuffer*, std::uint64_t) override {}
        void fillBuffer(CDeviceBuffer*, std::uint64_t, std::uint32_t) override {}
        void setViewports(const SDeviceViewport*, std::uint32_t) override {}
        void setScissors(const SDeviceScissor*, std::uint32_t) override {}
        void setStencilReference(std::uint32_t) override {}
        void setBlendConstants(const float[4]) override {}
        void setDepthBias(float, float, float) override {}
        void setDepthBounds(float, float) override {}
        void pushDebugGroup(const char*) override {}
        void beginQuery(CDeviceQueryPool*, std::uint32_t) override {}
        void endQuery(CDeviceQueryPool*, std::uint32_t) override {}
        void popDebugGroup() override {}
        void pushConstants(std::uint32_t, std::uint32_t, const void*) override {}
        void copyBuffer(CDeviceBuffer*, CDeviceBuffer*, const SDeviceBufferCopy*, std::uint32_t) override {}
        void copyTexture(CDeviceTexture*, CDeviceTexture*, const SDeviceTextureCopy*, std::uint32_t) override {}
        void copyBufferToTexture(CDeviceBuffer*, CDeviceTexture*, const SDeviceTextureCopy*, std::uint32_t) override {}
        void copyTextureToBuffer(CDeviceTexture*, CDeviceBuffer*, const SDeviceTextureCopy*, std::uint32_t) override {}
        void clearColorTexture(CDeviceTexture*, const float[4], const SDeviceSubresourceRange*, std::uint32_t) override {}
        void clearDepthStencilTexture(CDeviceTexture*, float, std::uint8_t, const SDeviceSubresourceRange*,
                                      std::uint32_t) override
        {
        }
        void resolveTexture(CDeviceTexture*, CDeviceTexture*, const SDeviceTextureCopy*, std::uint32_t) override {}
    };

    class CTestQueue : public CDeviceCommandQueue
    {
    public:
        using CDeviceCommandQueue::CDeviceCommandQueue;
        bool submit(const SSubmitInfo*, std::uint32_t, CDeviceFence*) override { return true; }
        bool supportsTimestamps() override { return true; }
        bool supportsSparseBinding() override { return false; }
        // Counts the calls that get past the type check in waitForIdle and reach _waitForIdle.
        int waits = 0;

    protected:
        void _waitForIdle() override { ++waits; }
    };

    // Catches the given exception type and those derived from it. Another type passes through and
    // fails the test, so the type is checked along with the text. If nothing is thrown the result
    // is "no exception", which matches none of the expected messages.
    template <typename Exception>
    std::string messageOf(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const Exception& e)
        {
            return e.getMessage().getBuffer();
        }
        return "no exception";
    }

    // Gives a square texture and leaves the other fields at their defaults, so callers set mip
    // count, array size, samples or depth themselves.
    SDeviceTextureDesc texture2D(std::uint32_t size)
    {
        SDeviceTextureDesc desc;
        desc.width = size;
        desc.height = size;
        desc.format = 28;
        return desc;
    }
} // namespace

TEST(DeviceObjectModel, ObjectsKeepTheirDeviceAndTheDeviceItsAdapter)
{
    auto* system = new CTestSystem;
    auto* adapter = new CTestAdapter(system);
    system->release();
    bool destroyed = false;
    auto* device = new CTestDevice(adapter, &destroyed);
    // One reference is the local one, the other belongs to the device.
    EXPECT_EQ(adapter->getRefCount(), 2);

    CRefPtr<CDeviceTexture> texture = device->createCommittedTexture(texture2D(16), TDeviceMemoryType::DeviceLocal);
    CRefPtr<CDeviceBuffer> buffer = device->createCommittedBuffer(SDeviceBufferDesc(), TDeviceMemoryType::DeviceLocal);
    // The three views are held through plain pointers that carry the reference from new, so each
    // needs its own release() below.
    auto* view = new CDeviceShaderResourceView(device, texture.get(), TDeviceResourceType::Texture);
    auto* constants = new CDeviceConstantBufferView(device, buffer.get());
    auto* target = new CDeviceRenderTargetView(device, texture.get());
    // Gives up the test's own reference. From here on the device lives through its texture, buffer
    // and views.
    device->release();

    // Released in an order unlike creation: the device goes with the last of them.
    texture = nullptr;
    view->release();
    EXPECT_FALSE(destroyed);
    buffer = nullptr;
    target->release();
    EXPECT_FALSE(destroyed);
    // constants is the last object left, so its release sets off the chain: the device is
    // destroyed and gives back its adapter reference, which takes that count from 2 to 1.
    constants->release();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(adapter->getRefCount(), 1);
    adapter->release();

    EXPECT_EQ(messageOf<CInvalidArgumentException>([&] { CTestDevice(nullptr, &destroyed); }), "Invalid adapter.");
}

TEST(DeviceObjectModel, DescriptorsAndTheirResources)
{
    auto* adapter = new CTestAdapter(nullptr);
    bool destroyed = false;
    auto* device = new CTestDevice(adapter, &destroyed);
    adapter->release();
    {
        // The inner scope drops all of these references before device->release(), which has to
        // give up the last one for destroyed to become true.
        CRefPtr<CDeviceBuffer> buffer = device->createCommittedBuffer(SDeviceBufferDesc(), TDeviceMemoryType::DeviceLocal);
        CRefPtr<CDeviceTexture> texture = device->createCommittedTexture(texture2D(4), TDeviceMemoryType::DeviceLocal);
        auto sampler = CRefPtr<CDeviceSampler>::adopt(new CDeviceSampler(device));
        auto constants = CRefPtr<CDeviceConstantBufferView>::adopt(new CDeviceConstantBufferView(device, buffer.get()));
        auto view = CRefPtr<CDeviceShaderResourceView>::adopt(
            new CDeviceShaderResourceView(device, texture.get(), TDeviceResourceType::Texture));
        // The constructor accepts the value 7; the error comes later, when getResource has to tell
        // which kind of resource it holds.
        auto broken = CRefPtr<CDeviceShaderResourceView>::adopt(
            new CDeviceShaderResourceView(device, texture.get(), static_cast<TDeviceResourceType>(7)));

        EXPECT_FALSE(sampler->hasResource());
        EXPECT_TRUE(view->hasResource());
        EXPECT_TRUE(constants->hasResource());
        EXPECT_EQ(messageOf<CNotSupportedException>([&] { sampler->getResource(); }),
                  "Samplers have no underlying resource.\n");
        // The cast turns the buffer pointer into an interface pointer, which may be a different
        // address within the same object, so both sides have the same type. getOwner leads back to
        // the object itself.
        EXPECT_EQ(constants->getResource(), static_cast<IDeviceResource*>(buffer.get()));
        EXPECT_EQ(constants->getResource()->getOwner(), buffer.get());
        EXPECT_EQ(view->getResource()->getResourceType(), TDeviceResourceType::Texture);
        EXPECT_EQ(messageOf<CInvalidOperationException>([&] { broken->getResource(); }), "Unrecognized resource type.\n");
    }
    device->release();
    EXPECT_TRUE(destroyed);
}

TEST(DeviceObjectModel, MemoryRequirementsAndHeapTypeNames)
{
    auto* adapter = new CTestAdapter(nullptr);
    bool destroyed = false;
    auto* device = new CTestDevice(adapter, &destroyed);
    adapter->release();

    SMemoryRequirements requirements;
    SDeviceTextureDesc desc = texture2D(4);
    desc.mipCount = 3;
    ASSERT_TRUE(device->getTextureMemoryRequirements(desc, requirements));
    // 4x4 + 2x2 + 1x1 RGBA8 pixels; array size and sample count 0 count as 1.
    EXPECT_EQ(requirements.size, (16u + 4u + 1u) * 4u);
    EXPECT_EQ(requirements.alignment, 1u);
    desc.arraySize = 2;
    desc.sampleCount = 4;
    device->getTextureMemoryRequirements(desc, requirements);
    // The 21 pixels of the mip chain, 4 bytes each, are needed for 2 array layers with 4 samples:
    // 21 * 4 * 8 = 672 bytes.
    EXPECT_EQ(requirements.size, 21u * 4u * 8u);

    SDeviceTextureDesc volume = texture2D(4);
    volume.dimension = TDeviceTextureDimension::Texture3D;
    volume.depth = 4;
    volume.mipCount = 2;
    device->getTextureMemoryRequirements(volume, requirements);
    // A volume halves its depth with each mip as well: 4 * 4 * 4 = 64 pixels, then 2 * 2 * 2 = 8,
    // which makes 72 * 4 = 288 bytes.
    EXPECT_EQ(requirements.size, (64u + 8u) * 4u);

    SDeviceBufferDesc buffer;
    buffer.size = 1000;
    ASSERT_TRUE(device->getBufferMemoryRequirements(buffer, requirements));
    EXPECT_EQ(requirements.size, 1000u);
    device->release();

    const char* names[] = {"Unknown", "Buffer", "Texture", "ColorDepthStencilTarget"};
    for (std::uint32_t type = 0; type < 4; ++type)
    {
        // The position in names is the enum value, so reordering the enum breaks this. Value 4 is
        // the first one without a name and must throw.
        EXPECT_STREQ(getHeapResourceTypeName(static_cast<THeapResourceType>(type)), names[type]);
    }
    EXPECT_EQ(messageOf<CInvalidArgumentException>([] { getHeapResourceTypeName(static_cast<THeapResourceType>(4)); }),
              "Unrecognized device memory heap resource type.");
}

TEST(DeviceObjectModel, CommandListsAndQueuesCheckTheirTypes)
{
    auto* adapter = new CTestAdapter(nullptr);
    bool destroyed = false;
    auto* device = new CTestDevice(adapter, &destroyed);
    adapter->release();
    {
        // The pipelines live on the stack, so nothing may still hold a reference when the scope
        // ends. That is why the list is cleared by hand below and the count checked to be back at
        // 1.
        CTestPipeline compute(1);
        CTestPipeline odd(5);
        auto list = CRefPtr<CTestList>::adopt(new CTestList(device, 0, &compute));
        EXPECT_EQ(compute.getRefCount(), 2);
        EXPECT_EQ(messageOf<CInvalidDataException>([&] { CTestList(device, 0, &odd); }),
                  "Unrecognized device pipeline type.\n");
        EXPECT_EQ(messageOf<CInvalidArgumentException>(
                      [&] { list->bindDescriptorSets(static_cast<TPipelineBindPoint>(2), 0, nullptr, 0); }),
                  "Invalid pipeline bind point.");
        list = nullptr;
        EXPECT_EQ(compute.getRefCount(), 1);

        // Types 0, 2 and 3 may wait, while type 1 between them may not, so the rule cannot be a
        // simple upper limit.
        for (std::uint32_t type : {0u, 2u, 3u})
        {
            CTestQueue queue(device, {type, 0, 0});
            queue.waitForIdle();
            EXPECT_EQ(queue.waits, 1);
        }
        CTestQueue other(device, {1, 0, 0});
        EXPECT_EQ(messageOf<CInvalidOperationException>([&] { other.waitForIdle(); }),
                  "Only graphics, compute, and copy queues can wait for idle.");
    }
    device->release();
}

TEST(DeviceObjectModel, ShaderCompilationAndAdapterEnumeration)
{
    auto* system = new CTestSystem;
    EXPECT_STREQ(system->getVertexShaderExtension(), "vsh");
    EXPECT_STREQ(system->getShaderSourceExtension(), "hlsl");
    EXPECT_EQ(messageOf<CInvalidArgumentException>([&] { system->enumerateAdapters(TAdapterCallback()); }),
              "Invalid adapter enumerator callback.\n");

    SShaderCompileRequest one;
    one.source = "ok";
    one.flags = 5;
    CArray<CRefPtr<CShaderCompilerResult>> results;
    EXPECT_TRUE(system->compileShaders(&one, 1, results));
    ASSERT_EQ(results.getSize(), 1u);
    EXPECT_EQ(results[0]->getFlags(), 5u);
    // A lone request is compiled on the calling thread, so the counter kept for other threads
    // stays at 0.
    EXPECT_EQ(system->compiledOnOtherThreads.load(), 0);

    SShaderCompileRequest many[16];
    for (SShaderCompileRequest& request : many)
    {
        request.source = "ok";
    }
    many[9].source = "bad";
    // Results are added behind the one from the first call, which gives 1 + 16 = 17. Request 9,
    // the bad one, therefore lands at 1 + 9 = 10 and has no code, while index 11 shows that the
    // request after it was still compiled. One failure is enough to make the call return false.
    EXPECT_FALSE(system->compileShaders(many, 16, results));
    ASSERT_EQ(results.getSize(), 17u);
    EXPECT_EQ(results[10]->getCode(), nullptr);
    EXPECT_NE(results[11]->getCode(), nullptr);
    system->release();
}
