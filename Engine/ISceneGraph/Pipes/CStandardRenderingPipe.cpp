/*
 * Builds a tree of render pipes from the configuration and the device's abilities, then drives it
 * for a scene. The constructor loads the settings and wires the pipes once, so the optional stages
 * and the parent of each pipe are fixed from then on. After that, update passes a volumetric
 * texture to the lighting pipes, prepare seeds a new camera's previous view, and render draws the
 * children before it stores the transforms that the next frame compares against. With a scene
 * scale below 1, the root node draws into an image of its own that is scaled up, while its sibling
 * pipes draw straight to the bound targets.
 */
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/SRenderTargetBinding.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Pipes/Components/CSceneUpscale.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/PostPasses.h"

namespace Orvane::Engine
{
    namespace StandardPipelineDetail
    {
        // The cube-map pipe's flags for the image-based-lighting capture.
        constexpr int CubeMapFlags = 2;

        CNameTag unnamed()
        {
            return CNameTag::fromID(CNameTag::UnnamedID);
        }

        // An attribute's text as a setting: empty keeps the default.
        void readBool(CXMLNode* element, const char* attribute, bool& setting)
        {
            const CString text = element->getAttribute(CString(attribute), CString());
            if (!text.isEmpty())
            {
                setting = text.toBool();
            }
        }

        // A target of the scene's size that keeps following it.
        CRefPtr<CRenderTargetView> sceneTarget(C3DRenderer* renderer, std::uint32_t format, TTexFilter filter)
        {
            std::uint32_t width = 1;
            std::uint32_t height = 1;
            PostPasses::sceneSize(renderer, width, height);
            CRefPtr<CRenderTargetView> target = PostPasses::createTarget(renderer, width, height, format);
            // A failed creation is passed on as null, which _assemble tests for before it hands
            // the textures to motion blur or SMAA. The callback makes the target follow later size
            // changes; without it the target would stay at the size read above.
            if (target)
            {
                target->setResizeCallback(&sceneResizeCallback, nullptr, 0);
                target->getTexture()->setFilter(filter);
            }
            return target;
        }

        // Decides whether _assemble builds the SMAA pipe. A missing renderer or missing caps
        // counts as no, and the HDR pipe then takes the SMAA pipe's place in the tree.
        bool canCopyFormats(C3DRenderer* renderer)
        {
            CDeviceCaps* caps = renderer != nullptr ? renderer->getDeviceCaps() : nullptr;
            return caps != nullptr && caps->getCapabilities().m_formatCopy;
        }
    } // namespace StandardPipelineDetail

    namespace Standard = StandardPipelineDetail;

    // The settings must be read before _assemble, which picks the optional pipes from m_config and
    // passes its address to the HDR and SMAA pipes. Called from a constructor, the virtual
    // readConfig runs this class's version even if a derived class overrides it.
    CStandardRenderingPipe::CStandardRenderingPipe(CPipeManager* manager, const CNameTag& name,
                                                   const CString& configPath)
        : CRenderPipe(manager->getScene(), name)
    {
        readConfig(configPath);
        // One less than the current counter marks the running frame as not yet stored: with the
        // counter at 10 this gives 9, so the first render with a camera in frame 10 still saves
        // the transforms.
        m_lastFrame = m_scene != nullptr ? static_cast<std::int32_t>(m_scene->getFrameCounter()) - 1 : -1;
        _assemble(manager);
    }

    // Defined here rather than in the header because m_upscale is a unique_ptr to a type the
    // header only forward-declares, and deleting it needs the complete CSceneUpscale.
    CStandardRenderingPipe::~CStandardRenderingPipe() = default;

    // Calling this again after construction replaces m_config but does not rebuild the tree, so
    // pipes that _assemble chose or left out stay as they are.
    void CStandardRenderingPipe::readConfig(const CString& path)
    {
        // Starting from fresh defaults keeps values of an earlier read from surviving when no file
        // is found.
        m_config = SRenderPipelineConfig();
        CString file;
        if (!path.isEmpty() && CFileUtils::exists(path))
        {
            file = path;
        }
        else
        {
            // The first hit wins, so a file beside the executable overrides the engine's own. A
            // path that was given but does not exist also ends up here instead of failing.
            for (const char* folder : {"$Exe/", "$Engine/"})
            {
                const CString candidate = CString(folder) + CString(ConfigFileName);
                if (CFileUtils::exists(candidate))
                {
                    file = candidate;
                    break;
                }
            }
        }
        if (file.isEmpty())
        {
            logPrint("Warning: could not locate render pipeline config '%s', using engine's code defaults\n",
                     path.getBuffer());
            return;
        }

        CXML document(file);
        m_config = parseConfig(*document.getRoot());
    }

