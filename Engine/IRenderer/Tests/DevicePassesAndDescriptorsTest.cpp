/*
 * Checks the rules that render passes, framebuffers, descriptor sets, root signatures and
 * pipelines keep once a device has created them. Each test takes its objects from the fixture's
 * device, feeds them small hand-made descriptions, and reads back what was kept. Three things
 * recur: descriptions are copied, so the caller's arrays may go away; objects hold references to
 * what they use, which the tests read from reference counts; and bad input either throws with a
 * fixed message or logs a warning and leaves the slot as it was.
 */
#include "IRenderer/3DRenderer/Device/CDevicePipelineObjects.h"
#include "IRenderer/3DRenderer/Device/CDeviceViews.h"
#include "IKernel/Tests/LogCapture.h"
#include "DeviceTestDoubles.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Orvane::Engine;

namespace DevicePassesTest
{
    using namespace Orvane::Engine::Testing;

    // Builds the chain a device needs. The order of the fields matters: each initializer uses the
    // ones above it, and since members are destroyed in reverse, the flag outlives the device
    // whose destructor writes to it.
    class DevicePasses : public ::testing::Test
    {
    protected:
        // Adopting takes over the reference that comes with the new object instead of adding one,
        // so an object made here starts with a count of 1. The counts expected in the tests rely
        // on that.
        template <typename T, typename... A> CRefPtr<T> make(A&&... arguments)
        {
            return CRefPtr<T>::adopt(new T(std::forward<A>(arguments)...));
        }

        bool destroyed = false;
        CRefPtr<CTestSystem> system = make<CTestSystem>();
        CRefPtr<CTestAdapter> adapter = make<CTestAdapter>(system.get());
        CRefPtr<CTestDevice> device = make<CTestDevice>(adapter.get(), &destroyed);
    };

    // Reports a type value of 2, which framebuffer creation is expected to refuse, although the
    // object itself is valid and has an owner. This reaches the type check with a non-null target.
    class CUnknownTarget : public CReferenced, public IDeviceFramebufferTarget
    {
    public:
        TDeviceFramebufferTargetType getTargetType() const override
        {
            return static_cast<TDeviceFramebufferTargetType>(2);
        }
        CReferenced* getOwner() override { return this; }
    };

    SAttachmentReference ref(std::uint32_t attachment, std::uint32_t extra = 0)
    {
        return SAttachmentReference{attachment, extra};
    }
} // namespace DevicePassesTest

using DevicePassesTest::DevicePasses;
using DevicePassesTest::ref;

