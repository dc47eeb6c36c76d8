/*
 * Drives device creation through a scripted Direct3D 11 runtime and checks what comes out. A test
 * writes the shared runtime options, calls createDevice() and then reads the device, its limits,
 * its status flags and the captured log. The options have to be in place before the creation they
 * should influence, since they are consulted while the device is being made. Expected failures
 * show up as a null pointer plus a log message, so those tests check both.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/CDX11AdapterAllocator.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"

#include <chrono>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // Adds nothing to CDX11Test; it exists so that these tests are grouped under their own
        // suite name.
        class DX11DeviceCreation : public CDX11Test
        {
        };
    } // namespace

    TEST_F(DX11DeviceCreation, TheNewestDeviceWithItsInterfacesLimitsAndTimestamps)
    {
        CRefPtr<CDX11RenderingDevice> device = createDevice();
        // Asserting here ends the test before a null device can be dereferenced below.
        ASSERT_TRUE(device);
        EXPECT_EQ(device->getDevice()->getFeatureLevel(), D3D11::TFeatureLevel::Level11_1);
        // Compares the whole flag word rather than one bit, so an unexpected Debug flag would fail
        // this too.
        EXPECT_EQ(device->getDevice()->getCreationFlags(), D3D11::CreateFlag::BgraSupport);
        EXPECT_NE(device->getDevice4(), nullptr);
        EXPECT_NE(device->getImmediateContext3(), nullptr);
        EXPECT_TRUE(device->isRenderingThread());
        EXPECT_EQ(device->getOptions().m_mapNoOverwriteOnDynamicConstantBuffer, 1u);
        EXPECT_EQ(device->getStatusFlags() & CDX11RenderingDevice::StatusUnreliableTimestamps, 0u);
        // The stand-in's time stamps count nanoseconds.
        EXPECT_DOUBLE_EQ(device->getLimits().timestampPeriod, 1.0);

        // The log is read once and streamed into the failure output, so a changed message can be
        // seen in full.
        const std::string text = log();
        EXPECT_NE(text.find("Creating D3D11 device for adapter '"), std::string::npos) << text;
        EXPECT_NE(text.find("Created new D3D11 device with feature level 'D3D_FEATURE_LEVEL_11_1'!\n"),
                  std::string::npos)
            << text;
    }

    // A runtime that does not know level 11_1 rejects a request that lists it. Creation then has
    // to try again without that level, which yields 11_0.
    TEST_F(DX11DeviceCreation, ARuntimeWithout11_1FallsBackToItsDefaultLevels)
    {
        D3D11::runtimeOptions().m_featureLevel11_1Known = false;
        CRefPtr<CDX11RenderingDevice> device = createDevice();
        ASSERT_TRUE(device);
        EXPECT_EQ(device->getDevice()->getFeatureLevel(), D3D11::TFeatureLevel::Level11_0);
        const std::string text = log();
        EXPECT_NE(text.find("Failed to create new D3D11.1 device!\n"), std::string::npos) << text;
        EXPECT_NE(text.find("'D3D_FEATURE_LEVEL_11_0'"), std::string::npos) << text;
        // The first failure message must be there and this one must not, which shows that the
        // second attempt succeeded rather than being skipped or failing as well.
        EXPECT_EQ(text.find("Failed to create fallback D3D11.0 device!\n"), std::string::npos) << text;
    }

    // The limits are fixed numbers, not values queried from the device. Here the device is capped
    // at level 9_3, yet the reported 2D size is still 16384, although that level only guarantees
    // 4096.
    TEST_F(DX11DeviceCreation, TheLimitsDoNotDependOnTheFeatureLevel)
    {
        D3D11::runtimeOptions().m_maxFeatureLevel = D3D11::TFeatureLevel::Level9_3;
        CRefPtr<CDX11RenderingDevice> device = createDevice();
        ASSERT_TRUE(device);
        EXPECT_EQ(device->getDevice()->getFeatureLevel(), D3D11::TFeatureLevel::Level9_3);
        EXPECT_NE(log().find("'D3D_FEATURE_LEVEL_9_3'"), std::string::npos);
        const SDeviceLimits& l = device->getLimits();
        EXPECT_EQ(l.maxImageDimension2D, 16384u);
        EXPECT_EQ(l.maxImageDimension3D, 2048u);
        EXPECT_EQ(l.maxImageArrayLayers, 2048u);
        EXPECT_EQ(l.maxTexelBufferElements, 134217728u);
        EXPECT_EQ(l.maxUniformBufferRange, 65536u);
        EXPECT_EQ(l.bufferImageGranularity, 131072u);
        // Equals 2^64 - 2^31, so the ull suffix and a 64-bit field are needed to hold it.
        EXPECT_EQ(l.sparseAddressSpaceSize, 0xFFFFFFFF80000000ull);
        EXPECT_EQ(l.maxPerStageDescriptorUniformBuffers, 15u);
        EXPECT_EQ(l.maxComputeWorkGroupCount[2], 64u);
        EXPECT_EQ(l.maxFragmentDualSrcAttachments, 0u);
        EXPECT_FLOAT_EQ(l.maxSamplerLodBias, 15.99f);
        EXPECT_EQ(l.minTexelOffset, -8);
        EXPECT_FLOAT_EQ(l.viewportBoundsRange[0], -32768.0f);
        EXPECT_EQ(l.subPixelInterpolationOffsetBits, 1024u);
        EXPECT_FLOAT_EQ(l.pointSizeRange[1], 64.0f);
        EXPECT_EQ(l.optimalBufferCopyRowPitchAlignment, 256u);
        EXPECT_EQ(l.capabilities[2], 1u);
    }

    // Newer interfaces are obtained one version at a time, and the context versions are tied to
    // the device versions as well as to what the context itself supports.
    TEST_F(DX11DeviceCreation, TheInterfaceChainStopsAtTheFirstMissingVersion)
    {
        struct SCase
        {
            std::uint32_t deviceVersion;
            std::uint32_t contextVersion;
            bool device1, device2, device3, device4, context1, context2, context3;
        };
        // Context interface n is expected only when n is no greater than both versions. With
        // device 1 and context 3 only context 1 appears; with device 4 and context 1 the device
        // chain is complete but the context chain still ends at 1. Device 3 with context 3 gives
        // all three contexts without needing device 4.
        const SCase cases[] = {
            {0, 3, false, false, false, false, false, false, false},
            {1, 3, true, false, false, false, true, false, false},
            {3, 3, true, true, true, false, true, true, true},
            {4, 1, true, true, true, true, true, false, false},
        };
        for (const SCase& c : cases)
        {
            D3D11::runtimeOptions().m_deviceVersion = c.deviceVersion;
            D3D11::runtimeOptions().m_contextVersion = c.contextVersion;
            CRefPtr<CDX11RenderingDevice> device = createDevice();
            ASSERT_TRUE(device);
            // The checks below compare plain booleans, so this adds the version pair to their
            // failure output to tell which row broke.
            SCOPED_TRACE(testing::Message() << "device " << c.deviceVersion << ", context " << c.contextVersion);
            EXPECT_EQ(device->getDevice1() != nullptr, c.device1);
            EXPECT_EQ(device->getDevice2() != nullptr, c.device2);
            EXPECT_EQ(device->getDevice3() != nullptr, c.device3);
            EXPECT_EQ(device->getDevice4() != nullptr, c.device4);
            // The base context does not depend on either version, so it is required even in the
            // row with device version 0.
            EXPECT_NE(device->getImmediateContext(), nullptr);
            EXPECT_EQ(device->getImmediateContext1() != nullptr, c.context1);
            EXPECT_EQ(device->getImmediateContext2() != nullptr, c.context2);
            EXPECT_EQ(device->getImmediateContext3() != nullptr, c.context3);
        }
    }

    TEST_F(DX11DeviceCreation, TheDebugLayerFilterFollowsTheDebugFlags)
    {
        D3D11::runtimeOptions().m_debugLayerAvailable = true;
        // The first argument turns on the debug layer, the second carries the filter flags. With
        // no flags the layer is active but no filter is installed.
        CRefPtr<CDX11RenderingDevice> quiet = createDevice(1, 0);
        ASSERT_TRUE(quiet);
        EXPECT_EQ(quiet->getDevice()->getCreationFlags(), D3D11::CreateFlag::BgraSupport | D3D11::CreateFlag::Debug);
        D3D11::CInfoQueue* queue = nullptr;
        ASSERT_EQ(quiet->getDevice()->getInfoQueue(&queue), Platform::TResult::Ok);
        EXPECT_TRUE(queue->m_retrievalFilters.empty());
        EXPECT_TRUE(queue->m_storageFilters.empty());
        // getInfoQueue hands out a reference that the caller has to give back; the loop below does
        // the same on each pass.
        queue->release();

        struct SCase
        {
            std::uint32_t flags;
            std::vector<std::uint32_t> severities;
        };
        // Severity 0 is kept for every non-zero flag set here. Flag 1 adds 3 and 4, flag 2 adds 1,
        // and flags 4 and 8 both add 2. With 15 the 2 appears once, not twice, and the vectors are
        // compared in order, so {0, 3, 4, 1, 2} also pins the sequence in which flags are handled.
        const SCase cases[] = {{4, {0, 2}}, {8, {0, 2}}, {1, {0, 3, 4}}, {2, {0, 1}}, {15, {0, 3, 4, 1, 2}}};
        for (const SCase& c : cases)
        {
            CRefPtr<CDX11RenderingDevice> device = createDevice(1, c.flags);
            ASSERT_TRUE(device);
            ASSERT_EQ(device->getDevice()->getInfoQueue(&queue), Platform::TResult::Ok);
            // Exactly one filter per queue is required, and asserting it guards the index 0
            // accesses that follow.
            ASSERT_EQ(queue->m_retrievalFilters.size(), 1u) << c.flags;
            ASSERT_EQ(queue->m_storageFilters.size(), 1u) << c.flags;
            const D3D11::CInfoQueue::SFilterCopy& filter = queue->m_storageFilters[0];
            EXPECT_EQ(filter.m_severities, c.severities) << c.flags;
            EXPECT_EQ(filter.m_categories, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
            // The size and the last entry agree with a list that counts up from 0: 0x200110
            // entries end at 0x20010F.
            ASSERT_EQ(filter.m_ids->size(), 0x200110u);
            EXPECT_EQ(filter.m_ids->back(), 0x20010Fu);
            EXPECT_EQ(queue->m_retrievalFilters[0].m_severities, c.severities);
            queue->release();
        }
    }

    // Walks through three ways to end up without a device: a missing debug layer, an adapter that
    // refuses creation, and an adapter whose description fails.
    TEST_F(DX11DeviceCreation, FailuresGiveNoDevice)
    {
        // The debug layer asked for where it is not installed: both creations fail.
        EXPECT_FALSE(createDevice(1));
        std::string text = log();
        EXPECT_NE(text.find("Failed to create new D3D11.1 device!\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Failed to create fallback D3D11.0 device!\n"), std::string::npos) << text;

        D3D11::SScriptedAdapter broken = scriptedAdapter(u"Broken", 0x10DE, 7);
        broken.m_deviceCreationFails = true;
        // Without the software adapter, the broken one is the only adapter left in the scripted
        // list to pick.
        D3D11::runtimeOptions().m_softwareAdapter = false;
        D3D11::runtimeOptions().m_adapters = {broken};
        EXPECT_FALSE(createDevice());
        // This line is logged ahead of the attempt, so it appears even though creation fails. The
        // ID 7 is printed in hexadecimal as 0x7.
        EXPECT_NE(log().find("Creating D3D11 device for adapter 'Broken' with ID 0x7.\n"), std::string::npos);

        // The allocator offers an adapter whose description cannot be read; no device is made on it.
        D3D11::runtimeOptions().m_adapters[0].m_descFails = true;
        CDX11AdapterAllocator allocator;
        CRefPtr<CAdapter> adapter;
        // The counted pointer keeps the adapter alive after the enumeration ends. Continue lets
        // the walk run to its end, and with one scripted adapter the last one seen is also the
        // only one.
        allocator.enumerateAdapters([&](CAdapter* a) {
            adapter = a;
            return TIterationContinueState::Continue;
        });
        ASSERT_TRUE(adapter);
        EXPECT_FALSE(adapter->createDevice(0));
        EXPECT_NE(log().find("Failed to create D3D11 device because the adapter description could not be retrieved.\n"),
                  std::string::npos);
    }

    TEST_F(DX11DeviceCreation, UnreliableTimestampsAreFlagged)
    {
        D3D11::runtimeOptions().m_timestampsDisjoint = true;
        // A disjoint counter makes creation wait before it gives up, so the time is measured with
        // a clock that cannot run backwards. Only a lower bound is checked, because a busy machine
        // may take longer.
        const auto start = std::chrono::steady_clock::now();
        CRefPtr<CDX11RenderingDevice> device = createDevice();
        const auto waited = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(device);
        EXPECT_NE(device->getStatusFlags() & CDX11RenderingDevice::StatusUnreliableTimestamps, 0u);
        EXPECT_GE(waited, std::chrono::milliseconds(100));
        // The period still comes from the last frequency read.
        EXPECT_DOUBLE_EQ(device->getLimits().timestampPeriod, 1.0);

        // Clears the first condition so that the second device is flagged because of the failing
        // query alone.
        D3D11::runtimeOptions().m_timestampsDisjoint = false;
        D3D11::runtimeOptions().m_timestampDisjointQueryFails = true;
        device = createDevice();
        ASSERT_TRUE(device);
        EXPECT_NE(device->getStatusFlags() & CDX11RenderingDevice::StatusUnreliableTimestamps, 0u);
        // No frequency was ever read in this case, so the period is exactly zero, unlike the
        // disjoint case above, where a reading exists.
        EXPECT_EQ(device->getLimits().timestampPeriod, 0.0);
        EXPECT_NE(log().find("Warning: Failed to retrieve GPU counter frequency. All time stamps will be unreliable.\n"),
                  std::string::npos);
    }
} // namespace Orvane::Engine::Testing
