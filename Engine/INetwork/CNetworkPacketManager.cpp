/*
 * Recycles transport packets through two idle lists, one per direction. A create call pops an idle
 * packet or allocates one, and a destroy call pushes it back instead of freeing it. Each packet's
 * m_pooled flag, changed only under the lock, exposes a second return.
 */
#include "INetwork/CNetworkPacketManager.h"

#include "IKernel/Debugging/CException.h"
#include "INetwork/CNetworkReadPacket.h"
#include "INetwork/CNetworkWritePacket.h"

namespace Orvane::Engine
{
    // Takes the most recently returned packet, or gives null so that the caller allocates outside
    // the lock. Only the state and the pool flag are reset; cursor, size and flags keep their old
    // values, and the taker must set them.
    template <typename T> T* CNetworkPacketManager::_popIdle(CArray<T*>& pool)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!pool.isEmpty())
            {
                T* packet = pool.removeLast();
                packet->m_state = 0;
                packet->m_pooled = false;
                return packet;
            }
        }
        return nullptr;
    }

    // Testing and setting the flag under one lock means that of two racing returns exactly one
    // succeeds and the other gets false.
    template <typename T> bool CNetworkPacketManager::_pushIdle(CArray<T*>& pool, T* packet)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (packet->m_pooled)
        {
            return false;
        }
        packet->m_pooled = true;
        packet->m_state = 0;
        pool.add(packet);
        return true;
    }

    // Frees only idle packets. One that is still held elsewhere is not reached, so sockets must
    // hand theirs back first.
    CNetworkPacketManager::~CNetworkPacketManager()
    {
        for (std::uint64_t i = 0; i < m_readPackets.getSize(); ++i)
        {
            delete m_readPackets[i];
        }
        for (std::uint64_t i = 0; i < m_writePackets.getSize(); ++i)
        {
            delete m_writePackets[i];
        }
    }

    CNetworkWritePacket* CNetworkPacketManager::createWritePacket()
    {
        if (CNetworkWritePacket* packet = _popIdle(m_writePackets))
        {
            return packet;
        }
        return new CNetworkWritePacket();
    }

    CNetworkReadPacket* CNetworkPacketManager::createReadPacket()
    {
        if (CNetworkReadPacket* packet = _popIdle(m_readPackets))
        {
            return packet;
        }
        return new CNetworkReadPacket();
    }

    void CNetworkPacketManager::destroyWritePacket(CNetworkWritePacket* packet)
    {
        if (packet == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot destroy nullptr packet\n");
        }
        if (!_pushIdle(m_writePackets, packet))
        {
            ORVANE_RAISE(CInvalidOperationException, "Write packet already destroyed\n");
        }
    }

    void CNetworkPacketManager::destroyReadPacket(CNetworkReadPacket* packet)
    {
        if (packet == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot destroy nullptr packet\n");
        }
        if (!_pushIdle(m_readPackets, packet))
        {
            ORVANE_RAISE(CInvalidOperationException, "Read packet already destroyed\n");
        }
    }

    std::uint64_t CNetworkPacketManager::getIdleWriteCount()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_writePackets.getSize();
    }

    std::uint64_t CNetworkPacketManager::getIdleReadCount()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_readPackets.getSize();
    }
} // namespace Orvane::Engine
