/*
 * Checks which adapter selectAdapter picks from a prepared list, what it logs and when it shows a
 * message box. CListedAllocator plays the part of the system's adapter list and records the
 * callback's answers, while the fixture swaps in a headless window layer and collects message
 * boxes instead of showing them. The application name and the message handler are process-wide, so
 * SetUp replaces them and TearDown puts them back.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/IKernel.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/Device/AdapterSelection.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "IRenderer/Windows/CWindowWin32.h"
#include "Platform/Win32/CMessageBox.h"
#include "Platform/Window/CWindowLayer.h"
#include "DeviceTestDoubles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
namespace Platform = Orvane::Platform;

namespace
{
    // An adapter that knows just its ids and whether it is primary. It reports no outputs and
    // creates no device, which is enough as long as selection looks at nothing else.
    class CListedAdapter : public CAdapter
    {
    public:
        CListedAdapter(CRenderingSystem* system, std::uint32_t vendor, std::uint32_t device, bool primary)
            : CAdapter(system), m_vendor(vendor), m_device(device), m_primary(primary)
        {
        }
        void getDesc(SAdapterDesc& desc) override
        {
            // Resets the whole description first, so fields that are not set below don't keep
            // values from the caller.
            desc = SAdapterDesc();
            desc.vendorID = m_vendor;
            desc.deviceID = m_device;
        }
        bool getOutput(std::uint32_t, CRefPtr<CDisplayOutput>&) override { return false; }
        bool isPrimary() override { return m_primary; }
        CRefPtr<CRenderingDevice> createDevice(std::uint32_t) override { return nullptr; }

    private:
        std::uint32_t m_vendor;
        std::uint32_t m_device;
        bool m_primary;
    };

    // Lists its adapters in order, the first one primary, and visits all whatever the callback answers.
    class CListedAllocator : public CAdapterAllocator
    {
    public:
        explicit CListedAllocator(const std::vector<std::uint32_t>& vendors)
        {
            auto* system = new CTestSystem;
            for (std::size_t i = 0; i < vendors.size(); ++i)
            {
                // Device ids count up from 0x100 in list order, so the primary adapter has 0x100
                // and the third one 0x102.
                m_adapters.push_back(CRefPtr<CAdapter>::adopt(
                    new CListedAdapter(system, vendors[i], 0x100 + static_cast<std::uint32_t>(i), i == 0)));
            }
            // The creating reference is given up after the loop, so the system is alive while the
            // adapters are constructed with it.
            system->release();
        }
        void enumerateAdapters(const TAdapterCallback& callback) override
        {
            for (CRefPtr<CAdapter>& adapter : m_adapters)
            {
                answers.push_back(callback(adapter.get()));
            }
        }
        CAdapter* at(std::size_t index) const { return m_adapters[index].get(); }
        std::vector<TIterationContinueState> answers;

    private:
        std::vector<CRefPtr<CAdapter>> m_adapters;
    };

    class AdapterSelectionTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(Platform::CWindowLayer::selectHeadless());
            // Kept for TearDown, because the expected box texts begin with the name set on the
            // next line.
            m_name = getApplicationStrings().name;
            getApplicationStrings().name = "Game";
            // The handler captures this, so it must be removed before the fixture is destroyed;
            // TearDown does so first.
            Platform::CMessageBox::setMessageHandler(
                [this](const char* text, const char* caption) { m_boxes.push_back({text, caption}); });
        }
        void TearDown() override
        {
            Platform::CMessageBox::setMessageHandler(nullptr);
            getApplicationStrings().name = m_name;
            Platform::SMessage message;
            // Drains the queue, so messages left behind by a test's window don't reach the next
            // test.
            while (Platform::CWindowLayer::peekMessage(message, 0, 0, 0, true))
            {
                Platform::CWindowLayer::dispatchMessage(message);
            }
        }

        CString m_name;
        std::vector<std::pair<std::string, std::string>> m_boxes;
    };

    constexpr const char* NonPrimaryLine = "Found a non-primary NVidia or AMD adapter; using it instead...\n";
} // namespace

TEST_F(AdapterSelectionTest, ChoosesByVendor)
{
    // One adapter list with the index that must be chosen and the two log lines that must or must
    // not appear.
    struct SCase
    {
        std::vector<std::uint32_t> vendors;
        std::size_t chosen;
        bool primaryLine;
        bool nonPrimaryLine;
    };
    // 0x10DE and 0x1002 count as supported. A supported primary is kept without a log line,
    // whatever follows it. Otherwise a supported non-primary adapter replaces it, and of several
    // the last one wins: 0x8086, 0x10DE, 0x1002 gives index 2. A later unsupported adapter does
    // not displace the one found, and with no supported adapter the primary stays.
    const SCase cases[] = {
        {{0x10DE, 0x1002}, 0, false, false},
        {{0x1002, 0x10DE}, 0, false, false},
        {{0x8086, 0x1002}, 1, true, true},
        {{0x8086, 0x10DE, 0x1002}, 2, true, true},
        {{0x8086, 0x1002, 0x8086}, 1, true, true},
        {{0x1234}, 0, true, false},
    };
    for (const SCase& c : cases)
    {
        CLogCapture log;
        CListedAllocator allocator(c.vendors);
        CRefPtr<CAdapter> adapter = selectAdapter(&allocator, nullptr);
        EXPECT_EQ(adapter.get(), allocator.at(c.chosen)) << c.vendors.size();
        const std::string text = log.read();
        char primaryLine[128];
        // The device id can be fixed in the text because the primary is the first in the list and
        // so has 0x100.
        std::snprintf(primaryLine, sizeof(primaryLine),
                      "Primary adapter: non NVidia nor AMD detected (vendor: 0x%x, device: 0x100)\n", c.vendors[0]);
        // Comparing the search result with the flag checks both directions: the line is present
        // when expected and absent when not.
        EXPECT_EQ(text.find(primaryLine) != std::string::npos, c.primaryLine) << text;
        EXPECT_EQ(text.find(NonPrimaryLine) != std::string::npos, c.nonPrimaryLine) << text;
        // Every callback asked to go on.
        for (TIterationContinueState answer : allocator.answers)
        {
            EXPECT_EQ(answer, TIterationContinueState::Continue);
        }
    }
    // No window: no box even for an unsupported card.
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(AdapterSelectionTest, AnUnsupportedPrimaryAloneIsKeptAfterOneBox)
{
    CWindowManager windows;
    CRefPtr<CWindow> window = windows.createWindow("Game", 320, 200, 0);
    auto* win32 = static_cast<CWindowWin32*>(window.get());
    // The selections below pass a created window, unlike the null window in ChoosesByVendor, and
    // that is what lets the boxes appear.
    win32->create();

    CListedAllocator intel({0x8086});
    EXPECT_EQ(selectAdapter(&intel, win32).get(), intel.at(0));
    CListedAllocator other({0x5143});
    EXPECT_EQ(selectAdapter(&other, win32).get(), other.at(0));
    // The primary is unsupported here too, but a supported adapter follows it, so this third
    // selection must add no box.
    CListedAllocator supported({0x8086, 0x10DE});
    selectAdapter(&supported, win32);

    // Two boxes for three selections. This is an ASSERT because the checks below index both
    // entries.
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].first, "Game: requires an NVidia or AMD video card.\nYour card is an Intel video card and is "
                                "unsupported (might run slower)..");
    EXPECT_EQ(m_boxes[0].second, "Game: unsupported video card..");
    EXPECT_EQ(m_boxes[1].first, "Game: requires an NVidia or AMD video card.\nYour card is an Unknown video card and "
                                "is unsupported (might run slower)..");
}

TEST_F(AdapterSelectionTest, NoAdapterStopsStartUp)
{
    CListedAllocator none({});
    try
    {
        selectAdapter(&none, nullptr);
        // Reached just when selectAdapter returns. An exception of an unrelated type isn't caught
        // below and fails the test as well.
        ADD_FAILURE() << "no exception";
    }
    catch (const CInternalErrorException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Failed to create a DirectX 11 device; make sure DirectX 11 is "
                                                     "properly installed on your system\n");
    }
}
