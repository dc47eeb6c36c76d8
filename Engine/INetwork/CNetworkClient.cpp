/*
 * Holds the client's connections in numbered slots and drives them. Each pump takes in what every
 * socket has received and then advances it by the elapsed time; this is done either by calls to
 * update or by the loop in CNetworkClientThread. The slots and the pump share one recursive lock,
 * so a thread already inside the pump can add or remove sockets.
 */
#include "INetwork/CNetworkClient.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "INetwork/CNetworkClientSocket.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace Orvane::Engine
{
    CNetworkClient::CNetworkClient(CNetwork* network) : m_network(network)
    {
        if (network == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid network object\n");
        }
        m_timer.start();
    }

    CNetworkClient::~CNetworkClient()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (std::uint64_t i = 0; i < m_sockets.getSize(); ++i)
        {
            // Slots cleared by remove are null, and deleting null does nothing.
            delete m_sockets[static_cast<unsigned int>(i)];
        }
    }

    std::uint32_t CNetworkClient::add(CManaged* object)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_sockets.add(static_cast<CNetworkClientSocket*>(object));
    }

    void CNetworkClient::remove(CManaged* object)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        std::uint32_t slot = object->getManagedID();
        // The slot is cleared before it is released, because the pump walks over the slots and
        // skips those that are null.
        m_sockets.set(slot, nullptr);
        m_sockets.free(slot);
    }

    void CNetworkClient::destroyObject(CManaged* object)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        CNetworkClientSocket* socket = static_cast<CNetworkClientSocket*>(object);
        // The socket is disconnected while the object is still whole, and the lock keeps a pump on
        // another thread from using it meanwhile.
        socket->disconnect();
        delete socket;
    }

    CNetworkSocket* CNetworkClient::connect(const CString& host, std::uint16_t port)
    {
        CNetworkClientSocket* socket = new CNetworkClientSocket(this, host, port);
        socket->setManager(this);
        return socket;
    }

    void CNetworkClient::update()
    {
        _pump();
    }

    void CNetworkClient::_pump()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The time is taken once, so all sockets advance by the same step. After a long stall the
        // step is capped at C_MAX_PUMP_STEP.
        const float dt = std::min(m_timer.lap(), CNetworkSocket::C_MAX_PUMP_STEP);
        for (std::uint64_t i = 0; i < m_sockets.getSize(); ++i)
        {
            CNetworkClientSocket* socket = m_sockets[static_cast<unsigned int>(i)];
            if (socket == nullptr)
            {
                continue;
            }
            // A fault in one connection closes that connection, not the process.
            try
            {
                // Takes in everything waiting before time advances, so update works with the
                // latest received state.
                while (socket->handleRecv())
                {
                }
                socket->update(dt);
            }
            catch (const CException& error)
            {
                logPrint("Network client: socket error: %s", error.getMessage().getBuffer());
                socket->close(13);
            }
            catch (const std::exception& error)
            {
                logPrint("Network client: socket error: %s\n", error.what());
                socket->close(13);
            }
        }
    }

    CNetworkClientThread::CNetworkClientThread(CNetwork* network) : CNetworkClient(network) {}

    CNetworkClientThread::~CNetworkClientThread() = default;

    void CNetworkClientThread::run()
    {
        logPrint("Client thread installed\n");
        // The constructor already started the timer; starting it again leaves out the time before
        // the thread ran.
        m_timer.start();
        while (!isStopRequested())
        {
            // The sleep is outside the lock, which gives other threads a chance to take it between
            // pumps. A stop request is noticed at the next turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            _pump();
        }
    }
} // namespace Orvane::Engine
