/*
 * Describes at compile time how the input assembler reads a vertex of the immediate mode. The
 * offsets come from the vertex struct itself, and the assertion at the end stops the build when
 * the struct's packing no longer fits the formats listed here.
 */
#pragma once
// The input layout of the immediate mode: one element per field of SImmediateModeVertex, all in slot 0.

#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "Platform/D3D11/Descs.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::Engine::DX11ImmediateLayout
{
    constexpr std::uint32_t R32G32B32A32Float = 2;
    constexpr std::uint32_t R32G32B32Float = 6;
    constexpr std::uint32_t Stride = sizeof(SImmediateModeVertex);
    // Vertices the immediate vertex buffer holds.
    constexpr std::uint32_t BufferVertices = 1024;
    // Position, normal and colour, two spare fields and eight texture coordinates: 3 + 2 + 8 = 13.
    constexpr std::uint32_t ElementCount = 13;

    constexpr std::uint32_t texCoordOffset(std::uint32_t unit)
    {
        // Each unit takes four floats, 16 bytes: with unit 0 at 64, unit 7 starts at 64 + 16 * 7 =
        // 176.
        return static_cast<std::uint32_t>(offsetof(SImmediateModeVertex, m_texCoords)) + 16 * unit;
    }

    inline constexpr D3D11::SInputElementDesc InputElements[ElementCount] = {
        {"POSITION", 0, R32G32B32Float, 0, offsetof(SImmediateModeVertex, m_position)},
        {"NORMAL", 0, R32G32B32Float, 0, offsetof(SImmediateModeVertex, m_normal)},
        {"COLOR", 0, R32G32B32A32Float, 0, offsetof(SImmediateModeVertex, m_color)},
        {"TEXTURE", 0, R32G32B32Float, 0, offsetof(SImmediateModeVertex, m_spare0)},
        {"TEXTURE", 1, R32G32B32Float, 0, offsetof(SImmediateModeVertex, m_spare1)},
        {"TEXTURE", 2, R32G32B32A32Float, 0, texCoordOffset(0)},
        {"TEXTURE", 3, R32G32B32A32Float, 0, texCoordOffset(1)},
        {"TEXTURE", 4, R32G32B32A32Float, 0, texCoordOffset(2)},
        {"TEXTURE", 5, R32G32B32A32Float, 0, texCoordOffset(3)},
        {"TEXTURE", 6, R32G32B32A32Float, 0, texCoordOffset(4)},
        {"TEXTURE", 7, R32G32B32A32Float, 0, texCoordOffset(5)},
        {"TEXTURE", 8, R32G32B32A32Float, 0, texCoordOffset(6)},
        {"TEXTURE", 9, R32G32B32A32Float, 0, texCoordOffset(7)},
    };

    // Checks that the fields lie without gaps: 12 + 12 + 16 = 40, then 52 and 64 after two 12-byte
    // spares, and the last unit ends at 176 + 16 = 192, the stride.
    static_assert(offsetof(SImmediateModeVertex, m_spare0) == 40 && offsetof(SImmediateModeVertex, m_spare1) == 52 &&
                  texCoordOffset(0) == 64 && texCoordOffset(7) + 16 == Stride);
} // namespace Orvane::Engine::DX11ImmediateLayout
