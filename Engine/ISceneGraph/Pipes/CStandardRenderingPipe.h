#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISceneGraph/Pipes/CAtmosphereTablePipe.h"
#include "ISceneGraph/Pipes/CBackgroundVelocityPipe.h"
#include "ISceneGraph/Pipes/CDebugPipe.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/COcculusVRPipe.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "ISceneGraph/Pipes/CSMAAPipe.h"
#include "ISceneGraph/Pipes/CShadowPipe.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "ISceneGraph/Pipes/CVolumetricLightingPipe.h"
#include "ISceneGraph/Pipes/Fluids/CFluidPipe.h"
#include "ISceneGraph/Pipes/SRenderPipelineConfig.h"
#include "ISceneGraph/Pipes/Standard/CDeferredLightPipe.h"
#include "ISceneGraph/Pipes/Standard/CForwardLightPipe.h"

#include <cstdint>
#include <memory>

namespace Orvane::Engine
{
    class CPipeManager;
    class CSceneUpscale;
    class CXMLNode;

    // The default chain of passes a scene needs, built once from "RenderPipelineConfig.xml": shadows, the
    // image-based-lighting cube map, visibility, background velocity, deferred and forward lighting,
    // particles, HDR with tone mapping, the optional head-mounted-display stage and SMAA, debug drawing and the optional
    // volumetric light, sharing a depth and a velocity target that follow the window. Each update hands the
    // lighting pipes the volumetric light of the last frame (or white); each scene frame's first on-screen
    // pass with a camera saves the previous-frame transforms once all of it was drawn.
    class CStandardRenderingPipe : public CRenderPipe
    {
    public:
        static constexpr const char* ConfigFileName = "RenderPipelineConfig.xml";
        static constexpr std::uint32_t DepthFormat = 40;
        static constexpr std::uint32_t VelocityFormat = 34;

        // Pipes the scene's own manager does not make come from the given one.
        CStandardRenderingPipe(CPipeManager* manager, const CNameTag& name, const CString& configPath);
        ~CStandardRenderingPipe() override;

        void update(float dt) override;
        void prepare(CCamera* camera) override;
        void render(CCamera* camera) override;

        // The settings from the given file, else "$Exe/" or "$Engine/" RenderPipelineConfig.xml, else the
        // defaults (with a warning). A file that does not parse throws.
        virtual void readConfig(const CString& path);
        // The settings a configuration document's root gives over the defaults; needs no device.
        static SRenderPipelineConfig parseConfig(CXMLNode& root);
        // Gives the camera the configured tone mapper; returns it.
        virtual int getTonemapper(CCamera* camera);

        const SRenderPipelineConfig& getConfig() const { return m_config; }
        CNodePipe* getRootNode() const { return m_rootNode.get(); }
        CNodePipe* getSceneNode() const { return m_sceneNode.get(); }
        CVisibilityPipe* getVisibility() const { return m_visibility.get(); }
        CVisibilityPipe* getAnchorVisibility() const { return m_anchorVisibility.get(); }
        CForwardLightPipe* getForwardLight() const { return m_forwardLight.get(); }
        CForwardLightPipe* getAnchorForwardLight() const { return m_anchorForwardLight.get(); }
        CDeferredLightPipe* getDeferredLight() const { return m_deferredLight.get(); }
        CHDRPipe* getHDR() const { return m_hdr.get(); }
        CSMAAPipe* getSMAA() const { return m_smaa.get(); }
        COcculusVRPipe* getVR() const { return m_vr.get(); }
        CShadowPipe* getShadow() const { return m_shadow.get(); }
        CFluidPipe* getFluid() const { return m_fluid.get(); }
        CRenderTargetView* getDepthTarget() const { return m_depthTarget.get(); }
        CRenderTargetView* getVelocityTarget() const { return m_velocityTarget.get(); }
        CIBLGenVisibilityPipe* getIBLVisibility() const { return m_iblVisibility.get(); }
        CRenderCubeMapPipe* getCubeMap() const { return m_cubeMap.get(); }
        CForwardLightPipe* getCubeMapForwardLight() const { return m_cubeMapForwardLight.get(); }
        CParticlePipe* getParticles() const { return m_particles.get(); }
        CVolumetricLightingPipe* getVolumetricLighting() const { return m_volumetricLighting.get(); }
        CBackgroundVelocityPipe* getBackgroundVelocity() const { return m_backgroundVelocity.get(); }
        std::int32_t getLastFrame() const { return m_lastFrame; }
        CDebugPipe* getDebug() const { return m_debug.get(); }
        CAtmosphereTablePipe* getAtmosphereTable() const { return m_atmosphereTable.get(); }
        // The nodes below it are seen by the anchored visibility pipe only.
        CTransformNode* getCameraAnchor() const { return m_cameraAnchor.get(); }

        // The scene's image while the renderer draws the scene smaller than the window; null before.
        CRenderTargetView* getSceneImage() const { return m_sceneImage.get(); }

    protected:
        void _assemble(CPipeManager* manager);
        // While the scene is drawn smaller than the window, the root node draws through _renderSceneScaled.
        void _renderChildren(CCamera* camera) override;
        // The root node's on-screen pass into the scene's image, then that image scaled up into the targets that
        // were bound.
        void _renderSceneScaled(CCamera* camera);

        SRenderPipelineConfig m_config;
        CRefPtr<CNodePipe> m_rootNode;
        CRefPtr<CNodePipe> m_sceneNode;
        CRefPtr<CVisibilityPipe> m_visibility;
        CRefPtr<CVisibilityPipe> m_anchorVisibility;
        CRefPtr<CForwardLightPipe> m_forwardLight;
        CRefPtr<CForwardLightPipe> m_anchorForwardLight;
        CRefPtr<CDeferredLightPipe> m_deferredLight;
        CRefPtr<CHDRPipe> m_hdr;
        CRefPtr<CSMAAPipe> m_smaa;
        CRefPtr<COcculusVRPipe> m_vr;
        CRefPtr<CShadowPipe> m_shadow;
        CRefPtr<CFluidPipe> m_fluid;
        CRefPtr<CRenderTargetView> m_depthTarget;
        CRefPtr<CRenderTargetView> m_velocityTarget;
        CRefPtr<CIBLGenVisibilityPipe> m_iblVisibility;
        CRefPtr<CRenderCubeMapPipe> m_cubeMap;
        CRefPtr<CForwardLightPipe> m_cubeMapForwardLight;
        CRefPtr<CParticlePipe> m_particles;
        CRefPtr<CVolumetricLightingPipe> m_volumetricLighting;
        CRefPtr<CBackgroundVelocityPipe> m_backgroundVelocity;
        std::int32_t m_lastFrame = 0;
        CRefPtr<CDebugPipe> m_debug;
        CRefPtr<CAtmosphereTablePipe> m_atmosphereTable;
        CRefPtr<CTransformNode> m_cameraAnchor;
        CRefPtr<CRenderTargetView> m_sceneImage;
        std::unique_ptr<CSceneUpscale> m_upscale;
    };
} // namespace Orvane::Engine
