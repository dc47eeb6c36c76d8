#pragma once

#include "IKernel/Debugging/CException.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Fields packed into one unsigned integer from the least significant bit upward, in the order they
    // are written or read. Overrunning the integer or writing a value wider than its field is a
    // programming error: it is asserted, and the bit field is left as it was (a read gives 0).
    template <typename Type>
    class CIntBitField
    {
    public:
        static constexpr std::uint32_t Bits = sizeof(Type) * 8;

        CIntBitField() = default;
        explicit CIntBitField(Type value) : m_value(value) {}

        // Replaces the count bits at the offset with value and moves past them.
        void write(Type value, std::uint32_t count)
        {
            const Type maxVal = _mask(count);
            ORVANE_ASSERT(value <= maxVal);
            ORVANE_ASSERT(m_offset + count <= (sizeof(Type) * 8));
            if (value > maxVal || m_offset + count > Bits || count == 0)
            {
                return;
            }
            m_value = static_cast<Type>((m_value & ~static_cast<Type>(maxVal << m_offset)) | (value << m_offset));
            m_offset = static_cast<std::uint16_t>(m_offset + count);
        }

        // The count bits at the offset; moves past them.
        Type read(std::uint32_t count)
        {
            ORVANE_ASSERT(m_offset + count <= (sizeof(Type) * 8));
            if (m_offset + count > Bits || count == 0)
            {
                return 0;
            }
            const Type value = static_cast<Type>((m_value >> m_offset) & _mask(count));
            m_offset = static_cast<std::uint16_t>(m_offset + count);
            return value;
        }

        Type getValue() const { return m_value; }
        void setValue(Type value) { m_value = value; }
        std::uint16_t getOffset() const { return m_offset; }
        void setOffset(std::uint16_t offset) { m_offset = offset; }

    private:
        static Type _mask(std::uint32_t count)
        {
            return count >= Bits ? static_cast<Type>(~Type(0)) : static_cast<Type>((Type(1) << count) - 1);
        }

        Type m_value = 0;
        std::uint16_t m_offset = 0;
    };
} // namespace Orvane::Engine
