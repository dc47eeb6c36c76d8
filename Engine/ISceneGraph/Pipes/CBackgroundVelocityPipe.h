#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

namespace Orvane::Engine
{
    // Starts each frame's velocity buffer: the offscreen hook clears the velocity target and draws a unit
    // sphere around the camera with this frame's and the previous frame's view, so the background carries
    // the screen motion of the camera's turn. Geometry drawn later writes its own velocities over it.
    class CBackgroundVelocityPipe : public CRenderPipe
    {
    public:
        static constexpr std::uint32_t SphereSegments = 30;

        // The target may be null: the pipe then binds no colour target.
        CBackgroundVelocityPipe(CScene* scene, const CNameTag& name, CRenderTargetView* velocityTarget);
        ~CBackgroundVelocityPipe() override;

        CShaderTechnique* getTechnique() const { return m_technique.get(); }
        CRenderMesh* getSphere() const { return m_sphere.get(); }
        CRenderTargetView* getVelocityTarget() const { return m_velocityTarget.get(); }

    protected:
        void _renderOffscreen(CCamera* camera) override;

        CRefPtr<CShaderTechnique> m_technique;
        CRefPtr<CRenderTargetView> m_velocityTarget;
        CRefPtr<CRenderMesh> m_sphere;
        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CDepthStencilStateBlock> m_depthState;
        CRefPtr<CRasterStateBlock> m_rasterState;
    };
} // namespace Orvane::Engine
