#pragma once

#include <cstddef>
#include <cstdint>

// Whole-image passes over 16-bit float RGBA pixels (format 10) by tables over every half value. Each entry is what
// the per-pixel path gives for that value (read as float, changed, written back), so the results are the same
// bits at a lookup a channel.
namespace Orvane::Engine::HalfPixels
{
    // The formats these passes read and write: 16-bit float RGBA and 8-bit unsigned normalised RGBA.
    constexpr uint32_t HalfFormat = 10;
    constexpr uint32_t UnormByteFormat = 28;

    // Gamma applied to R, G and B as CImage::applyGamma does; alpha read and written back.
    void applyGamma(uint8_t* pixels, size_t count, float gamma, bool encode);

    // Alpha set to the value as CImage::setAlpha does.
    void setAlpha(uint8_t* pixels, size_t count, float alpha);

    // To 8-bit unsigned normalised RGBA (format 28), as CImage::convertPixels does; the destination may be the
    // source.
    void toUnormBytes(uint8_t* destination, const uint8_t* source, size_t count);
} // namespace Orvane::Engine::HalfPixels
