/*
 * Advances a CRC-32 byte by byte through a 256-entry table built at compile time, keeping the
 * register between calls in its finished, inverted form.
 */
#include "IKernel/Types/CCrc32.h"

#include <array>
#include <cstdint>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::array<std::uint32_t, 256> makeTable()
        {
            std::array<std::uint32_t, 256> table{};
            for (std::uint32_t i = 0; i < 256; ++i)
            {
                std::uint32_t c = i;
                for (int bit = 0; bit < 8; ++bit)
                {
                    c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
                }
                table[i] = c;
            }
            return table;
        }

        constexpr std::array<std::uint32_t, 256> CrcTable = makeTable();
    } // namespace

    void CCrc32::update(const void* data, unsigned int length)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        // Undoes the inversion that ended the previous call, so pieces chain; from the reset value
        // 0 this gives the standard start 0xFFFFFFFF.
        std::uint32_t c = ~m_value;
        for (unsigned int i = 0; i < length; ++i)
        {
            c = CrcTable[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
        }
        m_value = ~c;
    }
} // namespace Orvane::Engine
