#pragma once
// A named 4 x 4 RGBA8 texture of slices of one colour each, for the planet layers' texture packs (a texture of one
// slice is a plain 2D texture, which the layers' texture-array samples read as an array of one).
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <initializer_list>

namespace Orvane::Engine::Testing
{
    inline CRefPtr<CTexture> makeSliceTexture(C3DRenderer* renderer, const char* name,
                                              std::initializer_list<SColorF> colours)
    {
        constexpr std::uint32_t kFormatRGBA8 = 28;
        STextureDesc desc;
        desc.m_type = TTexType::Tex2D;
        desc.m_width = 4;
        desc.m_height = 4;
        desc.m_mipCount = 1;
        desc.m_arraySize = static_cast<std::uint32_t>(colours.size());
        desc.m_format = kFormatRGBA8;
        desc.m_renderable = true;
        desc.m_usage = TTextureUsage::Default;
        CTextureManager* textures = renderer->getTextureManager();
        CRefPtr<CTexture> texture = textures->createTexture(CNameTag(name), desc, nullptr);
        std::uint32_t i = 0;
        for (const SColorF& colour : colours)
        {
            SRenderTargetViewDesc view;
            view.m_format = kFormatRGBA8;
            view.m_viewType = TTexViewType::TexSlice;
            view.m_firstArraySlice = i++;
            view.m_arraySize = 1;
            CRefPtr<CRenderTargetView> target = textures->createRenderTargetView(CNameTag(), view, texture.get());
            PostPasses::bindTarget(renderer, target.get());
            renderer->clear(true, false, false, colour, 1.0f);
        }
        renderer->bindDefaultRenderTargets();
        return texture;
    }

    inline CRefPtr<CTexture> makeTwoSliceTexture(C3DRenderer* renderer, const char* name, const SColorF& slice0,
                                                 const SColorF& slice1)
    {
        return makeSliceTexture(renderer, name, {slice0, slice1});
    }
} // namespace Orvane::Engine::Testing
