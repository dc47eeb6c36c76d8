/*
 * Turns a texture's sampler settings into a device sampler state and hands the same state to
 * textures whose settings match. getSamplerState runs the whole path: computeKey picks a bucket,
 * makeDesc builds the exact description, and a byte comparison inside the bucket decides whether a
 * block can be reused. The key is only a shortcut, because different border colours can fold to
 * the same value. Both functions round the anisotropy and test the default border through the same
 * helpers, so the two views of a texture agree on those points.
 */
#include "IDX11Renderer/3DRenderer/CDX11SamplerStateCache.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "Platform/D3D11/CDevice.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Orvane::Engine
{
    namespace DX11SamplerCacheDetail
    {
        // The border colour counts as the default opaque black within the smallest float step.
        constexpr float BorderTolerance = 1.1920929e-7f;

        bool isDefaultBorder(const SColorF& colour)
        {
            return std::fabs(colour.r) <= BorderTolerance && std::fabs(colour.g) <= BorderTolerance &&
                   std::fabs(colour.b) <= BorderTolerance && std::fabs(colour.a - 1.0f) <= BorderTolerance;
        }

        // Copies the bytes instead of casting the pointer, since reading a float through an
        // integer pointer breaks the aliasing rules of C++.
        std::uint32_t bitsOf(float value)
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof(bits));
            return bits;
        }

        // Nearest integer, halves to the even neighbour.
        std::uint32_t integerAnisotropy(float anisotropy)
        {
            return static_cast<std::uint32_t>(std::lrint(anisotropy));
        }

        // The device filter of a filter setting, without and with comparison.
        constexpr std::uint32_t Filters[9] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55};

        // Compares raw bytes, so 0.0 and -0.0 count as different here. A field added to the
        // description needs a definite value in makeDesc, or equal textures could stop matching.
        bool sameSettings(const D3D11::SSamplerDesc& a, const D3D11::SSamplerDesc& b)
        {
            return std::memcmp(&a, &b, sizeof(a)) == 0;
        }
    } // namespace DX11SamplerCacheDetail

    std::uint32_t CDX11SamplerStateCache::computeKey(const CTexture& texture)
    {
        // Each of the first five settings gets four bits and the anisotropy eight. Address modes
        // 1, 1, 1, filter 8, comparison 0 and anisotropy 16 give 0x01008111, and the default
        // border turns that into 0x81008111.
        std::uint32_t key = (static_cast<std::uint32_t>(texture.getAddressModeU()) & 0xF) |
                            (static_cast<std::uint32_t>(texture.getAddressModeV()) & 0xF) << 4 |
                            (static_cast<std::uint32_t>(texture.getAddressModeW()) & 0xF) << 8 |
                            (static_cast<std::uint32_t>(texture.getFilter()) & 0xF) << 12 |
                            (static_cast<std::uint32_t>(texture.getComparisonFunction()) & 0xF) << 16 |
                            (DX11SamplerCacheDetail::integerAnisotropy(texture.getMaxAnisotropy()) & 0xFF) << 20;
        const SColorF& border = texture.getBorderColor();
        if (DX11SamplerCacheDetail::isDefaultBorder(border))
        {
            return key | 0x80000000u;
        }
        // The folding loses information: opaque white and opaque red both cancel to 0, because
        // equal components remove each other in pairs. Such textures land in one bucket and are
        // told apart by their descriptions.
        key ^= DX11SamplerCacheDetail::bitsOf(border.r) ^ DX11SamplerCacheDetail::bitsOf(border.g) ^
               DX11SamplerCacheDetail::bitsOf(border.b) ^ DX11SamplerCacheDetail::bitsOf(border.a);
        // Clearing bit 31 keeps custom borders out of the keys reserved for the default border.
        return key & 0x7FFFFFFFu;
    }

    D3D11::SSamplerDesc CDX11SamplerStateCache::makeDesc(const CTexture& texture)
    {
        D3D11::SSamplerDesc desc;
        const auto filter = static_cast<std::uint32_t>(texture.getFilter());
        const auto comparison = static_cast<std::uint32_t>(texture.getComparisonFunction());
        // Filters past the table sample as anisotropic.
        desc.m_filter = DX11SamplerCacheDetail::Filters[filter < 9 ? filter : 8] | (comparison != 0 ? 0x80u : 0u);
        desc.m_addressU = CDX11Util::getTextureAddressMode(texture.getAddressModeU());
        desc.m_addressV = CDX11Util::getTextureAddressMode(texture.getAddressModeV());
        desc.m_addressW = CDX11Util::getTextureAddressMode(texture.getAddressModeW());
        desc.m_mipLodBias = 0.0f;
        desc.m_maxAnisotropy = DX11SamplerCacheDetail::integerAnisotropy(texture.getMaxAnisotropy());
        desc.m_comparisonFunc = CDX11Util::getComparisonFunc(comparison);
        // A border within the tolerance of the default is the default itself, so that both share a sampler.
        const SColorF border = DX11SamplerCacheDetail::isDefaultBorder(texture.getBorderColor())
                                   ? SColorF{0.0f, 0.0f, 0.0f, 1.0f}
                                   : texture.getBorderColor();
        desc.m_borderColor[0] = border.r;
        desc.m_borderColor[1] = border.g;
        desc.m_borderColor[2] = border.b;
        desc.m_borderColor[3] = border.a;
        // The widest float range leaves the mip level unclamped.
        desc.m_minLod = std::numeric_limits<float>::lowest();
        desc.m_maxLod = std::numeric_limits<float>::max();
        return desc;
    }

    CRefPtr<CDX11SamplerStateBlock> CDX11SamplerStateCache::getSamplerState(const CTexture& texture)
    {
        const std::uint32_t key = computeKey(texture);
        const D3D11::SSamplerDesc desc = makeDesc(texture);
        // The lookup creates an empty bucket for a new key, which the failure path below has to
        // remove again.
        std::vector<CRefPtr<CDX11SamplerStateBlock>>& bucket = m_blocks[key];
        for (const CRefPtr<CDX11SamplerStateBlock>& block : bucket)
        {
            // Equal keys share a sampler only when the settings are equal too.
            if (DX11SamplerCacheDetail::sameSettings(block->getDesc(), desc))
            {
                return block;
            }
        }
        D3D11::CSamplerState* state = nullptr;
        const Platform::TResult result = m_device->createSamplerState(&desc, &state);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create sampler for hash 0x%08x", key);
            if (bucket.empty())
            {
                m_blocks.erase(key);
            }
            return nullptr;
        }
        // The block takes over the state's reference and the pointer takes over the block's first
        // one. The copy pushed into the bucket is the cache's own reference, and the returned one
        // belongs to the caller.
        auto block = CRefPtr<CDX11SamplerStateBlock>::adopt(new CDX11SamplerStateBlock(state, desc));
        bucket.push_back(block);
        return block;
    }

    std::uint64_t CDX11SamplerStateCache::getBlockCount() const
    {
        std::uint64_t count = 0;
        for (const auto& entry : m_blocks)
        {
            // Adds up bucket sizes, since one key can hold several blocks.
            count += entry.second.size();
        }
        return count;
    }
} // namespace Orvane::Engine
