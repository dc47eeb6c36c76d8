#include "ISpace/Galaxy/CGalaxyPipe.h"

#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"
#include "ISceneGraph/Pipes/CShadowProjection.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Galaxy/CGalaxyBackgroundPipe.h"

namespace Orvane::Engine
{
    namespace GalaxyPipeDetail
    {
        constexpr std::int32_t ReversedDepthMode = 3;
        constexpr std::uint32_t FormatRGBA16F = 10;
        // Depth comparisons of the state description.
        constexpr std::uint32_t LessEqual = 3;
        constexpr std::uint32_t GreaterEqual = 6;

        // The skybox's triangles over the corners of [-1, 1]^3, six faces of two each.
        constexpr float SkyboxCorners[36][3] = {
            {-1, 1, 1},   {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},   {1, -1, 1},   {1, 1, 1},
            {1, 1, -1},   {1, -1, -1},  {-1, -1, -1}, {1, 1, -1},   {-1, -1, -1}, {-1, 1, -1},
            {1, 1, 1},    {1, -1, 1},   {1, -1, -1}, {1, 1, 1},    {1, -1, -1},  {1, 1, -1},
            {-1, 1, -1},  {-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1},  {-1, -1, 1},  {-1, 1, 1},
            {-1, 1, -1},  {-1, 1, 1},   {1, 1, 1},   {-1, 1, -1},  {1, 1, 1},    {1, 1, -1},
            {-1, -1, 1},  {-1, -1, -1}, {1, -1, -1}, {-1, -1, 1},  {1, -1, -1},  {1, -1, 1},
        };

        // Rotation-only view of the camera in single precision: the sky is centred on the camera.
        SMatrix44F rotationView(CCamera* camera)
        {
            return SMatrix44F(camera->getViewMatrix().withoutTranslation());
        }
    } // namespace GalaxyPipeDetail

    CGalaxyPipe::CGalaxyPipe(CScene* scene, const CNameTag& name, CGalaxy* galaxy, CSpaceManager* spaceManager)
        : CRenderPipe(scene, name), m_galaxy(galaxy)
    {
        using namespace GalaxyPipeDetail;
        try
        {
            C3DRenderer* renderer = getRenderer();
            STextureDesc cube;
            cube.m_type = TTexType::TexCube;
            cube.m_width = SkyCubeSize;
            cube.m_height = SkyCubeSize;
            cube.m_mipCount = 1;
            cube.m_arraySize = 1;
            cube.m_format = FormatRGBA16F;
            cube.m_usage = TTextureUsage::Default;
            cube.m_renderable = true;
            CRefPtr<CTexture> texture =
                renderer->getTextureManager()->createTexture(CNameTag::fromID(CNameTag::UnnamedID), cube, nullptr);
            texture->setAddressMode(TTexAddressMode::Clamp);
            texture->setFilter(TTexFilter::LinearNoMip);
            m_skyCubeTarget = CRefPtr<CRenderableCubeTextureProxy>::adopt(new CRenderableCubeTextureProxy(texture));

            m_faceCamera = scene->getResourceManager()->createPerspectiveCamera(CNameTag::fromID(CNameTag::UnnamedID));

            spaceManager->createBackgroundPipe(m_backgroundPipe, CNameTag("GalaxyBackground"), this);
            addChild(m_backgroundPipe.get());
            spaceManager->createParticlePipe(m_particlePipe, CNameTag("Particle"));
            addChild(m_particlePipe.get());

            CStateBlockManager* states = renderer->getStateBlockManager();
            m_opaqueBlend = states->createBlendStateBlock(SBlendStateDesc(), CNameTag());
            SBlendStateDesc additive;
            additive.m_targets[0].m_blendEnabled = 1;
            additive.m_targets[0].m_sourceColor = 1;
            additive.m_targets[0].m_destinationColor = 1;
            m_additiveBlend = states->createBlendStateBlock(additive, CNameTag());
            m_cullingRaster = states->createRasterStateBlock(SRasterStateDesc(), CNameTag());
            SRasterStateDesc noCulling;
            noCulling.m_cullMode = 0;
            m_noCullingRaster = states->createRasterStateBlock(noCulling, CNameTag());
            const bool reversed = renderer->getDepthMode() == ReversedDepthMode;
            SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
            depth.m_depthEnabled = 1;
            depth.m_depthWrite = 0;
            depth.m_depthFunction = reversed ? GreaterEqual : LessEqual;
            m_depthTest = states->createDepthStencilStateBlock(depth, CNameTag());
            depth.m_depthEnabled = 0;
            depth.m_depthFunction = SDepthStencilStateDesc::makeDefault().m_depthFunction;
            m_depthOff = states->createDepthStencilStateBlock(depth, CNameTag());

            // A missing shader leaves its stage out; both missing make the shader manager throw.
            m_skyboxTechnique = PostPasses::createTechnique(renderer, "_orvane_skyboxLightProbe", "_orvane_vsSkybox",
                                                            "_orvane_psSkyboxLightProbe");
            m_skyboxTechnique->setConstantBinding(m_skyboxTechnique->findConstantId(CString("g_matWVP")),
                                                  TShaderConstantBinding::WorldViewProjection);
            if (CShaderConstant* isReversed = PostPasses::findConstant(m_skyboxTechnique.get(), "g_isReversed"))
            {
                isReversed->setBool(reversed ? 1 : 0);
            }
            if (CShaderConstant* color = PostPasses::findConstant(m_skyboxTechnique.get(), "g_color"))
            {
                color->setVector4(m_skyboxColor);
            }
            m_sunGlowTechnique = PostPasses::createTechnique(renderer, "_orvane_galaxySunGlow", "_orvane_vsGalaxyVolume",
                                                             "_orvane_psGalaxySunGlow");
            m_sunGlowTechnique->setConstantBinding(m_sunGlowTechnique->findConstantId(CString("g_matWVP")),
                                                   TShaderConstantBinding::WorldViewProjection);
        }
        catch (...)
        {
            _releaseMembers();
            throw;
        }
    }

