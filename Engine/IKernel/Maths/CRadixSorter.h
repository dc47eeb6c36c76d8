#pragma once

#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    // Orders float keys (four 8-bit radix passes) or unsigned 64-bit keys (eight)
    // by index (ranks). The previous rank order is reused: input it already sorts costs one counting pass.
    // Read the result through getRanks(): the two arrays swap roles as passes run. Floats are ordered with
    // equal positive keys in their previous rank order and equal negative keys in the reverse of it.
    class CRadixSorter
    {
    public:
        // Owns two arrays of its own.
        CRadixSorter();
        // Borrows the caller's arrays, which must outlive the sorter.
        CRadixSorter(CArray<std::uint32_t>* ranks, CArray<std::uint32_t>* scratch);
        CRadixSorter(const CRadixSorter&) = delete;
        CRadixSorter& operator=(const CRadixSorter&) = delete;
        ~CRadixSorter();

        // Sizes both arrays to n and sets ranks to 0..n-1; n = 0 raises the array range error.
        void reset(std::uint32_t n);
        // keys must hold at least as many floats as the ranks array.
        void sort(const float* keys);
        // The same for unsigned 64-bit keys, compared as integers; equal keys keep their rank order.
        void sort(const std::uint64_t* keys);

        const CArray<std::uint32_t>& getRanks() const { return *m_ranks; }
        CArray<std::uint32_t>* getRanksArray() const { return m_ranks; }

    private:
        bool m_ownsArrays;
        CArray<std::uint32_t>* m_ranks;
        CArray<std::uint32_t>* m_scratch;
        // Float sorts move each key's bits beside its rank, so that no pass reads the keys out of order:
        // two buffers of that many (bits << 32 | rank) pairs, kept between sorts.
        std::unique_ptr<std::uint64_t[]> m_pairs;
        std::uint32_t m_pairCapacity = 0;
    };
} // namespace Orvane::Engine
