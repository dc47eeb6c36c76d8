/*
 * Builds a scene's render pipes and pipe groups, and the small textures used when a light has no
 * shadow map, shadow cube or projected texture of its own. The create methods construct an object
 * and pass it to _register, which fills the caller's reference and then names this manager as the
 * object's manager. add() and remove() are the other half: they sort an object by its dynamic type
 * into the pipe pool or the group pool. The default textures are made once, in the constructor,
 * and stay null when there is no renderer.
 */
#include "ISceneGraph/Pipes/CPipeManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CCubeImage.h"
#include "IKernel/Resources/Images/SFloat16.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/Pipes/CAtmosphereTablePipe.h"
#include "ISceneGraph/Pipes/CBackgroundVelocityPipe.h"
#include "ISceneGraph/Pipes/CCameraPipe.h"
#include "ISceneGraph/Pipes/CCustomRenderPipe.h"
#include "ISceneGraph/Pipes/CDebugPipe.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CMotionBlurPipe.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/COcculusVRPipe.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CPipeGroup.h"
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "ISceneGraph/Pipes/CRenderTexturePipe.h"
#include "ISceneGraph/Pipes/CSMAAPipe.h"
#include "ISceneGraph/Pipes/CShadowPipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "ISceneGraph/Pipes/CVolumetricLightingPipe.h"
#include "ISceneGraph/Pipes/Standard/CDeferredLightPipe.h"
#include "ISceneGraph/Pipes/Standard/CForwardLightPipe.h"
#include "ISceneGraph/Pipes/Fluids/CFluidPipe.h"
#include "ISceneGraph/Pipes/ManagedPools.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace PipeManagerDetail
    {
        constexpr std::uint32_t FormatD32Float = 40;
        constexpr std::uint32_t FormatR16G16B16A16Float = 10;
        constexpr unsigned int CubeFaces = 6;

        // Null is accepted because the white texture may be absent. Point filtering with clamping
        // makes a lookup return a stored texel unblended, so the one-texel shadow textures give
        // the same value at any coordinate.
        void pointClamped(CTexture* texture)
        {
            if (texture != nullptr)
            {
                texture->setFilter(TTexFilter::Point);
                texture->setAddressMode(TTexAddressMode::Clamp);
            }
        }
    } // namespace PipeManagerDetail

    // Without a renderer the three default textures stay null, so callers of their getters have to
    // expect null in such a scene.
    CPipeManager::CPipeManager(CScene* scene) : CSceneResource(scene, 0)
    {
        if (m_renderer != nullptr)
        {
            _createDefaultTextures();
        }
    }

    // The hooks run while the pipes are still managed: dropping the dependencies can release a
    // pipe for the last time, and that release comes back to remove(), which needs the pool
    // intact. Only then are the survivors detached, so that a reference dropped after this
    // destructor no longer calls into a manager that is gone.
    CPipeManager::~CPipeManager()
    {
        ManagedPools::runHooks(m_pipes, [](CRenderPipe* pipe) { pipe->removeAllDependencies(); });
        // The hook for groups is empty, so a group that outlives the manager keeps its references
        // to pipes until it is destroyed itself.
        ManagedPools::runHooks(m_pipeGroups, [](CPipeGroup*) {});
        // Survivors become plain counted objects: their last release deletes them directly.
        ManagedPools::detachAll(m_pipes);
        ManagedPools::detachAll(m_pipeGroups);
        m_defaultShadowMap = nullptr;
        m_defaultShadowCube = nullptr;
        m_defaultWhiteTexture = nullptr;
    }

    // Runs once, from the constructor. Returning early for lack of a texture manager leaves all
    // three textures null.
    void CPipeManager::_createDefaultTextures()
    {
        CTextureManager* textures = m_renderer->getTextureManager();
        if (textures == nullptr)
        {
            return;
        }
        const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);

        // Depth 1.0: nothing is in shadow.
        const float farDepth = 1.0f;
        auto shadowImage = CRefPtr<C2DImage>::adopt(
            new C2DImage(unnamed, 1, 1, PipeManagerDetail::FormatD32Float, &farDepth, 1, 1));
        m_defaultShadowMap = textures->createTexture2DFromImage(unnamed, shadowImage.get(), TTextureUsage::Static, 0,
                                                                false);

        // 65535 rounds to the half infinity: every distance compares as lit.
        auto cubeImage = CRefPtr<CCubeImage>::adopt(
            new CCubeImage(unnamed, 1, PipeManagerDetail::FormatR16G16B16A16Float, 1, 1));
        // The largest finite half is 65504 and the next step would be 65536. 65535 lies nearer to
        // that step, so it becomes infinity rather than the largest finite value.
        const std::uint16_t far = SFloat16(65535.0f).m_bits;
        std::uint8_t* pixels = cubeImage->getPixels();
        // One texel per face and four channels per texel make 6 * 4 = 24 halves, or 48 bytes,
        // written as one run from the start of the pixel storage. This depends on the image having
        // one-texel faces, and on the pixel format having four 16-bit channels. memcpy avoids
        // writing halves through a byte pointer.
        for (unsigned int channel = 0; channel < PipeManagerDetail::CubeFaces * 4; ++channel)
        {
            std::memcpy(pixels + channel * sizeof(far), &far, sizeof(far));
        }
        m_defaultShadowCube = textures->createTextureCubeFromImage(unnamed, cubeImage.get(), TTextureUsage::Static, 0,
                                                                   false);

        // Without the engine's data folder the scene still comes up, with no white texture.
        const CString whitePath(DefaultWhiteTexturePath);
        if (CFileUtils::exists(whitePath))
        {
            m_defaultWhiteTexture = textures->loadTexture(whitePath, 0, false);
        }
        else
        {
            logPrint("Warning: default white texture '%s' does not exist\n", DefaultWhiteTexturePath);
        }

        PipeManagerDetail::pointClamped(m_defaultShadowMap.get());
        PipeManagerDetail::pointClamped(m_defaultShadowCube.get());
        PipeManagerDetail::pointClamped(m_defaultWhiteTexture.get());
    }

    // The new object starts with one reference, which _register moves into the caller's pointer
    // without counting it again. Whatever that pointer held before is released by the assignment.
    // The other create methods follow the same path and differ in the constructor arguments they
    // forward.
    void CPipeManager::createNodePipe(CRefPtr<CNodePipe>& pipe, const CNameTag& name)
    {
        _register(pipe, new CNodePipe(m_scene, name));
    }

    void CPipeManager::createRenderTexturePipe(CRefPtr<CRenderTexturePipe>& pipe, const CNameTag& name)
    {
        _register(pipe, new CRenderTexturePipe(m_scene, name));
    }

    void CPipeManager::createShadowPipe(CRefPtr<CShadowPipe>& pipe, const CNameTag& name)
    {
        _register(pipe, new CShadowPipe(m_scene, name));
    }

    void CPipeManager::createCameraPipe(CRefPtr<CCameraPipe>& pipe, const CNameTag& name, int userValue)
    {
        _register(pipe, new CCameraPipe(m_scene, name, userValue));
    }

    void CPipeManager::createParticlePipe(CRefPtr<CParticlePipe>& pipe, const CNameTag& name)
    {
        _register(pipe, new CParticlePipe(m_scene, name));
    }

    void CPipeManager::createCubeMapPipe(CRefPtr<CRenderCubeMapPipe>& pipe, const CNameTag& name, int flags)
    {
        _register(pipe, new CRenderCubeMapPipe(m_scene, name, flags));
    }

    void CPipeManager::createHDRPipe(CRefPtr<CHDRPipe>& pipe, const CNameTag& name, const SRenderPipelineConfig* config)
    {
        _register(pipe, new CHDRPipe(m_scene, name, config));
    }

    void CPipeManager::createCustomRenderPipe(CRefPtr<CCustomRenderPipe>& pipe, const CNameTag& name)
    {
        _register(pipe, new CCustomRenderPipe(m_scene, name));
    }

    void CPipeManager::createVisibilityPipe(CRefPtr<CVisibilityPipe>& pipe, const CNameTag& name, CSceneNode* source)
    {
        _register(pipe, new CVisibilityPipe(m_scene, name, source));
    }

    void CPipeManager::createForwardLightPipe(CRefPtr<CForwardLightPipe>& pipe, const CNameTag& name,
                                              CVisibilityPipe* visibility)
    {
        _register(pipe, new CForwardLightPipe(m_scene, name, visibility));
    }

    void CPipeManager::createDeferredLightPipe(CRefPtr<CDeferredLightPipe>& pipe, const CNameTag& name,
                                               CVisibilityPipe* visibility)
    {
        _register(pipe, new CDeferredLightPipe(m_scene, name, visibility));
    }

    void CPipeManager::createAtmosphereTablePipe(CRefPtr<CAtmosphereTablePipe>& pipe, const CNameTag& name)
    {
        _register(pipe, new CAtmosphereTablePipe(m_scene, name));
    }

    void CPipeManager::createSMAAPipe(CRefPtr<CSMAAPipe>& pipe, const CNameTag& name, const SRenderPipelineConfig* config)
    {
        _register(pipe, new CSMAAPipe(m_scene, name, config));
    }

    // _register has to come first, because the pipe is switched off through the caller's reference
    // that it fills. The pipe stays off until something sets m_enabled.
    void CPipeManager::createVRPipe(CRefPtr<COcculusVRPipe>& pipe, const CNameTag& name)
    {
        _register(pipe, new COcculusVRPipe(m_scene, name));
        pipe->m_enabled = false;
    }

    void CPipeManager::createFluidPipe(CRefPtr<CFluidPipe>& pipe, const CNameTag& name)
    {
        _register(pipe, new CFluidPipe(m_scene, name));
    }

    void CPipeManager::createIBLGenVisibilityPipe(CRefPtr<CIBLGenVisibilityPipe>& pipe, const CNameTag& name,
                                                  CSceneNode* source)
    {
        _register(pipe, new CIBLGenVisibilityPipe(m_scene, name, source));
    }

    void CPipeManager::createVolumetricLightingPipe(CRefPtr<CVolumetricLightingPipe>& pipe, const CNameTag& name,
                                                    CVisibilityPipe* visibility)
    {
        _register(pipe, new CVolumetricLightingPipe(m_scene, name, visibility));
    }

    void CPipeManager::createBackgroundVelocityPipe(CRefPtr<CBackgroundVelocityPipe>& pipe, const CNameTag& name,
                                                    CRenderTargetView* velocityTarget)
    {
        _register(pipe, new CBackgroundVelocityPipe(m_scene, name, velocityTarget));
    }

    // The unnamed texture never reaches the pipe. All four textures have the same type, so the
    // compiler cannot catch a swapped pair: scene, velocity and depth must stay in the second to
    // fourth places.
    void CPipeManager::createMotionBlurPipe(CRefPtr<CMotionBlurPipe>& pipe, const CNameTag& name, CTexture*,
                                            CTexture* sceneTexture, CTexture* velocityTexture, CTexture* depthTexture)
    {
        _register(pipe, new CMotionBlurPipe(m_scene, name, sceneTexture, velocityTexture, depthTexture));
    }

    // Unlike createVRPipe, nothing here touches m_enabled, so the pipe starts in the state its
    // constructor gives it.
    void CPipeManager::createDebugPipe(CRefPtr<CDebugPipe>& pipe, const CNameTag& name)
    {
        _register(pipe, new CDebugPipe(m_scene, name));
    }

    // The constructor receives this manager where the other pipes receive the scene. The update
    // with zero elapsed time must follow _register, since it goes through the caller's reference,
    // and by then the pipe already has its manager.
    void CPipeManager::createStandardRenderingPipe(CRefPtr<CStandardRenderingPipe>& pipe, const CNameTag& name,
                                                   const CString& configPath)
    {
        _register(pipe, new CStandardRenderingPipe(this, name, configPath));
        pipe->update(0.0f);
    }

    // A group takes neither scene nor name. It goes through the same _register as the pipes, and
    // add() puts it in the group pool with its 32 pipe references still empty.
    void CPipeManager::createPipeGroup(CRefPtr<CPipeGroup>& group)
    {
        _register(group, new CPipeGroup());
    }

    // An unknown name and a named object of another type both give a null reference, because the
    // cast turns either into null. The result takes its own reference before the local one is
    // released.
    CRefPtr<CRenderPipe> CPipeManager::findPipe(const CNameTag& name)
    {
        CRefPtr<CNamed> found = CNameManager::findLoaded(name);
        return CRefPtr<CRenderPipe>(dynamic_cast<CRenderPipe*>(found.get()));
    }

    // The casts need a fully constructed object: called from a base class constructor, they would
    // not yet see the derived type and the call would raise. Null fails both casts and raises too.
    // The two pools number their slots separately, so a pipe and a group may share an id, and the
    // id alone does not tell which object is meant.
    std::uint32_t CPipeManager::add(CManaged* object)
    {
        if (auto* pipe = dynamic_cast<CRenderPipe*>(object))
        {
            return m_pipes.add(pipe);
        }
        if (auto* group = dynamic_cast<CPipeGroup*>(object))
        {
            return m_pipeGroups.add(group);
        }
        ORVANE_RAISE(CInvalidOperationException, "Unknown resource type\n");
    }

    // Tests the types in the same order as add(), so an object gives its slot back to the pool it
    // came from. It has to be called before the object's destructor has run down to the base
    // class, or neither cast would match and the call would raise.
    void CPipeManager::remove(CManaged* object)
    {
        if (dynamic_cast<CRenderPipe*>(object) != nullptr)
        {
            ManagedPools::freeSlot(m_pipes, object);
            return;
        }
        if (dynamic_cast<CPipeGroup*>(object) != nullptr)
        {
            ManagedPools::freeSlot(m_pipeGroups, object);
            return;
        }
        ORVANE_RAISE(CInvalidOperationException, "Unknown resource type\n");
    }
} // namespace Orvane::Engine
