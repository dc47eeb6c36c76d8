#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CPool.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CAtmosphereTablePipe;
    class CBackgroundVelocityPipe;
    class CCameraPipe;
    class CCustomRenderPipe;
    class CDebugPipe;
    class CDeferredLightPipe;
    class CFluidPipe;
    class CForwardLightPipe;
    class CHDRPipe;
    class CIBLGenVisibilityPipe;
    class CMotionBlurPipe;
    class CNodePipe;
    class COcculusVRPipe;
    class CParticlePipe;
    class CPipeGroup;
    class CRenderCubeMapPipe;
    class CRenderPipe;
    class CRenderTargetView;
    class CRenderTexturePipe;
    class CSMAAPipe;
    class CSceneNode;
    class CShadowPipe;
    class CStandardRenderingPipe;
    class CTexture;
    class CVisibilityPipe;
    class CVolumetricLightingPipe;
    struct SRenderPipelineConfig;

    // A scene's factory and registry of render pipes and pipe groups, and owner of the textures that
    // stand in for a light's missing shadow map, shadow cube or projected texture. Every pipe it makes
    // is managed by it: a pipe's managed id is its pool slot, and its last release comes back here.
    // Main thread only; the pools have no lock.
    class CPipeManager : public CSceneResource, public CManager
    {
    public:
        static constexpr const char* DefaultWhiteTexturePath = "$Engine/Textures/defWhiteRGB.tga";

        // The default textures are made only when the scene has a renderer.
        explicit CPipeManager(CScene* scene);
        // Breaks the pipe trees apart (pipes only parents held go now) and leaves the survivors unmanaged.
        ~CPipeManager() override;
        CPipeManager(const CPipeManager&) = delete;
        CPipeManager& operator=(const CPipeManager&) = delete;

        // Each creation registers the new pipe here and hands the creator's reference to the caller;
        // linking it into a tree is the caller's work.
        virtual void createNodePipe(CRefPtr<CNodePipe>& pipe, const CNameTag& name);
        virtual void createRenderTexturePipe(CRefPtr<CRenderTexturePipe>& pipe, const CNameTag& name);
        virtual void createShadowPipe(CRefPtr<CShadowPipe>& pipe, const CNameTag& name);
        // The value is kept in the pipe for its owner.
        virtual void createCameraPipe(CRefPtr<CCameraPipe>& pipe, const CNameTag& name, int userValue);
        virtual void createParticlePipe(CRefPtr<CParticlePipe>& pipe, const CNameTag& name);
        // The flags of the cube-map pipe's constructor.
        virtual void createCubeMapPipe(CRefPtr<CRenderCubeMapPipe>& pipe, const CNameTag& name, int flags);
        virtual void createHDRPipe(CRefPtr<CHDRPipe>& pipe, const CNameTag& name, const SRenderPipelineConfig* config);
        virtual void createCustomRenderPipe(CRefPtr<CCustomRenderPipe>& pipe, const CNameTag& name);
        // The query source is an octree or a scene node; null queries the scene's tree.
        virtual void createVisibilityPipe(CRefPtr<CVisibilityPipe>& pipe, const CNameTag& name, CSceneNode* source);
        // Draws what the visibility pipe collected; a null one gives a pipe that draws nothing.
        virtual void createForwardLightPipe(CRefPtr<CForwardLightPipe>& pipe, const CNameTag& name,
                                            CVisibilityPipe* visibility);
        // The visibility pipe whose lists it draws may be null.
        virtual void createDeferredLightPipe(CRefPtr<CDeferredLightPipe>& pipe, const CNameTag& name,
                                             CVisibilityPipe* visibility);
        virtual void createAtmosphereTablePipe(CRefPtr<CAtmosphereTablePipe>& pipe, const CNameTag& name);
        virtual void createSMAAPipe(CRefPtr<CSMAAPipe>& pipe, const CNameTag& name, const SRenderPipelineConfig* config);
        // Created disabled.
        virtual void createVRPipe(CRefPtr<COcculusVRPipe>& pipe, const CNameTag& name);
        virtual void createFluidPipe(CRefPtr<CFluidPipe>& pipe, const CNameTag& name);
        virtual void createIBLGenVisibilityPipe(CRefPtr<CIBLGenVisibilityPipe>& pipe, const CNameTag& name,
                                                CSceneNode* source);
        // The visibility pipe supplying lights and occluders may be null.
        virtual void createVolumetricLightingPipe(CRefPtr<CVolumetricLightingPipe>& pipe, const CNameTag& name,
                                                  CVisibilityPipe* visibility);
        // The velocity target may be null.
        virtual void createBackgroundVelocityPipe(CRefPtr<CBackgroundVelocityPipe>& pipe, const CNameTag& name,
                                                  CRenderTargetView* velocityTarget);
        // The first texture argument is ignored; then the scene, velocity and depth textures.
        virtual void createMotionBlurPipe(CRefPtr<CMotionBlurPipe>& pipe, const CNameTag& name, CTexture* ignored,
                                          CTexture* sceneTexture, CTexture* velocityTexture, CTexture* depthTexture);
        // Created disabled.
        virtual void createDebugPipe(CRefPtr<CDebugPipe>& pipe, const CNameTag& name);
        // The whole default chain from its configuration file (an empty path searches "$Exe/" and
        // "$Engine/"), updated once so the lighting pipes have their volumetric light before the first frame.
        virtual void createStandardRenderingPipe(CRefPtr<CStandardRenderingPipe>& pipe, const CNameTag& name,
                                                 const CString& configPath);
        virtual void createPipeGroup(CRefPtr<CPipeGroup>& group);
        // The live named object of that name when it is a render pipe. Pipes are not entered in the
        // table of named objects, so pipes are reached through their creators' references instead.
        virtual CRefPtr<CRenderPipe> findPipe(const CNameTag& name);

        // Render pipes and pipe groups only; anything else: CInvalidOperationException.
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;

        CTexture* getDefaultShadowMap() const { return m_defaultShadowMap.get(); }
        CTexture* getDefaultShadowCube() const { return m_defaultShadowCube.get(); }
        CTexture* getDefaultWhiteTexture() const { return m_defaultWhiteTexture.get(); }
        const CPool<CRenderPipe*>& getPipePool() const { return m_pipes; }
        const CPool<CPipeGroup*>& getPipeGroupPool() const { return m_pipeGroups; }

    protected:
        // Registers a pipe just constructed (holding the creator's reference) and gives it to the caller.
        template <typename TPipe> void _register(CRefPtr<TPipe>& out, TPipe* pipe)
        {
            out = CRefPtr<TPipe>::adopt(pipe);
            pipe->setManager(this);
        }

    private:
        void _createDefaultTextures();

        CPool<CRenderPipe*> m_pipes;
        CPool<CPipeGroup*> m_pipeGroups;
        CRefPtr<CTexture> m_defaultShadowMap;
        CRefPtr<CTexture> m_defaultShadowCube;
        CRefPtr<CTexture> m_defaultWhiteTexture;
    };
} // namespace Orvane::Engine
