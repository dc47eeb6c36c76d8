/*
 * Creates two views of each cube face when constructed, one to draw into and one to read from, and
 * keeps both lists in face order beside a reference to the texture they share.
 */
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/TextureViewDesc.h"

namespace Orvane::Engine
{
    CRenderableCubeTextureProxy::CRenderableCubeTextureProxy(CRefPtr<CTexture> cube) : m_texture(std::move(cube))
    {
        CTextureManager* textures = m_texture->getRenderer()->getTextureManager();
        // Both lists get one entry per turn, so an index means the same face in m_targetViews and
        // m_dataViews.
        for (std::uint32_t face = 0; face < FaceCount; ++face)
        {
            SRenderTargetViewDesc target;
            target.m_format = m_texture->getFormat();
            target.m_viewType = TTexViewType::TexSlice;
            target.m_mipSlice = 0;
            target.m_firstArraySlice = face;
            // One array slice per view, so drawing to a face leaves the other five alone.
            target.m_arraySize = 1;
            m_targetViews.add(textures->createRenderTargetView(CNameTag(), target, m_texture.get()));

            STextureDataViewDesc data;
            data.m_viewType = TTexViewType::TexSlice;
            data.m_firstArraySlice = face;
            data.m_sliceCount = 1;
            m_dataViews.add(textures->createTextureDataView(CNameTag(), data, m_texture.get()));
        }
    }

    CRenderableCubeTextureProxy::~CRenderableCubeTextureProxy()
    {
        // The views go before the texture they look into.
        m_dataViews.clear();
        m_targetViews.clear();
        m_texture = nullptr;
    }
} // namespace Orvane::Engine