TEST_F(DevicePasses, RenderPassKeepsADeepCopy)
{
    // The caller's arrays live on the heap and are freed (and overwritten) before the pass is read.
    auto attachments = std::make_unique<SAttachmentDesc[]>(3);
    // The three attachments differ in at least one field, so a copy that swapped or repeated
    // elements would not compare equal.
    attachments[0].format = 28;
    attachments[0].loadOp = TAttachmentLoadOp::Clear;
    attachments[1].format = 28;
    attachments[1].extra4 = 77;
    attachments[2].format = 40;
    attachments[2].stencilLoadOp = TAttachmentLoadOp::DontCare;
    auto colours = std::make_unique<SAttachmentReference[]>(2);
    // The 5 in the second field shows that whole references are copied, not just attachment
    // indices.
    colours[0] = ref(0, 5);
    colours[1] = ref(1);
    auto resolves = std::make_unique<SAttachmentReference[]>(2);
    resolves[0] = ref(1);
    resolves[1] = ref(SAttachmentReference::Unused);
    auto depth = std::make_unique<SAttachmentReference>(ref(2));
    auto preserve = std::make_unique<std::uint32_t[]>(1);
    preserve[0] = 1;
    auto subpasses = std::make_unique<SSubpassDesc[]>(2);
    subpasses[0].colorAttachments = colours.get();
    subpasses[0].resolveAttachments = resolves.get();
    subpasses[0].depthStencilAttachment = depth.get();
    subpasses[0].colorCount = 2;
    subpasses[0].extra = 9;
    // Subpass 1 points into the middle of the array that subpass 0 uses. The kept subpass must
    // therefore read ref(1) first, not the start of the shared array.
    subpasses[1].colorAttachments = colours.get() + 1;
    subpasses[1].colorCount = 1;
    subpasses[1].preserveAttachments = preserve.get();
    subpasses[1].preserveCount = 1;
    auto dependencies = std::make_unique<SSubpassDependency[]>(2);
    // Gives 0 to 6 in the first dependency and 100 to 106 in the second, so each of the 14 values
    // identifies its own place.
    for (std::uint32_t i = 0; i < 7; ++i)
    {
        dependencies[0].values[i] = i;
        dependencies[1].values[i] = 100 + i;
    }
    SRenderPassDesc desc{attachments.get(), subpasses.get(), dependencies.get(), 3, 2, 2};
    auto pass = device->createRenderPass(desc);

    // The expected values have to be saved before the source arrays are overwritten below.
    const std::vector<SAttachmentDesc> givenAttachments(attachments.get(), attachments.get() + 3);
    const std::vector<SSubpassDependency> givenDependencies(dependencies.get(), dependencies.get() + 2);
    // Changing the first four bytes of these arrays makes a pass that still pointed at them likely
    // to show wrong values, even if the freed memory is not reused.
    for (auto* bytes : {static_cast<void*>(attachments.get()), static_cast<void*>(colours.get()),
                        static_cast<void*>(resolves.get()), static_cast<void*>(preserve.get())})
    {
        std::memset(bytes, 0xEE, sizeof(std::uint32_t));
    }
    attachments.reset();
    colours.reset();
    resolves.reset();
    depth.reset();
    preserve.reset();
    subpasses.reset();
    dependencies.reset();

    const SRenderPassDesc& kept = pass->getDesc();
    // The counts are asserted rather than expected, because the vectors below read that many
    // elements through the kept pointers.
    ASSERT_EQ(kept.attachmentCount, 3u);
    ASSERT_EQ(kept.subpassCount, 2u);
    ASSERT_EQ(kept.dependencyCount, 2u);
    EXPECT_EQ(std::vector<SAttachmentDesc>(kept.attachments, kept.attachments + 3), givenAttachments);
    EXPECT_EQ(std::vector<SSubpassDependency>(kept.dependencies, kept.dependencies + 2), givenDependencies);

    const SSubpassDesc& first = kept.subpasses[0];
    EXPECT_EQ(first.extra, 9u);
    ASSERT_EQ(first.colorCount, 2u);
    EXPECT_EQ(first.colorAttachments[0], ref(0, 5));
    EXPECT_EQ(first.colorAttachments[1], ref(1));
    ASSERT_NE(first.resolveAttachments, nullptr);
    EXPECT_EQ(first.resolveAttachments[0], ref(1));
    EXPECT_EQ(first.resolveAttachments[1], ref(SAttachmentReference::Unused));
    ASSERT_NE(first.depthStencilAttachment, nullptr);
    EXPECT_EQ(*first.depthStencilAttachment, ref(2));
    // Arrays that the caller left out come back as null, not as pointers to empty storage.
    EXPECT_EQ(first.inputAttachments, nullptr);
    EXPECT_EQ(first.preserveAttachments, nullptr);

    const SSubpassDesc& second = kept.subpasses[1];
    EXPECT_EQ(second.colorAttachments[0], ref(1));
    EXPECT_EQ(second.resolveAttachments, nullptr);
    EXPECT_EQ(second.depthStencilAttachment, nullptr);
    ASSERT_EQ(second.preserveCount, 1u);
    EXPECT_EQ(second.preserveAttachments[0], 1u);
}

TEST_F(DevicePasses, EmptyRenderPassKeepsNullArrays)
{
    SAttachmentDesc attachment;
    SSubpassDesc subpass;
    // Counts of 0 win over pointers that are set.
    auto pass = device->createRenderPass(SRenderPassDesc{&attachment, &subpass, nullptr, 0, 0, 0});
    EXPECT_EQ(pass->getDesc().attachments, nullptr);
    EXPECT_EQ(pass->getDesc().subpasses, nullptr);
    EXPECT_EQ(pass->getDesc().dependencies, nullptr);
}

