/*
 * Streams the 128-bit MurmurHash3 through two 64-bit lanes that start from the same seed. update
 * feeds whole 16-byte blocks to mixBlock and holds the remainder in m_tail, with m_total & 15 as
 * its fill level. getValue finishes copies of the lanes, so reading the hash does not disturb the
 * stream.
 */
#include "IKernel/Types/CMurmurHash3_128.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint64_t Murmur128C1 = 0x87c37b91114253d5ull;
        constexpr std::uint64_t Murmur128C2 = 0x4cf5ad432745937full;

        inline std::uint64_t rotl64(std::uint64_t x, int r)
        {
            return (x << r) | (x >> (64 - r));
        }

        // Assembles the bytes from last to first, so p[0] ends up lowest whatever the host's byte
        // order.
        inline std::uint64_t read64(const unsigned char* p)
        {
            std::uint64_t v = 0;
            for (int i = 7; i >= 0; --i)
            {
                v = (v << 8) | p[i];
            }
            return v;
        }

        // Each step can be undone, the multipliers being odd, so two different inputs never give
        // the same result here.
        inline std::uint64_t fmix64(std::uint64_t k)
        {
            k ^= k >> 33;
            k *= 0xff51afd7ed558ccdull;
            k ^= k >> 33;
            k *= 0xc4ceb9fe1a85ec53ull;
            k ^= k >> 33;
            return k;
        }

        // The order of the halves matters: h1 takes in the old h2, then h2 takes in the h1 just
        // updated.
        inline void mixBlock(std::uint64_t& h1, std::uint64_t& h2, const unsigned char* block)
        {
            std::uint64_t k1 = read64(block);
            std::uint64_t k2 = read64(block + 8);

            k1 *= Murmur128C1;
            k1 = rotl64(k1, 31);
            k1 *= Murmur128C2;
            h1 ^= k1;
            h1 = rotl64(h1, 27);
            h1 += h2;
            h1 = h1 * 5 + 0x52dce729;

            k2 *= Murmur128C2;
            k2 = rotl64(k2, 33);
            k2 *= Murmur128C1;
            h2 ^= k2;
            h2 = rotl64(h2, 31);
            h2 += h1;
            h2 = h2 * 5 + 0x38495ab5;
        }
    } // namespace

    CMurmurHash3_128::CMurmurHash3_128(unsigned int seed) : m_h1(seed), m_h2(seed), m_tail{}, m_total(0), m_seed(seed)
    {
    }

    void CMurmurHash3_128::reset()
    {
        m_h1 = m_seed;
        m_h2 = m_seed;
        std::memset(m_tail, 0, sizeof(m_tail));
        m_total = 0;
    }

    void CMurmurHash3_128::update(const void* data, std::uint64_t length)
    {
        if (length == 0)
        {
            return;
        }
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        // With 20 bytes fed before, pending is 4: a 30-byte piece gives 12 to complete the tail,
        // 16 as a direct block and leaves 2 waiting.
        std::uint64_t pending = m_total & 15u;
        m_total += length;

        if (pending != 0)
        {
            std::uint64_t fill = 16 - pending;
            if (fill > length)
            {
                fill = length;
            }
            std::memcpy(m_tail + pending, bytes, fill);
            bytes += fill;
            length -= fill;
            // Still short of a block, so the bytes stay in m_tail until a later call completes it.
            if (pending + fill < 16)
            {
                return;
            }
            mixBlock(m_h1, m_h2, m_tail);
        }

        while (length >= 16)
        {
            mixBlock(m_h1, m_h2, bytes);
            bytes += 16;
            length -= 16;
        }
        if (length != 0)
        {
            std::memcpy(m_tail, bytes, length);
        }
    }

    std::uint64_t* CMurmurHash3_128::getValue(std::uint64_t out[2]) const
    {
        std::uint64_t h1 = m_h1;
        std::uint64_t h2 = m_h2;
        const unsigned int rest = unsigned(m_total & 15u);
        const unsigned char* tail = m_tail;

        std::uint64_t k1 = 0;
        std::uint64_t k2 = 0;
        // Tail bytes from the ninth on form k2, little-endian. For rest 11, tail[10] is shifted by
        // 16, tail[9] by 8 and tail[8] by 0.
        for (unsigned int i = rest; i > 8; --i)
        {
            k2 ^= std::uint64_t(tail[i - 1]) << ((i - 9) * 8);
        }
        if (rest > 8)
        {
            k2 *= Murmur128C2;
            k2 = rotl64(k2, 33);
            k2 *= Murmur128C1;
            h2 ^= k2;
        }
        // The first eight tail bytes, or fewer, form k1 the same way.
        for (unsigned int i = rest < 8 ? rest : 8; i > 0; --i)
        {
            k1 ^= std::uint64_t(tail[i - 1]) << ((i - 1) * 8);
        }
        if (rest > 0)
        {
            k1 *= Murmur128C1;
            k1 = rotl64(k1, 31);
            k1 *= Murmur128C2;
            h1 ^= k1;
        }

        h1 ^= m_total;
        h2 ^= m_total;
        // The lanes are added into each other before and after fmix64, so both output halves
        // depend on both lanes.
        h1 += h2;
        h2 += h1;
        h1 = fmix64(h1);
        h2 = fmix64(h2);
        h1 += h2;
        h2 += h1;

        out[0] = h1;
        out[1] = h2;
        return out;
    }
} // namespace Orvane::Engine
