#pragma once

namespace Orvane::Engine
{
    // An incremental 32-bit hash: bytes are fed in any number of pieces and the value of everything fed
    // since the last reset can be read at any time without disturbing the state.
    class CHashFunction
    {
    public:
        virtual ~CHashFunction() = default;

        // Whether the hash can be fed in pieces; every hash of the kernel can.
        virtual bool isIncremental() const = 0;
        virtual unsigned int getValue() const = 0;
        // reset + update + getValue in one call.
        virtual unsigned int hash(const void* data, unsigned int length);
        virtual void update(const void* data, unsigned int length) = 0;
        virtual void reset() = 0;
    };
} // namespace Orvane::Engine
