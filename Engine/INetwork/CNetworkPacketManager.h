#pragma once

#include "IKernel/Types/CArray.h"

#include <mutex>

namespace Orvane::Engine
{
    class CNetworkReadPacket;
    class CNetworkWritePacket;

    // The two pools every transport packet comes from. Pools only grow: a packet lives until the
    // manager goes, so a running connection allocates no packet. The lock is held only for a push or
    // a pop and is the innermost lock of the networking module.
    class CNetworkPacketManager
    {
    public:
        CNetworkPacketManager() = default;
        ~CNetworkPacketManager();
        CNetworkPacketManager(const CNetworkPacketManager&) = delete;
        CNetworkPacketManager& operator=(const CNetworkPacketManager&) = delete;

        CNetworkWritePacket* createWritePacket();
        CNetworkReadPacket* createReadPacket();
        void destroyWritePacket(CNetworkWritePacket* packet);
        void destroyReadPacket(CNetworkReadPacket* packet);

        // Idle packets in each pool.
        std::uint64_t getIdleWriteCount();
        std::uint64_t getIdleReadCount();

    private:
        template <typename T> T* _popIdle(CArray<T*>& pool);
        template <typename T> bool _pushIdle(CArray<T*>& pool, T* packet);

        CArray<CNetworkReadPacket*> m_readPackets;
        CArray<CNetworkWritePacket*> m_writePackets;
        std::mutex m_lock;
    };
} // namespace Orvane::Engine
