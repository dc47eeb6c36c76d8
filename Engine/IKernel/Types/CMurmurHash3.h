#pragma once

#include "IKernel/Types/CHashFunction.h"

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

    private:
        unsigned int m_h;
        unsigned char m_tail[4];
        unsigned int m_total;
        unsigned int m_seed;
    };
} // namespace Orvane::Engine
