#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "Platform/D3D11/CStateObjects.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Orvane::Engine
{
    class CTexture;

    // One sampler state of the cache.
    class CDX11SamplerStateBlock : public CManaged
    {
    public:
        // Takes over the state's reference.
        CDX11SamplerStateBlock(D3D11::CSamplerState* state, const D3D11::SSamplerDesc& desc)
            : m_state(D3D11::CRef<D3D11::CSamplerState>::adopt(state)), m_desc(desc)
        {
        }

        D3D11::CSamplerState* getState() const { return m_state.get(); }
        const D3D11::SSamplerDesc& getDesc() const { return m_desc; }

    private:
        D3D11::CRef<D3D11::CSamplerState> m_state;
        D3D11::SSamplerDesc m_desc;
    };

    // One shared sampler state per combination of a texture's sampler settings. Blocks live as long as the
    // cache.
    class CDX11SamplerStateCache
    {
    public:
        explicit CDX11SamplerStateCache(D3D11::CDevice* device) : m_device(device) {}

        // A new reference to the block of the texture's settings; null when the device refuses them.
        CRefPtr<CDX11SamplerStateBlock> getSamplerState(const CTexture& texture);

        // The 32-bit key of a texture's settings: address modes, filter, comparison, anisotropy and the
        // border colour (bit 31 for the default opaque black, else the colour's bits folded in).
        static std::uint32_t computeKey(const CTexture& texture);
        // The device description of a texture's settings.
        static D3D11::SSamplerDesc makeDesc(const CTexture& texture);

        std::uint64_t getBlockCount() const;

    private:
        D3D11::CRef<D3D11::CDevice> m_device;
        // The key picks the bucket; blocks of one bucket differ in their settings.
        std::unordered_map<std::uint32_t, std::vector<CRefPtr<CDX11SamplerStateBlock>>> m_blocks;
    };
} // namespace Orvane::Engine
