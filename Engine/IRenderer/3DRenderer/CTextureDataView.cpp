#include "IRenderer/3DRenderer/CTextureDataView.h"

#include "IRenderer/3DRenderer/CTexture.h"

namespace Orvane::Engine
{
    CTextureDataView::CTextureDataView(C3DRenderer* renderer, CNameTag name, const STextureDataViewDesc& desc,
                                       CTexture* texture)
        : C3DRenderResource(renderer, name, CNameTag("TextureDataView")), m_texture(texture), m_desc(desc)
    {
    }

    CTextureDataView::~CTextureDataView() = default;

    CRefPtr<C3DRenderResource> CTextureDataView::getResource()
    {
        return CRefPtr<C3DRenderResource>(m_texture.get());
    }
} // namespace Orvane::Engine