// Shows shared ownership through reference counts, with one colour and one depth view as targets.
// The views are made directly without a resource, as only their lifetime is of interest here.
TEST_F(DevicePasses, FramebufferKeepsItsPassAndViewsAlive)
{
    auto pass = device->createRenderPass(SRenderPassDesc());
    auto colour = make<CDeviceRenderTargetView>(device.get(), nullptr);
    auto depth = make<CDeviceDepthStencilView>(device.get(), nullptr);
    IDeviceFramebufferTarget* targets[] = {colour.get(), depth.get()};
    auto framebuffer = device->createFramebuffer(SFramebufferDesc{pass.get(), targets, 2});
    EXPECT_EQ(framebuffer->getRenderPass(), pass.get());
    ASSERT_EQ(framebuffer->getTargets().getSize(), 2u);
    EXPECT_EQ(framebuffer->getTargets()[0], colour.get());
    EXPECT_EQ(framebuffer->getTargets()[1], depth.get());

    // One reference belongs to the test's own pointer and one to the framebuffer, which makes 2
    // for each object.
    EXPECT_EQ(colour->getRefCount(), 2);
    EXPECT_EQ(depth->getRefCount(), 2);
    EXPECT_EQ(pass->getRefCount(), 2);
    // This was the only reference to the framebuffer, so clearing it destroys the framebuffer and
    // each count drops back to 1.
    framebuffer = nullptr;
    EXPECT_EQ(colour->getRefCount(), 1);
    EXPECT_EQ(depth->getRefCount(), 1);
    EXPECT_EQ(pass->getRefCount(), 1);
}

TEST_F(DevicePasses, FramebufferRejectsOtherTargets)
{
    auto pass = device->createRenderPass(SRenderPassDesc());
    auto colour = make<CDeviceRenderTargetView>(device.get(), nullptr);
    auto unknown = make<DevicePassesTest::CUnknownTarget>();
    // A target of unknown type and a null target have to end in the same exception and message.
    for (IDeviceFramebufferTarget* bad : {static_cast<IDeviceFramebufferTarget*>(unknown.get()),
                                          static_cast<IDeviceFramebufferTarget*>(nullptr)})
    {
        // The valid view stands before the bad one, so a framebuffer that takes its targets in
        // order already holds a reference when it fails.
        IDeviceFramebufferTarget* targets[] = {colour.get(), bad};
        EXPECT_EQ(Testing::thrownMessage<CInvalidArgumentException>(
                      [&] { device->createFramebuffer(SFramebufferDesc{pass.get(), targets, 2}); }),
                  "Unrecognized framebuffer target type.\n");
        // What the partly built framebuffer had taken is given back.
        EXPECT_EQ(colour->getRefCount(), 1);
        EXPECT_EQ(pass->getRefCount(), 1);
    }
}

TEST_F(DevicePasses, DescriptorSetSortsEntriesIntoABindingTable)
{
    auto heap = device->createDescriptorHeap(SDescriptorHeapDesc{TDescriptorHeapType::Resource, 3, 4});
    EXPECT_EQ(heap->getDesc().extra0, 3u);
    EXPECT_EQ(heap->getDesc().extra1, 4u);
    // The bindings are deliberately out of order (5, 0, 2) and leave gaps at 1, 3 and 4.
    const SDescriptorSetEntryDesc entries[] = {
        {5, TDescriptorSetEntryType::ConstantBuffer, 2},
        {0, TDescriptorSetEntryType::ReadOnlyTexture, 1},
        {2, TDescriptorSetEntryType::ReadWriteStructuredBuffer, 3},
    };
    auto set = device->createDescriptorSet(heap.get(), SDeviceDescriptorSetDesc{entries, 3, 0x21});
    const SDeviceDescriptorSetDesc& kept = set->getDesc();
    ASSERT_EQ(kept.entryCount, 3u);
    EXPECT_EQ(kept.stages, 0x21u);
    // The kept entries are sorted by binding, so the caller's order 5, 0, 2 becomes 0, 2, 5.
    EXPECT_EQ(kept.entries[0].binding, 0u);
    EXPECT_EQ(kept.entries[1].binding, 2u);
    EXPECT_EQ(kept.entries[2].binding, 5u);

    const auto& table = set->getBindings();
    // The table is indexed by binding number, so its size is the highest binding plus one: 5 + 1 =
    // 6, although there are only three entries.
    ASSERT_EQ(table.getSize(), 6u);
    // Unused binding numbers still have a place in the table, marked by a null entry and no
    // descriptor slots. Code that walks the table has to expect them.
    for (std::uint32_t binding : {1u, 3u, 4u})
    {
        EXPECT_EQ(table[binding].entry, nullptr) << binding;
        EXPECT_TRUE(table[binding].descriptors.isEmpty());
    }
    // The table points into the set's own sorted entries, not into the caller's array. Binding 5
    // is the third of them, and its array size of 2 gives two slots that start out null.
    EXPECT_EQ(table[5].entry, &kept.entries[2]);
    ASSERT_EQ(table[5].descriptors.getSize(), 2u);
    EXPECT_EQ(table[5].descriptors[1], nullptr);
    // Owners are kept per array element as well, so binding 2 with an array size of 3 has three of
    // them.
    EXPECT_EQ(table[2].owners.getSize(), 3u);
    EXPECT_EQ(heap->getRefCount(), 2);
}

