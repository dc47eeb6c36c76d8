/*
 * Computes a 64-bit hash of a byte range, choosing one of four routines by length: up to 16, 32 or
 * 64 bytes, or longer. The short routines read words from both ends and let them overlap, so no
 * length needs padding or a leftover loop. Arithmetic wraps modulo 2^64 by design, and changing a
 * constant, a shift or the order of steps changes the resulting hashes.
 */
#include "IKernel/Types/HashString64.h"

#include <utility>

namespace Orvane::Engine
{
    namespace
    {
        using U64 = std::uint64_t;
        using U32 = std::uint32_t;

        constexpr U64 K0 = 0xc3a5c85c97cb3127ull;
        constexpr U64 K1 = 0xb492b66fbe98f273ull;
        constexpr U64 K2 = 0x9ae16a3b2f90404full;

        // Builds the word from single bytes with p[0] lowest, so the result depends on neither the
        // machine's byte order nor the alignment of p.
        inline U64 fetch64(const unsigned char* p)
        {
            U64 v = 0;
            for (int i = 7; i >= 0; --i)
            {
                v = (v << 8) | p[i];
            }
            return v;
        }

        inline U32 fetch32(const unsigned char* p)
        {
            return U32(p[0]) | (U32(p[1]) << 8) | (U32(p[2]) << 16) | (U32(p[3]) << 24);
        }

        inline U64 rotate(U64 value, int shift)
        {
            // A zero shift is handled apart because shifting a 64-bit value by 64 is undefined.
            return shift == 0 ? value : ((value >> shift) | (value << (64 - shift)));
        }

        inline U64 shiftMix(U64 value)
        {
            // Folds the top 17 bits into the lowest 17; multiplication alone carries changes only
            // upwards.
            return value ^ (value >> 47);
        }

        inline U64 byteSwap(U64 value)
        {
            return __builtin_bswap64(value);
        }

        inline U64 hashLen16(U64 u, U64 v, U64 mul)
        {
            U64 a = (u ^ v) * mul;
            a ^= (a >> 47);
            U64 b = (v ^ a) * mul;
            b ^= (b >> 47);
            b *= mul;
            return b;
        }

        inline U64 hashLen16(U64 u, U64 v)
        {
            return hashLen16(u, v, 0x9ddfea08eb382d69ull);
        }

        U64 hashLen0to16(const unsigned char* s, U64 len)
        {
            if (len >= 8)
            {
                // K2 is odd and len * 2 is even, so the multiplier is odd and multiplying by it
                // loses no information, while the length still influences the result.
                U64 mul = K2 + len * 2;
                U64 a = fetch64(s) + K2;
                // For 10 bytes the two reads cover 0-7 and 2-9.
                U64 b = fetch64(s + len - 8);
                U64 c = rotate(b, 37) * mul + a;
                U64 d = (rotate(a, 25) + b) * mul;
                return hashLen16(c, d, mul);
            }
            if (len >= 4)
            {
                U64 mul = K2 + len * 2;
                U64 a = fetch32(s);
                return hashLen16(len + (a << 3), fetch32(s + len - 4), mul);
            }
            if (len > 0)
            {
                unsigned char a = s[0];
                // With one byte all three picks are the same byte; with two, the middle and last
                // coincide; with three, each is distinct.
                unsigned char b = s[len >> 1];
                unsigned char c = s[len - 1];
                U32 y = U32(a) + (U32(b) << 8);
                U32 z = U32(len) + (U32(c) << 2);
                return shiftMix(y * K2 ^ z * K0) * K2;
            }
            // An empty range returns a constant without reading s, so the pointer may be null
            // then.
            return K2;
        }

        U64 hashLen17to32(const unsigned char* s, U64 len)
        {
            // Reads the first and last 16 bytes; for a length of 20 these are 0-15 and 4-19.
            U64 mul = K2 + len * 2;
            U64 a = fetch64(s) * K1;
            U64 b = fetch64(s + 8);
            U64 c = fetch64(s + len - 8) * mul;
            U64 d = fetch64(s + len - 16) * K2;
            return hashLen16(rotate(a + b, 43) + rotate(c, 30) + d, a + rotate(b + K2, 18) + c, mul);
        }

