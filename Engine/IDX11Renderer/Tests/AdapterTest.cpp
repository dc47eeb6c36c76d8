/*
 * Checks how adapters are listed, described and chosen, through the allocator as well as through a
 * rendering system. Most tests first write scripted adapters, failures or a factory version into
 * the shared runtime options and then enumerate, so the options have to be set before the call
 * they are meant to affect. The fixture's helpers turn an enumeration into a list of plain values
 * to compare. Other tests cover the messages for empty callbacks and missing factories, and which
 * factory interfaces an adapter exposes.
 */
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/CDX11AdapterAllocator.h"
#include "IDX11Renderer/CDX11Exception.h"
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"
#include "IRenderer/3DRenderer/Device/AdapterSelection.h"
#include "IRenderer/3DRenderer/Device/CDisplayOutput.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "Platform/Win32/CWindowsVersion.h"

#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        class DX11Adapters : public CDX11Test
        {
        protected:
            // Values copied out of an adapter, so they can be checked after the enumeration has
            // let go of it.
            struct SSeen
            {
                std::string description;
                std::uint32_t vendor;
                std::uint32_t device;
                bool primary;
            };

            static SSeen describe(CAdapter* adapter)
            {
                SAdapterDesc desc;
                adapter->getDesc(desc);
                return {desc.description, desc.vendorID, desc.deviceID, adapter->isPrimary()};
            }

            // Takes the enumeration as a callable, so that the allocator and the rendering system
            // can share the recording code.
            template <class TEnumerate> static std::vector<SSeen> visit(TEnumerate enumerate)
            {
                std::vector<SSeen> seen;
                enumerate([&](CAdapter* adapter) {
                    seen.push_back(describe(adapter));
                    // Stop is answered every time, yet a test below expects three adapters from
                    // the allocator: its enumeration does not end on this answer.
                    return TIterationContinueState::Stop;
                });
                return seen;
            }
        };
    } // namespace

    TEST_F(DX11Adapters, TheOpenGLAdapterAloneIsPrimary)
    {
        CDX11AdapterAllocator allocator;
        const std::vector<SSeen> seen = visit([&](const TAdapterCallback& c) { allocator.enumerateAdapters(c); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].primary);
        EXPECT_NE(seen[0].device, 0u);
        EXPECT_FALSE(seen[0].description.empty());

        CRefPtr<CAdapter> kept;
        allocator.enumerateAdapters([&](CAdapter* adapter) {
            kept = adapter;
            return TIterationContinueState::Continue;
        });
        CRefPtr<CDisplayOutput> output;
        ASSERT_TRUE(kept->getOutput(0, output));
        SDisplayOutputDesc desc;
        output->getDesc(desc);
        EXPECT_EQ(desc.rotation, 1u);
        // output still holds output 0 here. Asking past the last output has to return false and
        // also empty the reference, which the next line checks.
        EXPECT_FALSE(kept->getOutput(1, output));
        EXPECT_FALSE(output);
        // The system lives on through the adapter the callback kept.
        EXPECT_STREQ(kept->getSystem()->getName().getBuffer(), "Orvane Application");
        EXPECT_STREQ(kept->getSystem()->getHullShaderExtension(), "hsh");
        EXPECT_STREQ(kept->getSystem()->getDomainShaderExtension(), "dsh");
    }

    TEST_F(DX11Adapters, TheAllocatorOffersEveryAdapterTheSystemSkipsUnreadableOnes)
    {
        D3D11::SScriptedAdapter unreadable = scriptedAdapter(u"Unreadable", 0x10DE, 1);
        unreadable.m_descFails = true;
        // Without this the OpenGL adapter would be listed too and the scripted ones would not
        // start at index 0.
        D3D11::runtimeOptions().m_softwareAdapter = false;
        D3D11::runtimeOptions().m_adapters = {scriptedAdapter(u"Zero", 0x1002, 0), unreadable,
                                              scriptedAdapter(u"Green", 0x10DE, 0x2204)};

        CDX11AdapterAllocator allocator;
        const std::vector<SSeen> offered = visit([&](const TAdapterCallback& c) { allocator.enumerateAdapters(c); });
        ASSERT_EQ(offered.size(), 3u);
        EXPECT_TRUE(offered[0].primary);
        EXPECT_EQ(offered[0].device, 0u);
        // An adapter whose description fails is still offered, with zero ids and an empty
        // description, and the failure goes to the log.
        EXPECT_EQ(offered[1].vendor, 0u);
        EXPECT_EQ(offered[1].device, 0u);
        EXPECT_EQ(offered[1].description, "");
        EXPECT_FALSE(offered[2].primary);
        EXPECT_NE(log().find("IDXGIAdapter::GetDesc() failed!\n"), std::string::npos);

        auto system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
        const std::vector<SSeen> listed = visit([&](const TAdapterCallback& c) { system->enumerateAdapters(c); });
        // The first two adapters both show a device id of 0 and are passed over, which leaves only
        // the third. Being primary goes by the index in the full list, here 2, and not by the
        // place among those listed.
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].description, "Green");
        EXPECT_FALSE(listed[0].primary) << "the adapter at index 0 was skipped";
    }

    TEST_F(DX11Adapters, SelectionPrefersTheLastNVidiaOrAMDAdapter)
    {
        D3D11::runtimeOptions().m_softwareAdapter = false;
        D3D11::runtimeOptions().m_adapters = {scriptedAdapter(u"Intel", 0x8086, 1), scriptedAdapter(u"NVIDIA", 0x10DE, 2),
                                              scriptedAdapter(u"AMD", 0x1002, 3)};
        CDX11AdapterAllocator allocator;
        // NVIDIA at index 1 and AMD at index 2 both qualify, and the later one wins; Intel at
        // index 0 is not preferred.
        CRefPtr<CAdapter> chosen = selectAdapter(&allocator, nullptr);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(describe(chosen.get()).description, "AMD");
    }

    TEST_F(DX11Adapters, EmptyCallbacksAndMissingFactories)
    {
        CDX11AdapterAllocator allocator;
        EXPECT_EQ(messageOf([&] { allocator.enumerateAdapters(TAdapterCallback()); }), "Invalid callback.\n");
        auto system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
        EXPECT_EQ(messageOf([&] { system->enumerateAdapters(TAdapterCallback()); }),
                  "Invalid adapter enumerator callback.\n");

        // The system above is made before factories become unavailable, so the failure below comes
        // from its enumeration and not from its construction.
        D3D11::runtimeOptions().m_factoryAvailable = false;
        try
        {
            CDX11AdapterAllocator none;
            ADD_FAILURE() << "an allocator without a factory";
        }
        catch (const CDX11Exception& error)
        {
            // The exception carries two texts: getMessage gives the specific cause, what the
            // general one for the whole back end.
            EXPECT_STREQ(error.getMessage().getBuffer(), "Failed to create DXGI 1.1 factory!\n");
            EXPECT_STREQ(error.what(), "An error has occurred with the DirectX 11 runtime.");
        }
        // The log may already hold this text from the allocator's failure above, so the test
        // compares counts: exactly one more line must follow. Unlike the allocator's constructor,
        // the system's enumeration logs the failure and returns without calling back.
        const std::size_t before = count(log(), "Failed to create DXGI 1.1 factory!\n");
        bool called = false;
        system->enumerateAdapters([&](CAdapter*) {
            called = true;
            return TIterationContinueState::Continue;
        });
        EXPECT_FALSE(called);
        EXPECT_EQ(count(log(), "Failed to create DXGI 1.1 factory!\n"), before + 1);
    }

    TEST_F(DX11Adapters, AnAdapterWithoutItsFactoryThrows)
    {
        D3D11::SScriptedAdapter orphan = scriptedAdapter(u"Orphan", 0x10DE, 1);
        // The adapter can be listed, but asking it for the factory it belongs to fails.
        orphan.m_parentFails = true;
        D3D11::runtimeOptions().m_adapters = {orphan};
        CDX11AdapterAllocator allocator;
        std::uint32_t offered = 0;
        EXPECT_EQ(messageOf([&] {
                      allocator.enumerateAdapters([&](CAdapter*) {
                          ++offered;
                          return TIterationContinueState::Continue;
                      });
                  }),
                  "Failed to retrieve DXGI 1.1 factory from adapter!\n");
        // The exception comes in the middle of the enumeration, so a callback may already have
        // received adapters before it is thrown.
        EXPECT_EQ(offered, 1u) << "the OpenGL adapter came first";
    }

    TEST_F(DX11Adapters, FactoryVersionsAndTheDebugFactory)
    {
        // Turned on for all cases, so that a missing debug factory is due to the Windows or
        // factory version.
        D3D11::runtimeOptions().m_debugLayerAvailable = true;
        struct SCase
        {
            Platform::SWindowsVersion windows;
            std::uint32_t factoryVersion;
            bool debug;
        };
        // Windows 8.1 and later take the newer entry point, which alone gives a debug factory.
        const SCase cases[] = {{{10, 0, 0}, 4, true}, {{6, 3, 0}, 2, true}, {{6, 1, 1}, 4, false}, {{10, 0, 0}, 1, false}};
        // A debug factory needs both Windows 6.3 or later and a factory version of at least 2.
        // Case three has version 4 but Windows 6.1, and case four has Windows 10 but version 1, so
        // neither gets one.
        for (const SCase& c : cases)
        {
            Platform::setReportedWindowsVersion(c.windows);
            D3D11::runtimeOptions().m_factoryVersion = c.factoryVersion;
            auto system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
            system->setDebugFlags(4);
            CRefPtr<CDX11Adapter> adapter;
            system->enumerateAdapters([&](CAdapter* a) {
                adapter = static_cast<CDX11Adapter*>(a);
                return TIterationContinueState::Continue;
            });
            ASSERT_TRUE(adapter);
            // The minor Windows version and the factory version together name the failing case, as
            // the pairs 0 4, 3 2, 1 4 and 0 1 all differ.
            EXPECT_EQ(adapter->getFactory()->isDebug(), c.debug) << c.windows.minor << " " << c.factoryVersion;
            // Each newer interface is null when the factory is too old for it: version 2 gives
            // only getFactory2, while version 4 gives all three, even on Windows 6.1.
            EXPECT_EQ(adapter->getFactory2() != nullptr, c.factoryVersion >= 2);
            EXPECT_EQ(adapter->getFactory3() != nullptr, c.factoryVersion >= 3);
            EXPECT_EQ(adapter->getFactory4() != nullptr, c.factoryVersion >= 4);
        }
    }
} // namespace Orvane::Engine::Testing
