#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    enum class TPrimitiveType : std::uint32_t
    {
        None = 0,
        TriangleList = 1,
        TriangleStrip = 2,
        LineList = 3,
        LineStrip = 4,
        PointList = 5,
    };

    // Vertex format flags of an immediate primitive.
    namespace ImmediateFormat
    {
        constexpr std::uint32_t Position = 0x1; // required
        constexpr std::uint32_t Normal = 0x4;
        constexpr std::uint32_t Color = 0x10; // without it every vertex takes the current colour
        constexpr std::uint32_t TexCoord0 = 0x20; // unit k: TexCoord0 << k, k from 0 to 7
        constexpr std::uint32_t CubeTexCoord = 0x2000;
    } // namespace ImmediateFormat

    // The record immediate mode uploads; also the layout of the device's immediate vertex buffer.
    struct SImmediateModeVertex
    {
        float m_position[3];
        float m_normal[3];
        float m_color[4];
        // Never set through the interface.
        float m_spare0[3];
        float m_spare1[3];
        float m_texCoords[8][4];
    };
    static_assert(sizeof(SImmediateModeVertex) == 192);

    // Minimum vertices, chunk size and chunk overlap of each primitive type (index 0 is none).
    struct SPrimitiveRule
    {
        std::uint32_t m_minimum;
        std::uint32_t m_chunk;
        std::uint32_t m_overlap;
    };
    constexpr SPrimitiveRule PrimitiveRules[6] = {{0, 0, 0}, {3, 1023, 0}, {3, 1024, 2},
                                                  {2, 1024, 0}, {2, 1024, 1}, {1, 1024, 0}};

    // Triangles drawn by count vertices or indices of a type (none for lines and points).
    constexpr std::uint32_t countTriangles(TPrimitiveType type, std::uint32_t count)
    {
        if (type == TPrimitiveType::TriangleList)
        {
            return count / 3;
        }
        if (type == TPrimitiveType::TriangleStrip)
        {
            return count >= 2 ? count - 2 : 0;
        }
        return 0;
    }
} // namespace Orvane::Engine
