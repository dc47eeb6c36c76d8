/*
 * Runs many reliable connections over one UDP socket. A thread polls it and pumps: each datagram
 * goes to the peer socket of its source address and port, a connection request from an unknown one
 * makes a new entry if there is room, and then the peers' timers advance. Packets go out through
 * _send; with a loss policy both directions pass through one in-flight queue. m_lock guards the
 * peer table, m_faultLock the policy and the queue, m_activityLock the flag that wakes a waiting
 * thread. Dropped peers live on until removeClosedPeers, so the owner has to keep calling it.
 */
#include "Server/CServerTransport.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "INetwork/CNetworkPacket.h"
#include "INetwork/CNetworkWritePacket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <iterator>

using namespace Orvane::Engine;

namespace
{
    std::uint64_t peerKey(const sockaddr_in& address)
    {
        return (static_cast<std::uint64_t>(ntohl(address.sin_addr.s_addr)) << 16) | ntohs(address.sin_port);
    }

    std::uint32_t addressOf(std::uint64_t key)
    {
        return static_cast<std::uint32_t>(key >> 16);
    }

    // A connection request: a whole header with the Syn flag.
    bool isConnectionRequest(const std::uint8_t* bytes, std::size_t size)
    {
        // The size is tested first, since the flags are read from the first two bytes, low byte
        // first.
        return size >= CNetworkPacket::C_HEADER_SIZE && ((bytes[0] | (bytes[1] << 8)) & C_SOCKET_BIT_SYN) != 0;
    }
} // namespace

CServerPeerSocket::CServerPeerSocket(CNetwork* network, CServerTransport* transport, const sockaddr_in& peer,
                                     std::uint32_t initialSequence)
    : CNetworkSocket(network), m_transport(transport)
{
    m_peer = peer;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
    m_peerName = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
    // Only listens: the request that led to this socket is handed over afterwards by deliver.
    _listen(initialSequence);
}

int CServerPeerSocket::getSocket() const
{
    return m_transport->getSocket();
}

void CServerPeerSocket::_handleSend(CNetworkWritePacket* packet)
{
    // Only the part written so far is sent, not the packet's whole capacity.
    packet->m_size = packet->m_cursor;
    packet->m_state = CNetworkPacket::C_STATE_SENDING;
    // A muted peer's packet passes through the same states without being sent, so the socket's own
    // bookkeeping runs on as usual.
    if (!m_muted.load())
    {
        m_transport->_send(m_peer, packet->m_data, packet->m_size);
    }
    packet->m_state = 0;
}

void CServerPeerSocket::deliver(const std::uint8_t* bytes, std::size_t size)
{
    if (!m_muted.load())
    {
        _receiveBytes(bytes, size);
    }
}

bool CServerPeerSocket::takeMessage(std::vector<std::uint8_t>& bytes)
{
    // Once a datagram failed to read, every later call ends here, so the log line and the
    // disconnect happen once.
    if (m_unreadable)
    {
        return false;
    }
    try
    {
        return receiveMessage(bytes);
    }
    catch (const CException& exception)
    {
        m_unreadable = true;
        logPrint("Server: %s sent a datagram that does not read, the connection ends: %s", m_peerName.c_str(),
                 exception.getMessage().getBuffer());
        disconnect();
        return false;
    }
}

bool CServerPeerSocket::isDelivered()
{
    std::lock_guard<std::recursive_mutex> guard(getLock());
    // A message still waiting to be batched with the next has not left yet.
    return m_pending == nullptr && m_toSend.isEmpty() && m_sentByID.isEmpty();
}

CServerTransport::CServerTransport(CNetwork* network) : m_network(network) {}

CServerTransport::~CServerTransport()
{
    // The thread uses the peers and the descriptor, so it has to be joined before either goes. The
    // descriptor is closed last because the peer sockets send through it.
    stop();
    m_dropped.clear();
    m_peers.clear();
    if (m_fd >= 0)
    {
        ::close(m_fd);
    }
}

bool CServerTransport::open(const std::string& address, std::uint16_t port, std::string& error)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Takes dotted addresses only; a host name such as "localhost" is refused here, before a
    // socket exists.
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
    {
        error = "'" + address + "' is not an IPv4 address";
        return false;
    }
    // Non-blocking, because _receiveAll reads until recvfrom fails; a blocking socket would hang
    // there with m_lock held.
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
    {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
    {
        // The text is built before the close, which could overwrite errno.
        error = "cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(m_fd);
        // Back to -1, so that the destructor does not close the number again.
        m_fd = -1;
        return false;
    }
    return true;
}

void CServerTransport::start()
{
    // Cleared here so that the thread can run again after a stop.
    m_stop = false;
    m_thread = std::thread([this] { _run(); });
}

