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
        const std::uint32_t n = static_cast<std::uint32_t>(count);

        std::uint32_t histograms[4][256] = {};
        if (radixCount(keys, m_ranks->getData(), n, histograms))
        {
            return;
        }

        std::uint32_t negatives = 0;
        for (int x = 128; x < 256; ++x)
        {
            negatives += histograms[3][x];
        }

        const std::uint32_t firstBits = radixKeyBits(keys, 0);
        std::uint32_t offsets[256];
        for (int pass = 0; pass < 3; ++pass)
        {
            if (radixPass(keys, m_ranks->getData(), m_scratch->getData(), n, pass * 8, histograms[pass]))
            {
                std::swap(m_ranks, m_scratch);
            }
        }

        const std::uint32_t* top = histograms[3];
        const std::uint32_t* ranks = m_ranks->getData();
        std::uint32_t* scratch = m_scratch->getData();
        if (top[firstBits >> 24] == n)
        {
            if ((firstBits >> 24) >= 128)
            {
                // All negative with one top byte: the lower bytes ordered magnitudes, so reverse.
                for (std::uint32_t x = 0; x < n; ++x)
                {
                    scratch[x] = ranks[n - 1 - x];
                }
                std::swap(m_ranks, m_scratch);
            }
            return;
        }

        offsets[0] = negatives;
        for (int x = 1; x < 128; ++x)
        {
            offsets[x] = offsets[x - 1] + top[x - 1];
        }
        // Negative bins fill from their ends downwards, larger magnitudes first.
        offsets[255] = 0;
        for (int x = 254; x >= 128; --x)
        {
            offsets[x] = offsets[x + 1] + top[x + 1];
        }
        for (int x = 128; x < 256; ++x)
        {
            offsets[x] += top[x];
        }
        for (std::uint32_t i = 0; i < n; ++i)
        {
            if (i + radixPrefetchDistance < n)
            {
                __builtin_prefetch(keys + ranks[i + radixPrefetchDistance]);
            }
            const std::uint32_t r = ranks[i];
            const std::uint32_t x = radixKeyBits(keys, r) >> 24;
            if (x < 128)
            {
                scratch[offsets[x]++] = r;
            }
            else
            {
                scratch[--offsets[x]] = r;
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
