/*
 * Checks how descriptor sets lay out their bindings in Direct3D 11 registers, which descriptors
 * they accept, and how views lead back to the resource they show. The fixture creates a device
 * with one resource heap and one sampler heap, and its helpers build sets, textures, views and
 * samplers on top of them. A typical test builds a set, passes writes to updateDescriptors() and
 * then reads the stored bindings and the log. Refused writes leave a warning and an empty slot,
 * whereas invalid types or a missing heap raise an exception whose text is compared.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/CDX11Util.h"
#include "IDX11Renderer/Device/CDX11DeviceDescriptorSet.h"
#include "IDX11Renderer/Device/CDX11DeviceViews.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <thread>

namespace Orvane::Engine::Testing
{
    namespace
    {
        using TEntry = TDescriptorSetEntryType;

        // Owns the device and both heaps for one test, and offers small factories so that each
        // test states only the properties it is about.
        class DX11DeviceDescriptors : public CDX11Test
        {
        protected:
            // The base class goes first because createDevice() belongs to it. The heaps need a
            // valid device, so a failed creation stops here; GoogleTest then skips the test body
            // but still calls TearDown().
            void SetUp() override
            {
                CDX11Test::SetUp();
                m_device = createDevice();
                ASSERT_TRUE(m_device);
                m_resourceHeap = heap(TDescriptorHeapType::Resource);
                m_samplerHeap = heap(TDescriptorHeapType::Sampler);
            }

            // Lets go of the heaps before the device they were made with, and of everything before
            // the base class tears down. Left to the destructor, these members would outlive
            // CDX11Test::TearDown().
            void TearDown() override
            {
                m_resourceHeap = nullptr;
                m_samplerHeap = nullptr;
                m_device = nullptr;
                CDX11Test::TearDown();
            }

            CRefPtr<CDeviceDescriptorHeap> heap(TDescriptorHeapType type)
            {
                SDescriptorHeapDesc desc;
                desc.type = type;
                // A new object starts with one reference, which adopt takes over without adding
                // another.
                return CRefPtr<CDeviceDescriptorHeap>::adopt(new CDeviceDescriptorHeap(m_device.get(), desc));
            }

            // Builds a set in the given heap, or in the resource heap when none is passed, so a
            // null heap cannot be tested through this helper. The entries pointer refers to the
            // caller's initializer list, whose storage ends with the calling expression.
            CRefPtr<CDX11DeviceDescriptorSet> set(std::initializer_list<SDescriptorSetEntryDesc> entries,
                                                  CDeviceDescriptorHeap* from = nullptr)
            {
                SDeviceDescriptorSetDesc desc;
                desc.entries = entries.begin();
                desc.entryCount = static_cast<std::uint32_t>(entries.size());
                return CRefPtr<CDX11DeviceDescriptorSet>::adopt(
                    new CDX11DeviceDescriptorSet(m_device.get(), from ? from : m_resourceHeap.get(), desc));
            }

            // A 16 x 16 texture (RGBA8 by default) with the given mips and slices, bound as the flags say.
            CRefPtr<CDX11DeviceTexture> texture(std::uint32_t bind, std::uint32_t mips = 1, std::uint32_t slices = 1,
                                                std::uint32_t format = 28)
            {
                D3D11::STexture2DDesc d3d;
                d3d.m_width = 16;
                d3d.m_height = 16;
                d3d.m_mipLevels = mips;
                d3d.m_arraySize = slices;
                d3d.m_format = format;
                d3d.m_bindFlags = bind;
                D3D11::CTexture2D* made = nullptr;
                // An EXPECT is used because the ASSERT macros return without a value and so cannot
                // appear in a function that returns one.
                EXPECT_EQ(m_device->getDevice()->createTexture2D(&d3d, nullptr, &made), Platform::TResult::Ok);
                auto result = CRefPtr<CDX11DeviceTexture>::adopt(
                    new CDX11DeviceTexture(m_device.get(), nullptr, SDeviceTextureDesc(), made));
                // Gives back the reference from createTexture2D. The wrapper has to hold its own
                // for the resource to remain usable after this.
                made->release();
                return result;
            }

            // A view of a texture with the Direct3D views asked for.
            CRefPtr<CDX11DeviceShaderResourceView> view(bool shaderResource, bool unorderedAccess)
            {
                // Bound for both uses so that either kind of view, or both, can be created on it.
                auto viewed = texture(D3D11::Bind::ShaderResource | D3D11::Bind::UnorderedAccess);
                SDX11ResourceViews views;
                D3D11::CDevice* device = m_device->getDevice();
                if (shaderResource)
                {
                    D3D11::CShaderResourceView* made = nullptr;
                    EXPECT_EQ(device->createShaderResourceView(viewed->getResource(), nullptr, &made), Platform::TResult::Ok);
                    // Here the creation reference moves into the view set, so no release follows
                    // as it does in texture().
                    views.shaderResource = D3D11::CRef<D3D11::CShaderResourceView>::adopt(made);
                }
                if (unorderedAccess)
                {
                    D3D11::CUnorderedAccessView* made = nullptr;
                    EXPECT_EQ(device->createUnorderedAccessView(viewed->getResource(), nullptr, &made),
                              Platform::TResult::Ok);
                    // Only the texel slot is filled and the structured one stays empty, which the
                    // binding type test relies on for its refusals.
                    views.texelUnorderedAccess = D3D11::CRef<D3D11::CUnorderedAccessView>::adopt(made);
                }
                return CRefPtr<CDX11DeviceShaderResourceView>::adopt(new CDX11DeviceShaderResourceView(
                    m_device.get(), viewed.get(), TDeviceResourceType::Texture, SDeviceShaderResourceViewDesc(),
                    std::move(views)));
            }

            CRefPtr<CDX11DeviceSampler> sampler()
            {
                D3D11::SSamplerDesc d3d;
                D3D11::CSamplerState* state = nullptr;
                EXPECT_EQ(m_device->getDevice()->createSamplerState(&d3d, &state), Platform::TResult::Ok);
                auto result =
                    CRefPtr<CDX11DeviceSampler>::adopt(new CDX11DeviceSampler(m_device.get(), SSamplerDesc(), state));
                // As with textures, the local creation reference is dropped once the wrapper has
                // been built around the state.
                state->release();
                return result;
            }

            // Fills in a write without taking ownership: it only stores the pointer, so the
            // descriptor array has to live until updateDescriptors() has run.
            static SDescriptorWrite write(std::uint32_t binding, IDeviceDescriptor* const* descriptors,
                                          std::uint32_t count, std::uint32_t first = 0)
            {
                SDescriptorWrite result;
                result.binding = binding;
                result.descriptors = descriptors;
                result.descriptorCount = count;
                result.firstArrayElement = first;
                return result;
            }

            // Declared ahead of the heaps, so that on destruction the heaps go first.
            CRefPtr<CDX11RenderingDevice> m_device;
            CRefPtr<CDeviceDescriptorHeap> m_resourceHeap;
            CRefPtr<CDeviceDescriptorHeap> m_samplerHeap;
        };
    } // namespace

    // Registers are counted separately for shader resources, unordered access, constant buffers
    // and samplers. Within one kind, bindings take consecutive registers in order of binding
    // number, not in the order of the entries.
    TEST_F(DX11DeviceDescriptors, EachRegisterKindPacksItsBindingsInBindingOrder)
    {
        // The entries are shuffled on purpose. Shader resources are bindings 1, 5 and 9 with 1, 2
        // and 1 slots, so they start at registers 0, 1 and 3 and total 4. Unordered access covers
        // binding 2 with one slot and binding 4 with three, starting at 0 and 1.
        auto layout = set({{5, TEntry::ReadOnlyTexture, 2},
                           {1, TEntry::ReadOnlyTexels, 1},
                           {3, TEntry::ConstantBuffer, 1},
                           {4, TEntry::ReadWriteStructuredBuffer, 3},
                           {2, TEntry::ReadWriteTexels, 1},
                           {9, TEntry::ReadOnlyStructuredBuffer, 1}});
        struct SCase
        {
            std::uint32_t binding;
            TEntry type;
            std::uint32_t first;
            std::uint32_t count;
        };
        // The type asked for only has to map to the same register kind as the declared one:
        // binding 1 was declared as texels but is found as a texture, and binding 9 as a
        // structured buffer but is found as texels.
        const SCase cases[] = {
            {1, TEntry::ReadOnlyTexture, 0, 1},   {5, TEntry::ReadOnlyTexture, 1, 2},
            {9, TEntry::ReadOnlyTexels, 3, 1},    {3, TEntry::ConstantBuffer, 0, 1},
            {2, TEntry::ReadWriteTexture, 0, 1},  {4, TEntry::ReadWriteStructuredBuffer, 1, 3},
        };
        for (const SCase& c : cases)
        {
            // Starting from 99, a value no case expects, shows that both outputs are really
            // written.
            std::uint32_t first = 99;
            std::uint32_t count = 99;
            ASSERT_TRUE(layout->getRegisterRange(c.binding, c.type, first, count)) << c.binding;
            EXPECT_EQ(first, c.first) << c.binding;
            EXPECT_EQ(count, c.count) << c.binding;
        }
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        // Both bindings exist but belong to another register kind, which is reported by returning
        // false. A type outside the known ones raises an exception instead.
        EXPECT_FALSE(layout->getRegisterRange(3, TEntry::Sampler, first, count));
        EXPECT_FALSE(layout->getRegisterRange(1, TEntry::ConstantBuffer, first, count));
        EXPECT_EQ(layout->getRegisterCount(TDX11RegisterKind::ShaderResource), 4u);
        EXPECT_EQ(layout->getRegisterCount(TDX11RegisterKind::UnorderedAccess), 4u);
        EXPECT_EQ(layout->getRegisterCount(TDX11RegisterKind::ConstantBuffer), 1u);
        EXPECT_EQ(layout->getRegisterCount(TDX11RegisterKind::Sampler), 0u);
        EXPECT_EQ(messageOf([&] { layout->getRegisterRange(1, TEntry(9), first, count); }),
                  "Unrecognized descriptor set entry type.\n");
        EXPECT_EQ(messageOf([&] { set({{0, TEntry(0), 1}}); }), "Unrecognized descriptor set entry type.\n");
        EXPECT_EQ(messageOf([&] {
                      SDeviceDescriptorSetDesc desc;
                      // Constructed directly, because set() would replace the null heap with the
                      // resource heap.
                      CDX11DeviceDescriptorSet(m_device.get(), nullptr, desc);
                  }),
                  "Invalid descriptor heap.\n");
    }

    // Each write is judged on its own: one bad write produces a warning and is dropped whole,
    // without an exception.
    TEST_F(DX11DeviceDescriptors, UpdatesStoreWhatFitsAndSkipTheRestWithAWarning)
    {
        auto textures = set({{0, TEntry::ReadOnlyTexture, 1}, {3, TEntry::ReadOnlyTexture, 2}});
        // The list is indexed by binding number, so its size is the highest binding plus one.
        // Bindings 1 and 2 are gaps that hold no descriptor slots.
        ASSERT_EQ(textures->getBindings().getSize(), 4u);
        auto readable = view(true, false);
        IDeviceDescriptor* two[] = {readable.get(), readable.get()};

        // The time stamp marks the last change of the set, and an update with zero writes must
        // leave it alone.
        const std::int64_t created = textures->getTimeStamp();
        textures->updateDescriptors(nullptr, 0);
        EXPECT_EQ(textures->getTimeStamp(), created) << "no writes";

        // Four different refusals: binding 2 is a gap; at binding 3 a base of 1 plus 2 descriptors
        // makes 3, more than its 2 slots; binding 7 lies beyond the 4 entries; and a base of 2 is
        // already past the last index, 1.
        const SDescriptorWrite refused[] = {write(2, two, 1), write(3, two, 2, 1), write(7, two, 1), write(3, two, 1, 2)};
        textures->updateDescriptors(refused, 4);
        const std::string text = log();
        EXPECT_EQ(count(text, "Warning: Failed to update descriptor at binding 2 because the binding isn't a valid "
                              "descriptor slot.\n"),
                  1u);
        EXPECT_EQ(count(text, "Warning: Failed to update all descriptors at binding 3 because the base array index (1) "
                              "+ the count (2) exceed the number of available slots (2).\n"),
                  1u);
        EXPECT_EQ(count(text, "Warning: Cannot update descriptor set due to out of range binding 7 (4).\n"), 1u);
        EXPECT_EQ(count(text, "Warning: Failed to update descriptor at binding 3 because the base array index (2) is "
                              "out of range (2).\n"),
                  1u);
        EXPECT_EQ(textures->getBindings()[3].descriptors[0], nullptr);
        // The first descriptor of the second write would have fitted in slot 1, so an empty slot
        // proves that nothing is stored in part.
        EXPECT_EQ(textures->getBindings()[3].descriptors[1], nullptr) << "the refused write is skipped whole";
        // Only asks that the stamp does not go backwards, since two readings taken close together
        // may be equal.
        EXPECT_GE(textures->getTimeStamp(), created);

        // Fills both slots exactly, the largest write that binding 3 accepts.
        const SDescriptorWrite accepted = write(3, two, 2);
        textures->updateDescriptors(&accepted, 1);
        EXPECT_EQ(textures->getBindings()[3].descriptors[0], readable.get());
        EXPECT_EQ(textures->getBindings()[3].descriptors[1], readable.get());
    }

    // Fitting a slot is not enough: the descriptor must be of the right class, hold the Direct3D
    // view that the entry type calls for, and match the type of the heap the set came from.
    TEST_F(DX11DeviceDescriptors, EachBindingTypeNeedsItsKindOfDescriptorAndView)
    {
        auto readOnly = view(true, false);
        auto writeOnly = view(false, true);
        auto state = sampler();
        // One binding for each rule under test. The sampler entry sits in a set made from the
        // resource heap, which is what makes its write fail later.
        auto resources = set({{0, TEntry::ReadOnlyTexture, 1},
                              {1, TEntry::ReadWriteTexels, 1},
                              {2, TEntry::ReadOnlyStructuredBuffer, 1},
                              {3, TEntry::ReadWriteStructuredBuffer, 1},
                              {4, TEntry::ConstantBuffer, 1},
                              {5, TEntry::Sampler, 1}});
        struct SCase
        {
            std::uint32_t binding;
            IDeviceDescriptor* descriptor;
            const char* warning;
        };
        // Binding 2 is refused although the view has a shader resource view, because that one is
        // not of the structured kind; binding 3 fails in the same way for unordered access.
        // Binding 0 appears twice, once with a view of the wrong access and once with a sampler.
        const SCase cases[] = {
            {0, writeOnly.get(), "because it only supports random access and the bind point requires read-only access"},
            {1, readOnly.get(), "because a texel UAV does not exist for the shader resource view"},
            {2, readOnly.get(), "because a structured SRV does not exist for the shader resource view"},
            {3, writeOnly.get(), "because a structured UAV does not exist for the shader resource view"},
            {4, readOnly.get(), "because it isn't a constant buffer view"},
            {0, state.get(), "because it isn't a shader resource view"},
            {5, state.get(), "due to mismatched descriptor heap type"},
        };
        for (const SCase& c : cases)
        {
            // A single descriptor is passed as an array of one by taking the address of the field
            // in the case table.
            const SDescriptorWrite refused = write(c.binding, &c.descriptor, 1);
            resources->updateDescriptors(&refused, 1);
            EXPECT_EQ(count(log(), std::string("Warning: Failed to bind descriptor to binding ") +
                                       std::to_string(c.binding) + " " + c.warning + ".\n"),
                      1u)
                << c.warning;
            EXPECT_EQ(resources->getBindings()[c.binding].descriptors[0], nullptr);
        }

        // The same two views go through once each meets an entry that suits it, so the refusals
        // above came from the pairing and not from the views.
        IDeviceDescriptor* fitting[] = {readOnly.get(), writeOnly.get()};
        const SDescriptorWrite accepted[] = {write(0, &fitting[0], 1), write(1, &fitting[1], 1)};
        resources->updateDescriptors(accepted, 2);
        EXPECT_EQ(resources->getBindings()[0].descriptors[0], readOnly.get());
        EXPECT_EQ(resources->getBindings()[1].descriptors[0], writeOnly.get());

        // The sampler turned down at binding 5 is accepted here, the difference being a set made
        // from the sampler heap.
        auto samplers = set({{0, TEntry::Sampler, 1}}, m_samplerHeap.get());
        IDeviceDescriptor* samplerState = state.get();
        const SDescriptorWrite sampled = write(0, &samplerState, 1);
        samplers->updateDescriptors(&sampled, 1);
        EXPECT_EQ(samplers->getBindings()[0].descriptors[0], state.get());
    }

    // Samplers stand apart from the other descriptors in that they have no resource, so callers
    // should ask hasResource() before getResource(), which raises an exception for them.
    TEST_F(DX11DeviceDescriptors, ViewsReportTheirKindsAndKeepWhatTheyView)
    {
        auto state = sampler();
        EXPECT_EQ(state->getDescriptorType(), TDeviceDescriptorType::Sampler);
        EXPECT_FALSE(state->hasResource());
        EXPECT_EQ(messageOf([&] { state->getResource(); }), "Samplers have no underlying resource.\n");

        auto readable = view(true, false);
        EXPECT_EQ(readable->getDescriptorType(), TDeviceDescriptorType::ShaderResourceView);
        // The helper's own reference to the texture is gone by now, so this only works because the
        // view keeps its texture alive.
        EXPECT_EQ(readable->getResource()->getResourceType(), TDeviceResourceType::Texture);
        EXPECT_EQ(messageOf([&] {
                      // The resource type is checked during construction, so the value 2 is
                      // rejected.
                      CDX11DeviceShaderResourceView(m_device.get(), nullptr, TDeviceResourceType(2),
                                                    SDeviceShaderResourceViewDesc(), SDX11ResourceViews());
                  }),
                  "Unrecognized device resource type.\n");
    }

    // Finding the resource behind a framebuffer target also gives the index of the subresource,
    // computed as mip + layer * mip count of the texture.
    TEST_F(DX11DeviceDescriptors, AFramebufferTargetNamesTheSubresourceOfItsView)
    {
        // With 5 mips and 4 layers, mip 2 of layer 3 is 2 + 3 * 5 = 17.
        auto target = texture(D3D11::Bind::RenderTarget, 5, 4);
        SDeviceRenderTargetViewDesc desc;
        desc.dimension = TDeviceViewDimension::Texture2DArray;
        desc.format = 28;
        desc.mipSlice = 2;
        desc.firstLayer = 3;
        // No Direct3D view is supplied, since the lookup needs only the description and the
        // texture.
        auto rtv = CRefPtr<CDX11DeviceRenderTargetView>::adopt(
            new CDX11DeviceRenderTargetView(m_device.get(), target.get(), desc, nullptr));
        EXPECT_EQ(rtv->getTargetType(), TDeviceFramebufferTargetType::RenderTargetView);
        std::uint32_t subresource = 0;
        EXPECT_EQ(CDX11Util::getFramebufferTargetResource(rtv.get(), subresource), target->getResource());
        EXPECT_EQ(subresource, 17u);

        // With a single mip the index is simply the layer: 0 + 1 * 1 = 1.
        auto depth = texture(D3D11::Bind::DepthStencil, 1, 2, 40);
        SDepthStencilViewDesc depthDesc;
        depthDesc.firstLayer = 1;
        auto dsv = CRefPtr<CDX11DeviceDepthStencilView>::adopt(
            new CDX11DeviceDepthStencilView(m_device.get(), depth.get(), depthDesc, nullptr));
        EXPECT_EQ(dsv->getTargetType(), TDeviceFramebufferTargetType::DepthStencilView);
        EXPECT_EQ(CDX11Util::getFramebufferTargetResource(dsv.get(), subresource), depth->getResource());
        EXPECT_EQ(subresource, 1u);

        // A view of a texture without a Direct3D resource.
        auto empty = CRefPtr<CDX11DeviceTexture>::adopt(
            new CDX11DeviceTexture(m_device.get(), nullptr, SDeviceTextureDesc(), nullptr));
        auto bare = CRefPtr<CDX11DeviceRenderTargetView>::adopt(
            new CDX11DeviceRenderTargetView(m_device.get(), empty.get(), desc, nullptr));
        // Preset to a different value to show that the output is reset to 0 when there is no
        // resource, even though the description still names mip 2 of layer 3.
        subresource = 5;
        EXPECT_EQ(CDX11Util::getFramebufferTargetResource(bare.get(), subresource), nullptr);
        EXPECT_EQ(subresource, 0u);
        // A null target is not treated like a missing resource: it raises an exception rather than
        // returning null.
        EXPECT_EQ(messageOf([&] { CDX11Util::getFramebufferTargetResource(nullptr, subresource); }),
                  "Unrecognized framebuffer target type.\n");
    }
} // namespace Orvane::Engine::Testing
