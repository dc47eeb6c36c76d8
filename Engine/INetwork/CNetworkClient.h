#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/System/CThread.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CPool.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CNetwork;
    class CNetworkClientSocket;
    class CNetworkSocket;

    // Owns the client's sockets (a socket's managed id is its slot) and pumps them: each cycle drains
    // every socket's received datagrams and runs its update with the time since the last cycle.
    class CNetworkClient : public CManager
    {
    public:
        explicit CNetworkClient(CNetwork* network);
        virtual ~CNetworkClient();
        CNetworkClient(const CNetworkClient&) = delete;
        CNetworkClient& operator=(const CNetworkClient&) = delete;

        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        // Disconnects the socket and deletes it.
        void destroyObject(CManaged* object) override;

        // A new socket to host and port that has already sent its Syn; the caller keeps it.
        virtual CNetworkSocket* connect(const CString& host, std::uint16_t port);
        // One pump cycle on the calling thread.
        virtual void update();

        CNetwork* getNetwork() const { return m_network; }
        const CPool<CNetworkClientSocket*>& getSockets() const { return m_sockets; }

    protected:
        void _pump();

        CNetwork* m_network;
        std::recursive_mutex m_lock;
        CPool<CNetworkClientSocket*> m_sockets;
        CTimer m_timer;
    };

    // A client that pumps its sockets on a thread of its own, about every millisecond.
    class CNetworkClientThread : public CThread, public CNetworkClient
    {
    public:
        explicit CNetworkClientThread(CNetwork* network);
        // Its owner stops the thread first.
        ~CNetworkClientThread() override;

        void run() override;
        // The thread pumps instead.
        void update() override {}
    };
} // namespace Orvane::Engine
