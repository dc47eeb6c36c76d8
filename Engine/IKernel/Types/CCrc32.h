#pragma once

#include "IKernel/Types/CHashFunction.h"

namespace Orvane::Engine
{
    // The standard CRC-32 (reflected polynomial 0xEDB88320, as zlib and IEEE 802.3); consecutive
    // updates continue one CRC.
    class CCrc32 : public CHashFunction
    {
    public:
        CCrc32() = default;

        bool isIncremental() const override { return true; }
        unsigned int getValue() const override { return m_value; }
        void update(const void* data, unsigned int length) override;
        void reset() override { m_value = 0; }

    private:
        unsigned int m_value = 0;
    };
} // namespace Orvane::Engine
