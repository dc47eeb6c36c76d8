#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A renderable 3D texture with a render-target view of each depth slice, so that a volume can be
    // filled one slice per draw and then sampled whole.
    class CRenderable3DTextureProxy : public CManaged
    {
    public:
        // Takes a reference; the views come from the texture's renderer.
        explicit CRenderable3DTextureProxy(CTexture* volume);
        ~CRenderable3DTextureProxy() override;
        CRenderable3DTextureProxy(const CRenderable3DTextureProxy&) = delete;
        CRenderable3DTextureProxy& operator=(const CRenderable3DTextureProxy&) = delete;

        CTexture* getTexture() const { return m_texture.get(); }
        std::uint32_t getSliceCount() const { return static_cast<std::uint32_t>(m_slices.getSize()); }
        // A new reference to the view of slice index; past the last slice: CInternalErrorException.
        CRefPtr<CRenderTargetView> getSlice(std::uint32_t index) const;

    private:
        CRefPtr<CTexture> m_texture;
        CArray<CRefPtr<CRenderTargetView>> m_slices;
    };
} // namespace Orvane::Engine
