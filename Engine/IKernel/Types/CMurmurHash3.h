#pragma once

#include "IKernel/Types/CHashFunction.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Orvane::Engine
{
    // MurmurHash3 in its x86 32-bit form, streamed: feeding in pieces gives the same value as
    // feeding everything at once. Name tags and string hashes use the seed 0xbadf00d.
    class CMurmurHash3 : public CHashFunction
    {
    public:
        static constexpr unsigned int DefaultSeed = 0xbadf00d;

        explicit CMurmurHash3(unsigned int seed = DefaultSeed);

        bool isIncremental() const override { return true; }
        unsigned int getValue() const override;
        void update(const void* data, unsigned int length) override;
        void reset() override;

        // The whole hash of length bytes in one call, every 4-byte block (read little-endian, the tail padded
        // with zero bytes) passed through transform first: callers that hash a changed form of a text (lowered,
        // say) need no copy of it. transform must map a zero byte to zero.
        template <typename Transform>
        static std::uint32_t hashOnce(const void* data, std::size_t length, std::uint32_t seed, Transform transform)
        {
            const unsigned char* bytes = static_cast<const unsigned char*>(data);
            std::uint32_t h = seed;
            const std::size_t blocks = length / 4;
            for (std::size_t i = 0; i < blocks; ++i, bytes += 4)
            {
                h ^= scrambleBlock(transform(readLittleEndian(bytes)));
                h = (h << 13) | (h >> 19);
                h = h * 5 + 0xe6546b64u;
            }
            const std::size_t tail = length & 3u;
            if (tail != 0)
            {
                std::uint32_t k = 0;
                for (std::size_t i = 0; i < tail; ++i)
                {
                    k |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
                }
                h ^= scrambleBlock(transform(k));
            }
            h ^= static_cast<std::uint32_t>(length);
            h ^= h >> 16;
            h *= 0x85ebca6bu;
            h ^= h >> 13;
            h *= 0xc2b2ae35u;
            h ^= h >> 16;
            return h;
        }

        static std::uint32_t hashOnce(const void* data, std::size_t length, std::uint32_t seed = DefaultSeed)
        {
            return hashOnce(data, length, seed, [](std::uint32_t block) { return block; });
        }

    private:
        static std::uint32_t readLittleEndian(const unsigned char* p)
        {
            std::uint32_t value;
            std::memcpy(&value, p, sizeof(value));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            value = __builtin_bswap32(value);
#endif
            return value;
        }

        static std::uint32_t scrambleBlock(std::uint32_t k)
        {
            k *= 0xcc9e2d51u;
            k = (k << 15) | (k >> 17);
            return k * 0x1b873593u;
        }

        unsigned int m_h;
        unsigned char m_tail[4];
        unsigned int m_total;
        unsigned int m_seed;
    };
} // namespace Orvane::Engine
