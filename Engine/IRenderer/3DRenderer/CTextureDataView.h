#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/IRenderResourceView.h"
#include "IRenderer/3DRenderer/TextureViewDesc.h"

namespace Orvane::Engine
{
    class C2DImage;
    class CTexture;

    // Slices of a texture as the processor reads them; the back end keeps the device copy. A renderer
    // that cannot read textures back throws CNotSupportedException from the read operations.
    class CTextureDataView : public C3DRenderResource, public IRenderResourceView
    {
    public:
        CTextureDataView(C3DRenderer* renderer, CNameTag name, const STextureDataViewDesc& desc, CTexture* texture);
        ~CTextureDataView() override;

        // The slices now (a single slice: its top level; a volume: its top level's depth slices as the
        // image's slices), waiting for the device.
        virtual CRefPtr<C2DImage> read();
        // Over several frames: copies the texture into the view's readable copy behind a completion
        // query, isReadbackDone is polled, then readImage maps the copy into the view's image.
        virtual void startReadback();
        virtual bool isReadbackDone();
        virtual CRefPtr<C2DImage> readImage();

        CRefPtr<C3DRenderResource> getResource() override;
        CTexture* getTexture() const { return m_texture.get(); }
        const STextureDataViewDesc& getDesc() const { return m_desc; }

    protected:
        CRefPtr<CTexture> m_texture;
        STextureDataViewDesc m_desc;
    };
} // namespace Orvane::Engine
