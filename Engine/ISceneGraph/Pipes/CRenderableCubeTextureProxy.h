#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A cube texture with a render-target view and a data view of each face, so that the six faces can
    // be drawn and read one at a time. Face i is the texture's array slice i.
    class CRenderableCubeTextureProxy : public CManaged
    {
    public:
        static constexpr std::uint32_t FaceCount = 6;

        // Takes the reference over; the views come from the texture's renderer.
        explicit CRenderableCubeTextureProxy(CRefPtr<CTexture> cube);
        ~CRenderableCubeTextureProxy() override;
        CRenderableCubeTextureProxy(const CRenderableCubeTextureProxy&) = delete;
        CRenderableCubeTextureProxy& operator=(const CRenderableCubeTextureProxy&) = delete;

        CTexture* getTexture() const { return m_texture.get(); }
        // Past face 5 the array raises its out-of-range error.
        CRenderTargetView* getRenderTargetView(std::uint32_t face) const { return m_targetViews[face].get(); }
        CTextureDataView* getDataView(std::uint32_t face) const { return m_dataViews[face].get(); }

    private:
        CRefPtr<CTexture> m_texture;
        CArray<CRefPtr<CRenderTargetView>> m_targetViews;
        CArray<CRefPtr<CTextureDataView>> m_dataViews;
    };
} // namespace Orvane::Engine
