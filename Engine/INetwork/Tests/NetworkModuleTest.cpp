/*
 * Checks how the network module picks an adapter and writes its hardware address as text, and what
 * the module sets up for its lifetime. A scripted adapter source stands in for the system's list,
 * so the ranking and the failure path give the same result on any machine. The last check uses the
 * real list and therefore tests only the form of the text.
 */
#include "IKernel/Tests/LogCapture.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkAdapterSource.h"
#include "INetwork/CNetworkPacketManager.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class CScriptedAdapters : public CNetworkAdapterSource
    {
    public:
        struct SEntry
        {
            const char* address;
            std::vector<std::uint8_t> hardware;
        };
        CScriptedAdapters(std::initializer_list<SEntry> entries, bool works = true) : m_entries(entries), m_works(works)
        {
        }

        // The entries are added even when the source is set to fail, so success is told by the
        // return value alone and not by whether the array has content.
        bool listAdapters(CArray<SNetworkAdapter>& adapters) override
        {
            for (const SEntry& entry : m_entries)
            {
                SNetworkAdapter adapter;
                adapter.firstAddress = entry.address;
                for (std::uint8_t byte : entry.hardware)
                {
                    adapter.hardwareAddress.add(byte);
                }
                adapters.add(std::move(adapter));
            }
            return m_works;
        }

    private:
        std::vector<SEntry> m_entries;
        bool m_works;
    };
} // namespace

TEST(NetworkModuleTest, PreferredAdapterAddress)
{
    struct SCase
    {
        CScriptedAdapters adapters;
        const char* expected;
    };
    SCase cases[] = {
        // 192.x ranks below every other routable address; ties keep the earlier adapter.
        {CScriptedAdapters({{"192.168.0.5", {1, 1, 1, 1, 1, 1}},
                            {"10.0.0.2", {2, 2, 2, 2, 2, 2}},
                            {"172.16.0.1", {3, 3, 3, 3, 3, 3}}}),
         "2-2-2-2-2-2"},
        {CScriptedAdapters({{"192.168.1.9", {0, 26, 43}}}), "0-1a-2b"},
        {CScriptedAdapters(
             {{"127.0.0.1", {0, 0, 0, 0, 0, 0}}, {"", {1, 2, 3}}, {"0.0.0.0", {4}}, {"255.1.1.1", {5}}, {"abc", {6}}}),
         ""},
        {CScriptedAdapters({{"127.0.0.1", {9}}, {"192.168.0.2", {0xAA}}, {"10.1.1.1", {0xBB}}}), "bb"},
    };
    CLogCapture log;
    for (SCase& item : cases)
    {
        EXPECT_EQ(std::string(CNetwork::macAddressText(item.adapters).getBuffer()), item.expected);
    }
    // Finding no usable adapter is not an error; the warning is kept for a source that reports
    // failure, as below.
    EXPECT_EQ(log.read().find("Warning"), std::string::npos);

    CScriptedAdapters broken({}, false);
    EXPECT_TRUE(CNetwork::macAddressText(broken).isEmpty());
    EXPECT_NE(log.read().find("Warning: failed to retrieve MAC address..\n"), std::string::npos);
}

TEST(NetworkModuleTest, ModuleOwnsThePoolsAndLogsTheAddress)
{
    CLogCapture log;
    // The tests compare against this starting value, so they hold even if other module objects are
    // alive.
    int before = CNetwork::getStartCount();
    {
        CScriptedAdapters adapters({{"10.0.0.7", {0xde, 0xad, 0x0, 0x1}}});
        CNetwork network(&adapters);
        EXPECT_EQ(CNetwork::getStartCount(), before + 1);
        ASSERT_NE(network.getPacketManager(), nullptr);
        network.getPacketManager()->destroyWritePacket(network.getPacketManager()->createWritePacket());
        // The byte 0x0 is written as a single "0", not left out.
        EXPECT_NE(log.read().find("Mac address: 'de-ad-0-1'\n"), std::string::npos);
    }
    // Leaving the block destroyed the module, which must take its start back out of the count.
    EXPECT_EQ(CNetwork::getStartCount(), before);
    // The machine's own list: whatever it holds, the text is well formed.
    CString text = CNetwork::macAddressText();
    for (int i = 0; i < text.getLength(); ++i)
    {
        char c = text.getBuffer()[i];
        // An empty text passes too, since a machine may have no suitable adapter.
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') << text.getBuffer();
    }
}
