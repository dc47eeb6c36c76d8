/*
 * Turns the system's interface list, which has a separate entry for each address, into one adapter
 * per interface name. Entries are merged in a local list first, and the finished adapters are then
 * appended to the caller's array, in the order in which their names first appeared.
 */
#include "INetwork/CNetworkAdapterSource.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

namespace Orvane::Engine
{
    bool CSystemNetworkAdapterSource::listAdapters(CArray<SNetworkAdapter>& adapters)
    {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
        {
            return false;
        }
        struct SEntry
        {
            std::string name;
            std::string address;
            std::vector<std::uint8_t> hardware;
        };
        std::vector<SEntry> entries;
        // The returned reference may dangle once another entry is pushed, so it is used only
        // within one turn of the loop below.
        auto entryFor = [&entries](const char* name) -> SEntry&
        {
            for (SEntry& entry : entries)
            {
                if (entry.name == name)
                {
                    return entry;
                }
            }
            entries.push_back(SEntry{name, {}, {}});
            return entries.back();
        };
        for (ifaddrs* item = list; item != nullptr; item = item->ifa_next)
        {
            if (item->ifa_name == nullptr)
            {
                continue;
            }
            SEntry& entry = entryFor(item->ifa_name);
            // An entry may come without an address. Its interface is already recorded by then, so
            // it is still listed, possibly with empty fields.
            if (item->ifa_addr == nullptr)
            {
                continue;
            }
            // The empty checks keep the first hardware address and the first IPv4 address of each
            // interface.
            if (item->ifa_addr->sa_family == AF_PACKET && entry.hardware.empty())
            {
                const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
                // The reported length can exceed the eight bytes that sll_addr holds, so it is
                // capped before copying.
                std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof(link->sll_addr));
                entry.hardware.assign(link->sll_addr, link->sll_addr + length);
            }
            else if (item->ifa_addr->sa_family == AF_INET && entry.address.empty())
            {
                char text[INET_ADDRSTRLEN] = {};
                const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
                if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr)
                {
                    entry.address = text;
                }
            }
        }
        // Names, addresses and bytes have been copied by now, so nothing below refers to the freed
        // list.
        freeifaddrs(list);
        for (const SEntry& entry : entries)
        {
            SNetworkAdapter adapter;
            adapter.firstAddress = entry.address.c_str();
            for (std::uint8_t byte : entry.hardware)
            {
                adapter.hardwareAddress.add(byte);
            }
            adapters.add(std::move(adapter));
        }
        return true;
    }
} // namespace Orvane::Engine
