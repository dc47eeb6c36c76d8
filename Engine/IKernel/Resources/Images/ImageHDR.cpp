/*
 * Decodes Radiance HDR pictures into a 2D image of four floats per pixel. loadImageHDR recognises
 * the signature, reads the text header line by line and then has readHDRScanline decode one row at
 * a time: the scanline readers fill a byte buffer with shared-exponent pixels, and rgbeToFloat
 * widens them. Colour conversion and exposure are applied afterwards to the finished row. Once the
 * signature has matched, everything is read through one buffered stream, so its position, not that
 * of the source, shows the progress.
 */
#include "IKernel/Resources/Images/ImageHDR.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CBufferedStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Types/CNameTag.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        constexpr uint32_t kFormatRGBA32F = 2;

        bool readByte(CStream& stream, uint8_t& value)
        {
            return stream.readBytes(&value, 1) == 1;
        }

        // Flat pixels from `first` on; (1, 1, 1, n) repeats the pixel before it, each further one 256 times more.
        bool readFlat(uint8_t* buffer, uint32_t first, uint32_t width, CStream& stream)
        {
            // Bit position of the next repeat count. (1, 1, 1, 3) followed by (1, 1, 1, 2) repeats
            // the pixel 3 + (2 << 8) = 515 times; an ordinary pixel sets it back to 0.
            uint32_t shift = 0;
            for (uint32_t i = first; i < width;)
            {
                uint8_t* pixel = buffer + i * 4;
                if (stream.readBytes(pixel, 4) != 4)
                {
                    return false;
                }
                // The marker was read into slot i itself, so its count must be taken before the
                // copying overwrites it. At i = 0 there is no pixel to repeat, and the bytes count
                // as a colour.
                if (pixel[0] == 1 && pixel[1] == 1 && pixel[2] == 1 && i > 0)
                {
                    // Repeats stay inside the scanline.
                    const uint64_t count = shift < 32 ? static_cast<uint64_t>(pixel[3]) << shift : 0;
                    // Added in 64 bits: a count such as 255 << 24 is cut to the width instead of
                    // wrapping.
                    const uint64_t end = std::min<uint64_t>(width, i + count);
                    for (; i < end; ++i)
                    {
                        std::memcpy(buffer + i * 4, buffer + (i - 1) * 4, 4);
                    }
                    shift += 8;
                    continue;
                }
                shift = 0;
                ++i;
            }
            return true;
        }

        // Points into the line just after the first '=', so the result is good only until the line
        // changes. "EXPOSURE=2" gives "2", a line ending in '=' gives an empty text, and null
        // means there is no '='.
        const char* valueOf(const std::string& line)
        {
            const size_t equals = line.find('=');
            return equals == std::string::npos ? nullptr : line.c_str() + equals + 1;
        }

        // Ignores case and finds the keyword anywhere in the line, not just at its start.
        bool contains(const std::string& line, const char* keyword)
        {
            return strcasestr(line.c_str(), keyword) != nullptr;
        }
    } // namespace

    // The fourth byte is an exponent shared by the three colours. 136 is its bias of 128 plus 8
    // for the scale of the colour bytes: (128, 64, 0, 129) gives f = 2^-7 and so about 1.004,
    // 0.504 and 0.004. Adding 0.5 takes the middle of each byte step. An exponent of 0 means
    // black, and alpha is 1 either way.
    void rgbeToFloat(float* out, const uint8_t* rgbe)
    {
        if (rgbe[3] == 0)
        {
            out[0] = out[1] = out[2] = 0.0f;
        }
        else
        {
            const float f = std::ldexp(1.0f, static_cast<int>(rgbe[3]) - 136);
            out[0] = (rgbe[0] + 0.5f) * f;
            out[1] = (rgbe[1] + 0.5f) * f;
            out[2] = (rgbe[2] + 0.5f) * f;
        }
        out[3] = 1.0f;
    }

    // Appends to the line, so a caller that reuses it clears it first. The newline is consumed but
    // neither stored nor counted, which makes 0 the result for an empty line and at the end of the
    // stream alike.
    uint32_t readHDRLine(CStream& stream, std::string& line)
    {
        uint32_t count = 0;
        uint8_t c = 0;
        while (readByte(stream, c) && c != '\n')
        {
            line.push_back(static_cast<char>(c));
            ++count;
        }
        return count;
    }

    bool readHDRScanlineFlat(uint8_t* buffer, uint32_t width, CStream& stream)
    {
        return readFlat(buffer, 0, width, stream);
    }

    // Decides from the first bytes of the scanline whether it is run-length coded or flat. On
    // success all width * 4 bytes of the buffer are filled; on failure it may be partly written.
    bool readHDRScanlineRLE(uint8_t* buffer, uint32_t width, CStream& stream)
    {
        // The run-length marker holds the width in 15 bits, hence the upper bound of 32767. Rows
        // outside this range are read as flat without looking for a marker.
        if (width < 8 || width > 32767)
        {
            return readFlat(buffer, 0, width, stream);
        }
        uint8_t head[4];
        if (!readByte(stream, head[0]))
        {
            return false;
        }
        if (head[0] != 2)
        {
            // The byte belongs to the first flat pixel, which readFlat reads as a whole.
            stream.seek(TSeekOrigin::Current, -1);
            return readFlat(buffer, 0, width, stream);
        }
        if (stream.readBytes(head + 1, 3) != 3)
        {
            return false;
        }
        // The first byte was 2, but this is no marker. The four bytes are an ordinary first pixel,
        // so they are kept and flat reading goes on at pixel 1.
        if (head[1] != 2 || (head[2] & 0x80) != 0)
        {
            std::memcpy(buffer, head, 4);
            return readFlat(buffer, 1, width, stream);
        }
        // For a width of 1024 the marker is 2, 2, 4, 0, as (4 << 8) | 0 = 1024. Any other width
        // means the data does not belong to a row of this image.
        if (((head[2] << 8) | head[3]) != static_cast<int>(width))
        {
            return false;
        }
        // The file holds the row as four planes, the first component of every pixel, then the
        // second and so on, while the buffer keeps the four bytes of a pixel together. Hence the
        // index x * 4 + component.
        for (uint32_t component = 0; component < 4; ++component)
        {
            for (uint32_t x = 0; x < width;)
            {
                uint8_t count = 0;
                if (!readByte(stream, count))
                {
                    return false;
                }
                // Above 128 is a run: 131 followed by 7 stores three sevens. Anything else is a
                // number of literal bytes, so 128 itself means 128 literals.
                if (count > 128)
                {
                    uint8_t value = 0;
                    count = static_cast<uint8_t>(count - 128);
                    if (x + count > width || !readByte(stream, value))
                    {
                        return false;
                    }
                    for (uint32_t i = 0; i < count; ++i, ++x)
                    {
                        buffer[x * 4 + component] = value;
                    }
                }
                else
                {
                    // A count of 0 would not move x forward, and one beyond the row would write
                    // past the buffer.
                    if (count == 0 || x + count > width)
                    {
                        return false;
                    }
                    for (uint32_t i = 0; i < count; ++i, ++x)
                    {
                        if (!readByte(stream, buffer[x * 4 + component]))
                        {
                            return false;
                        }
                    }
                }
            }
        }
        return true;
    }

    // Conversion starts only when the whole scanline has been decoded, so a failure leaves the row
    // untouched. The caller provides 4 bytes of buffer and 4 floats of row for each pixel.
    bool readHDRScanline(float* row, uint8_t* buffer, uint32_t width, CStream& stream)
    {
        if (!readHDRScanlineRLE(buffer, width, stream))
        {
            return false;
        }
        for (uint32_t x = 0; x < width; ++x)
        {
            // Neighbours with the same four bytes have the same floats, so the result is copied
            // instead of computed again.
            if (x > 0 && std::memcmp(buffer + x * 4, buffer + (x - 1) * 4, 4) == 0)
            {
                std::memcpy(row + x * 4, row + (x - 1) * 4, 4 * sizeof(float));
            }
            else
            {
                rgbeToFloat(row + x * 4, buffer + x * 4);
            }
        }
        return true;
    }

    C2DImage* loadImageHDR(const CNameTag& name, CResourceLocation* location, CStream& stream)
    {
        const uint64_t start = stream.getPosition();
        char signature[10] = {};
        const uint64_t got = stream.readBytes(signature, sizeof(signature));
        uint32_t signatureLength = 0;
        if (got >= 6 && strncasecmp(signature, "#?RGBE", 6) == 0)
        {
            signatureLength = 6;
        }
        else if (got >= 10 && strncasecmp(signature, "#?RADIANCE", 10) == 0)
        {
            signatureLength = 10;
        }
        if (signatureLength == 0)
        {
            stream.setPosition(start);
            return nullptr;
        }
        // The ten bytes read can reach past the six-character signature, so the position is set
        // right after the one that matched. The rest of that first line is then read and not used.
        stream.setPosition(start + signatureLength);
        CRefPtr<CBufferedStream> input = CRefPtr<CBufferedStream>::adopt(new CBufferedStream(&stream, 5120));
        std::string line;
        readHDRLine(*input, line);

        bool xyze = false;
        float exposure = 1.0f;
        // Runs until an empty line or the end of the stream. Lines with none of the keywords are
        // ignored.
        for (;;)
        {
            line.clear();
            if (readHDRLine(*input, line) == 0)
            {
                break;
            }
            const char* value = valueOf(line);
            if (contains(line, "FORMAT"))
            {
                if (value != nullptr && strncasecmp(value, "32-bit_rle_xyze", 15) == 0)
                {
                    xyze = true;
                    logPrint("Importing XYZE HDR image.\n");
                }
            }
            else if (contains(line, "EXPOSURE"))
            {
                if (value != nullptr)
                {
                    while (*value == ' ' || *value == '\t')
                    {
                        ++value;
                    }
                    float factor = 0.0f;
                    const char* end = line.c_str() + line.size();
                    if (*value == '+')
                    {
                        ++value;
                    }
                    // from_chars accepts neither leading blanks nor a plus sign, which is why both
                    // are skipped first, and it does not depend on the locale. Text that is no
                    // number is ignored without a warning.
                    const auto result = std::from_chars(value, end, factor);
                    // A zero, negative or endless exposure would make every value endless or negative.
                    if (result.ec == std::errc() && std::isfinite(factor) && factor > 0.0f)
                    {
                        // Several exposure lines multiply: 2 and 4 give 8, and the pixels are
                        // later scaled by 1/8.
                        exposure *= factor;
                    }
                    else if (result.ec == std::errc())
                    {
                        logPrint("WARNING: HDR image had an invalid exposure that was ignored!\n");
                    }
                }
            }
            else if (contains(line, "COLORCORR"))
            {
                logPrint("WARNING: HDR image had color correction that wasn't applied!\n");
            }
        }
        const float scale = 1.0f / exposure;

        line.clear();
        readHDRLine(*input, line);
        // "-Y 768 +X 1024" gives height 768 and width 1024, whichever letter comes first. A
        // missing letter gives 0, which is refused below.
        const size_t xAt = line.rfind('X');
        const size_t yAt = line.rfind('Y');
        const long width = xAt == std::string::npos ? 0 : std::strtol(line.c_str() + xAt + 1, nullptr, 10);
        const long height = yAt == std::string::npos ? 0 : std::strtol(line.c_str() + yAt + 1, nullptr, 10);
        // Four float channels a pixel in one block whose size must fit 32 bits; every scanline takes at least
        // four bytes of the file.
        const uint64_t remaining = stream.isSizeKnown() ? stream.getSize() - input->getPosition() : UINT64_MAX;
        if (width < 1 || height < 1 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 16 > UINT32_MAX ||
            static_cast<uint64_t>(height) * 4 > remaining)
        {
            logPrint("ERROR: Failed to read HDR image dimensions!\n");
            return nullptr;
        }
        const uint32_t w = static_cast<uint32_t>(width);
        const uint32_t h = static_cast<uint32_t>(height);
        C2DImage* image = new C2DImage(name, location, w, h, kFormatRGBA32F, nullptr, 1, 1);
        image->setGamma(1.0f);
        // Holds one scanline of four-byte pixels and is reused for each row.
        std::vector<uint8_t> buffer(static_cast<size_t>(w) * 4);
        float* pixels = reinterpret_cast<float*>(image->getPixels());
        for (uint32_t y = 0; y < h; ++y)
        {
            float* row = pixels + static_cast<uint64_t>(y) * w * 4;
            // A failed scanline is given up, and the next row goes on from where the decoder
            // stopped, unless the source is used up.
            if (!readHDRScanline(row, buffer.data(), w, *input))
            {
                logPrint("WARNING: Failed to read HDR scanline!\n");
                if (input->getPosition() >= stream.getSize())
                {
                    // A short file: the rest cannot come; the rows not read stay zero.
                    break;
                }
                continue;
            }
            for (uint32_t x = 0; x < w; ++x)
            {
                float* p = row + x * 4;
                // X, Y and Z are copied first because the results overwrite them in place. For X =
                // Y = Z = 1, red is 3.240479 - 1.53715 - 0.498535 = 1.204794. Colours that come
                // out negative become 0.
                if (xyze)
                {
                    const float X = p[0];
                    const float Y = p[1];
                    const float Z = p[2];
                    p[0] = std::max(0.0f, 3.240479f * X - 1.53715f * Y - 0.498535f * Z);
                    p[1] = std::max(0.0f, -0.969256f * X + 1.875991f * Y + 0.041556f * Z);
                    p[2] = std::max(0.0f, 0.055648f * X - 0.204043f * Y + 1.057311f * Z);
                }
                // Takes the exposure recorded in the header back out of the colours; p[3] stays 1.
                p[0] *= scale;
                p[1] *= scale;
                p[2] *= scale;
            }
        }
        return image;
    }
} // namespace Orvane::Engine
