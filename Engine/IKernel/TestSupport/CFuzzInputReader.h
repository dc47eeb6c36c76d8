#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

namespace Orvane::Engine::Fuzzing
{
    // Bytes taken from the front of a fuzzer's input; an exhausted input gives zeros. TReal is the type of the
    // numbers drawn (float or double). The values drawn from given bytes never change: the kept seeds rely on them.
    template <typename TReal> class CFuzzInputReader
    {
        static_assert(std::is_floating_point_v<TReal>);

    public:
        CFuzzInputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

        bool empty() const { return m_offset >= m_size; }

        template <typename T> T take()
        {
            T value{};
            const std::size_t count = std::min(sizeof(T), m_size - m_offset);
            std::memcpy(&value, m_data + m_offset, count);
            m_offset += count;
            return value;
        }

        std::uint32_t below(std::uint32_t limit) { return take<std::uint8_t>() % limit; }

        // Plain values, and now and then the ones that break arithmetic.
        TReal number()
        {
            constexpr bool isDouble = std::is_same_v<TReal, double>;
            static const TReal s_special[] = {std::numeric_limits<TReal>::quiet_NaN(),
                                              std::numeric_limits<TReal>::infinity(),
                                              -std::numeric_limits<TReal>::infinity(),
                                              isDouble ? TReal(1.0e300) : TReal(3.0e38f),
                                              isDouble ? TReal(-1.0e300) : TReal(-3.0e38f),
                                              TReal(0),
                                              -TReal(0),
                                              std::numeric_limits<TReal>::denorm_min()};
            const std::uint8_t kind = take<std::uint8_t>();
            if (kind < 32)
            {
                return s_special[kind % std::size(s_special)];
            }
            return static_cast<TReal>(take<std::int16_t>()) / TReal(16);
        }

        std::vector<std::uint8_t> bytes(std::size_t count)
        {
            count = std::min(count, m_size - m_offset);
            std::vector<std::uint8_t> out(m_data + m_offset, m_data + m_offset + count);
            m_offset += count;
            return out;
        }

    private:
        const std::uint8_t* m_data;
        std::size_t m_size;
        std::size_t m_offset = 0;
    };
} // namespace Orvane::Engine::Fuzzing
