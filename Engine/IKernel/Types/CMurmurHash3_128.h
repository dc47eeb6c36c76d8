#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // MurmurHash3 in its x64 128-bit form with a 32-bit seed, streamed in 16-byte blocks.
    class CMurmurHash3_128
    {
    public:
        explicit CMurmurHash3_128(unsigned int seed = 0xbadf00d);
        virtual ~CMurmurHash3_128() = default;

        virtual bool isIncremental() const { return true; }
        // Writes the two halves (h1, h2) of the hash of everything fed since the reset; returns out.
        virtual std::uint64_t* getValue(std::uint64_t out[2]) const;
        virtual void update(const void* data, std::uint64_t length);
        virtual void reset();

    private:
        std::uint64_t m_h1;
        std::uint64_t m_h2;
        unsigned char m_tail[16];
        std::uint64_t m_total;
        unsigned int m_seed;
    };
} // namespace Orvane::Engine