    SRenderPipelineConfig CStandardRenderingPipe::parseConfig(CXMLNode& root)
    {
        SRenderPipelineConfig config;
        Standard::readBool(root.getChild(CString("VolumetricScattering")), "State", config.volumetricScattering);
        Standard::readBool(root.getChild(CString("OcculusVR")), "State", config.occulusVR);
        CXMLNode* hdr = root.getChild(CString("HDR"));
        const CString tonemapper = hdr->getAttribute(CString("Tonemapper"), CString("filmic")).toLower();
        // Lower-casing makes the match case-insensitive: "Gamma" becomes "gamma" and gives 2,
        // "linear" gives 1. Any other text, a misspelling included, gives 0, the same as the
        // "filmic" fallback for a missing attribute.
        config.tonemapper = tonemapper == "linear" ? 1 : tonemapper == "gamma" ? 2 : 0;
        Standard::readBool(hdr, "LensFlares", config.lensFlares);
        Standard::readBool(hdr, "MotionBlur", config.motionBlur);
        Standard::readBool(root.getChild(CString("SMAA")), "TemporalReprojection", config.temporalReprojection);
        return config;
    }

    int CStandardRenderingPipe::getTonemapper(CCamera* camera)
    {
        if (camera != nullptr)
        {
            camera->m_toneMapperId = static_cast<std::uint32_t>(m_config.tonemapper);
        }
        return m_config.tonemapper;
    }

