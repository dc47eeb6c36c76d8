#pragma once

#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/IRenderResourceView.h"
#include "IRenderer/3DRenderer/TextureViewDesc.h"

namespace Orvane::Engine
{
    class CTexture;

    // A texture as shaders read it; the texture holds it. The back end rebuilds its device view after
    // the texture was recreated (a resize).
    class CShaderResourceView : public C3DRenderResource, public IRenderResourceView
    {
    public:
        CShaderResourceView(C3DRenderer* renderer, CNameTag name, const SShaderResourceViewDesc& desc, CTexture* texture);
        ~CShaderResourceView() override;

        virtual void recreate() = 0;

        CRefPtr<C3DRenderResource> getResource() override;
        CTexture* getTexture() const { return m_texture; }
        const SShaderResourceViewDesc& getDesc() const { return m_desc; }

    protected:
        // Not counted: the texture holds its view, and a counted reference back would keep both alive.
        CTexture* m_texture;
        SShaderResourceViewDesc m_desc;
    };
} // namespace Orvane::Engine