TEST_F(DevicePasses, DescriptorSetCreationFailures)
{
    // A missing heap is an invalid argument, while an unknown entry type further down is an
    // invalid operation. Callers that catch by type see the two differently.
    EXPECT_EQ(Testing::thrownMessage<CInvalidArgumentException>(
                  [&] { device->createDescriptorSet(nullptr, SDeviceDescriptorSetDesc()); }),
              "Invalid descriptor heap.\n");
    auto heap = device->createDescriptorHeap(SDescriptorHeapDesc());
    for (std::uint32_t type : {0u, 9u})
    {
        const SDescriptorSetEntryDesc entry{0, static_cast<TDescriptorSetEntryType>(type), 1};
        EXPECT_EQ(Testing::thrownMessage<CInvalidOperationException>(
                      [&] { device->createDescriptorSet(heap.get(), SDeviceDescriptorSetDesc{&entry, 1, 0}); }),
                  "Unrecognized descriptor set entry type.\n");
    }
    // The failed creations must not leave a reference behind, so only the test's own one remains.
    EXPECT_EQ(heap->getRefCount(), 1);
}

TEST_F(DevicePasses, UpdatingDescriptorsChecksEveryWrite)
{
    auto heap = device->createDescriptorHeap(SDescriptorHeapDesc{TDescriptorHeapType::Resource, 0, 0});
    // These entries give a table of three places: binding 0 with two slots, binding 1 as a gap,
    // and binding 2 with one slot. The numbers in the warnings below follow from this.
    const SDescriptorSetEntryDesc entries[] = {
        {0, TDescriptorSetEntryType::ConstantBuffer, 2},
        {2, TDescriptorSetEntryType::ReadOnlyTexels, 1},
    };
    auto set = device->createDescriptorSet(heap.get(), SDeviceDescriptorSetDesc{entries, 2, 0});
    auto buffer = device->createCommittedBuffer(SDeviceBufferDesc(), TDeviceMemoryType::DeviceLocal);
    auto cbv = make<CDeviceConstantBufferView>(device.get(), buffer.get());
    auto cbv2 = make<CDeviceConstantBufferView>(device.get(), buffer.get());
    auto srv = make<CDeviceShaderResourceView>(device.get(), buffer.get(), TDeviceResourceType::Buffer);
    auto sampler = make<CDeviceSampler>(device.get());

    // One rejected write and the warning it must log. The write borrows the vector's storage, so
    // the case has to outlive the update call.
    struct SCase
    {
        std::vector<IDeviceDescriptor*> descriptors;
        std::uint32_t first;
        std::uint32_t binding;
        const char* warning;
    };
    // One case for each way a write can fail. Binding 3 is outside a table of 3; binding 1 is a
    // gap; start 2 is past the two slots of binding 0; start 1 plus count 2 makes 3, more than 2.
    // The last two offer the wrong kind of descriptor, and that warning speaks of the heap type
    // even when a resource view meets a constant buffer slot.
    const SCase cases[] = {
        {{cbv.get()}, 0, 3, "Warning: Cannot update descriptor set due to out of range binding 3 (3).\n"},
        {{cbv.get()}, 0, 1,
         "Warning: Failed to update descriptor at binding 1 because the binding isn't a valid descriptor slot.\n"},
        {{cbv.get()}, 2, 0,
         "Warning: Failed to update descriptor at binding 0 because the base array index (2) is out of range (2).\n"},
        {{cbv.get(), cbv.get()}, 1, 0,
         "Warning: Failed to update all descriptors at binding 0 because the base array index (1) + the count (2) "
         "exceed the number of available slots (2).\n"},
        {{srv.get()}, 0, 0, "Warning: Failed to bind descriptor to binding 0 due to mismatched descriptor heap type.\n"},
        {{sampler.get()}, 0, 2,
         "Warning: Failed to bind descriptor to binding 2 due to mismatched descriptor heap type.\n"},
    };
    for (const SCase& entry : cases)
    {
        Testing::CLogCapture log;
        const SDescriptorWrite write{entry.descriptors.data(), static_cast<std::uint32_t>(entry.descriptors.size()),
                                     entry.first, entry.binding};
        set->updateDescriptors(&write, 1);
        // Only the end of the log is compared, so text in front of the warning does not matter.
        EXPECT_TRUE(Testing::endsWith(log.read(), entry.warning)) << log.read();
    }
    // None of the rejected writes stored anything. The count of 1 covers the fourth case too: its
    // first descriptor would have fitted slot 1, but a write that runs past the end is dropped
    // whole.
    EXPECT_EQ(set->getBindings()[0].descriptors[0], nullptr);
    EXPECT_EQ(set->getBindings()[2].descriptors[0], nullptr);
    EXPECT_EQ(cbv->getRefCount(), 1);

    // A failing write leaves the next one alone; a mismatched descriptor skips only itself.
    IDeviceDescriptor* pair[] = {sampler.get(), cbv.get()};
    IDeviceDescriptor* texel[] = {srv.get()};
    // The first write starts at 9 and is dropped. The second puts two descriptors at binding 0,
    // where the sampler is skipped and the constant buffer view still lands in slot 1, its own
    // position. The third fills binding 2.
    const SDescriptorWrite writes[] = {{pair, 2, 9, 0}, {pair, 2, 0, 0}, {texel, 1, 0, 2}};
    set->updateDescriptors(writes, 3);
    EXPECT_EQ(set->getBindings()[0].descriptors[0], nullptr);
    EXPECT_EQ(set->getBindings()[0].descriptors[1], cbv.get());
    EXPECT_EQ(set->getBindings()[2].descriptors[0], srv.get());
    EXPECT_EQ(cbv->getRefCount(), 2);

    // A new descriptor replaces the old one and its reference.
    IDeviceDescriptor* other[] = {cbv2.get()};
    // One descriptor for slot 1 of binding 0, which holds the first view at this point.
    const SDescriptorWrite replace{other, 1, 1, 0};
    set->updateDescriptors(&replace, 1);
    EXPECT_EQ(set->getBindings()[0].descriptors[1], cbv2.get());
    EXPECT_EQ(cbv->getRefCount(), 1);
    EXPECT_EQ(cbv2->getRefCount(), 2);
    // Destroying the set gives back the references of the descriptors still stored in it.
    set = nullptr;
    EXPECT_EQ(cbv2->getRefCount(), 1);
    EXPECT_EQ(srv->getRefCount(), 1);
}

