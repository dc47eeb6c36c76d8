#pragma once

#include "IKernel/Maths/SColorB.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C2DImage;

    // The procedural map of a planetary ring: columns run from the inner to the outer edge; RGB holds
    // colour bands, alpha the density bands. The alpha channel depends only on the seed and the sizes;
    // the colours carry a little per-pixel noise from rand().
    class CRingFieldMap : public CManaged
    {
    public:
        // R8G8B8A8_UNORM.
        static constexpr std::uint32_t PixelFormat = 28;
        // The largest side: the map becomes a 2D texture, and a description's size must not exhaust memory.
        static constexpr std::int32_t MaxSize = 16384;
        // Painting costs about the pixel count times the band widths: 4 Mi pixels take well under a second,
        // where a full 16384 x 16384 map took most of a minute and a gigabyte.
        static constexpr std::int64_t MaxPixels = std::int64_t(1) << 22;

        // Sides of 1 to MaxSize and no more than MaxPixels in all.
        static bool isValidSize(std::int64_t width, std::int64_t height);
        // A density decay factor: finite, 0 to 1 (above 1 the band depths grow without bound).
        static bool isValidContrast(float contrast);

        CRingFieldMap(std::int32_t width, std::int32_t height, std::uint32_t colorRange, float contrastMin,
                      float contrastMax, float noiseAmplitude);
        ~CRingFieldMap() override;

        virtual void paintColorBand(const SColorB& color, int centre, int halfWidth);
        virtual void addDensityBand(int amplitude, int centre, int halfWidth);
        virtual void addDensityBands(unsigned seed, int amplitude, int centre, int halfWidth, int depth, float factor);
        // A new image under the name (empty: unregistered); the previous one is dropped first.
        virtual void generate(const CString& name, unsigned seed);

        // The alpha byte of each entry is its selection probability in percent. An empty table is refused.
        void setColorTable(const CArray<SColorB>& table);
        const CArray<SColorB>& getColorTable() const { return m_colorTable; }

        C2DImage* getImage() const { return m_image.get(); }

        std::int32_t m_width;
        std::int32_t m_height;
        std::uint32_t m_colorRange;
        float m_contrastMin;
        float m_contrastMax;
        float m_noiseAmplitude;

    private:
        // The first and last column of a band after the centre is moved inside the image.
        int _placeCentre(int centre, int halfWidth) const;

        CRefPtr<C2DImage> m_image;
        CArray<SColorB> m_colorTable;
    };
} // namespace Orvane::Engine
