/*
 * Converts between 32-bit floats and 16-bit halves by working on their bit patterns. The
 * constructor takes sign and exponent from a 512-entry table built at compile time and sends
 * values the table can't serve to slowHalf. nearestEven is a separate path with its own rounding,
 * so the two can differ by one unit on a tie and in the sign of a zero. toFloat goes back without
 * loss.
 */
#include "IKernel/Resources/Images/SFloat16.h"

#include <array>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Sign and exponent of the half for every float sign and exponent whose half is a normal number with
        // exponent 1 to 29; the others go through the slow path (flagged by 0xFFFF).
        constexpr std::array<uint16_t, 512> makeHalfTable()
        {
            std::array<uint16_t, 512> table = {};
            for (uint32_t i = 0; i < 512; ++i)
            {
                // The index is the float's top nine bits. For 1.0 the exponent is 127, so the
                // entry is 15 << 10 = 0x3C00. The highest real entry is 0xF400, which leaves
                // 0xFFFF free as the flag.
                const uint32_t sign = (i >> 8) << 15;
                const uint32_t exponent = i & 0xFF;
                if (exponent >= 113 && exponent <= 141)
                {
                    table[i] = static_cast<uint16_t>(sign | ((exponent - 112) << 10));
                }
                else
                {
                    table[i] = 0xFFFF;
                }
            }
            return table;
        }

        constexpr std::array<uint16_t, 512> s_halfTable = makeHalfTable();

        uint16_t slowHalf(uint32_t bits)
        {
            const uint32_t sign = (bits >> 16) & 0x8000;
            const int32_t floatExponent = static_cast<int32_t>((bits >> 23) & 0xFF);
            uint32_t mantissa = bits & 0x7FFFFF;
            int32_t exponent = floatExponent - 112;

            if (floatExponent == 255)
            {
                if (mantissa == 0)
                {
                    return static_cast<uint16_t>(sign | 0x7C00);
                }
                uint32_t payload = mantissa >> 13;
                // Without this, a NaN whose top ten mantissa bits are zero would turn into
                // infinity.
                if (payload == 0)
                {
                    payload = 1;
                }
                return static_cast<uint16_t>(sign | 0x7C00 | payload);
            }
            // Magnitudes below 2^-25 give +0, negative ones included.
            if (exponent < -10)
            {
                return 0;
            }
            if (exponent <= 0)
            {
                // Makes the hidden bit explicit and shifts it into place: 2^-24 has exponent -9,
                // so 0x800000 >> 10 = 0x2000, which the final shift by 13 turns into 1.
                uint32_t denormal = (mantissa | 0x800000) >> (1 - exponent);
                // 0x1000 is half of the last kept bit, so ties round up in magnitude and 2^-25
                // becomes 2^-24. A carry into bit 10 of the result yields the smallest normal
                // half.
                if (denormal & 0x1000)
                {
                    denormal += 0x2000;
                }
                return static_cast<uint16_t>(sign | (denormal >> 13));
            }
            if (mantissa & 0x1000)
            {
                mantissa += 0x2000;
                if (mantissa & 0x800000)
                {
                    mantissa = 0;
                    ++exponent;
                }
            }
            // Tested after rounding, which can lift the exponent from 30 to 31: 65520 has mantissa
            // 0x7FF000, carries, and becomes infinity.
            if (exponent > 30)
            {
                return static_cast<uint16_t>(sign | 0x7C00);
            }
            return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13));
        }
    } // namespace

    SFloat16::SFloat16(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        const uint16_t entry = s_halfTable[bits >> 23];
        if (entry != 0xFFFF)
        {
            // Added rather than or-ed so that a mantissa rounding up to 0x400 carries into the
            // exponent: the float just below 2 gives 0x3C00 + 0x400 = 0x4000, which is 2. Table
            // exponents stop at 29, so the carry can't reach infinity.
            m_bits = static_cast<uint16_t>(entry + (((bits & 0x7FFFFF) + 0x1000) >> 13));
        }
        else
        {
            m_bits = slowHalf(bits);
        }
    }

    SFloat16 SFloat16::nearestEven(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        const uint32_t sign = (bits >> 16) & 0x8000;
        const uint32_t magnitude = bits & 0x7FFFFFFF;
        // Rounds `units` (the kept bits) by the `dropped` low bits of `remainder`, ties to even.
        auto round = [](uint32_t units, uint32_t remainder, uint32_t dropped) {
            const uint32_t halfway = 1u << (dropped - 1);
            // 1 + 2^-11 is a tie with even units 0x3C00 and stays 1, where the constructor gives
            // 0x3C01.
            return remainder > halfway || (remainder == halfway && (units & 1) != 0) ? units + 1 : units;
        };
        uint32_t half;
        if (magnitude > 0x7F800000)
        {
            const uint32_t payload = (magnitude & 0x7FFFFF) >> 13;
            half = 0x7C00 | (payload != 0 ? payload : 0x200);
        }
        else if (magnitude >= 0x477FF000)
        {
            // 65520 and up (infinity included): past the largest half by half a step or more.
            half = 0x7C00;
        }
        else if (magnitude >= 0x38800000)
        {
            // Normal: the exponent re-biased from 127 to 15; a carry out of the mantissa steps the exponent.
            half = round((magnitude >> 13) - (112u << 10), magnitude & 0x1FFF, 13);
        }
        else if (magnitude >= 0x33000000)
        {
            // Subnormal: the value in units of 2^-24; 2^-25 itself is a tie and goes to 0.
            const uint32_t exponent = magnitude >> 23;
            const uint32_t mantissa = (magnitude & 0x7FFFFF) | 0x800000;
            // Ranges from 14 to 24 bits: 2^-15 has exponent 112 and gives 0x800000 >> 14 = 512
            // units.
            const uint32_t dropped = 126 - exponent;
            half = round(mantissa >> dropped, mantissa & ((1u << dropped) - 1), dropped);
        }
        else
        {
            half = 0;
        }
        // The sign goes on last, so tiny negative values become -0.
        return fromBits(static_cast<uint16_t>(sign | half));
    }

    float SFloat16::toFloat() const
    {
        const uint32_t sign = static_cast<uint32_t>(m_bits & 0x8000) << 16;
        uint32_t exponent = (m_bits >> 10) & 0x1F;
        uint32_t mantissa = m_bits & 0x3FF;
        uint32_t bits;
        if (exponent == 31)
        {
            bits = sign | 0x7F800000 | (mantissa << 13);
        }
        else if (exponent != 0)
        {
            bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
        }
        else if (mantissa == 0)
        {
            bits = sign;
        }
        else
        {
            // Denormal: shift the leading one into the hidden bit.
            exponent = 113;
            // Ends because the mantissa isn't zero here. For the bits 0x0001, ten shifts bring the
            // exponent down to 103, which stands for 2^-24.
            while ((mantissa & 0x400) == 0)
            {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
        }
        float result;
        std::memcpy(&result, &bits, sizeof(result));
        return result;
    }
} // namespace Orvane::Engine
