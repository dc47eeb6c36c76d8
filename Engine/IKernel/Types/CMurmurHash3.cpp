/*
 * Streams the 32-bit MurmurHash3 over input that arrives in arbitrary pieces. update mixes
 * complete 4-byte blocks into m_h and parks up to three left-over bytes in m_tail, whose fill
 * level is not stored but derived as m_total & 3. getValue folds that tail and the length into a
 * copy of the state, so feeding can go on afterwards.
 */
#include "IKernel/Types/CMurmurHash3.h"

#include <cstdint>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint32_t Murmur32C1 = 0xcc9e2d51u;
        constexpr std::uint32_t Murmur32C2 = 0x1b873593u;

        // r must lie in 1..31; with 0 the right shift by 32 would be undefined.
        inline std::uint32_t rotl32(std::uint32_t x, int r)
        {
            return (x << r) | (x >> (32 - r));
        }

        inline std::uint32_t readBlock(const unsigned char* p)
        {
            // Little-endian whatever the host, so ids agree across machines.
            return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                   (std::uint32_t(p[3]) << 24);
        }

        inline std::uint32_t mixBlock(std::uint32_t h, std::uint32_t k)
        {
            k *= Murmur32C1;
            k = rotl32(k, 15);
            k *= Murmur32C2;
            h ^= k;
            h = rotl32(h, 13);
            return h * 5 + 0xe6546b64u;
        }
    } // namespace

    CMurmurHash3::CMurmurHash3(unsigned int seed) : m_h(seed), m_tail{}, m_total(0), m_seed(seed) {}

    void CMurmurHash3::reset()
    {
        m_h = m_seed;
        std::memset(m_tail, 0, sizeof(m_tail));
        m_total = 0;
    }

    void CMurmurHash3::update(const void* data, unsigned int length)
    {
        if (length == 0)
        {
            return;
        }
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        // Bytes already waiting in m_tail, worked out before m_total grows. After 6 bytes pending
        // is 2: a 5-byte piece then fills 2, completes one block and leaves 3 in the tail.
        unsigned int pending = m_total & 3u;
        m_total += length;

        if (pending != 0)
        {
            unsigned int fill = 4 - pending;
            if (fill > length)
            {
                fill = length;
            }
            std::memcpy(m_tail + pending, bytes, fill);
            bytes += fill;
            length -= fill;
            if (pending + fill < 4)
            {
                return;
            }
            m_h = mixBlock(m_h, readBlock(m_tail));
        }

        while (length >= 4)
        {
            m_h = mixBlock(m_h, readBlock(bytes));
            bytes += 4;
            length -= 4;
        }
        if (length != 0)
        {
            std::memcpy(m_tail, bytes, length);
        }
    }

    unsigned int CMurmurHash3::getValue() const
    {
        std::uint32_t h = m_h;
        std::uint32_t k = 0;
        // Only the first m_total & 3 bytes of m_tail count; those behind them may be left over
        // from an earlier block.
        switch (m_total & 3u)
        {
        case 3:
            k ^= std::uint32_t(m_tail[2]) << 16;
            [[fallthrough]];
        case 2:
            k ^= std::uint32_t(m_tail[1]) << 8;
            [[fallthrough]];
        case 1:
            k ^= m_tail[0];
            k *= Murmur32C1;
            k = rotl32(k, 15);
            k *= Murmur32C2;
            h ^= k;
            break;
        default:
            break;
        }

        // The length enters modulo 2^32, as m_total wraps, and tells apart inputs that differ only
        // in trailing zero bytes.
        h ^= m_total;
        h ^= h >> 16;
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        h *= 0xc2b2ae35u;
        h ^= h >> 16;
        return h;
    }
} // namespace Orvane::Engine
