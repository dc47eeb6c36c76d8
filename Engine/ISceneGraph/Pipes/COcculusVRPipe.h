#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The head-mounted-display stage of the standard pipeline. No display is driven: disabled, the stage
    // passes both walks on to its subtree; enabled, it hides the subtree from both. The pipe manager
    // creates it disabled. Its own update does not reach the subtree.
    class COcculusVRPipe : public CRenderPipe
    {
    public:
        COcculusVRPipe(CScene* scene, const CNameTag& name) : CRenderPipe(scene, name) {}

        void update(float dt) override;
        void prepare(CCamera* camera) override;
        void render(CCamera* camera) override;

        // The eye images; nothing fills them while no display is driven.
        CRefPtr<CRenderTargetView> m_eyeTargets[2];
    };
} // namespace Orvane::Engine