    // Wires the tree in dependency order: a pipe whose target, buffer or visibility another one
    // takes must be created first, because those are handed over here as they are at that moment.
    // The order of the addChild calls matters as well, since it sets the drawing order among
    // siblings.
    void CStandardRenderingPipe::_assemble(CPipeManager* manager)
    {
        C3DRenderer* renderer = getRenderer();
        const CNameTag none = Standard::unnamed();
        if (renderer != nullptr)
        {
            m_depthTarget = Standard::sceneTarget(renderer, DepthFormat, TTexFilter::Trilinear);
            m_velocityTarget = Standard::sceneTarget(renderer, VelocityFormat, TTexFilter::Point);
        }

        manager->createNodePipe(m_rootNode, none);
        addChild(m_rootNode.get());

        // Atmosphere table, shadow, fluid and cube-map pipes come from the scene's own manager,
        // the others from the manager passed in; the two need not be the same object.
        CPipeManager* scenePipes = m_scene->getPipeManager();
        scenePipes->createAtmosphereTablePipe(m_atmosphereTable, none);
        m_rootNode->addChild(m_atmosphereTable.get());
        scenePipes->createShadowPipe(m_shadow, none);
        m_rootNode->addChild(m_shadow.get());
        scenePipes->createFluidPipe(m_fluid, none);
        m_rootNode->addChild(m_fluid.get());
        scenePipes->createCubeMapPipe(m_cubeMap, none, Standard::CubeMapFlags);
        m_rootNode->addChild(m_cubeMap.get());

        // The cube-map capture gets its own visibility and forward light pipes, so what it sees
        // stays separate from the main camera's m_visibility.
        manager->createIBLGenVisibilityPipe(m_iblVisibility, none, nullptr);
        m_cubeMap->addChild(m_iblVisibility.get());
        manager->createForwardLightPipe(m_cubeMapForwardLight, none, m_iblVisibility.get());
        m_cubeMap->addChild(m_cubeMapForwardLight.get());

        manager->createVisibilityPipe(m_visibility, none, nullptr);
        m_rootNode->addChild(m_visibility.get());
        m_cameraAnchor = m_scene->getResourceManager()->createTransformNode(none);
        manager->createVisibilityPipe(m_anchorVisibility, none, nullptr);
        // Rooting this visibility pipe at the anchor node gives the nodes below it a separate
        // visible set, which m_anchorForwardLight draws as the last of the scene passes, after the
        // particles.
        m_anchorVisibility->setSource(m_cameraAnchor.get());
        m_rootNode->addChild(m_anchorVisibility.get());

        // The scene passes, in the order they draw below the HDR pipe.
        manager->createNodePipe(m_sceneNode, none);
        manager->createBackgroundVelocityPipe(m_backgroundVelocity, none, m_velocityTarget.get());
        m_sceneNode->addChild(m_backgroundVelocity.get());
        manager->createDeferredLightPipe(m_deferredLight, none, m_visibility.get());
        m_deferredLight->m_depthTarget = m_depthTarget;
        m_deferredLight->m_velocityTarget = m_velocityTarget;
        m_sceneNode->addChild(m_deferredLight.get());
        // Materials reading depth read the G-buffer's depth target.
        const CRefPtr<CRenderTargetView> readDepth(m_deferredLight->getGBuffer(1));
        manager->createForwardLightPipe(m_forwardLight, none, m_visibility.get());
        m_forwardLight->m_readDepthBuffer = readDepth;
        m_sceneNode->addChild(m_forwardLight.get());

        manager->createHDRPipe(m_hdr, none, &m_config);
        m_hdr->setDepthBuffer(m_depthTarget);
        // Motion blur reads both textures, so it stays off if either target could not be made,
        // even when the configuration asks for it.
        if (m_config.motionBlur && m_velocityTarget && m_depthTarget)
        {
            m_hdr->enableMotionBlur(CRefPtr<CTexture>(m_velocityTarget->getTexture()),
                                    CRefPtr<CTexture>(m_depthTarget->getTexture()));
        }
        m_hdr->addChild(m_sceneNode.get());

        manager->createParticlePipe(m_particles, none);
        // The light buffer belongs to the HDR pipe, so the particle pipe can be connected only
        // after that one exists.
        m_particles->m_lightBuffer = m_hdr->m_lightBuffer;
        m_particles->m_readDepthBuffer = readDepth;
        m_sceneNode->addChild(m_particles.get());

        manager->createForwardLightPipe(m_anchorForwardLight, none, m_anchorVisibility.get());
        m_anchorForwardLight->m_readDepthBuffer = readDepth;
        m_sceneNode->addChild(m_anchorForwardLight.get());

        // The output chain: the HDR image, anti-aliased when the device can copy between formats, below the
        // head-mounted-display stage when there is one.
        CRenderPipe* outputParent = m_rootNode.get();
        if (m_config.occulusVR)
        {
            manager->createVRPipe(m_vr, none);
            outputParent = m_vr.get();
        }
        if (Standard::canCopyFormats(renderer))
        {
            manager->createSMAAPipe(m_smaa, none, &m_config);
            m_smaa->addChild(m_hdr.get());
            m_smaa->m_velocityTexture = m_velocityTarget ? m_velocityTarget->getTexture() : nullptr;
            outputParent->addChild(m_smaa.get());
        }
        else
        {
            outputParent->addChild(m_hdr.get());
        }
        // The head-mounted-display stage joins the root only now, once the SMAA or HDR pipe hangs
        // below it. Without that stage, outputParent was the root itself and nothing is left to
        // attach.
        if (m_vr)
        {
            m_rootNode->addChild(m_vr.get());
        }

        // Debug drawing goes over the finished image: after the HDR pipe inside the SMAA pipe, or after the
        // HDR pipe under the same parent without one.
        manager->createDebugPipe(m_debug, none);
        if (m_smaa)
        {
            m_smaa->addChild(m_debug.get());
        }
        else
        {
            outputParent->addChild(m_debug.get());
        }

        if (m_config.volumetricScattering)
        {
            // Added to the root after the output chain, so its scattering target is filled after
            // the lighting passes have run; update therefore gives them the previous result.
            manager->createVolumetricLightingPipe(m_volumetricLighting, none, m_visibility.get());
            m_volumetricLighting->m_depthTexture = m_depthTarget;
            m_rootNode->addChild(m_volumetricLighting.get());
        }

        // Ties the HDR pipe's size to the first eye's texture instead of the window, and only if
        // the stage is enabled and that eye target was really created.
        if (m_vr && m_vr->m_enabled && m_vr->m_eyeTargets[0])
        {
            m_hdr->setSizeDependency(CRefPtr<CTexture>(m_vr->m_eyeTargets[0]->getTexture()));
        }
    }