    CGalaxyPipe::~CGalaxyPipe()
    {
        _releaseMembers();
    }

    void CGalaxyPipe::_releaseMembers()
    {
        if (m_backgroundPipe)
        {
            removeChild(m_backgroundPipe.get(), false);
        }
        if (m_particlePipe)
        {
            m_particlePipe->setOctree(nullptr);
            removeChild(m_particlePipe.get(), false);
        }
        m_sunGlowTechnique = nullptr;
        m_additiveBlend = nullptr;
        m_opaqueBlend = nullptr;
        m_depthOff = nullptr;
        m_depthTest = nullptr;
        m_noCullingRaster = nullptr;
        m_cullingRaster = nullptr;
        m_skyboxTechnique = nullptr;
        m_backgroundPipe = nullptr;
        m_particlePipe = nullptr;
        m_faceCamera = nullptr;
        m_keptTextures.clear();
        m_skyCubeTarget = nullptr;
        m_galaxy = nullptr;
    }

    void CGalaxyPipe::setObserverPosition(const SVec3DD& p)
    {
        const SVec3DD local = m_galaxy->getTransform().inverse().transformPoint(p);
        m_observerPosition = SVec3DF(static_cast<float>(local.x), static_cast<float>(local.y),
                                     static_cast<float>(local.z));
    }

    void CGalaxyPipe::prepare(CCamera* camera)
    {
        if (!m_enabled)
        {
            return;
        }
        if (!m_skyCubeMap)
        {
            _prepareChildren(camera);
            return;
        }
        const SVec3DF moved = m_lastCubeMapPosition - m_observerPosition;
        const float d2 = moved.x * moved.x + moved.y * moved.y + moved.z * moved.z;
        if (d2 > 1.0f || m_cubeMapDirty)
        {
            m_cubeMapDirty = false;
            m_lastCubeMapPosition = m_observerPosition;
            _renderFaces(camera);
        }
    }

