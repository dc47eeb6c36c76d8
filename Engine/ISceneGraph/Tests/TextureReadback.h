#pragma once
// Texels of a texture of the Direct3D 11 renderer as floats: 32-bit formats as they are, RGBA16F and RG16F
// widened.

#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Orvane::Engine::Testing
{
    inline float halfToFloat(std::uint16_t bits)
    {
        const std::uint32_t sign = (bits & 0x8000u) << 16;
        const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
        const std::uint32_t mantissa = bits & 0x3FFu;
        std::uint32_t out = sign;
        if (exponent == 0x1F)
        {
            out |= 0x7F800000u | (mantissa << 13);
        }
        else if (exponent != 0)
        {
            out |= ((exponent + 112) << 23) | (mantissa << 13);
        }
        else if (mantissa != 0)
        {
            float value = static_cast<float>(mantissa) / 16777216.0f;
            return sign != 0 ? -value : value;
        }
        float value;
        std::memcpy(&value, &out, 4);
        return value;
    }

    // Every half's float, made once: tests read back millions of texels, and this code is unoptimised.
    inline const std::vector<float>& halfTable()
    {
        static const std::vector<float> table = []
        {
            std::vector<float> values(65536);
            for (std::uint32_t bits = 0; bits < 65536; ++bits)
            {
                values[bits] = halfToFloat(static_cast<std::uint16_t>(bits));
            }
            return values;
        }();
        return table;
    }

    // Subresource: face (or array slice) times the mip count plus the mip.
    inline std::vector<float> textureFloats(CDX11RenderingDevice& device, CTexture* texture,
                                            std::uint32_t subresource = 0)
    {
        constexpr std::uint32_t FormatRGBA16F = 10;
        const std::vector<std::uint8_t> bytes =
            readSubresource(device, static_cast<CDX11Texture*>(texture)->getResource(), subresource);
        constexpr std::uint32_t FormatRG16F = 34;
        if (texture->getFormat() == FormatRGBA16F || texture->getFormat() == FormatRG16F)
        {
            const float* table = halfTable().data();
            std::vector<float> values(bytes.size() / 2);
            const std::uint8_t* in = bytes.data();
            float* out = values.data();
            for (float* end = out + values.size(); out != end; ++out, in += 2)
            {
                *out = table[in[0] | in[1] << 8];
            }
            return values;
        }
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }
} // namespace Orvane::Engine::Testing
