/*
 * Stores bits in 64-bit words from the C allocator, bit i being bit i % 64 of word i / 64. The
 * block grows only through set; test and findNextSet treat indices past the bit count as clear.
 * Bits of the last word beyond the count must stay zero, because findNextSet looks at whole words.
 * Each object owns its block: copies duplicate it and moves hand it over.
 */
#include "IKernel/Types/CBitField.h"

#include "IKernel/Debugging/CException.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Orvane::Engine
{
    // The assignment frees the block it finds, so the members must already be null and zero when
    // this body runs.
    CBitField::CBitField(const CBitField& other)
    {
        *this = other;
    }

    CBitField::CBitField(CBitField&& other) noexcept
        : m_words(other.m_words), m_bitCount(other.m_bitCount), m_wordCount(other.m_wordCount)
    {
        other.m_words = nullptr;
        other.m_bitCount = 0;
        other.m_wordCount = 0;
    }

    CBitField& CBitField::operator=(const CBitField& other)
    {
        if (this == &other)
        {
            return *this;
        }
        // The new block is filled before the old one is freed, so a failed allocation throws with
        // this field unchanged.
        std::uint64_t* words = nullptr;
        if (other.m_wordCount != 0)
        {
            words = static_cast<std::uint64_t*>(std::malloc(other.m_wordCount * sizeof(std::uint64_t)));
            if (words == nullptr)
            {
                throw std::bad_alloc();
            }
            std::memcpy(words, other.m_words, other.m_wordCount * sizeof(std::uint64_t));
        }
        std::free(m_words);
        m_words = words;
        m_bitCount = other.m_bitCount;
        m_wordCount = other.m_wordCount;
        return *this;
    }

    CBitField& CBitField::operator=(CBitField&& other) noexcept
    {
        if (this != &other)
        {
            std::free(m_words);
            m_words = other.m_words;
            m_bitCount = other.m_bitCount;
            m_wordCount = other.m_wordCount;
            other.m_words = nullptr;
            other.m_bitCount = 0;
            other.m_wordCount = 0;
        }
        return *this;
    }

    CBitField::~CBitField()
    {
        std::free(m_words);
    }

    void CBitField::set(std::uint32_t index, bool value)
    {
        // The bit count is 16-bit: index 65535 would need a count of 65536 and wrap it to 0, after
        // which a write would land outside the block. Refuse rather than corrupt the heap.
        if (index > MaxIndex)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Bit index outside the bit field range\n");
        }
        // Writing past the end grows the field even when the value is false.
        if (index >= m_bitCount)
        {
            const std::uint16_t bitCount = static_cast<std::uint16_t>(index + 1);
            // Rounds up to whole words: index 63 gives 64 bits in 1 word, index 64 gives 65 bits
            // in 2.
            const std::uint16_t wordCount = static_cast<std::uint16_t>((bitCount - 1) / 64 + 1);
            if (wordCount != m_wordCount)
            {
                // With no block yet, realloc acts as malloc. The members change only after it
                // succeeds, so on failure the old block is still owned and intact.
                void* grown = std::realloc(m_words, wordCount * sizeof(std::uint64_t));
                if (grown == nullptr)
                {
                    throw std::bad_alloc();
                }
                m_words = static_cast<std::uint64_t*>(grown);
                // realloc leaves the added words undefined, and bits that were skipped over have
                // to read as clear.
                std::memset(m_words + m_wordCount, 0, (wordCount - m_wordCount) * sizeof(std::uint64_t));
                m_wordCount = wordCount;
            }
            m_bitCount = bitCount;
        }
        const std::uint64_t mask = std::uint64_t(1) << (index % 64);
        if (value)
        {
            m_words[index / 64] |= mask;
        }
        else
        {
            m_words[index / 64] &= ~mask;
        }
    }

    bool CBitField::test(std::uint32_t index) const
    {
        ORVANE_ASSERT(index < 65536);
        if (index >= m_bitCount)
        {
            return false;
        }
        return (m_words[index / 64] >> (index % 64)) & 1u;
    }

    // The search includes index itself, so a loop over the set bits passes the last result plus
    // one. With bits 3 and 70 set, starting at 4 finds nothing in word 0, then bit 6 of word 1,
    // and returns 64 + 6 = 70.
    int CBitField::findNextSet(std::uint32_t index) const
    {
        if (index >= m_bitCount)
        {
            return -1;
        }
        std::uint32_t word = index / 64;
        // Masks off the bits below index in the first word only; later words are taken whole.
        std::uint64_t bits = m_words[word] & (~std::uint64_t(0) << (index % 64));
        while (true)
        {
            // std::countr_zero gives 64 for zero, which would point into the next word, so empty
            // words are skipped first.
            if (bits != 0)
            {
                return static_cast<int>(word * 64 + std::countr_zero(bits));
            }
            if (++word >= m_wordCount)
            {
                return -1;
            }
            bits = m_words[word];
        }
    }
} // namespace Orvane::Engine
