/*
 * Prepares everything in the constructor and spends it in the offscreen hook, which runs in a
 * fixed order: load matrices, set states, bind and clear the target, draw the sphere. The
 * technique's two constant bindings link the matrices loaded on the renderer to the shader. A
 * missing technique or sphere is tolerated: the target is still cleared and simply shows no
 * motion. The matrices, states and target set by the hook are not put back afterwards.
 */
#include "ISceneGraph/Pipes/CBackgroundVelocityPipe.h"

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/Nodes/CCamera.h"

namespace Orvane::Engine
{
    namespace BackgroundVelocityDetail
    {
        // Belongs with the inward winding of the sphere. If just one of the two changed, the
        // camera inside would look at culled faces and the sphere would vanish.
        constexpr std::uint32_t CullBack = 2;
        // Pixels the sphere doesn't reach keep this value and count as standing still.
        const SColorF NoVelocity(0.0f, 0.0f, 0.0f, 0.0f);
    } // namespace BackgroundVelocityDetail

    CBackgroundVelocityPipe::CBackgroundVelocityPipe(CScene* scene, const CNameTag& name,
                                                     CRenderTargetView* velocityTarget)
        : CRenderPipe(scene, name), m_velocityTarget(velocityTarget)
    {
        C3DRenderer* renderer = getRenderer();
        if (renderer == nullptr)
        {
            return;
        }
        // Wound inward: the camera inside sees the front faces.
        m_sphere = renderer->getGeometryManager()->createSphere(SphereSegments, SphereSegments, 1.0f, true);

        CShaderManager* shaders = renderer->getShaderManager();
        CRefPtr<CPixelShader> pixel = shaders->findPixelShader(CNameTag("_orvane_ps_BackgroundVelocity"));
        CRefPtr<CVertexShader> vertex = shaders->findVertexShader(CNameTag("_orvane_vs_BackgroundVelocity"));
        m_technique =
            shaders->createTechnique(CNameTag("_orvane_backgroundVelocityTech"), vertex.get(), pixel.get(), nullptr);
        if (m_technique)
        {
            // The shader constant is found by hashed name, so the name here must match the one in
            // the shader.
            m_technique->setConstantBinding(hashString("matWorldViewProj"),
                                            TShaderConstantBinding::WorldViewProjection);
            m_technique->setConstantBinding(hashString("matPrevWorldViewProj"),
                                            TShaderConstantBinding::PreviousWorldViewProjection);
        }

        CStateBlockManager* states = renderer->getStateBlockManager();
        const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
        m_blendState = states->createBlendStateBlock(SBlendStateDesc(), unnamed);
        SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
        // The sphere's radius of 1 is not the background's distance, so it may neither be tested
        // against depth nor leave depth behind.
        depth.m_depthEnabled = 0;
        depth.m_depthWrite = 0;
        m_depthState = states->createDepthStencilStateBlock(depth, unnamed);
        SRasterStateDesc raster;
        raster.m_cullMode = BackgroundVelocityDetail::CullBack;
        m_rasterState = states->createRasterStateBlock(raster, unnamed);
    }

    CBackgroundVelocityPipe::~CBackgroundVelocityPipe() = default;

    void CBackgroundVelocityPipe::_renderOffscreen(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        if (renderer == nullptr || camera == nullptr)
        {
            return;
        }
        // Rotation-only views: the sphere stays around the camera wherever it is, and only the turn
        // between the frames moves the background.
        renderer->setProjectionMatrix(camera->getProjectionMatrix());
        // A camera that moves 5 units without turning gives the same matrix here and for the
        // previous view, so its background velocity is zero.
        renderer->setViewMatrix(SMatrix44F(camera->getViewMatrix().withoutTranslation()));
        renderer->setWorldMatrix(SMatrix44F());
        renderer->setPreviousViewMatrix(SMatrix44F(camera->getPreviousViewMatrix().withoutTranslation()));
        // Cameras keep no previous projection; neither velocity binding reads it.
        renderer->setJitteredProjectionMatrix(SMatrix44F());
        renderer->setPreviousWorldMatrix(SMatrix44F());

        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setDepthStencilState(m_depthState.get(), 0);
        renderer->setRasterState(m_rasterState.get());

        CRenderTargetView* target = m_velocityTarget.get();
        // With a null target the count is 0, so the null entry behind the address isn't counted as
        // a target.
        renderer->setRenderTargets(target != nullptr ? 1 : 0, &target, nullptr);
        // Clears colour alone; the depth value of 1 is unused because the depth flag is false.
        renderer->clear(true, false, false, BackgroundVelocityDetail::NoVelocity, 1.0f);

        if (m_technique && m_sphere)
        {
            renderer->attachTechnique(m_technique.get());
            m_sphere->bind();
            m_sphere->render();
            m_sphere->unbind();
            renderer->detachTechnique();
        }
    }
} // namespace Orvane::Engine
