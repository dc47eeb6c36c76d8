/*
 * Creates a render-target view for each depth slice of a 3D texture when constructed, keeps the
 * views in slice order beside a reference to the texture, and hands them out by index until
 * destruction.
 */
#include "ISceneGraph/Pipes/CRenderable3DTextureProxy.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/TextureViewDesc.h"

namespace Orvane::Engine
{
    CRenderable3DTextureProxy::CRenderable3DTextureProxy(CTexture* volume) : m_texture(volume)
    {
        CTextureManager* textures = m_texture->getRenderer()->getTextureManager();
        for (std::uint32_t slice = 0; slice < m_texture->getDepth(); ++slice)
        {
            SRenderTargetViewDesc view;
            view.m_format = m_texture->getFormat();
            view.m_viewType = TTexViewType::Tex3D;
            view.m_mipSlice = 0;
            // For a 3D view the slice number goes where an array slice would, so m_slices[i] looks
            // at depth i of mip 0.
            view.m_firstArraySlice = slice;
            view.m_arraySize = 1;
            m_slices.add(textures->createRenderTargetView(CNameTag::fromID(CNameTag::UnnamedID), view, m_texture.get()));
        }
    }

    CRenderable3DTextureProxy::~CRenderable3DTextureProxy()
    {
        // The views go before the texture they look into.
        m_slices.clear();
        m_texture = nullptr;
    }

    CRefPtr<CRenderTargetView> CRenderable3DTextureProxy::getSlice(std::uint32_t index) const
    {
        // With 8 slices, 7 is the last valid index.
        if (index >= m_slices.getSize())
        {
            ORVANE_RAISE(CInternalErrorException, "slice index out of bounds");
        }
        return m_slices[index];
    }
} // namespace Orvane::Engine