TEST_F(DevicePasses, SamplerHeapsTakeSamplersOnly)
{
    auto samplers = device->createDescriptorHeap(SDescriptorHeapDesc{TDescriptorHeapType::Sampler, 0, 0});
    auto resources = device->createDescriptorHeap(SDescriptorHeapDesc{TDescriptorHeapType::Resource, 0, 0});
    auto buffer = device->createCommittedBuffer(SDeviceBufferDesc(), TDeviceMemoryType::DeviceLocal);
    auto sampler = make<CDeviceSampler>(device.get());
    auto srv = make<CDeviceShaderResourceView>(device.get(), buffer.get(), TDeviceResourceType::Buffer);
    using T = TDescriptorSetEntryType;
    // A sampler needs both a sampler slot and a sampler heap; the next line changes only the heap
    // and is refused.
    EXPECT_TRUE(CDeviceDescriptorSet::accepts(T::Sampler, TDescriptorHeapType::Sampler, sampler.get()));
    EXPECT_FALSE(CDeviceDescriptorSet::accepts(T::Sampler, TDescriptorHeapType::Resource, sampler.get()));
    EXPECT_FALSE(CDeviceDescriptorSet::accepts(T::ReadOnlyTexture, TDescriptorHeapType::Sampler, srv.get()));
    // These six slot types share one rule: a shader resource view fits and a sampler does not. The
    // view here is over a buffer and is accepted for texture slots too, so the check goes by the
    // kind of view, not by its resource.
    for (T type : {T::ReadOnlyTexture, T::ReadWriteTexture, T::ReadOnlyTexels, T::ReadWriteTexels,
                   T::ReadWriteStructuredBuffer, T::ReadOnlyStructuredBuffer})
    {
        EXPECT_TRUE(CDeviceDescriptorSet::accepts(type, TDescriptorHeapType::Resource, srv.get()));
        EXPECT_FALSE(CDeviceDescriptorSet::accepts(type, TDescriptorHeapType::Resource, sampler.get()));
    }
    // A null descriptor is refused even where slot type and heap agree.
    EXPECT_FALSE(CDeviceDescriptorSet::accepts(T::ConstantBuffer, TDescriptorHeapType::Resource, nullptr));
}

