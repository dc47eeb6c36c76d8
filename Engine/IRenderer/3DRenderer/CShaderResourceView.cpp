/*
 * Implements the part of a texture view common to all back ends: it stores the description and the
 * texture pointer and answers that texture as the viewed resource.
 */
#include "IRenderer/3DRenderer/CShaderResourceView.h"

#include "IRenderer/3DRenderer/CTexture.h"

namespace Orvane::Engine
{
    CShaderResourceView::CShaderResourceView(C3DRenderer* renderer, CNameTag name, const SShaderResourceViewDesc& desc,
                                             CTexture* texture)
        : C3DRenderResource(renderer, name, CNameTag("ShaderResourceView")), m_texture(texture), m_desc(desc)
    {
    }

    CShaderResourceView::~CShaderResourceView() = default;

    CRefPtr<C3DRenderResource> CShaderResourceView::getResource()
    {
        // Wraps the uncounted member in a counted reference for the caller.
        return CRefPtr<C3DRenderResource>(m_texture);
    }
} // namespace Orvane::Engine
