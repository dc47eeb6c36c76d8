/*
 * Builds cube images as 2D arrays of six square slices per cube and generates mip chains that
 * blend across face edges. generateSeamlessMips decodes the top level of a cube's faces to floats,
 * then derives each level from the one before through sampleBox3x3. That method asks fetchTexel
 * for nine texels, and fetchTexel redirects coordinates beyond an edge to the adjoining face. The
 * float arrays hold six faces back to back, each n × n and row by row, so the n passed along must
 * always be the size of the level they currently hold.
 */
#include "IKernel/Resources/Images/CCubeImage.h"

#include "IKernel/Debugging/CException.h"

#include <cstring>
#include <memory>

namespace Orvane::Engine
{
    namespace
    {
        // The product is formed in 64 bits so that checkSize sees the true value: 715827883 cubes
        // would wrap to 2 faces in 32 bits.
        uint32_t faceCount(uint32_t cubeCount)
        {
            return CPixelFormat::checkSize(static_cast<uint64_t>(cubeCount) * 6);
        }

        // Gives an index from 0 to n - 1, provided n is at least 1.
        int32_t clampTo(int32_t value, int32_t n)
        {
            return value < 0 ? 0 : (value >= n ? n - 1 : value);
        }
    } // namespace

    CCubeImage::CCubeImage(const CNameTag& name, CResourceLocation* location, uint32_t size, uint32_t format,
                           uint32_t mipCount, uint32_t cubeCount)
        : C2DImage(name, location, size, size, format, nullptr, mipCount, faceCount(cubeCount))
    {
    }

    CCubeImage::CCubeImage(const CNameTag& name, uint32_t size, uint32_t format, uint32_t mipCount, uint32_t cubeCount)
        : CCubeImage(name, nullptr, size, format, mipCount, cubeCount)
    {
    }

