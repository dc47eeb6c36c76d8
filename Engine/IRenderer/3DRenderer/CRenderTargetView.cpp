/*
 * Ties a texture to its use as a render target and lets a callback decide its size.
 * setResizeCallback stores the function with a private copy of its user data, and
 * applyResizeCallback later runs it and resizes the texture only on a real difference. The device
 * view itself is left to derived classes through recreate.
 */
#include "IRenderer/3DRenderer/CRenderTargetView.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CDefaultColorTexture.h"
#include "IRenderer/3DRenderer/CDefaultDepthTexture.h"
#include "IRenderer/3DRenderer/CTexture.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        SRenderTargetViewDesc defaultTargetDesc(std::uint32_t format)
        {
            SRenderTargetViewDesc desc;
            desc.m_format = format;
            return desc;
        }
    } // namespace

    CRenderTargetView::CRenderTargetView(C3DRenderer* renderer, CNameTag name, const SRenderTargetViewDesc& desc,
                                         CTexture* texture)
        : C3DRenderResource(renderer, name, CNameTag("RenderTargetView")), m_texture(texture), m_desc(desc)
    {
    }

    CRenderTargetView::~CRenderTargetView()
    {
        delete[] m_resizeUserData;
    }

    void CRenderTargetView::setResizeCallback(TRenderTargetResizeCallback callback, const void* userData,
                                              std::uint32_t size)
    {
        // Checked before anything is changed, so a refused call leaves the previous callback and
        // its data in place. A view without a texture is refused as well.
        if (!m_texture || m_texture->getType() != TTexType::Tex2D)
        {
            ORVANE_RAISE(CInternalErrorException, "This only makes sense for 2D textures");
        }
        delete[] m_resizeUserData;
        // Cleared before the new allocation: if that throws, the destructor must not free the old
        // block again.
        m_resizeUserData = nullptr;
        m_resizeCallback = callback;
        m_resizeUserDataSize = size;
        if (size != 0)
        {
            m_resizeUserData = new std::uint8_t[size];
            std::memcpy(m_resizeUserData, userData, size);
        }
    }

    void CRenderTargetView::applyResizeCallback()
    {
        if (m_resizeCallback == nullptr || !m_texture)
        {
            return;
        }
        // Starts from the current size, so a callback that writes nothing means no change.
        std::uint32_t width = m_texture->getWidth();
        std::uint32_t height = m_texture->getHeight();
        m_resizeCallback(m_renderer, m_resizeUserData, m_resizeUserDataSize, width, height);
        if (width != m_texture->getWidth() || height != m_texture->getHeight())
        {
            // The texture goes first, because recreate builds the view from the texture as it is
            // then.
            m_texture->resize(width, height);
            recreate();
        }
    }

    CRefPtr<C3DRenderResource> CRenderTargetView::getResource()
    {
        return CRefPtr<C3DRenderResource>(m_texture.get());
    }

    CTexture* CRenderTargetView::getTexture() const
    {
        return m_texture.get();
    }

    // The default targets start without a texture, so applyResizeCallback returns at once for them
    // as built here.
    CDefaultColorTexture::CDefaultColorTexture(C3DRenderer* renderer)
        : CRenderTargetView(renderer, CNameTag::fromID(CNameTag::UnnamedID), defaultTargetDesc(Format), nullptr)
    {
    }

    CDefaultDepthTexture::CDefaultDepthTexture(C3DRenderer* renderer)
        : CRenderTargetView(renderer, CNameTag::fromID(CNameTag::UnnamedID), defaultTargetDesc(Format), nullptr)
    {
    }
} // namespace Orvane::Engine