        U64 hashLen33to64(const unsigned char* s, U64 len)
        {
            // Reads the first and last 32 bytes, which together cover up to 64.
            U64 mul = K2 + len * 2;
            U64 a = fetch64(s) * K2;
            U64 b = fetch64(s + 8);
            U64 c = fetch64(s + len - 24);
            U64 d = fetch64(s + len - 32);
            U64 e = fetch64(s + 16) * K2;
            U64 f = fetch64(s + 24) * 9;
            U64 g = fetch64(s + len - 8);
            U64 h = fetch64(s + len - 16) * mul;
            U64 u = rotate(a + g, 43) + (rotate(b, 30) + c) * 9;
            U64 v = ((a + g) ^ d) + f + 1;
            U64 w = byteSwap((u + v) * mul) + h;
            U64 x = rotate(e + f, 42) + c;
            U64 y = (byteSwap((v + w) * mul) + g) * mul;
            U64 z = e + f + c;
            a = byteSwap((x + z) * mul + y) + b;
            b = shiftMix((z + a) * mul + d + h) * mul;
            return b + x;
        }

        // Mixes four words into two seeds with additions and rotations only. The first result is a
        // plus all four words; the stronger mixing comes from the K1 multiplications in the main
        // loop.
        std::pair<U64, U64> weakHashLen32WithSeeds(U64 w, U64 x, U64 y, U64 z, U64 a, U64 b)
        {
            a += w;
            b = rotate(b + a + z, 21);
            U64 c = a;
            a += x;
            a += y;
            b += rotate(a, 44);
            return {a + z, b + c};
        }

        std::pair<U64, U64> weakHashLen32WithSeeds(const unsigned char* s, U64 a, U64 b)
        {
            return weakHashLen32WithSeeds(fetch64(s), fetch64(s + 8), fetch64(s + 16), fetch64(s + 24), a, b);
        }
    } // namespace

    std::uint64_t hashString64(const void* data, std::uint64_t length)
    {
        const unsigned char* s = static_cast<const unsigned char*>(data);
        U64 len = length;
        if (len <= 32)
        {
            return len <= 16 ? hashLen0to16(s, len) : hashLen17to32(s, len);
        }
        if (len <= 64)
        {
            return hashLen33to64(s, len);
        }

        // Longer strings: hash the end first, then walk 64-byte chunks keeping 56 bytes of state.
        U64 x = fetch64(s + len - 40);
        // These reads from the end must come before the loop, which changes both s and len.
        U64 y = fetch64(s + len - 16) + fetch64(s + len - 56);
        U64 z = hashLen16(fetch64(s + len - 48) + len, fetch64(s + len - 24));
        std::pair<U64, U64> v = weakHashLen32WithSeeds(s + len - 64, len, z);
        std::pair<U64, U64> w = weakHashLen32WithSeeds(s + len - 32, y + K1, x);
        x = x * K1 + fetch64(s);

        // Rounds down to whole chunks, leaving the last 1 to 64 bytes to the reads above: 128
        // gives 64 and one pass, 200 gives 192 and three. The length is over 64 here, so the loop
        // has at least one chunk.
        len = (len - 1) & ~U64(63);
        do
        {
            x = rotate(x + y + v.first + fetch64(s + 8), 37) * K1;
            y = rotate(y + v.second + fetch64(s + 48), 42) * K1;
            x ^= w.second;
            y += v.first + fetch64(s + 40);
            z = rotate(z + w.first, 33) * K1;
            // v is renewed before w and still uses the old w.first, so the two lines cannot trade
            // places.
            v = weakHashLen32WithSeeds(s, v.second * K1, x + w.first);
            w = weakHashLen32WithSeeds(s + 32, z + w.second, y + fetch64(s + 16));
            std::swap(z, x);
            s += 64;
            len -= 64;
        } while (len != 0);
        return hashLen16(hashLen16(v.first, w.first) + shiftMix(y) * K1 + z, hashLen16(v.second, w.second) + x);
    }
} // namespace Orvane::Engine
