/*
 * Builds a banded ring image in which the colour channels hold a tint and alpha holds a density,
 * both varying along the columns. The generate method validates the settings, creates a zeroed
 * image, blends in colour bands and then adds density bands, each of which recursively splits into
 * finer ones. Band counts, places, widths and tints come from hashes of a running counter that
 * starts at the seed, so adding, dropping or reordering a draw changes all that follows. The band
 * painters work on the image held in the object and do nothing while there is none.
 */
#include "ISpace/Fields/CRingFieldMap.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/HashRandom.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CNameTag.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        std::uint32_t hash2(std::uint32_t value) { return hashInt(hashInt(value)); }

        // The band's weight profile coordinate |j / h|; a zero half width is its own centre.
        float bandT(int j, int halfWidth)
        {
            return halfWidth == 0 ? 0.0f : std::fabs(static_cast<float>(j) / static_cast<float>(halfWidth));
        }
    } // namespace

    CRingFieldMap::CRingFieldMap(std::int32_t width, std::int32_t height, std::uint32_t colorRange, float contrastMin,
                                 float contrastMax, float noiseAmplitude)
        : m_width(width), m_height(height), m_colorRange(colorRange), m_contrastMin(contrastMin),
          m_contrastMax(contrastMax), m_noiseAmplitude(noiseAmplitude)
    {
        // Alpha in this table is a selection weight from 0 to 100, not an opacity: generate
        // compares it with a draw from 0 to 100. Entries at 100 or more are taken whenever drawn,
        // and the one at 50 in 51 of 101 cases.
        m_colorTable.add(SColorB(109, 151, 143, 200));
        m_colorTable.add(SColorB(76, 117, 157, 100));
        m_colorTable.add(SColorB(93, 151, 181, 50));
    }

    CRingFieldMap::~CRingFieldMap() { m_image = nullptr; }

    bool CRingFieldMap::isValidSize(std::int64_t width, std::int64_t height)
    {
        // The 64-bit parameters, with both sides bounded before the product is formed, keep the
        // multiplication from overflowing.
        return width >= 1 && height >= 1 && width <= MaxSize && height <= MaxSize && width * height <= MaxPixels;
    }

    // NaN fails both comparisons and so is refused as well.
    bool CRingFieldMap::isValidContrast(float contrast) { return contrast >= 0.0f && contrast <= 1.0f; }

    void CRingFieldMap::setColorTable(const CArray<SColorB>& table)
    {
        // An empty table can't be accepted because generate takes a hash modulo the table size.
        if (table.getSize() == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid color table size\n");
        }
        m_colorTable = table;
    }

    // Shifts a band that would cross an edge back into the map. With width 1000 and half width 40,
    // centre 990 becomes 959 and centre 10 becomes 41. The left edge is tested last and so wins
    // for a band wider than the map, which then still overhangs on the right; the painters
    // therefore clamp each column.
    int CRingFieldMap::_placeCentre(int centre, int halfWidth) const
    {
        if (centre + halfWidth >= m_width)
        {
            centre = m_width - halfWidth - 1;
        }
        if (centre - halfWidth < 0)
        {
            centre = halfWidth + 1;
        }
        return centre;
    }

    void CRingFieldMap::paintColorBand(const SColorB& color, int centre, int halfWidth)
    {
        if (!m_image)
        {
            return;
        }
        centre = _placeCentre(centre, halfWidth);
        std::uint8_t* pixels = m_image->getPixels();
        const std::uint8_t channels[3] = {color.r, color.g, color.b};
        for (int row = 0; row < m_height; ++row)
        {
            std::uint8_t* line = pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(m_width) * 4;
            for (int j = -halfWidth; j <= halfWidth; ++j)
            {
                const float t = bandT(j, halfWidth);
                // The weight falls as a parabola from 1 at the centre to 0 at the rim, with fresh
                // noise for each pixel that roughens the band. Without noise, t = 0.5 gives 0.75,
                // so a channel at 100 blended towards 200 becomes 175.
                const float weight = MSaturate(MRandRange(-m_noiseAmplitude, m_noiseAmplitude) + (1.0f - t * t));
                std::uint8_t* pixel = line + static_cast<std::size_t>(std::clamp(centre + j, 0, m_width - 1)) * 4;
                for (int k = 0; k < 3; ++k)
                {
                    const float value = static_cast<float>(pixel[k]);
                    pixel[k] = static_cast<std::uint8_t>(
                        static_cast<int>((static_cast<float>(channels[k]) - value) * weight + value));
                }
            }
        }
    }

    // Adds to alpha only and leaves the colours alone. Overlapping bands accumulate, and a
    // negative amplitude carves density away.
    void CRingFieldMap::addDensityBand(int amplitude, int centre, int halfWidth)
    {
        if (!m_image)
        {
            return;
        }
        centre = _placeCentre(centre, halfWidth);
        std::uint8_t* pixels = m_image->getPixels();
        for (int row = 0; row < m_height; ++row)
        {
            std::uint8_t* line = pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(m_width) * 4;
            for (int j = -halfWidth; j <= halfWidth; ++j)
            {
                const float t = bandT(j, halfWidth);
                const float t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
                std::uint8_t& alpha = line[static_cast<std::size_t>(std::clamp(centre + j, 0, m_width - 1)) * 4 + 3];
                // One minus t to the 16th power gives a flat top with steep sides: about 0.81 of
                // the amplitude remains at t = 0.9, and nothing at t = 1.
                const float value = static_cast<float>(alpha) + (1.0f - t8 * t8) * static_cast<float>(amplitude);
                alpha = static_cast<std::uint8_t>(static_cast<int>(std::clamp(value, 0.0f, 255.0f)));
            }
        }
    }

    // Draws one band, then two of half its width on either side of the centre, with hashed
    // amplitudes bounded by depth. Recursion ends when the half width reaches 0 or depth drops
    // below 1; with a factor of 1 depth never shrinks and only the halving stops it.
    void CRingFieldMap::addDensityBands(unsigned seed, int amplitude, int centre, int halfWidth, int depth,
                                        float factor)
    {
        if (halfWidth < 1)
        {
            return;
        }
        addDensityBand(amplitude, centre, halfWidth);
        if (depth < 1)
        {
            return;
        }
        const int half = halfWidth / 2;
        // Truncation makes depth die out: 32 with factor 0.5 runs 32, 16, 8, 4, 2, 1, 0.
        const int nextDepth = static_cast<int>(static_cast<float>(depth) * factor);
        // The children get different seeds so that the two halves don't mirror each other. They
        // are placed from the requested centre, not from the one addDensityBand may have shifted.
        addDensityBands(5 * seed + 5, hashRandomInt(seed, -depth, depth), centre - half, half, nextDepth, factor);
        addDensityBands(5 * seed + 15, hashRandomInt(seed + 2, -depth, depth), centre + half, half, nextDepth,
                        factor);
    }

    void CRingFieldMap::generate(const CString& name, unsigned seed)
    {
        CTimer timer;
        timer.start();
        // Dropped before the checks, so a failed call leaves no earlier image behind.
        m_image = nullptr;
        if (!isValidSize(m_width, m_height))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid ring map size\n");
        }
        // The factor scales the recursion depth, which is cast to an integer.
        if (!isValidContrast(m_contrastMin) || !isValidContrast(m_contrastMax))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid ring map contrast range\n");
        }
        CImageManager* images = CImageManager::getInstance();
        if (images == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Ring map needs the image manager\n");
        }
        // The painters assume four bytes per pixel with alpha last and no padding between rows, so
        // the pixel format has to match that.
        m_image = images->create2D(CNameTag(name), static_cast<std::uint32_t>(m_width),
                                                         static_cast<std::uint32_t>(m_height), PixelFormat, nullptr,
                                                         1, 1);
        // Bands blend with or add to what is already there, so the pixels must start from zero.
        std::memset(m_image->getPixels(), 0,
                    static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4);

        const std::uint32_t w = static_cast<std::uint32_t>(m_width);
        std::uint32_t c = seed;

        // Between w / 50 and w / 20 bands: 20 to 50 for a width of 1000, and none below a width of
        // 20.
        const std::uint32_t colorBands = w / 50 + hash2(c) % (w / 20 - w / 50 + 1);
        c += 1;
        const std::uint64_t tableSize = m_colorTable.getSize();
        const std::uint64_t jitter = 2 * static_cast<std::uint64_t>(m_colorRange) + 1;
        for (std::uint32_t band = 0; band < colorBands; ++band)
        {
            std::uint32_t entry;
            for (;;)
            {
                // Rejection sampling: each failed try moves the counter by two, so the next one
                // sees new draws.
                const std::uint32_t q = hash2(c) % 101;
                entry = static_cast<std::uint32_t>(hash2(c + 1) % tableSize);
                c += 2;
                if (m_colorTable[entry].a >= q)
                {
                    break;
                }
            }
            const SColorB& chosen = m_colorTable[entry];
            const std::uint8_t source[3] = {chosen.r, chosen.g, chosen.b};
            std::uint8_t channels[3];
            for (std::uint32_t k = 0; k < 3; ++k)
            {
                // The offset spans minus to plus the colour range: a range of 10 gives jitter 21
                // and offsets from -10 to 10. Signed 64-bit arithmetic lets the sum go below 0
                // before it is clamped.
                const std::int64_t value = static_cast<std::int64_t>(source[k]) +
                                           static_cast<std::int64_t>(hash2(c + k) % jitter) -
                                           static_cast<std::int64_t>(m_colorRange);
                channels[k] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
            }
            // Broad first bands, narrow last ones; a single band is a first band.
            const float widthFactor =
                colorBands > 1 ? (1.0f - static_cast<float>(band) / static_cast<float>(colorBands - 1)) * 5.0f + 1.0f
                               : 6.0f;
            // A base of 3 to 40 columns is scaled by a factor falling from 6 to 1, so later,
            // narrower bands are painted over the broad ones.
            const int halfWidth = static_cast<int>(static_cast<float>(hash2(c + 4) % 38 + 3) * widthFactor);
            const int centre = static_cast<int>(hash2(c + 3) % (w + 1));
            paintColorBand(SColorB(channels[0], channels[1], channels[2], 255), centre, halfWidth);
            c += 5;
        }

        const std::uint32_t densityBands = hash2(c) % 11 + 5;
        c += 1;
        const std::uint32_t slot = w / densityBands;
        for (std::uint32_t band = 0; band < densityBands; ++band)
        {
            // From a tenth of a slot up to a whole slot: with 1000 columns and 10 bands, 10 to
            // 100.
            const std::uint32_t halfWidth = hash2(c) % (slot - slot / 10 + 1) + slot / 10;
            const std::uint32_t start = static_cast<std::uint32_t>(static_cast<std::uint64_t>(w) * band / densityBands);
            // Unsigned on purpose: a first slot reaching below 0 wraps and keeps its centre near the edge.
            const std::uint32_t lo = std::max(start - halfWidth, halfWidth);
            const std::uint32_t hi = std::min(w - halfWidth, start + halfWidth);
            const std::uint32_t span = hi - lo + 1;
            // For start 300 and half width 40, lo is 260, hi 340 and span 81, giving centres 260
            // to 340. For start 0 the wrapped sum becomes -40 to 40 once cast to int, and
            // _placeCentre moves the negative ones inside. The zero test avoids a remainder by
            // zero when hi is one below lo.
            const std::uint32_t centre = lo + (span == 0 ? 0 : hash2(c + 1) % span);
            // Ranges from 64 to 191, so a top-level band outweighs the detail of at most 32 either
            // way added by each of its descendants.
            const int amplitude = static_cast<int>((hash2(c + 2) & 0x7F) + 64);
            const float factor = hashRandom(c + 3, m_contrastMin, m_contrastMax);
            addDensityBands(c + 4, amplitude, static_cast<int>(centre), static_cast<int>(halfWidth), 32, factor);
            c += 5;
        }

        logPrint("Ring map generated in %.3f ms\n", static_cast<double>(timer.getElapsed()) * 1000.0);
    }
} // namespace Orvane::Engine
