/*
 * Runs two passes per draw: the first turns the source's texture into an encoded copy of the same
 * size, the second reads that copy and writes the enlarged picture. The techniques and state
 * blocks are made once in the constructor, while the copy is made on the first draw and kept
 * between draws. The destination is not a parameter, so the caller has to bind its targets and
 * viewport beforehand.
 */
#include "ISceneGraph/Pipes/Components/CSceneUpscale.h"

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/SRenderTargetBinding.h"
#include "ISceneGraph/Pipes/PostPasses.h"

namespace Orvane::Engine
{
    CSceneUpscale::CSceneUpscale(C3DRenderer* renderer) : m_renderer(renderer)
    {
        m_encode = PostPasses::createTechnique(renderer, "_orvane_sceneUpscaleEncodeTech", "_orvane_sceneUpscaleEncode");
        m_upscale = PostPasses::createTechnique(renderer, "_orvane_sceneUpscaleTech", "_orvane_sceneUpscale");
        m_sourceSize = PostPasses::findConstant(m_upscale.get(), "g_sourceSize");
        PostPasses::createStates(renderer, "_orvane_SceneUpscale_", m_blend, m_raster, m_depth);
    }

    CSceneUpscale::~CSceneUpscale() = default;

    void CSceneUpscale::draw(CRenderTargetView* source)
    {
        CTexture* picture = source->getTexture();
        const std::uint32_t width = picture->getWidth();
        const std::uint32_t height = picture->getHeight();
        // The copy matches the source texel for texel, so a change in either dimension replaces
        // it; an unchanged size allocates nothing.
        if (!m_encoded || m_encoded->getTexture()->getWidth() != width || m_encoded->getTexture()->getHeight() != height)
        {
            m_encoded = PostPasses::createTarget(m_renderer, width, height, PostPasses::FormatRGBA8);
        }
        m_renderer->setBlendState(m_blend.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        m_renderer->setRasterState(m_raster.get());
        m_renderer->setDepthStencilState(m_depth.get(), 0);
        m_renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        {
            // The encode pass binds its own target. Leaving this scope brings the caller's targets
            // back, and the upscale pass, given no target, draws into them.
            const SRenderTargetBinding bound(m_renderer);
            PostPasses::drawNamed(m_renderer, m_encode.get(), m_encoded.get(), {{"tex", picture}});
        }
        if (m_sourceSize != nullptr)
        {
            const float w = static_cast<float>(width);
            const float h = static_cast<float>(height);
            // Size, then texel size: a 1280 x 720 source gives (1280, 720, 0.00078125,
            // 0.00138889).
            m_sourceSize->setVector4(SVec4DF(w, h, 1.0f / w, 1.0f / h));
        }
        PostPasses::drawNamed(m_renderer, m_upscale.get(), nullptr, {{"tex", m_encoded->getTexture()}});
    }
} // namespace Orvane::Engine
