/*
 * Changes gamma, sets alpha or converts to bytes for runs of half-float pixels by looking each
 * channel up instead of computing it. A table is filled on first use by sending all 16-bit
 * patterns through CImage's pixel reader and writer, then kept for the life of the program. The
 * passes walk tightly packed pixels of 8 bytes and index the tables with the raw channel bits. The
 * tables are the shared state: gamma tables sit in a list behind a mutex, the others are function
 * statics.
 */
#include "IKernel/Resources/Images/HalfPixelTables.h"

#include "IKernel/Resources/Images/CImage.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Orvane::Engine::HalfPixels
{
    namespace
    {
        // One entry for each 16-bit pattern, infinities and NaNs included, so a uint16_t index
        // cannot leave the table.
        constexpr size_t C_VALUES = 65536;

        using THalfTable = std::array<uint16_t, C_VALUES>;

        // The four channels of one format-10 pixel, each holding the same half value.
        SVec4DF readSplat(uint16_t bits)
        {
            const uint16_t pixel[4] = {bits, bits, bits, bits};
            SVec4DF value{0.0f, 0.0f, 0.0f, 0.0f};
            CImage::readPixel(pixel, HalfFormat, 0, TAlphaFill::One, value);
            return value;
        }

        // Returns the first channel of the written pixel, so the other three members of the value
        // do not matter to the result.
        uint16_t writeRed(const SVec4DF& value)
        {
            uint16_t pixel[4] = {};
            CImage::writePixel(pixel, HalfFormat, 0, value);
            return pixel[0];
        }

        // Built once per key and kept: an image pass uses one or two gammas.
        struct SGammaTable
        {
            // Gamma and direction together form the key under which gammaTable finds the table
            // again.
            float m_gamma = 1.0f;
            bool m_encode = true;
            THalfTable m_table{};
        };

        // The reference stays valid after the lock is released: each table has its own heap block,
        // which does not move when the vector grows, and entries are not removed.
        const THalfTable& gammaTable(float gamma, bool encode)
        {
            static std::mutex lock;
            static std::vector<std::unique_ptr<SGammaTable>> tables;
            // Held during the build too, so a second thread asking for the same key waits and
            // finds the finished table instead of building another.
            std::lock_guard<std::mutex> guard(lock);
            for (const std::unique_ptr<SGammaTable>& table : tables)
            {
                // The comparison is exact, so gammas that differ in the last bit get separate
                // tables of 128 KB each.
                if (table->m_gamma == gamma && table->m_encode == encode)
                {
                    return table->m_table;
                }
            }
            auto made = std::make_unique<SGammaTable>();
            made->m_gamma = gamma;
            made->m_encode = encode;
            for (size_t h = 0; h < C_VALUES; ++h)
            {
                SVec4DF value = readSplat(static_cast<uint16_t>(h));
                value.x = encode ? encodeGammaCurve(value.x, gamma) : decodeGammaCurve(value.x, gamma);
                made->m_table[h] = writeRed(value);
            }
            tables.push_back(std::move(made));
            return tables.back()->m_table;
        }

        // A channel read as float and written back.
        const THalfTable& roundTripTable()
        {
            // The language guarantees that a function static is initialised once even if several
            // threads arrive together, so no mutex is needed here.
            static const THalfTable table = []
            {
                THalfTable made{};
                for (size_t h = 0; h < C_VALUES; ++h)
                {
                    made[h] = writeRed(readSplat(static_cast<uint16_t>(h)));
                }
                return made;
            }();
            return table;
        }

        const std::array<uint8_t, C_VALUES>& unormByteTable()
        {
            static const std::array<uint8_t, C_VALUES> table = []
            {
                std::array<uint8_t, C_VALUES> made{};
                for (size_t h = 0; h < C_VALUES; ++h)
                {
                    uint8_t pixel[4] = {};
                    // Rounding and range handling are left to writePixel, so the table follows
                    // whatever it does.
                    CImage::writePixel(pixel, UnormByteFormat, 0, readSplat(static_cast<uint16_t>(h)));
                    made[h] = pixel[0];
                }
                return made;
            }();
            return table;
        }

        // Pixels are not always aligned for 16-bit access.
        uint16_t load(const uint8_t* p)
        {
            uint16_t bits;
            std::memcpy(&bits, p, sizeof(bits));
            return bits;
        }

        void store(uint8_t* p, uint16_t bits) { std::memcpy(p, &bits, sizeof(bits)); }

        // Offsets 0, 2 and 4 are colour and 6 is alpha. Each channel depends on its own old bits
        // alone, which is why the pass can work in place.
        void mapChannels(uint8_t* pixels, size_t count, const THalfTable& colour, const THalfTable& alpha)
        {
            for (size_t i = 0; i < count; ++i, pixels += 8)
            {
                store(pixels, colour[load(pixels)]);
                store(pixels + 2, colour[load(pixels + 2)]);
                store(pixels + 4, colour[load(pixels + 4)]);
                store(pixels + 6, alpha[load(pixels + 6)]);
            }
        }
    } // namespace

    void applyGamma(uint8_t* pixels, size_t count, float gamma, bool encode)
    {
        // Alpha skips the curve but still takes the round trip, to match a path that reads and
        // writes the whole pixel.
        mapChannels(pixels, count, gammaTable(gamma, encode), roundTripTable());
    }

    void setAlpha(uint8_t* pixels, size_t count, float alpha)
    {
        const THalfTable& colour = roundTripTable();
        // Alpha is encoded once before the loop, as it is the same for each pixel.
        const uint16_t alphaBits = writeRed(SVec4DF{alpha, alpha, alpha, alpha});
        for (size_t i = 0; i < count; ++i, pixels += 8)
        {
            store(pixels, colour[load(pixels)]);
            store(pixels + 2, colour[load(pixels + 2)]);
            store(pixels + 4, colour[load(pixels + 4)]);
            store(pixels + 6, alphaBits);
        }
    }

    // Runs forward, which is what makes working in place possible: pixel i is read at byte 8i and
    // written at byte 4i, so a write does not reach source pixels still to be read.
    void toUnormBytes(uint8_t* destination, const uint8_t* source, size_t count)
    {
        const std::array<uint8_t, C_VALUES>& table = unormByteTable();
        // The pixel is read whole before it is written: the destination may be the source itself.
        for (size_t i = 0; i < count; ++i, source += 8, destination += 4)
        {
            const uint8_t r = table[load(source)];
            const uint8_t g = table[load(source + 2)];
            const uint8_t b = table[load(source + 4)];
            const uint8_t a = table[load(source + 6)];
            destination[0] = r;
            destination[1] = g;
            destination[2] = b;
            destination[3] = a;
        }
    }
} // namespace Orvane::Engine::HalfPixels