    // Relies on _renderChildren having checked that the renderer and its swap chain exist. The
    // image and the upscaler are made on the first scaled frame and kept, so a game that stays at
    // full scale never allocates them.
    void CStandardRenderingPipe::_renderSceneScaled(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        if (!m_sceneImage)
        {
            SSwapChainDesc chain;
            renderer->getSwapChain()->getDescription(chain);
            std::uint32_t width = 1;
            std::uint32_t height = 1;
            PostPasses::sceneSize(renderer, width, height);
            // The window's format, so that the scene's pixels are stored as the window would store them.
            m_sceneImage = PostPasses::createTarget(renderer, width, height, chain.m_format);
            m_sceneImage->setResizeCallback(&sceneResizeCallback, nullptr, 0);
            m_upscale = std::make_unique<CSceneUpscale>(renderer);
        }

        CRenderTargetView* image = m_sceneImage.get();
        {
            // Remembers the bound targets and puts them back when this block ends. The upscale
            // must stay outside the braces: inside, it would draw into the very image it reads.
            const SRenderTargetBinding window(renderer);
            renderer->setRenderTargets(1, &image, renderer->getDefaultDepthTarget());
            // Depth mode 3 is reversed: far is 0.
            renderer->clear(true, true, true, SColorF(0.0f, 0.0f, 0.0f, 1.0f), renderer->getDepthMode() == 3 ? 0.0f : 1.0f);
            m_rootNode->render(camera);
        }
        m_upscale->draw(image);
    }

    void CStandardRenderingPipe::update(float dt)
    {
        CRenderPipe::update(dt);
        CTexture* volumetric = nullptr;
        if (m_config.volumetricScattering && m_volumetricLighting && m_volumetricLighting->m_enabled &&
            m_volumetricLighting->m_scatteringTarget)
        {
            volumetric = m_volumetricLighting->m_scatteringTarget->getTexture();
        }
        else if (auto* pipes = dynamic_cast<CPipeManager*>(getManager()))
        {
            volumetric = pipes->getDefaultWhiteTexture();
        }
        // The casts give the three different pipe types one common pointer type for the list, and
        // a null pipe stays null and is skipped. The texture reference is replaced only when it
        // differs, so an unchanged frame does no work here.
        for (CLightPipeInterface* pipe : {static_cast<CLightPipeInterface*>(m_forwardLight.get()),
                                          static_cast<CLightPipeInterface*>(m_deferredLight.get()),
                                          static_cast<CLightPipeInterface*>(m_particles.get())})
        {
            if (pipe != nullptr && pipe->m_volLightTexture.get() != volumetric)
            {
                pipe->m_volLightTexture = CRefPtr<CTexture>(volumetric);
            }
        }
    }

    void CStandardRenderingPipe::prepare(CCamera* camera)
    {
        // Before the passes copy the camera: a camera's first frame has no earlier one to move from, and writes
        // no motion rather than the motion from the identity view and the origin.
        if (camera != nullptr && !camera->hasPreviousView())
        {
            camera->setPreviousViewMatrix(camera->getViewMatrix());
            camera->m_previousWorldPosition = camera->getWorldPosition();
        }
        CRenderPipe::prepare(camera);
    }

    // A scale of 1 or more, or a missing renderer or swap chain, takes the base class's path. At
    // 0.75, for example, the children are walked here in the same list, and the root node is
    // picked out by pointer.
    void CStandardRenderingPipe::_renderChildren(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        if (renderer == nullptr || renderer->getSceneScale() >= 1.0f || renderer->getSwapChain() == nullptr)
        {
            CRenderPipe::_renderChildren(camera);
            return;
        }
        // The scene's image reaches the window through the upscale; the pipes after the root node (the game's HUD
        // and menus) draw at the window's size over it.
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (CRenderPipe* child = m_children[i])
            {
                if (child == m_rootNode.get())
                {
                    _renderSceneScaled(camera);
                }
                else
                {
                    child->render(camera);
                }
            }
        }
    }

    // The transforms are stored after drawing, because the passes still need the old ones to
    // compute motion. m_lastFrame limits this to once per frame: with the counter at 12 and
    // m_lastFrame at 11, the first camera stores and sets 12, and a second camera in frame 12
    // skips it. A render without a camera leaves m_lastFrame alone, so a later one in that frame
    // can still store.
    void CStandardRenderingPipe::render(CCamera* camera)
    {
        CRenderPipe::render(camera);
        if (camera != nullptr && m_scene != nullptr &&
            static_cast<std::int32_t>(m_scene->getFrameCounter()) != m_lastFrame)
        {
            m_scene->storePreviousTransforms(camera);
            m_lastFrame = static_cast<std::int32_t>(m_scene->getFrameCounter());
        }
    }
} // namespace Orvane::Engine
