#include "IKernel/Maths/CRadixSorter.h"

#include <cstring>
#include <utility>

namespace Orvane::Engine
{
    namespace
    {
        constexpr std::uint32_t radixPrefetchDistance = 16;

        inline std::uint32_t radixKeyBits(const float* keys, std::uint32_t index)
        {
            std::uint32_t bits;
            std::memcpy(&bits, keys + index, sizeof(bits));
            return bits;
        }

        inline std::uint64_t radixKeyBits(const std::uint64_t* keys, std::uint32_t index) { return keys[index]; }

        // Byte histograms of every key; true when the previous rank order already sorts the keys
        // (the order of the keys' values, which for floats is not that of their bit patterns).
        template <typename TKey, int Bytes>
        bool radixCount(const TKey* keys, const std::uint32_t* ranks, std::uint32_t n, std::uint32_t (&histograms)[Bytes][256])
        {
            TKey previous = keys[ranks[0]];
            bool coherent = true;
            for (std::uint32_t i = 0; i < n; ++i)
            {
                if (coherent)
                {
                    const TKey current = keys[ranks[i]];
                    if (current >= previous)
                    {
                        previous = current;
                    }
                    else
                    {
                        coherent = false;
                    }
                }
                const auto bits = radixKeyBits(keys, i);
                for (int b = 0; b < Bytes; ++b)
                {
                    ++histograms[b][(bits >> (8 * b)) & 0xff];
                }
            }
            return coherent;
        }

        // One stable pass over the byte at shift; false (nothing moved) when every key shares that byte.
        template <typename TKey>
        bool radixPass(const TKey* keys, const std::uint32_t* ranks, std::uint32_t* scratch, std::uint32_t n, int shift,
                       const std::uint32_t* histogram)
        {
            if (histogram[(radixKeyBits(keys, 0) >> shift) & 0xff] == n)
            {
                return false;
            }
            std::uint32_t offsets[256];
            offsets[0] = 0;
            for (int x = 1; x < 256; ++x)
            {
                offsets[x] = offsets[x - 1] + histogram[x - 1];
            }
            // After the first pass the ranks reach the keys in no order: fetch a few ahead.
            std::uint32_t i = 0;
            for (; i + radixPrefetchDistance < n; ++i)
            {
                __builtin_prefetch(keys + ranks[i + radixPrefetchDistance]);
                const std::uint32_t r = ranks[i];
                scratch[offsets[(radixKeyBits(keys, r) >> shift) & 0xff]++] = r;
            }
            for (; i < n; ++i)
            {
                const std::uint32_t r = ranks[i];
                scratch[offsets[(radixKeyBits(keys, r) >> shift) & 0xff]++] = r;
            }
            return true;
        }
    }

    CRadixSorter::CRadixSorter()
        : m_ownsArrays(true), m_ranks(new CArray<std::uint32_t>()), m_scratch(new CArray<std::uint32_t>())
    {
    }

    CRadixSorter::CRadixSorter(CArray<std::uint32_t>* ranks, CArray<std::uint32_t>* scratch)
        : m_ownsArrays(false), m_ranks(ranks), m_scratch(scratch)
    {
    }

    CRadixSorter::~CRadixSorter()
    {
        if (m_ownsArrays)
        {
            delete m_ranks;
            delete m_scratch;
        }
    }

