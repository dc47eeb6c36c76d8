/*
 * Keeps a 624-word state and hands it out one 32-bit word at a time, rebuilding all of it in place
 * once it is spent. seed() fills the state and marks it spent, so the first getUInt() generates
 * before it returns anything. The float and double forms each use up one word and scale it to [0,
 * 1], both ends included.
 */
#include "IKernel/Maths/CMersenneTwister.h"

#include <new>

namespace Orvane::Engine
{
    namespace
    {
        // Parameters of SFMT-19937; changing one changes the sequences and voids the known period.
        constexpr int SfmtBlocks = 156;
        constexpr int SfmtWords = SfmtBlocks * 4;
        constexpr int SfmtPos1 = 122;
        constexpr int SfmtSl1 = 18;
        constexpr int SfmtSr1 = 11;
        constexpr std::uint32_t SfmtMask[4] = {0xdfffffefu, 0xddfecb7fu, 0xbffaffffu, 0xbffffff6u};
        constexpr std::uint32_t SfmtParity[4] = {0x00000001u, 0x00000000u, 0x00000000u, 0x13c9e684u};
        constexpr double SfmtUnit = 1.0 / 4294967295.0;

        struct alignas(16) SSfmtState
        {
            std::uint32_t words[SfmtWords];
            // Next word to hand out; SfmtWords means the state is used up.
            std::uint32_t index;
        };

        struct SSfmtBlock
        {
            std::uint32_t u[4];
        };

        // 128-bit shifts by whole bytes, the four 32-bit words taken as one little-endian value.
        inline SSfmtBlock sfmtShiftLeft8(const std::uint32_t* a)
        {
            const std::uint64_t hi = (std::uint64_t(a[3]) << 32) | a[2];
            const std::uint64_t lo = (std::uint64_t(a[1]) << 32) | a[0];
            // The top byte of the low half carries into the high half: a[1] = 0xAB000000 puts 0xAB
            // into u[2].
            const std::uint64_t outHi = (hi << 8) | (lo >> 56);
            const std::uint64_t outLo = lo << 8;
            return {{std::uint32_t(outLo), std::uint32_t(outLo >> 32), std::uint32_t(outHi), std::uint32_t(outHi >> 32)}};
        }

        inline SSfmtBlock sfmtShiftRight8(const std::uint32_t* a)
        {
            const std::uint64_t hi = (std::uint64_t(a[3]) << 32) | a[2];
            const std::uint64_t lo = (std::uint64_t(a[1]) << 32) | a[0];
            const std::uint64_t outLo = (lo >> 8) | (hi << 56);
            const std::uint64_t outHi = hi >> 8;
            return {{std::uint32_t(outLo), std::uint32_t(outLo >> 32), std::uint32_t(outHi), std::uint32_t(outHi >> 32)}};
        }

        SSfmtState& sfmtState(void* state) { return *static_cast<SSfmtState*>(state); }
    }

    CMersenneTwister::CMersenneTwister()
    {
        // Raw aligned storage with no constructor run; seed() fills it before use, and the
        // destructor must release it with the same alignment.
        m_state = ::operator new(sizeof(SSfmtState), std::align_val_t(16));
        seed(DefaultSeed);
    }

    CMersenneTwister::~CMersenneTwister()
    {
        ::operator delete(m_state, std::align_val_t(16));
    }

    void CMersenneTwister::seed(std::uint32_t value)
    {
        SSfmtState& state = sfmtState(m_state);
        std::uint32_t* w = state.words;
        w[0] = value;
        for (std::uint32_t i = 1; i < SfmtWords; ++i)
        {
            w[i] = 1812433253u * (w[i - 1] ^ (w[i - 1] >> 30)) + i;
        }
        state.index = SfmtWords;

        // Period certification.
        std::uint32_t inner = 0;
        // Takes the parity of the state bits selected by SfmtParity, folded down to bit 0. If it
        // is even, flipping bit 0 of w[0], which the mask includes, makes it odd, as the full
        // period requires.
        for (int i = 0; i < 4; ++i)
        {
            inner ^= w[i] & SfmtParity[i];
        }
        for (int s = 16; s > 0; s >>= 1)
        {
            inner ^= inner >> s;
        }
        if ((inner & 1u) == 0)
        {
            w[0] ^= 1u;
        }
    }

    // Renews the blocks in ascending order. r1 and r2 are the two blocks made just before, at
    // first the last two of the previous round. From i = 34 on, b wraps to the start and reads
    // blocks already renewed in this pass, so the order matters.
    void CMersenneTwister::_generateAll()
    {
        std::uint32_t* w = sfmtState(m_state).words;
        const std::uint32_t* r1 = w + (SfmtBlocks - 2) * 4;
        const std::uint32_t* r2 = w + (SfmtBlocks - 1) * 4;
        for (int i = 0; i < SfmtBlocks; ++i)
        {
            std::uint32_t* a = w + i * 4;
            const std::uint32_t* b = w + ((i + SfmtPos1) % SfmtBlocks) * 4;
            const SSfmtBlock x = sfmtShiftLeft8(a);
            const SSfmtBlock y = sfmtShiftRight8(r1);
            for (int lane = 0; lane < 4; ++lane)
            {
                a[lane] = a[lane] ^ x.u[lane] ^ ((b[lane] >> SfmtSr1) & SfmtMask[lane]) ^ y.u[lane] ^
                          (r2[lane] << SfmtSl1);
            }
            r1 = r2;
            r2 = a;
        }
    }

    std::uint32_t CMersenneTwister::getUInt()
    {
        SSfmtState& state = sfmtState(m_state);
        if (state.index >= SfmtWords)
        {
            _generateAll();
            state.index = 0;
        }
        return state.words[state.index++];
    }

    float CMersenneTwister::toFloat(std::uint32_t u)
    {
        // Dividing by 2^32 - 1 lets 0xffffffff reach exactly 1, so callers cannot assume a result
        // below 1.
        return static_cast<float>(u * SfmtUnit);
    }

    double CMersenneTwister::toDouble(std::uint32_t u)
    {
        return u * SfmtUnit;
    }

    float CMersenneTwister::getFloat()
    {
        return toFloat(getUInt());
    }

    double CMersenneTwister::getDouble()
    {
        return toDouble(getUInt());
    }
} // namespace Orvane::Engine