    void CGalaxyPipe::_renderFaces(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        const SVec3DD observer(m_observerPosition.x, m_observerPosition.y, m_observerPosition.z);
        m_faceCamera->setPosition(observer);
        m_faceCamera->setFieldOfView(
            CRenderCubeMapPipe::captureFieldOfView(m_skyCubeTarget->getTexture()->getWidth()));
        m_faceCamera->setAspectRatio(1.0f);
        if (camera != nullptr)
        {
            m_faceCamera->setNearPlane(camera->getNearPlane());
            m_faceCamera->setFarPlane(camera->getFarPlane());
        }
        const float clearDepth = renderer->getDepthMode() == GalaxyPipeDetail::ReversedDepthMode ? 0.0f : 1.0f;
        for (std::uint32_t face = 0; face < CRenderableCubeTextureProxy::FaceCount; ++face)
        {
            CRenderTargetView* target = m_skyCubeTarget->getRenderTargetView(cubeFaceSlice(face));
            m_faceCamera->setPosition(observer);
            // The camera turns as the face's view does: its rotation is the view's transpose.
            SMatrix44F rotation = cubeFaceViewMatrix(face);
            rotation.transpose();
            m_faceCamera->setRotationMatrix(rotation);
            _prepareChildren(m_faceCamera.get());
            renderer->setRenderTargets(1, &target, renderer->getDefaultDepthTarget());
            renderer->resetBlendState();
            renderer->resetDepthStencilState();
            renderer->resetRasterState();
            renderer->clear(true, true, true, m_clearColor, clearDepth);
            renderer->setProjectionMatrix(m_faceCamera->getProjectionMatrix());
            renderer->setViewMatrix(SMatrix44F(m_faceCamera->getViewMatrix()));
            renderer->setWorldMatrix(SMatrix44F());
            _renderChildren(m_faceCamera.get());
        }
        renderer->bindDefaultRenderTargets();
    }

    void CGalaxyPipe::render(CCamera* camera)
    {
        if (!m_enabled)
        {
            return;
        }
        if (m_skyCubeMap)
        {
            if (camera != nullptr)
            {
                _drawSkybox(camera);
            }
        }
        else
        {
            _renderChildren(camera);
        }
        if (m_sunEnabled != 0 && camera != nullptr)
        {
            _drawSunGlow(camera);
        }
    }

    void CGalaxyPipe::_drawSkybox(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        const float middle = camera->getFarPlane() - (camera->getFarPlane() - camera->getNearPlane()) * 0.5f;
        SMatrix44F scale;
        scale(0, 0) = middle;
        scale(1, 1) = middle;
        scale(2, 2) = middle;
        renderer->setWorldMatrix(scale * m_orientation);
        renderer->setViewMatrix(GalaxyPipeDetail::rotationView(camera));
        renderer->setProjectionMatrix(camera->getProjectionMatrix());
        renderer->setBlendState(m_opaqueBlend.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setRasterState(m_cullingRaster.get());
        renderer->setDepthStencilState(m_depthTest.get(), 0);
        CTexture* cube = m_skyCubeTarget->getTexture();
        cube->setAddressModeU(TTexAddressMode::Clamp);
        cube->setAddressModeV(TTexAddressMode::Clamp);
        cube->setAddressModeW(TTexAddressMode::Clamp);
        if (CShaderConstant* color = PostPasses::findConstant(m_skyboxTechnique.get(), "g_color"))
        {
            color->setVector4(m_skyboxColor);
        }
        CTextureUnit* unit = renderer->getTextureUnit(0);
        unit->attachTexture(cube);
        renderer->attachTechnique(m_skyboxTechnique.get());
        renderer->beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position);
        for (const auto& corner : GalaxyPipeDetail::SkyboxCorners)
        {
            renderer->setVertexPosition(corner[0], corner[1], corner[2]);
            renderer->emitVertex();
        }
        renderer->endPrimitive();
        renderer->detachTechnique();
        unit->detachTexture();
    }

    void CGalaxyPipe::_drawSunGlow(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        renderer->setProjectionMatrix(camera->getProjectionMatrix());
        renderer->setViewMatrix(GalaxyPipeDetail::rotationView(camera));
        renderer->setWorldMatrix(SMatrix44F());
        renderer->setBlendState(m_additiveBlend.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setDepthStencilState(m_depthOff.get(), 0);
        renderer->setRasterState(m_noCullingRaster.get());
        CShaderTechnique* glow = m_sunGlowTechnique.get();
        if (CShaderConstant* direction = PostPasses::findConstant(glow, "g_sunDir"))
        {
            direction->setVector3(m_sunDirection);
        }
        if (CShaderConstant* color = PostPasses::findConstant(glow, "g_sunColorIntensity"))
        {
            color->setVector3(m_sunColorIntensity);
        }
        if (CShaderConstant* angle = PostPasses::findConstant(glow, "g_sunAngle"))
        {
            angle->setFloat(m_sunAngle);
        }
        renderer->attachTechnique(glow);
        renderer->drawBox(SBox3DF(SVec3DF(-1000.0f, -1000.0f, -1000.0f), SVec3DF(1000.0f, 1000.0f, 1000.0f)), true,
                          false, ImmediateFormat::Position | ImmediateFormat::Normal | ImmediateFormat::TexCoord0);
        renderer->detachTechnique();
    }
} // namespace Orvane::Engine