void CServerTransport::stop()
{
    // The thread looks at the flag once per turn, so the join can take one poll (up to 20 ms) and
    // one pump. A second call finds nothing to join, which lets the destructor call this after an
    // explicit stop.
    m_stop = true;
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

void CServerTransport::setLimits(std::size_t maxPeers, std::size_t maxPerAddress)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A limit of 0 becomes 1. Lower limits evict nobody at once: they are checked only when a
    // newcomer asks for an entry.
    m_maxPeers = std::max<std::size_t>(maxPeers, 1);
    m_maxPerAddress = std::max<std::size_t>(maxPerAddress, 1);
}

void CServerTransport::setLossPolicy(std::uint64_t seed, const SLossSettings& settings)
{
    // A lock apart from m_lock, because _send also runs inside pump, when a peer's update sends
    // while m_lock is already held.
    std::lock_guard<std::mutex> guard(m_faultLock);
    m_policy = std::make_unique<CLossPolicy>(seed, settings);
}

double CServerTransport::_now() const
{
    // Seconds since the transport was made, on a clock that never steps back. Entry ages, due
    // times and the summary all use this scale.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void CServerTransport::_sendNow(const sockaddr_in& to, const std::uint8_t* bytes, std::size_t size)
{
    // A full send buffer loses the datagram as the network would; the transport resends it.
    ::sendto(m_fd, bytes, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

void CServerTransport::_schedule(bool outgoing, const sockaddr_in& address, const std::uint8_t* bytes,
                                 std::size_t size)
{
    // The caller has already seen a policy. setLossPolicy replaces it but never clears it, so it
    // is still there although the lock was released in between.
    std::lock_guard<std::mutex> guard(m_faultLock);
    if (m_policy->shouldDrop())
    {
        return;
    }
    const int copies = m_policy->shouldDuplicate() ? 2 : 1;
    for (int i = 0; i < copies; ++i)
    {
        SDatagram datagram;
        // Each copy draws its own travel time, so a duplicate may arrive well after its twin and
        // later datagrams may overtake earlier ones.
        datagram.due = _now() + m_policy->travelTime();
        datagram.order = m_order++;
        datagram.outgoing = outgoing;
        datagram.address = address;
        // Copied, because the receive buffer is reused for the next datagram.
        datagram.bytes.assign(bytes, bytes + size);
        m_inFlight.push_back(std::move(datagram));
    }
}

void CServerTransport::_send(const sockaddr_in& to, const std::uint8_t* bytes, std::size_t size)
{
    bool lossy = false;
    {
        // The lock ends with this block: _schedule takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> guard(m_faultLock);
        lossy = m_policy != nullptr;
    }
    if (lossy)
    {
        _schedule(true, to, bytes, size);
    }
    else
    {
        _sendNow(to, bytes, size);
    }
}

void CServerTransport::_releaseDue()
{
    std::vector<SDatagram> due;
    {
        // Held only while the due datagrams are moved out. Delivering one can make a peer send,
        // and _send takes this lock again.
        std::lock_guard<std::mutex> guard(m_faultLock);
        const double now = _now();
        // Datagrams still travelling stay in front and the due ones gather at the tail. At now =
        // 2.0, due times 1.5, 3.0 and 2.0 leave 3.0 in the queue and release 1.5 and 2.0.
        auto split = std::stable_partition(m_inFlight.begin(), m_inFlight.end(),
                                           [now](const SDatagram& d) { return d.due > now; });
        due.assign(std::make_move_iterator(split), std::make_move_iterator(m_inFlight.end()));
        m_inFlight.erase(split, m_inFlight.end());
    }
    // By due time, with the queueing order deciding ties.
    std::sort(due.begin(), due.end(), [](const SDatagram& a, const SDatagram& b)
              { return a.due < b.due || (a.due == b.due && a.order < b.order); });
    for (const SDatagram& datagram : due)
    {
        if (datagram.outgoing)
        {
            // Straight to the socket: _send would put it through the policy a second time.
            _sendNow(datagram.address, datagram.bytes.data(), datagram.bytes.size());
        }
        else
        {
            _receive(datagram.address, datagram.bytes.data(), datagram.bytes.size());
        }
    }
}

// Runs with m_lock held by pump, as it reads and changes the peer table.
void CServerTransport::_receive(const sockaddr_in& sender, const std::uint8_t* bytes, std::size_t size)
{
    const std::uint64_t key = peerKey(sender);
    auto found = m_peers.find(key);
    if (found == m_peers.end())
    {
        // Only a connection request takes an entry; anything else from an unknown address is dropped unanswered.
        if (!isConnectionRequest(bytes, size))
        {
            return;
        }
        // Room is made before the socket is built, so a refused request costs no more than a
        // count.
        if (!_makeRoom(addressOf(key)))
        {
            ++m_refused;
            return;
        }
        auto peer = std::make_unique<CServerPeerSocket>(
            m_network, this, sender, std::uniform_int_distribution<std::uint32_t>(1000, 1u << 30)(m_random));
        // Set before the entry joins the table: with the initial 0 it would look as old as the
        // transport and be the first to be displaced or expired.
        peer->setOpenedAt(_now());
        found = m_peers.emplace(key, std::move(peer)).first;
    }
    // A new peer gets its connection request here too, which starts its handshake.
    found->second->deliver(bytes, size);
}

bool CServerTransport::_makeRoom(std::uint32_t address)
{
    // The oldest entry that is no logged-in player makes room: of the same address when that address holds its
    // share, of any otherwise. A half-open flood thus displaces itself, never a player.
    std::size_t fromAddress = 0;
    auto oldestOfAddress = m_peers.end();
    auto oldest = m_peers.end();
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
    {
        const bool same = addressOf(it->first) == address;
        // Logged-in players count towards their address's share, though they are skipped below as
        // candidates for removal.
        fromAddress += same ? 1 : 0;
        if (it->second->isAdmitted())
        {
            continue;
        }
        if (oldest == m_peers.end() || it->second->getOpenedAt() < oldest->second->getOpenedAt())
        {
            oldest = it;
        }
        if (same && (oldestOfAddress == m_peers.end() ||
                     it->second->getOpenedAt() < oldestOfAddress->second->getOpenedAt()))
        {
            oldestOfAddress = it;
        }
    }
    // The share is checked before the table's size. With a share of 32, the 33rd request from an
    // address displaces that address's own oldest unfinished entry even when the table has free
    // slots, and is refused if all 32 are logged in.
    if (fromAddress >= m_maxPerAddress)
    {
        if (oldestOfAddress == m_peers.end())
        {
            return false;
        }
        _drop(oldestOfAddress);
        ++m_displaced;
        return true;
    }
    if (m_peers.size() >= m_maxPeers)
    {
        if (oldest == m_peers.end())
        {
            return false;
        }
        _drop(oldest);
        ++m_displaced;
    }
    return true;
}

void CServerTransport::_drop(std::map<std::uint64_t, std::unique_ptr<CServerPeerSocket>>::iterator entry)
{
    // Nothing more goes to or comes from it; the game's pointer to it stays good until removeClosedPeers.
    entry->second->mute();
    // Key and socket are moved out first, since erasing destroys the map's node. From here on the
    // socket gets no more updates.
    m_dropped.emplace_back(entry->first, std::move(entry->second));
    m_peers.erase(entry);
}

void CServerTransport::_expireHalfOpen()
{
    const double now = _now();
    for (auto it = m_peers.begin(); it != m_peers.end();)
    {
        const TSocketState state = it->second->getState();
        // Only these two states count as an unfinished handshake. An entry opened at 5.0 goes in
        // the first pump after 15.0; one exactly 10 seconds old stays.
        if ((state == TSocketState::Listen || state == TSocketState::SynRcvd) &&
            now - it->second->getOpenedAt() > C_HALF_OPEN_TIMEOUT)
        {
            // Taken before _drop erases the entry; erasing from a map leaves the other iterators
            // valid.
            auto next = std::next(it);
            _drop(it);
            ++m_expired;
            it = next;
        }
        else
        {
            ++it;
        }
    }
    // The deadline starts at 0, so the first pump already sets the next one. A period without
    // drops or refusals logs nothing.
    if (now >= m_summaryAt)
    {
        if (m_expired + m_displaced + m_refused > 0)
        {
            logPrint("Server: in the last %.0f s, %zu half-open connections timed out, %zu unfinished ones made room "
                     "for newcomers, %zu connection requests found no room\n",
                     C_SUMMARY_PERIOD, m_expired, m_displaced, m_refused);
        }
        m_expired = 0;
        m_displaced = 0;
        m_refused = 0;
        m_summaryAt = now + C_SUMMARY_PERIOD;
    }
}

bool CServerTransport::_receiveAll()
{
    // One byte above the capacity, so that an oversized datagram shows as too long instead of
    // being cut to a size that looks valid.
    std::uint8_t buffer[CNetworkPacket::C_CAPACITY + 1];
    bool lossy = false;
    {
        std::lock_guard<std::mutex> guard(m_faultLock);
        lossy = m_policy != nullptr;
    }
    // With a loss policy each turn counts as active, even without traffic. That keeps the thread
    // polling every millisecond, so held datagrams leave close to their due time.
    bool any = lossy;
    for (;;)
    {
        sockaddr_in sender{};
        socklen_t length = sizeof(sender);
        const ssize_t count =
            ::recvfrom(m_fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&sender), &length);
        // Normally this means that the socket is empty; any other receive error also ends the
        // turn, and the next pump tries again.
        if (count < 0)
        {
            break;
        }
        any = true;
        // UDP allows empty datagrams, so a count of 0 is skipped rather than taken as the end of
        // the data.
        if (count == 0 || static_cast<std::size_t>(count) > CNetworkPacket::C_CAPACITY || sender.sin_family != AF_INET)
        {
            continue;
        }
        if (lossy)
        {
            _schedule(false, sender, buffer, static_cast<std::size_t>(count));
        }
        else
        {
            _receive(sender, buffer, static_cast<std::size_t>(count));
        }
    }
    if (lossy)
    {
        // After the socket is drained, so a datagram whose travel time has already passed can be
        // delivered in the same turn.
        _releaseDue();
    }
    return any;
}

void CServerTransport::_run()
{
    auto last = std::chrono::steady_clock::now();
    while (!m_stop)
    {
        // A datagram ends the wait at once. The peers' timers (the batching of sends, acknowledgements, resends)
        // step every millisecond while there are peers; an idle server only expires and summarises, and waking
        // a thousand times a second cost it a tenth of a processor.
        pollfd readable{m_fd, POLLIN, 0};
        ::poll(&readable, 1, m_timersRunning.load(std::memory_order_relaxed) ? 1 : 20);
        // Measured from turn to turn, so the step covers both the wait and the work of the
        // previous pump.
        const auto now = std::chrono::steady_clock::now();
        const float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        pump(dt);
    }
}

void CServerTransport::pump(float dt)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // Before the timers step, so that an acknowledgement already waiting in the socket is seen
    // before a resend can fall due.
    const bool received = _receiveAll();
    // After a stall (the process stopped, the lock held by a long tick) the peers' datagrams wait in the
    // socket: the stall is not their silence, so it counts as one short step.
    const float step = std::min(dt, CNetworkSocket::C_MAX_PUMP_STEP);
    for (auto& [key, peer] : m_peers)
    {
        peer->update(step);
    }
    _expireHalfOpen();
    // A datagram that left no peer behind still keeps the next wait short; after one quiet turn
    // without peers the thread goes back to 20 ms.
    m_timersRunning.store(!m_peers.empty() || received, std::memory_order_relaxed);
    // Released before the wake-up, so that the woken thread does not run straight into this lock.
    guard.unlock();
    if (received)
    {
        wakeWaiter();
    }
}

void CServerTransport::waitForActivity(std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> guard(m_activityLock);
    // Returns at once if a wake came before the wait began, and otherwise sleeps through spurious
    // wake-ups until the flag or the deadline.
    m_activity.wait_until(guard, until, [this] { return m_active; });
    // Several wakes since the last wait count as one, so the caller has to handle everything that
    // is waiting, not a single message.
    m_active = false;
}

void CServerTransport::wakeWaiter()
{
    {
        // Set under the lock, or a wake could fall between the waiter's check of the flag and its
        // sleep and be lost.
        std::lock_guard<std::mutex> guard(m_activityLock);
        m_active = true;
    }
    m_activity.notify_one();
}

void CServerTransport::forEachPeer(const std::function<void(std::uint64_t, CServerPeerSocket&)>& visit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [key, peer] : m_peers)
    {
        // The visitor must not call peers, removeClosedPeers, setLimits or pump: they take the
        // same non-recursive lock and would deadlock.
        visit(key, *peer);
    }
}

std::vector<std::pair<std::uint64_t, CServerPeerSocket*>> CServerTransport::peers()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::pair<std::uint64_t, CServerPeerSocket*>> found;
    found.reserve(m_peers.size());
    for (auto& [key, peer] : m_peers)
    {
        found.emplace_back(key, peer.get());
    }
    return found;
}

void CServerTransport::removeClosedPeers(const std::function<void(std::uint64_t, CServerPeerSocket&)>& removed)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [key, peer] : m_dropped)
    {
        // Called while the socket still exists, so the callback can read it but must keep no
        // pointer to it. It runs under m_lock, with the same ban on calls that take it.
        removed(key, *peer);
    }
    m_dropped.clear();
    for (auto it = m_peers.begin(); it != m_peers.end();)
    {
        const TSocketState state = it->second->getState();
        // CloseWait counts as gone: once the other side has closed, the entry is not kept for a
        // half-closed connection. Unfinished handshakes are left to _expireHalfOpen.
        if (state == TSocketState::Closed || state == TSocketState::CloseWait || state == TSocketState::Unopened)
        {
            removed(it->first, *it->second);
            it = m_peers.erase(it);
        }
        else
        {
            ++it;
        }
    }
}