TEST_F(DevicePasses, EmptyDescriptorSetHasNoBindings)
{
    auto heap = device->createDescriptorHeap(SDescriptorHeapDesc());
    auto set = device->createDescriptorSet(heap.get(), SDeviceDescriptorSetDesc());
    EXPECT_EQ(set->getDesc().entries, nullptr);
    EXPECT_TRUE(set->getBindings().isEmpty());
    Testing::CLogCapture log;
    // With no entries the table has size 0, so even binding 0 is out of range. That is reported
    // although the write itself carries no descriptors.
    const SDescriptorWrite write{nullptr, 0, 0, 0};
    set->updateDescriptors(&write, 1);
    EXPECT_TRUE(Testing::endsWith(log.read(), "Warning: Cannot update descriptor set due to out of range binding 0 (0).\n"));
}

TEST_F(DevicePasses, RootSignatureFlattensItsSets)
{
    auto entries = std::make_unique<SDescriptorSetEntryDesc[]>(6);
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        entries[i] = SDescriptorSetEntryDesc{i, TDescriptorSetEntryType::ConstantBuffer, i + 1};
    }
    // The sets take 1, 2 and 3 entries, starting at positions 0, 1 and 3 of the same array, and
    // carry stages 1, 2 and 3.
    const SDeviceDescriptorSetDesc sets[] = {{&entries[0], 1, 1}, {&entries[1], 2, 2}, {&entries[3], 3, 3}};
    const SPushConstantRange push{{1, 2, 3, 4}};
    auto signature = device->createRootSignature(SRootSignatureDesc{sets, &push, 3});
    // Frees the caller's entries before anything is read back, so the checks below depend on the
    // signature's own copy.
    entries.reset();

    const SRootSignatureDesc& kept = signature->getDesc();
    ASSERT_EQ(kept.setCount, 3u);
    ASSERT_NE(kept.pushConstants, nullptr);
    EXPECT_EQ(*kept.pushConstants, push);
    // The entries of the sets lie one after another in a single block. Set 1 starts after the one
    // entry of set 0, and set 2 after 1 + 2 = 3 entries, so the whole block can be walked from the
    // first pointer.
    const SDescriptorSetEntryDesc* flat = kept.sets[0].entries;
    EXPECT_EQ(kept.sets[1].entries, flat + 1);
    EXPECT_EQ(kept.sets[2].entries, flat + 3);
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(flat[i].binding, i);
        EXPECT_EQ(flat[i].arraySize, i + 1);
    }
    EXPECT_EQ(kept.sets[2].entryCount, 3u);
    EXPECT_EQ(kept.sets[2].stages, 3u);

    // A set without entries ends up with a null pointer, whether the caller passed null or a
    // pointer with a count of 0.
    const SDeviceDescriptorSetDesc withEmpty[] = {{nullptr, 0, 0}, {sets[0].entries, 0, 0}};
    auto bare = device->createRootSignature(SRootSignatureDesc{withEmpty, nullptr, 2});
    EXPECT_EQ(bare->getDesc().pushConstants, nullptr);
    EXPECT_EQ(bare->getDesc().sets[0].entries, nullptr);
    EXPECT_EQ(bare->getDesc().sets[1].entries, nullptr);
    EXPECT_EQ(device->createRootSignature(SRootSignatureDesc())->getDesc().sets, nullptr);
}

TEST_F(DevicePasses, PipelinesKeepTheirRootSignatureAndRenderPass)
{
    auto signature = device->createRootSignature(SRootSignatureDesc());
    auto pass = device->createRenderPass(SRenderPassDesc());
    SGraphicsPipelineDesc graphicsDesc;
    graphicsDesc.rootSignature = signature.get();
    graphicsDesc.renderPass = pass.get();
    auto graphics = device->createGraphicsPipeline(graphicsDesc);
    auto compute = device->createComputePipeline(SComputePipelineDesc{nullptr, signature.get()});
    EXPECT_EQ(graphics->getPipelineType(), TDevicePipelineType::Graphics);
    EXPECT_EQ(compute->getPipelineType(), TDevicePipelineType::Compute);
    EXPECT_EQ(graphics->getRenderPass(), pass.get());
    // The test, the graphics pipeline and the compute pipeline hold one reference each.
    EXPECT_EQ(signature->getRefCount(), 3);
    // Once the test lets go of its own references, only the pipelines keep the device alive. It
    // has to survive the first pipeline's release and be destroyed with the second.
    pass = nullptr;
    signature = nullptr;
    device = nullptr;
    graphics = nullptr;
    EXPECT_FALSE(destroyed);
    compute = nullptr;
    EXPECT_TRUE(destroyed);
}
