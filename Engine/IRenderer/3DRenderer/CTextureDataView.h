#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/IRenderResourceView.h"
#include "IRenderer/3DRenderer/TextureViewDesc.h"

namespace Orvane::Engine
{
    class CTexture;

    // Slices of a texture as the processor reads them; the back end keeps the device copy.
    class CTextureDataView : public C3DRenderResource, public IRenderResourceView
    {
    public:
        CTextureDataView(C3DRenderer* renderer, CNameTag name, const STextureDataViewDesc& desc, CTexture* texture);
        ~CTextureDataView() override;

        CRefPtr<C3DRenderResource> getResource() override;
        CTexture* getTexture() const { return m_texture.get(); }
        const STextureDataViewDesc& getDesc() const { return m_desc; }

    protected:
        CRefPtr<CTexture> m_texture;
        STextureDataViewDesc m_desc;
    };
} // namespace Orvane::Engine
