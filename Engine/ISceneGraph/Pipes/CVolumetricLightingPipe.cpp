/*
 * Draws one full-screen quad per infinite light into a target of half the scene's size and sums
 * the results in its red channel. The constructor makes the target, noise texture, states and
 * technique once; a pass clears the target, sets what the lights share, then loops over them and
 * changes only the direction, shadow data and blend state. Lights and occluders come from the
 * visibility pipe's lists, which must have been rebuilt before this pass. If the camera,
 * atmosphere or technique is missing, the pass ends after the clear.
 */
#include "ISceneGraph/Pipes/CVolumetricLightingPipe.h"

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace VolumetricLightingDetail
    {
        constexpr const char* NoisePath = "$Engine/Textures/Procedural/fractalNoise.png";
        constexpr std::uint32_t CullBack = 2;
        constexpr std::uint32_t BlendOne = 1;
        constexpr std::uint8_t RedOnly = 1;
        // Red starts at zero, so a pass in which no light draws leaves zero in the channel that
        // the lights add to.
        const SColorF Cleared(0.0f, 1.0f, 1.0f, 1.0f);

        using PostPasses::setMatrix;

        // Skips constants the shader does not have. The callers pass view-space values, so the
        // rounding to float comes after the camera's own position has been taken out in double
        // precision.
        void setVector(CShaderConstant* constant, const SVec3DD& value, float w)
        {
            if (constant != nullptr)
            {
                constant->setVector4(
                    SVec4DF(static_cast<float>(value.x), static_cast<float>(value.y), static_cast<float>(value.z), w));
            }
        }
    } // namespace VolumetricLightingDetail

    namespace Volumetric = VolumetricLightingDetail;

    CVolumetricLightingPipe::CVolumetricLightingPipe(CScene* scene, const CNameTag& name, CVisibilityPipe* visibility)
        : CLightPipeInterface(scene, name), m_visibilityPipe(visibility)
    {
        C3DRenderer* renderer = getRenderer();
        if (renderer == nullptr)
        {
            // The resources stay null then; _renderOffscreen() checks for the renderer and the
            // target before it uses them.
            return;
        }

        // The scene's size now; the target follows half of it from here on.
        std::uint32_t width = 1;
        std::uint32_t height = 1;
        PostPasses::sceneSize(renderer, width, height);
        // The cast cuts the fraction off: 1921 gives 960. A width of 1 would give 0, which the
        // lower bound lifts to 1.
        width = std::max(1u, static_cast<std::uint32_t>(static_cast<float>(width) * TargetRatio));
        height = std::max(1u, static_cast<std::uint32_t>(static_cast<float>(height) * TargetRatio));
        m_scatteringTarget = PostPasses::createTarget(renderer, width, height, TargetFormat);
        m_scatteringTarget->setResizeCallback(&sceneRatioResizeCallback, m_targetRatios, sizeof(m_targetRatios));
        PostPasses::sampling(m_scatteringTarget->getTexture(), TTexFilter::LinearNoMip, true);

        m_noiseTexture = renderer->getTextureManager()->loadTexture(CString(Volumetric::NoisePath), 0, false);
        // A noise image that fails to load does not stop the pipe; the pass then hands a null
        // texture to its unit.
        if (m_noiseTexture)
        {
            m_noiseTexture->setAddressMode(TTexAddressMode::Wrap);
            m_noiseTexture->setFilter(TTexFilter::Point);
        }

        CStateBlockManager* states = renderer->getStateBlockManager();
        const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
        m_blendOpaque = states->createBlendStateBlock(SBlendStateDesc(), unnamed);
        // Source and target both count in full: a red of 0.3 followed by 0.4 gives 0.7. The write
        // mask keeps green, blue and alpha as the first light left them.
        m_blendAdd = PostPasses::createBlendState(renderer, Volumetric::BlendOne, Volumetric::BlendOne,
                                                  Volumetric::BlendOne, Volumetric::BlendOne, Volumetric::RedOnly);
        SRasterStateDesc raster;
        raster.m_cullMode = Volumetric::CullBack;
        m_rasterCullBack = states->createRasterStateBlock(raster, unnamed);
        SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
        // The quad has to reach every pixel and the pass binds no depth target, so depth is
        // neither tested nor written.
        depth.m_depthEnabled = 0;
        depth.m_depthWrite = 0;
        m_depthOff = states->createDepthStencilStateBlock(depth, unnamed);

        m_technique = PostPasses::createTechnique(renderer, "_orvane_tech_VolScatt", "_orvane_vs_VolScatt",
                                                  "_orvane_ps_VolScatt");
        if (m_technique)
        {
            m_technique->setConstantBinding(hashString("g_matWVP"), TShaderConstantBinding::WorldViewProjection);
        }
    }

    CVolumetricLightingPipe::~CVolumetricLightingPipe()
    {
        m_visibilityPipe = nullptr;
        m_depthTexture = nullptr;
        m_scatteringTarget = nullptr;
        m_technique = nullptr;
        m_noiseTexture = nullptr;
    }

    // Lets go of the visibility pipe before destruction, so that this reference no longer keeps it
    // alive.
    void CVolumetricLightingPipe::removeAllDependencies()
    {
        CRenderPipe::removeAllDependencies();
        m_visibilityPipe = nullptr;
    }

    void CVolumetricLightingPipe::_renderOffscreen(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        CScene* scene = getScene();
        if (renderer == nullptr || scene == nullptr || !m_scatteringTarget)
        {
            return;
        }
        // Unlike the visibility pipe, this one does not fall back to the scene's camera: null
        // leads to the bare clear.
        m_camera = camera;
        CArray<CSceneResource*> atmospheres;
        scene->forEachResource(CSceneResource::AtmosphereObjectBit, atmospheres);

        CRenderTargetView* target = m_scatteringTarget.get();
        renderer->setRenderTargets(1, &target, nullptr);
        renderer->setDepthStencilState(m_depthOff.get(), 0);
        renderer->setRasterState(m_rasterCullBack.get());
        renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        // The clear still runs, so that readers of the target do not get the shafts of an earlier
        // frame.
        if (atmospheres.getSize() == 0 || m_camera == nullptr || !m_technique)
        {
            renderer->clear(true, false, false, Volumetric::Cleared, 1.0f);
            return;
        }

        // The query by type bit makes this cast valid. Further atmospheres have no part in the
        // pass.
        auto* atmosphere = static_cast<CAtmosphereObject*>(atmospheres[0]);
        // Part of the pass as laid down, though the shader works in view space and never reads it.
        SMatrix44F toPlanet;
        CTransformNode::getMatrixRelativeTo(atmosphere, toPlanet, m_camera);
        setCamera(m_camera, true, true);
        // Read before the first quad, which resets the renderer's matrices.
        const SMatrix44F inverseProjection = renderer->getJitteredProjectionMatrix().inverse();
        const SMatrix44D& view = m_camera->getViewMatrix();
        const SMatrix44F inverseView = renderer->getViewMatrix().inverse();
        renderer->clear(true, false, false, Volumetric::Cleared, 1.0f);
        CShaderTechnique* technique = m_technique.get();
        renderer->attachTechnique(technique);

        Volumetric::setMatrix(technique->findConstant(hashString("g_camInvProj")), inverseProjection);
        Volumetric::setMatrix(technique->findConstant(hashString("g_camInvView")), inverseView);
        Volumetric::setVector(technique->findConstant(hashString("g_planetPosView")),
                              view.transformPoint(atmosphere->getWorldPosition()), 0.0f);
        atmosphere->setShaderConstants(technique);
        _setLightOccluders(technique, m_visibilityPipe.get());

        CPipeManager* manager = scene->getPipeManager();
        // Defaults for a scene without ring occluders or a light without a shadow map. Without a
        // pipe manager they stay null.
        CTexture* ringTexture = manager != nullptr ? manager->getDefaultWhiteTexture() : nullptr;
        CTexture* defaultShadowMap = manager != nullptr ? manager->getDefaultShadowMap() : nullptr;
        if (m_visibilityPipe != nullptr)
        {
            const CArray<CRefPtr<CLightOccluder>>& rings =
                m_visibilityPipe->getRenderLists().getOccluders(CRenderLists::RingOccluders);
            if (rings.getSize() > 0)
            {
                // Only the first ring supplies a texture. The cast relies on the visibility pipe,
                // which tests the ring bit before it adds a node to this list.
                ringTexture = static_cast<CRingLightOccluder*>(rings[0].get())->getTexture();
            }
        }
        const std::uint32_t ringUnit = PostPasses::findUnit(technique, "_orvane_lightoccring_tex");
        const std::uint32_t depthUnit = PostPasses::findUnit(technique, "g_depthTex");
        const std::uint32_t noiseUnit = PostPasses::findUnit(technique, "g_noiseTex");
        const std::uint32_t shadowUnit = PostPasses::findUnit(technique, "_orvane_lightShadowMap");
        PostPasses::bindTexture(renderer, ringUnit, ringTexture);
        PostPasses::bindTexture(renderer, depthUnit, m_depthTexture ? m_depthTexture->getTexture() : nullptr);
        PostPasses::bindTexture(renderer, noiseUnit, m_noiseTexture.get());

        CShaderConstant* direction = technique->findConstant(m_viewSpaceLightDirectionID);
        CShaderConstant* shadowView = technique->findConstant(m_lightShadowViewID);
        CShaderConstant* shadowProps = technique->findConstant(m_lightShadowPropsID);
        // Gives the loop an empty list to refer to when there is no visibility pipe, so no quad is
        // drawn.
        static const CArray<CRefPtr<CLight>> noLights;
        const CArray<CRefPtr<CLight>>& lights =
            m_visibilityPipe != nullptr ? m_visibilityPipe->getRenderLists().getVisibleLights() : noLights;
        // Follows drawn lights, not list positions: if entry 0 is skipped and entry 1 is the first
        // infinite light, entry 1 still replaces the clear.
        bool first = true;
        for (std::uint64_t i = 0; i < lights.getSize(); ++i)
        {
            CLight* light = lights[i].get();
            if (light == nullptr || (light->getTypeMask() & CSceneResource::InfiniteLightBit) == 0)
            {
                continue;
            }
            auto* sun = static_cast<CInfiniteLight*>(light);
            // An infinite light's position serves as a direction. Negated it points from the light
            // to the origin, so (0, 1, 0) becomes (0, -1, 0); it is then rotated into view space
            // but not moved.
            Volumetric::setVector(direction, view.rotateVector(sun->getWorldPosition().negated()), 0.0f);
            if (shadowUnit != PostPasses::NoUnit)
            {
                const std::uint32_t cascades = std::min(sun->getCascadeCount(), CInfiniteLight::CascadeSlots);
                if (cascades > 0)
                {
                    // Zero cascades take the other branch, as 0 - 1 would wrap round in an
                    // unsigned type. With three cascades the index is 2, the farthest; the bound
                    // above keeps it within the slots.
                    const std::uint32_t last = cascades - 1;
                    CTexture* map = sun->m_cascadeShadowMaps[last].get();
                    PostPasses::bindTexture(renderer, shadowUnit, map != nullptr ? map : defaultShadowMap);
                    Volumetric::setMatrix(shadowView, sun->m_cascadeMatrices[last]);
                    if (shadowProps != nullptr)
                    {
                        shadowProps->setVector4(sun->m_cascadeParameters[last]);
                    }
                }
                else
                {
                    PostPasses::bindTexture(renderer, shadowUnit, defaultShadowMap);
                    // Replaces the matrix that an earlier light with cascades may have set in the
                    // same pass.
                    Volumetric::setMatrix(shadowView, m_nullShadowMatrix);
                }
            }
            // The first light replaces the clear, later ones add to it.
            renderer->setBlendState(first ? m_blendOpaque.get() : m_blendAdd.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            first = false;
            renderer->renderFullScreenQuad(0);
            // No shadow map stays bound as input, so that a later pass can render into it again.
            PostPasses::unbindTexture(renderer, shadowUnit);
        }

        PostPasses::unbindTexture(renderer, noiseUnit);
        PostPasses::unbindTexture(renderer, depthUnit);
        PostPasses::unbindTexture(renderer, ringUnit);
        renderer->detachTechnique();
    }
} // namespace Orvane::Engine
