/*
 * Supplies the renderer-neutral base of a view for reading a texture back: it keeps a reference to
 * the texture and a copy of the description, and each read operation throws until a back end
 * overrides it.
 */
#include "IRenderer/3DRenderer/CTextureDataView.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IRenderer/3DRenderer/CTexture.h"

namespace Orvane::Engine
{
    CTextureDataView::CTextureDataView(C3DRenderer* renderer, CNameTag name, const STextureDataViewDesc& desc,
                                       CTexture* texture)
        : C3DRenderResource(renderer, name, CNameTag("TextureDataView")), m_texture(texture), m_desc(desc)
    {
    }

    CTextureDataView::~CTextureDataView() = default;

    namespace TextureDataViewDetail
    {
        // Marked noreturn so that callers with a return type need no return statement after it.
        [[noreturn]] void refuseReadback()
        {
            ORVANE_RAISE(CNotSupportedException, "Texture readback is not supported by this renderer\n");
        }
    } // namespace TextureDataViewDetail

    CRefPtr<C2DImage> CTextureDataView::read()
    {
        TextureDataViewDetail::refuseReadback();
    }

    void CTextureDataView::startReadback()
    {
        TextureDataViewDetail::refuseReadback();
    }

    bool CTextureDataView::isReadbackDone()
    {
        TextureDataViewDetail::refuseReadback();
    }

    CRefPtr<C2DImage> CTextureDataView::readImage()
    {
        TextureDataViewDetail::refuseReadback();
    }

    // Hands out a new reference to the viewed texture, seen as its base class.
    CRefPtr<C3DRenderResource> CTextureDataView::getResource()
    {
        return CRefPtr<C3DRenderResource>(m_texture.get());
    }
} // namespace Orvane::Engine
