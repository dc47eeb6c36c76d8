/*
 * Builds the scene, the render pipeline and the planet engine from their XML elements and takes
 * parts of them down again. The order matters: the pipeline and the planet engine throw without a
 * scene, and the galaxy gets its pipes only if a standard rendering pipe already exists. A camera
 * met while the node tree is built is kept in the application, and the pipeline later uses it for
 * tone mapping. An element that is switched off clears what its method would have set up. Teardown
 * unhooks pipes and nodes from their parents before the references are dropped.
 */
#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IEngine/ConfigValues.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyNode.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"
#include "ISpace/Galaxy/CGalaxyStarfieldPipe.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/CSceneManager.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        using Config::ApplicationSource;

        using Config::childBool;
        using Config::childDouble;
        using Config::childFloat;
        using Config::childInt;
        using Config::isSwitchedOn;

        // Passes the camera's present value as the default for each setting, so an element that is
        // left out leaves the camera as it was.
        void readExposure(CXMLNode* node, CCamera& camera)
        {
            camera.m_minHistogramExposure = childFloat(node, "MinHistogramExposure", camera.m_minHistogramExposure);
            camera.m_minExposure = childFloat(node, "MinExposure", camera.m_minExposure);
            camera.m_maxHistogramExposure = childFloat(node, "MaxHistogramExposure", camera.m_maxHistogramExposure);
            camera.m_maxExposure = childFloat(node, "MaxExposure", camera.m_maxExposure);
            // Both histogram percentages are fractions, so values outside 0 to 1 are pulled to the
            // nearer end: 1.5 becomes 1.0.
            camera.m_histogramLowPercent =
                std::clamp(childFloat(node, "HistogramLowPercent", camera.m_histogramLowPercent), 0.0f, 1.0f);
            camera.m_histogramHighPercent =
                std::clamp(childFloat(node, "HistogramHighPercent", camera.m_histogramHighPercent), 0.0f, 1.0f);
            camera.m_bloomThreshold = childFloat(node, "BloomThreshold", camera.m_bloomThreshold);
            camera.m_bloomMagnitude = childFloat(node, "BloomMagnitude", camera.m_bloomMagnitude);
            camera.m_eyeAdaptationRate = childFloat(node, "EyeAdaptationRate", camera.m_eyeAdaptationRate);
            camera.m_visibleRangeFStops = childFloat(node, "VisibleRangeFStops", camera.m_visibleRangeFStops);
            camera.m_apertureSize = childFloat(node, "ApertureSize", camera.m_apertureSize);
            camera.m_useAutoExposure = childBool(node, "UseAutoExposure", camera.m_useAutoExposure);
            camera.m_whitePointFactor = childFloat(node, "WhitePointFactor", camera.m_whitePointFactor);
            camera.m_toneMapperId = static_cast<std::uint32_t>(
                childInt(node, "ToneMapperID", static_cast<std::int32_t>(camera.m_toneMapperId)));
            // The four tone curve settings share one vector: x is contrast, y saturation, z heel
            // and w toe. It is changed as a copy and written back whole.
            SVec4DF curve = camera.m_toneCurve;
            curve.x = childFloat(node, "Contrast", curve.x);
            curve.y = childFloat(node, "Saturation", curve.y);
            curve.z = childFloat(node, "Heel", curve.z);
            curve.w = childFloat(node, "Toe", curve.w);
            camera.m_toneCurve = curve;
        }

        // Overwrites only what the XML gives, as parameters arrives filled with the values in use.
        // The motion blur rate sits in an element of its own but ends up in the same structure.
        // Methods are called on flare directly, so it has to point to a node.
        void readFlareParameters(CXMLNode* flare, CXMLNode* motionBlur, SHDRParameters& parameters)
        {
            parameters.streakSpread = childFloat(flare, "StreakSpread", parameters.streakSpread);
            parameters.streakAttenuation = childFloat(flare, "StreakAttenuation", parameters.streakAttenuation);
            parameters.streakDirection = flare->getVec2DF("StreakDirection", parameters.streakDirection);
            parameters.streakCount = childInt(flare, "StreakCount", parameters.streakCount);
            parameters.ghostHaloSize = flare->getVec2DF("GhostHaloSize", parameters.ghostHaloSize);
            parameters.ghostFalloff = childFloat(flare, "GhostFalloff", parameters.ghostFalloff);
            parameters.ghostSpread = childFloat(flare, "GhostSpread", parameters.ghostSpread);
            parameters.ghostAberration = childFloat(flare, "GhostAberration", parameters.ghostAberration);
            parameters.ghostBias = childFloat(flare, "GhostBias", parameters.ghostBias);
            parameters.ghostScale = childFloat(flare, "GhostScale", parameters.ghostScale);
            parameters.softerStreaks = childBool(flare, "SofterStreaks", parameters.softerStreaks);
            parameters.targetFPS = static_cast<std::uint32_t>(
                childInt(motionBlur, "TargetFPS", static_cast<std::int32_t>(parameters.targetFPS)));
        }
    } // namespace

    // Sets up the scene that the node tree, pipeline and planet engine depend on. An absent or
    // empty root "Node" is allowed and leaves a scene without configured content.
    void CApplication::createScene(CXMLNode* scene)
    {
        if (!isSwitchedOn(scene))
        {
            // The root is detached while the scene still exists; after m_scene is cleared its
            // parent could already be gone.
            _releaseSceneRoot();
            m_actorLoader = nullptr;
            m_scene = nullptr;
            return;
        }
        if (CSceneManager::s_instance == nullptr)
        {
            throw CInvalidOperationException(CString("No scene manager exists\n"), ApplicationSource, __LINE__);
        }
        // The scene must be stored before createSceneNode runs, because that method fetches it and
        // its resource manager from the application.
        m_scene = CSceneManager::s_instance->createScene(CNameTag("Scene"), m_renderer.get(), m_actorManager.get());
        m_actorLoader = CRefPtr<CActorLoader>::adopt(new CActorLoader(this));
        CXMLNode* root = scene->getChild("Node");
        if (root == nullptr || root->isEmpty())
        {
            return;
        }
        m_sceneRoot = createSceneNode(this, root);
        if (m_sceneRoot != nullptr)
        {
            m_scene->getRootNode()->addChild(m_sceneRoot.get());
        }
    }

    // Builds one node and then, by recursion, everything below it. The type is compared in lower
    // case, and a type that matches none of the known ones gives a plain transform node, so the
    // children of such an element are still built. Requires the application's scene to exist.
    CRefPtr<CSceneNode> CApplication::createSceneNode(CApplication* application, CXMLNode* element)
    {
        CScene* scene = application->m_scene.get();
        CResourceManager* resources = scene->getResourceManager();
        const CString type = Config::lowerAttribute(element, "Type", CString());
        const CString nameText = element->getAttribute("Name", CString());
        // Elements without a name share the reserved unnamed ID instead of a tag made from empty
        // text.
        const CNameTag name = nameText.isEmpty() ? CNameTag::fromID(CNameTag::UnnamedID) : CNameTag(nameText);

        CRefPtr<CTransformNode> node;
        if (type == "octree")
        {
            const auto splitLimit = static_cast<std::uint32_t>(childInt(element, "SplitLimit", 8));
            const double minNodeSize = childDouble(element, "MinNodeSize", 0.0001);
            // A BBox without corners gives a cube from -4096 to 4096 on each axis.
            CXMLNode* boxElement = element->getChild("BBox");
            const SBox3DF box(boxElement->getVec3DF("Min", SVec3DF(-4096.0f, -4096.0f, -4096.0f)),
                              boxElement->getVec3DF("Max", SVec3DF(4096.0f, 4096.0f, 4096.0f)));
            CRefPtr<COctree> octree = resources->createOctree(name, splitLimit, box, minNodeSize);
            // The light root gets the same limit, box and smallest node size, so lights and
            // objects are divided over the same space.
            octree->addLightRoot(splitLimit, box, minNodeSize);
            node = octree;
        }
        else if (type == "inflight")
        {
            CRefPtr<CInfiniteLight> light =
                CRefPtr<CInfiniteLight>::adopt(new CInfiniteLight(name, scene, SVec3DF(1.0f, 0.0f, 0.0f), 4));
            // The other node types come from the resource manager's create methods; this one is
            // made with new, so it is registered by hand.
            resources->_register(light.get());
            light->setBlackbodyColor(childFloat(element, "Temperature", 6550.0f), childFloat(element, "Intensity", 100.0f),
                                     childFloat(element, "Efficacy", 93.0f));
            node = light;
        }
        else if (type == "camera")
        {
            CRefPtr<CPerspectiveCamera> camera = resources->createPerspectiveCamera(name);
            // With several camera elements the one visited last wins, both here and in the scene.
            // Parents are visited before their children, and siblings in list order.
            application->m_camera = camera;
            constexpr float DegreesToRadians = 3.14159265358979323846f / 180.0f;
            // The XML holds degrees and the camera takes radians: the default 60 becomes about
            // 1.047.
            camera->setFieldOfView(childFloat(element, "FOV", 60.0f) * DegreesToRadians);
            float aspect = childFloat(element, "AspectRatio", 1.777f);
            // The real size of the swap chain goes before the configured ratio: 1600 by 1000 gives
            // 1.6 whatever AspectRatio says. The configured value stays in use without a renderer
            // or swap chain, or while the height is 0, which would otherwise be a division by
            // zero.
            if (application->m_renderer != nullptr && application->m_renderer->getSwapChain() != nullptr)
            {
                SSwapChainDesc description;
                application->m_renderer->getSwapChain()->getDescription(description);
                if (description.m_height != 0)
                {
                    aspect = static_cast<float>(description.m_width) / static_cast<float>(description.m_height);
                }
            }
            camera->setAspectRatio(aspect);
            camera->setNearPlane(childFloat(element, "ZNear", 0.0003f));
            camera->setFarPlane(childFloat(element, "ZFar", 1e9f));
            readExposure(element, *camera);
            scene->setCamera(camera.get());
            node = camera;
        }
        else
        {
            node = resources->createTransformNode(name);
        }

        node->setPosition(element->getVec3DD("Position", SVec3DD(0.0, 0.0, 0.0)));
        const SVec3DF direction = element->getVec3DF("Direction", SVec3DF(0.0f, 0.0f, 1.0f)).normalized();
        const SVec3DF right = element->getVec3DF("Right", SVec3DF(1.0f, 0.0f, 0.0f)).normalized();
        // Completes the axes from the two given ones. With the defaults, (0,0,1) cross (1,0,0)
        // gives (0,1,0), and the matrix has no rotation. Direction and Right should be
        // perpendicular, as neither is corrected against the other, and parallel ones leave no
        // usable up axis.
        const SVec3DF up = direction.cross(right).normalized();
        SMatrix44F rotation;
        for (int column = 0; column < 3; ++column)
        {
            // The axes are the rows of the matrix: right, up, direction. Swapping rows and columns
            // here would give the inverse rotation.
            const float rows[3][3] = {{right.x, right.y, right.z}, {up.x, up.y, up.z}, {direction.x, direction.y, direction.z}};
            for (int row = 0; row < 3; ++row)
            {
                rotation(row, column) = rows[row][column];
            }
        }
        node->setRotationMatrix(rotation);

        CArray<CXMLNode*> children = element->getChildren("Node");
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            CRefPtr<CSceneNode> child = createSceneNode(application, children[i]);
            node->addChild(child.get());
        }
        // Takes a reference of its own instead of adopting the pointer, because node still holds
        // one and gives it up on return.
        return CRefPtr<CSceneNode>(node.get());
    }

    // Creates the standard pipe for an existing scene and applies the HDR settings. Run it after
    // createScene, so that a camera from the node tree is already known, and before
    // createPlanetEngine, which hangs the galaxy into this pipe.
    void CApplication::createPipeline(CXMLNode* pipeline)
    {
        if (!isSwitchedOn(pipeline))
        {
            m_renderPipe = nullptr;
            return;
        }
        if (m_scene == nullptr)
        {
            throw CInvalidOperationException(CString("Pipeline requires a scene to be created\n"), ApplicationSource,
                                             __LINE__);
        }
        CRefPtr<CStandardRenderingPipe> standard;
        m_scene->getPipeManager()->createStandardRenderingPipe(standard, CNameTag("ForwardRendering"), CString());
        m_renderPipe = standard;
        // Without a camera node the scene's tone mapper stays as configured.
        if (m_camera != nullptr)
        {
            standard->getTonemapper(m_camera.get());
        }
        CXMLNode* settings = pipeline->getChild("Settings");
        // Starts from the pipe's current parameters, so settings absent from the XML survive when
        // the whole structure is set again below.
        SHDRParameters parameters = standard->getHDR()->getParameters();
        readFlareParameters(settings->getChild("FlareParams"), settings->getChild("MotionBlur"), parameters);
        logPrint("Motion blur FPS: %d\n", static_cast<int>(parameters.targetFPS));
        standard->getHDR()->setParameters(parameters);
    }

    // Space and planets have switches of their own below the main one, so either can run without
    // the other. The galaxy is nested in space and needs both of those switches on.
    void CApplication::createPlanetEngine(CXMLNode* planetEngine)
    {
        if (!isSwitchedOn(planetEngine))
        {
            m_spaceManager = nullptr;
            return;
        }
        if (m_scene == nullptr)
        {
            throw CInvalidOperationException(CString("Planet engine requires a valid scene\n"), ApplicationSource,
                                             __LINE__);
        }
        // Null if there is no pipe or it is of another kind; the galaxy is then created without
        // anything to draw it.
        auto* standard = dynamic_cast<CStandardRenderingPipe*>(m_renderPipe.get());
        CXMLNode* space = planetEngine->getChild("Space");
        if (isSwitchedOn(space))
        {
            m_spaceManager = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(m_scene.get()));
            CXMLNode* galaxy = space->getChild("Galaxy");
            if (isSwitchedOn(galaxy))
            {
                _createGalaxy(galaxy, standard);
            }
        }
        CXMLNode* planets = planetEngine->getChild("Planets");
        if (isSwitchedOn(planets))
        {
            m_planetManager = CRefPtr<CPlanetManager>::adopt(
                new CPlanetManager(m_scene.get(), m_renderPipe.get(), childBool(planets, "UseCPUGeneration", false)));
            // Quality 0 gives 256, 1 gives 512 and 2 gives 1024; 3 and -1 both give 2048.
            static constexpr std::uint32_t TextureSizes[4] = {256, 512, 1024, 2048};
            // Levels outside 0 to 2 take the last row, as the other quality tables do.
            m_planetManager->m_textureSize =
                TextureSizes[m_textureQuality >= 0 && m_textureQuality <= 2 ? m_textureQuality : 3];
        }
    }

    // Creates the galaxy, its two pipes if standard is given, and the starting view. The galaxy
    // must come before its pipe, and that before the star field pipe, since each is handed to the
    // next.
    void CApplication::_createGalaxy(CXMLNode* galaxy, CStandardRenderingPipe* standard)
    {
        const CString densityFile = Config::childText(galaxy, "DensityFile", CString());
        CRefPtr<C2DImage> density;
        CImageManager* images = CImageManager::getInstance();
        // The density image is optional: with no name, no image manager or no such file, the
        // galaxy is created with a null image.
        if (!densityFile.isEmpty() && images != nullptr && CFileUtils::exists(densityFile))
        {
            density = images->load2D(densityFile);
        }
        const auto seed = static_cast<std::uint32_t>(childInt(galaxy, "Seed", 0));
        // A global space manager is preferred over the application's own, which createPlanetEngine
        // has set just before this call.
        CSpaceManager* spaceManager = CSpaceManager::getGlobal() != nullptr ? CSpaceManager::getGlobal()
                                                                           : m_spaceManager.get();
        spaceManager->createGalaxy(m_galaxy, seed, 0x1f400000u, density.get(), nullptr);
        if (standard != nullptr)
        {
            spaceManager->createGalaxyPipe(m_galaxyPipe, CNameTag("GalaxyPipe"), m_galaxy.get());
            spaceManager->createStarfieldPipe(m_starfieldPipe, CNameTag("StarfieldPipe"), m_galaxyPipe.get());
            // Both end up first, the galaxy before the star field.
            for (CRenderPipe* parent : {static_cast<CRenderPipe*>(standard->getSceneNode()),
                                        static_cast<CRenderPipe*>(standard->getCubeMap())})
            {
                if (parent != nullptr)
                {
                    // Each insertion at 0 pushes the earlier one back, so children A, B become
                    // galaxy, star field, A, B. The same two pipes hang under both parents, and
                    // _releasePlanetEngine has to remove them from both.
                    parent->insertChild(0, m_starfieldPipe.get());
                    parent->insertChild(0, m_galaxyPipe.get());
                }
            }
        }
        m_galaxyPosition = galaxy->getVec3DF("Position", SVec3DF(-9840.79f, -21.63f, -28648.67f));
        // x, y and z are the axis and w is the angle. The default is the y axis with angle 0,
        // which means no turn.
        const SVec4DF rotation = galaxy->getChildVec4DF("Rotation", SVec4DF(0.0f, 1.0f, 0.0f, 0.0f));
        const SVec3DD observer(m_galaxyPosition.x, m_galaxyPosition.y, m_galaxyPosition.z);
        if (m_galaxyPipe != nullptr)
        {
            m_galaxyPipe->m_skyCubeMap = true;
            m_galaxyPipe->setObserverPosition(observer);
            m_galaxyPipe->m_orientation = SMatrix44F::rotationAxisAngle(SVec3DF(rotation.x, rotation.y, rotation.z).normalized(), rotation.w);
        }
        // Runs whether or not pipes were made, so the galaxy's tree is updated for the starting
        // position in either case.
        m_galaxy->incrementStamp();
        m_galaxy->getRootNode()->update(m_galaxyPosition, true);
        m_galaxy->trimNodes();
        if (m_galaxyPipe != nullptr)
        {
            m_galaxyPipe->setObserverPosition(observer);
        }
    }

    // Undoes createPlanetEngine from the users down to what they use: planets, pipes, galaxy,
    // space manager. Call it while m_renderPipe is still set, because the pipes can be taken out
    // of their parents only through it. Calling it with nothing created does no harm, as null
    // pipes are skipped.
    void CApplication::_releasePlanetEngine()
    {
        m_planetManager = nullptr;
        // Both leave the pipe tree; the star field holds the galaxy pipe until it goes itself.
        auto* standard = dynamic_cast<CStandardRenderingPipe*>(m_renderPipe.get());
        // The star field comes first. The list holds plain pointers taken before the loop, and the
        // galaxy pipe stays valid for the second round because m_galaxyPipe is not cleared until
        // after it.
        for (CRenderPipe* pipe : {static_cast<CRenderPipe*>(m_starfieldPipe.get()), static_cast<CRenderPipe*>(m_galaxyPipe.get())})
        {
            if (pipe == nullptr || standard == nullptr)
            {
                continue;
            }
            for (CRenderPipe* parent : {static_cast<CRenderPipe*>(standard->getSceneNode()),
                                        static_cast<CRenderPipe*>(standard->getCubeMap())})
            {
                if (parent != nullptr)
                {
                    parent->removeChild(pipe, false);
                }
            }
            // Let go as soon as it is detached, so its hold on the galaxy pipe ends before that
            // one is removed.
            if (pipe == m_starfieldPipe.get())
            {
                m_starfieldPipe = nullptr;
            }
        }
        // Needed for the case without a standard pipe, where the loop skips both pipes and clears
        // nothing.
        m_starfieldPipe = nullptr;
        m_galaxyPipe = nullptr;
        m_galaxy = nullptr;
        m_spaceManager = nullptr;
    }

    void CApplication::_releaseSceneRoot()
    {
        if (m_sceneRoot != nullptr)
        {
            // The parent keeps its own list of children, so clearing the member alone would leave
            // the node in the scene.
            if (CSceneNode* parent = m_sceneRoot->getParent())
            {
                parent->removeChild(m_sceneRoot.get());
            }
            m_sceneRoot = nullptr;
        }
    }
} // namespace Orvane::Engine
