#pragma once

#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "Platform/D3D11/CStateObjects.h"

namespace Orvane::Engine
{
    // A texture unit of the Direct3D 11 renderer: the attached texture and the sampler state of its settings.
    class CDX11TextureUnit : public CTextureUnit
    {
    public:
        CDX11TextureUnit(IDX11RendererAccess* access, CNameTag name, std::uint32_t stage, std::uint32_t index)
            : CTextureUnit(name, stage, index), m_access(access)
        {
        }

        // The renderer's sampler state for the attached texture's settings, without a reference of its own (the
        // cache keeps it); null without a texture or when the device refuses the settings.
        D3D11::CSamplerState* getSamplerState() const;

    private:
        IDX11RendererAccess* m_access;
    };
} // namespace Orvane::Engine
