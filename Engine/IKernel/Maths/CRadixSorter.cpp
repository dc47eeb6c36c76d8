#include "IKernel/Maths/CRadixSorter.h"

#include <cstring>
#include <utility>

namespace Orvane::Engine
{
    namespace
    {
        inline std::uint32_t radixKeyBits(const float* keys, std::uint32_t index)
        {
            std::uint32_t bits;
            std::memcpy(&bits, keys + index, sizeof(bits));
            return bits;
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
        {
            const std::uint32_t* ranks = m_ranks->getData();
            float previous = keys[ranks[0]];
            bool coherent = true;
            for (std::uint32_t i = 0; i < n; ++i)
            {
                if (coherent)
                {
                    const float current = keys[ranks[i]];
                    if (current >= previous)
                    {
                        previous = current;
                    }
                    else
                    {
                        coherent = false;
                    }
                }
                const std::uint32_t bits = radixKeyBits(keys, i);
                ++histograms[0][bits & 0xff];
                ++histograms[1][(bits >> 8) & 0xff];
                ++histograms[2][(bits >> 16) & 0xff];
                ++histograms[3][bits >> 24];
            }
            if (coherent)
            {
                return;
            }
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
            const int shift = pass * 8;
            const std::uint32_t* histogram = histograms[pass];
            if (histogram[(firstBits >> shift) & 0xff] == n)
            {
                continue;
            }
            offsets[0] = 0;
            for (int x = 1; x < 256; ++x)
            {
                offsets[x] = offsets[x - 1] + histogram[x - 1];
            }
            const std::uint32_t* ranks = m_ranks->getData();
            std::uint32_t* scratch = m_scratch->getData();
            for (std::uint32_t i = 0; i < n; ++i)
            {
                const std::uint32_t r = ranks[i];
                scratch[offsets[(radixKeyBits(keys, r) >> shift) & 0xff]++] = r;
            }
            std::swap(m_ranks, m_scratch);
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
} // namespace Orvane::Engine
