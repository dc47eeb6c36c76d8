/*
 * Asks the renderer's sampler state cache for the state of the attached texture whenever one is
 * wanted, and keeps no sampler in the unit itself.
 */
#include "IDX11Renderer/3DRenderer/CDX11TextureUnit.h"

#include "IDX11Renderer/3DRenderer/CDX11SamplerStateCache.h"

namespace Orvane::Engine
{
    D3D11::CSamplerState* CDX11TextureUnit::getSamplerState() const
    {
        if (m_texture == nullptr)
        {
            return nullptr;
        }
        CRefPtr<CDX11SamplerStateBlock> block = m_access->getSamplerStateCache()->getSamplerState(*m_texture);
        return block ? block->getState() : nullptr;
    }
} // namespace Orvane::Engine
