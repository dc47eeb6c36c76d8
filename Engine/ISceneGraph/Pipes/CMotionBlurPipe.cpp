/*
 * Runs a scene texture and a velocity texture through a motion blur post filter into a half-float
 * target. The constructor creates the target, the technique and the filter in that order, since
 * the filter takes the other two, and the offscreen pass then just applies it.
 */
#include "ISceneGraph/Pipes/CMotionBlurPipe.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/Pipes/CPostFilter.h"
#include "ISceneGraph/Pipes/PostPasses.h"

namespace Orvane::Engine
{
    CMotionBlurPipe::CMotionBlurPipe(CScene* scene, const CNameTag& name, CTexture* sceneTexture,
                                     CTexture* velocityTexture, CTexture*)
        : CRenderPipe(scene, name)
    {
        C3DRenderer* renderer = getRenderer();
        std::uint32_t width = 1;
        std::uint32_t height = 1;
        // The callback that later resizes the target also gives its first size, so both follow one
        // rule; 1 by 1 stands if it leaves the values alone.
        sceneResizeCallback(renderer, nullptr, 0, width, height);
        CRefPtr<CRenderTargetView> output = PostPasses::createTarget(renderer, width, height, PostPasses::FormatRGBA16F);
        output->setResizeCallback(&sceneResizeCallback, nullptr, 0);
        output->getTexture()->setFilter(TTexFilter::Trilinear);
        CRefPtr<CShaderTechnique> technique =
            PostPasses::createTechnique(renderer, "_orvane_postMotionBlur", "_orvane_ps_MotionBlur");
        // adopt takes over the reference that new created.
        m_filter = CRefPtr<CMotionBlurPostFilter>::adopt(
            new CMotionBlurPostFilter(renderer, technique.get(), sceneTexture, velocityTexture, output.get()));
    }

    CMotionBlurPipe::~CMotionBlurPipe() = default;

    void CMotionBlurPipe::_renderOffscreen(CCamera*)
    {
        if (!m_blurredByOwner)
        {
            m_filter->apply();
        }
    }
} // namespace Orvane::Engine
