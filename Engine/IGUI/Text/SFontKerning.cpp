/*
 * Loads a font's kerning pairs from GDI and looks up the amount for two neighbouring codes. read()
 * must run first: it fills both arrays, and amount() jumps through m_index to the first pair of a
 * code and scans on from there.
 */
#include "IGUI/Text/SFontKerning.h"

#include "Platform/Gdi/CGdiFonts.h"

namespace Orvane::Engine
{
    namespace FontKerningDetail
    {
        constexpr unsigned int NoKerning = 0xFFFFFFFFu;
    }

    void SFontKerning::read(Orvane::Platform::HDC context)
    {
        using Orvane::Platform::CGdiFonts;
        m_pairs.clear();
        m_index.clear();
        const std::uint32_t count = CGdiFonts::getKerningPairsA(context, 0, nullptr);
        if (count == 0)
        {
            return;
        }
        m_pairs.setSize(count);
        CGdiFonts::getKerningPairsA(context, count, m_pairs.getData());
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const unsigned int first = m_pairs[i].wFirst;
            if (m_index.getSize() < first + 1u)
            {
                m_index.resize(first + 1u, FontKerningDetail::NoKerning);
            }
            // Later pairs of the same code leave the entry alone, so it stays at the start of the
            // run.
            if (m_index[first] == FontKerningDetail::NoKerning)
            {
                m_index[first] = i;
            }
        }
    }

    float SFontKerning::amount(std::uint32_t code, std::uint32_t next) const
    {
        if (code >= m_index.getSize())
        {
            return 0.0f;
        }
        const std::uint64_t n = m_pairs.getSize();
        // For a code without pairs the start is NoKerning, far beyond n, so the loop body never
        // runs.
        for (std::uint64_t j = m_index[code]; j < n && m_pairs[j].wFirst == code; ++j)
        {
            if (m_pairs[j].wSecond == next)
            {
                return static_cast<float>(m_pairs[j].iKernAmount);
            }
        }
        return 0.0f;
    }
} // namespace Orvane::Engine
