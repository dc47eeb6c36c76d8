#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // A growable set of bit flags (component and system masks of entities). Bit i lives in word i / 64
    // at bit i % 64. The field grows in whole 64-bit words and never shrinks; bits at or beyond the bit
    // count read as 0. The 16-bit count limits indexes to 0..65534.
    class CBitField
    {
    public:
        static constexpr std::uint32_t MaxIndex = 0xFFFEu;

        CBitField() = default;
        CBitField(const CBitField& other);
        CBitField(CBitField&& other) noexcept;
        CBitField& operator=(const CBitField& other);
        CBitField& operator=(CBitField&& other) noexcept;
        ~CBitField();

        // Sets or clears a bit, growing the field; an index above MaxIndex throws
        // CInvalidArgumentException and leaves the field unchanged.
        void set(std::uint32_t index, bool value);
        bool test(std::uint32_t index) const;
        // The lowest set index at or above index, or -1.
        int findNextSet(std::uint32_t index) const;

        std::uint16_t getBitCount() const { return m_bitCount; }
        std::uint16_t getWordCount() const { return m_wordCount; }
        // For word-wise comparison of masks; null until a bit has been touched.
        const std::uint64_t* getWords() const { return m_words; }

    private:
        std::uint64_t* m_words = nullptr;
        std::uint16_t m_bitCount = 0;
        std::uint16_t m_wordCount = 0;
    };
} // namespace Orvane::Engine
