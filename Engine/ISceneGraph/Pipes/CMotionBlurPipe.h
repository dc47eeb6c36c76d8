#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

namespace Orvane::Engine
{
    class CMotionBlurPostFilter;
    class CTexture;

    // Blurs a scene texture along a velocity texture into a full-size target of its own that follows
    // the back buffer. Its owner runs its offscreen pass and reads the filter's output; it is not placed
    // in a pipe tree.
    class CMotionBlurPipe : public CRenderPipe
    {
    public:
        // The depth texture is accepted for the factory's sake and not kept.
        CMotionBlurPipe(CScene* scene, const CNameTag& name, CTexture* sceneTexture, CTexture* velocityTexture,
                        CTexture* depthTexture);
        ~CMotionBlurPipe() override;

        CMotionBlurPostFilter* getFilter() const { return m_filter.get(); }

        // Set by an owner that reads the blur's taps itself where it reads the blurred scene (the HDR composite):
        // the pipe's pass then draws nothing, and its output is not written.
        bool m_blurredByOwner = false;

    protected:
        void _renderOffscreen(CCamera* camera) override;

    private:
        CRefPtr<CMotionBlurPostFilter> m_filter;
    };
} // namespace Orvane::Engine