    void CRadixSorter::reset(std::uint32_t n)
    {
        m_ranks->setSize(n);
        m_scratch->setSize(n);
        // Checked access: an empty sorter is a caller error.
        std::uint32_t* ranks = &m_ranks->get(0);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            ranks[i] = i;
        }
    }

    void CRadixSorter::sort(const float* keys)
    {
        const std::uint64_t count = m_ranks->getSize();
        if (keys == nullptr || count == 0)
        {
            return;
        }
        const auto n = static_cast<std::uint32_t>(count);
        // Three passes over the lower 24 bits, then one over the top 8, which hold the sign. Wider digits take
        // fewer passes but scatter to more places at once, which measured slower for a million keys.
        constexpr int lowPasses = 3;
        constexpr int lowBits = 8;
        constexpr std::uint32_t lowBins = 1u << lowBits;
        constexpr int topShift = 32 + lowPasses * lowBits;
        constexpr std::uint32_t topBins = 1u << (64 - topShift);
        constexpr std::uint32_t firstNegative = topBins / 2;

        if (m_pairCapacity < n)
        {
            m_pairs.reset(new std::uint64_t[2 * static_cast<std::uint64_t>(n)]);
            m_pairCapacity = n;
        }
        std::uint64_t* from = m_pairs.get();
        std::uint64_t* to = from + n;

        // One pass in rank order: the order check, the histograms, and each key's bits beside its rank.
        std::uint32_t low[lowPasses][lowBins] = {};
        std::uint32_t top[topBins] = {};
        const std::uint32_t* ranks = m_ranks->getData();
        bool coherent = true;
        float previous = keys[ranks[0]];
        for (std::uint32_t i = 0; i < n; ++i)
        {
            if (i + radixPrefetchDistance < n)
            {
                __builtin_prefetch(keys + ranks[i + radixPrefetchDistance]);
            }
            const std::uint32_t r = ranks[i];
            if (coherent)
            {
                const float current = keys[r];
                if (current >= previous)
                {
                    previous = current;
                }
                else
                {
                    coherent = false;
                }
            }
            const std::uint64_t pair = static_cast<std::uint64_t>(radixKeyBits(keys, r)) << 32 | r;
            for (int pass = 0; pass < lowPasses; ++pass)
            {
                ++low[pass][(pair >> (32 + pass * lowBits)) & (lowBins - 1)];
            }
            ++top[pair >> topShift];
            from[i] = pair;
        }
        if (coherent)
        {
            return;
        }

        // Stable passes over the lower bits; a pass where every key shares the digit moves nothing.
        for (int pass = 0; pass < lowPasses; ++pass)
        {
            const int shift = 32 + pass * lowBits;
            const std::uint32_t* histogram = low[pass];
            if (histogram[(from[0] >> shift) & (lowBins - 1)] == n)
            {
                continue;
            }
            std::uint32_t offsets[lowBins];
            std::uint32_t sum = 0;
            for (std::uint32_t x = 0; x < lowBins; ++x)
            {
                offsets[x] = sum;
                sum += histogram[x];
            }
            for (std::uint32_t i = 0; i < n; ++i)
            {
                const std::uint64_t pair = from[i];
                to[offsets[(pair >> shift) & (lowBins - 1)]++] = pair;
            }
            std::swap(from, to);
        }

        // The top digit writes the ranks alone. Negative keys order by descending magnitude: their bins come
        // first, the most negative first, and fill from their ends downwards.
        std::uint32_t* out = m_scratch->getData();
        const auto firstTop = static_cast<std::uint32_t>(from[0] >> topShift);
        if (top[firstTop] == n)
        {
            const bool negative = firstTop >= firstNegative;
            for (std::uint32_t x = 0; x < n; ++x)
            {
                out[x] = static_cast<std::uint32_t>(from[negative ? n - 1 - x : x]);
            }
            std::swap(m_ranks, m_scratch);
            return;
        }
        std::uint32_t offsets[topBins];
        std::uint32_t end = 0;
        for (std::uint32_t x = topBins; x-- > firstNegative;)
        {
            end += top[x];
            offsets[x] = end;
        }
        for (std::uint32_t x = 0; x < firstNegative; ++x)
        {
            offsets[x] = end;
            end += top[x];
        }
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const std::uint64_t pair = from[i];
            const auto x = static_cast<std::uint32_t>(pair >> topShift);
            if (x < firstNegative)
            {
                out[offsets[x]++] = static_cast<std::uint32_t>(pair);
            }
            else
            {
                out[--offsets[x]] = static_cast<std::uint32_t>(pair);
            }
        }
        std::swap(m_ranks, m_scratch);
    }

    void CRadixSorter::sort(const std::uint64_t* keys)
    {
        const std::uint64_t count = m_ranks->getSize();
        if (keys == nullptr || count == 0)
        {
            return;
        }
        const auto n = static_cast<std::uint32_t>(count);
        std::uint32_t histograms[8][256] = {};
        if (radixCount(keys, m_ranks->getData(), n, histograms))
        {
            return;
        }
        for (int pass = 0; pass < 8; ++pass)
        {
            if (radixPass(keys, m_ranks->getData(), m_scratch->getData(), n, pass * 8, histograms[pass]))
            {
                std::swap(m_ranks, m_scratch);
            }
        }
    }
} // namespace Orvane::Engine