    // Reads one texel, following the cube's surface when x or y leaves the face. A coordinate past
    // one edge is translated to the neighbour and looked up again; past two edges, two such
    // lookups are averaged. One translation lands inside the neighbour as long as the coordinate
    // is less than n beyond the edge, and sampleBox3x3 goes only one texel beyond.
    SVec4DF CCubeImage::fetchTexel(uint32_t face, const SVec4DF* faces, int32_t n, int32_t x, int32_t y)
    {
        if (face > 5)
        {
            // Checked inside the face too: a texel of a seventh face would lie past the six arrays.
            ORVANE_RAISE(CInvalidOperationException, "Unrecognized cube face!\n");
        }
        const bool outsideX = x < 0 || x >= n;
        const bool outsideY = y < 0 || y >= n;
        if (!outsideX && !outsideY)
        {
            return faces[static_cast<size_t>(face) * n * n + x + static_cast<size_t>(y) * n];
        }
        if (outsideX && outsideY)
        {
            // A cube corner has no texel of its own: average the two edges that meet there.
            const SVec4DF a = fetchTexel(face, faces, n, x, clampTo(y, n));
            const SVec4DF b = fetchTexel(face, faces, n, clampTo(x, n), y);
            return SVec4DF{0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z), 0.5f * (a.w + b.w)};
        }
        uint32_t to;
        int32_t tx;
        int32_t ty;
        // Neighbouring faces may be turned against each other, so a translation can swap or
        // reverse the axes. With n = 4, texel (1, -1) of face 0 becomes tx = 3, ty = 2 on face 2.
        // Both sides of an edge must name the same pairs of texels, so a change to one case needs
        // the matching change in the neighbour's.
        switch (face)
        {
        case 0:
            if (x < 0)
                to = 4, tx = x + n, ty = y;
            else if (x >= n)
                to = 5, tx = x - n, ty = y;
            else if (y < 0)
                to = 2, tx = n + y, ty = n - 1 - x;
            else
                to = 3, tx = 2 * n - 1 - y, ty = x;
            break;
        case 1:
            if (x < 0)
                to = 5, tx = x + n, ty = y;
            else if (x >= n)
                to = 4, tx = x - n, ty = y;
            else if (y < 0)
                to = 2, tx = -1 - y, ty = x;
            else
                to = 3, tx = y - n, ty = n - 1 - x;
            break;
        case 2:
            if (x < 0)
                to = 1, tx = y, ty = -1 - x;
            else if (x >= n)
                to = 0, tx = n - 1 - y, ty = x - n;
            else if (y < 0)
                to = 5, tx = n - 1 - x, ty = -1 - y;
            else
                to = 4, tx = x, ty = y - n;
            break;
        case 3:
            if (x < 0)
                to = 1, tx = n - 1 - y, ty = x + n;
            else if (x >= n)
                to = 0, tx = y, ty = 2 * n - 1 - x;
            else if (y < 0)
                to = 4, tx = x, ty = n + y;
            else
                to = 5, tx = n - 1 - x, ty = 2 * n - 1 - y;
            break;
        case 4:
            if (x < 0)
                to = 1, tx = x + n, ty = y;
            else if (x >= n)
                to = 0, tx = x - n, ty = y;
            else if (y < 0)
                to = 2, tx = x, ty = n + y;
            else
                to = 3, tx = x, ty = y - n;
            break;
        case 5:
            if (x < 0)
                to = 0, tx = x + n, ty = y;
            else if (x >= n)
                to = 1, tx = x - n, ty = y;
            else if (y < 0)
                to = 2, tx = n - 1 - x, ty = -1 - y;
            else
                to = 3, tx = n - 1 - x, ty = 2 * n - 1 - y;
            break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unrecognized cube face!\n");
        }
        return fetchTexel(to, faces, n, tx, ty);
    }

    // Averages the 3 × 3 texels around the position u, v, where 0 is the first texel of an axis
    // and 1 the last. The cast truncates: n = 8 and u = 1/3 give 2.33, so the box covers columns 1
    // to 3. At u = 0 it covers -1 to 1 and so takes in texels of the next face.
    SVec4DF CCubeImage::sampleBox3x3(uint32_t face, const SVec4DF* faces, int32_t n, float u, float v)
    {
        const int32_t x = static_cast<int32_t>(static_cast<float>(n - 1) * u);
        const int32_t y = static_cast<int32_t>(static_cast<float>(n - 1) * v);
        SVec4DF sum{0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t dy = -1; dy <= 1; ++dy)
        {
            for (int32_t dx = -1; dx <= 1; ++dx)
            {
                const SVec4DF texel = fetchTexel(face, faces, n, x + dx, y + dy);
                sum.x += texel.x;
                sum.y += texel.y;
                sum.z += texel.z;
                sum.w += texel.w;
            }
        }
        return SVec4DF{sum.x / 9.0f, sum.y / 9.0f, sum.z / 9.0f, sum.w / 9.0f};
    }

    // Rebuilds the full chain of every cube from its top level; lower levels already present are
    // ignored. The work goes into a new block, so the old pixels remain readable throughout and
    // survive an exception.
    void CCubeImage::generateSeamlessMips()
    {
        const uint32_t size = m_width;
        const uint32_t fullCount = CPixelFormat::getFullMipCount(size, size, 0);
        const uint64_t newFace = CPixelFormat::getMipChainBytes64(size, size, 0, m_format, fullCount);
        // The old and new chains may differ in length, so source and target slices are addressed
        // with separate strides.
        const uint64_t oldFace = _getSliceBytes();
        uint8_t* block = _allocate(CPixelFormat::checkSize(newFace * m_arraySize));
        try
        {
            const size_t faceTexels = static_cast<size_t>(size) * size;
            std::unique_ptr<SVec4DF[]> current(new SVec4DF[6 * faceTexels]);
            // Both buffers have room for the top level, although the first result is smaller:
            // after the swaps either one may receive the next cube's full-size faces.
            std::unique_ptr<SVec4DF[]> next(new SVec4DF[6 * faceTexels]);
            const uint32_t cubes = m_arraySize / 6;
            for (uint32_t cube = 0; cube < cubes; ++cube)
            {
                for (uint32_t face = 0; face < 6; ++face)
                {
                    const uint32_t slice = cube * 6 + face;
                    const uint8_t* source = m_data + slice * oldFace;
                    uint8_t* target = block + slice * newFace;
                    // The top level is copied as stored bytes, so it does not go through a decode
                    // and encode.
                    std::memcpy(target, source, CPixelFormat::getLevelBytes64(size, size, 1, m_format));
                    for (size_t i = 0; i < faceTexels; ++i)
                    {
                        SVec4DF& value = current[face * faceTexels + i];
                        value = SVec4DF{0.0f, 0.0f, 0.0f, 0.0f};
                        readPixel(source, m_format, i, TAlphaFill::One, value);
                    }
                }

                int32_t n = static_cast<int32_t>(size);
                uint64_t levelOffset = CPixelFormat::getLevelBytes64(size, size, 1, m_format);
                for (uint32_t level = 1; level < fullCount; ++level)
                {
                    const int32_t levelSize = n / 2 > 0 ? n / 2 : 1;
                    const size_t levelTexels = static_cast<size_t>(levelSize) * levelSize;
                    for (uint32_t face = 0; face < 6; ++face)
                    {
                        uint8_t* target = block + (cube * 6 + face) * newFace + levelOffset;
                        for (int32_t row = 0; row < levelSize; ++row)
                        {
                            for (int32_t column = 0; column < levelSize; ++column)
                            {
                                // Dividing by levelSize - 1 puts the first and last texels of the
                                // new level on the first and last of the old one. A level of one
                                // texel would divide by zero, so it uses its index, 0.
                                const float u = levelSize < 2 ? static_cast<float>(column)
                                                              : static_cast<float>(column) / (levelSize - 1);
                                const float v =
                                    levelSize < 2 ? static_cast<float>(row) : static_cast<float>(row) / (levelSize - 1);
                                const SVec4DF value = sampleBox3x3(face, current.get(), n, u, v);
                                const size_t index = static_cast<size_t>(column) + static_cast<size_t>(row) * levelSize;
                                writePixel(target, m_format, index, value);
                                // The unencoded value feeds the next level, so rounding by the
                                // pixel format does not build up from level to level. Faces are
                                // packed by levelTexels, the spacing fetchTexel expects once n is
                                // levelSize.
                                next[face * levelTexels + index] = value;
                            }
                        }
                    }
                    levelOffset += CPixelFormat::getLevelBytes64(levelSize, levelSize, 1, m_format);
                    // The level just made becomes the source of the next, and n has to change with
                    // it.
                    std::swap(current, next);
                    n = levelSize;
                }
            }
        }
        catch (...)
        {
            _free(block);
            throw;
        }
        _swapData(block);
        // Set only once the new block is in place, since getDataSize derives the size from this
        // count.
        m_mipCount = fullCount;
    }

    void CCubeImage::fillDDSHeader(SDDSHeader& header, SDDSHeaderDX10& extension) const
    {
        CImage::fillDDSHeader(header, extension);
        header.m_caps |= 0x8;
        header.m_caps2 |= 0xFE00;
        // Turns a count of faces into a count of cubes, 12 becoming 2, so the base must have
        // filled the field first.
        extension.m_arraySize /= 6;
        extension.m_miscFlags = 4;
    }
} // namespace Orvane::Engine
