/*
 * Builds a tree of scene nodes from an actor's XML. loadActor opens the document and
 * loadActorFromNode asks for a single root; createNode then picks a builder by element name,
 * attaches and places the node, and recurses through createChildren before createComponents hangs
 * thrusters, sockets, bodies and light effects on it. Names it doesn't know go to the
 * createCustomNode and createCustomComponent hooks, which build nothing here. Linked documents,
 * thruster models and body materials are cached in the loader and shared between the elements that
 * ask for them. Limits, quality settings and managers are read from the application while
 * building.
 */
#include "IEngine/CActorLoader.h"

#include "IEngine/CApplication.h"
#include "IEngine/Components/Lights/CLightCurveComponent.h"
#include "IEngine/Components/Lights/CLightPulseComponent.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Maths/Curves/C1DLookup.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CStar.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsMaterial.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CLightBlinkComponent.h"
#include "ISceneGraph/Components/CSocketComponent.h"
#include "ISceneGraph/Components/CThrusterComponent.h"
#include "ISceneGraph/Components/CThrusterComponentModel.h"
#include "ISceneGraph/Components/Physics/CBoxBodyComponent.h"
#include "ISceneGraph/Components/Physics/CMeshBodyComponent.h"
#include "ISceneGraph/Components/Physics/XMLTransformReaders.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // 2^-23: below it a cut-off or a range counts as none.
        constexpr double SmallestValue = 1.1920928955078125e-7;
        // The camera's own default minimum exposure, in stops.
        constexpr double DefaultMinExposure = 2.5;

        // Element names match without regard to ASCII case, so "pointlight" and "Pointlight" reach
        // the same builder.
        bool isNamed(const CXMLNode& element, const char* name)
        {
            return equalsNoCaseAscii(element.getName(), CString(name));
        }

        // A boolean attribute: absent or empty gives the default.
        bool attributeBool(const CXMLNode& element, const char* name, bool defaultValue)
        {
            const CString text = element.getAttribute(name, CString());
            return text.isEmpty() ? defaultValue : text.toBool();
        }

        // The fallback text is empty, so a missing attribute and one written as Level="" both give
        // the default.
        int attributeInt(const CXMLNode& element, const char* name, int defaultValue)
        {
            const CString text = element.getAttribute(name, CString());
            return text.isEmpty() ? defaultValue : parseIntC(text.getBuffer());
        }

        // Gives null when the scene has no renderer or the renderer no geometry manager, as well
        // as for an unknown name. Callers must check: _createObject raises for the main mesh but
        // skips a level of detail.
        CRefPtr<CStaticMesh> findMesh(CScene* scene, const CString& name)
        {
            C3DRenderer* renderer = scene->getRenderer();
            if (renderer == nullptr || renderer->getGeometryManager() == nullptr)
            {
                return CRefPtr<CStaticMesh>();
            }
            return renderer->getGeometryManager()->findStaticMesh(CNameTag(name));
        }

        // The Override attribute of the object's Material element decides uniqueMaterials, and the
        // same choice is applied to the instances of its levels of detail.
        CRefPtr<CStaticMeshInstance> instanceOf(CStaticMesh& mesh, bool uniqueMaterials)
        {
            CRefPtr<CStaticMeshInstance> instance = mesh.createInstance();
            if (uniqueMaterials)
            {
                instance->makeMaterialsUnique();
            }
            return instance;
        }
    } // namespace

    // The scene is taken from the application here, once, so the application must have its scene
    // before a loader is made for it.
    CActorLoader::CActorLoader(CApplication* application)
        : CSceneResource(application->m_scene.get(), 0), m_application(application)
    {
        // The load factor is set before the buckets because rehash takes it into account: at 1.0,
        // eight buckets hold eight entries before the table has to grow.
        m_linkedDocuments.max_load_factor(1.0f);
        m_linkedDocuments.rehash(8);
        m_thrusterModels.max_load_factor(1.0f);
        m_thrusterModels.rehash(8);
    }

    // Releases the caches in a fixed order that doesn't depend on how the members are declared in
    // the class.
    CActorLoader::~CActorLoader()
    {
        m_linkedDocuments.clear();
        m_thrusterModels.clear();
        m_bodyMaterials.clear();
        m_planets.clear();
    }

    // Returns the caller's own out, which is null when the element builds no node.
    CRefPtr<CTransformNode>& CActorLoader::loadNode(CRefPtr<CTransformNode>& out, CSceneNode* parent,
                                                    CXMLNode& element, const CString& conditions, void* userData)
    {
        createNode(out, parent, element, conditions, userData);
        return out;
    }

    // Leaves out null when nothing was built: a light of unknown type, a filter without a match,
    // or a name the hook declines. Otherwise the order is attach, place, children, components, so
    // a component is made on a node that already has its parent and its subtree.
    void CActorLoader::createNode(CRefPtr<CTransformNode>& out, CSceneNode* parent, CXMLNode& element,
                                  const CString& conditions, void* userData)
    {
        // Cleared first because _createFilter doesn't touch out when no condition matches, and a
        // node left from the caller would then be attached and placed again.
        out = nullptr;
        if (isNamed(element, "Object"))
        {
            _createObject(out, element);
        }
        else if (isNamed(element, "TransformNode"))
        {
            out = m_scene->getResourceManager()->createTransformNode(CNameTag::fromID(CNameTag::UnnamedID));
            // The position set here is also the fallback read further down, so a TransformNode
            // without a Position lands at the origin.
            out->setPosition(SVec3DD(0.0, 0.0, 0.0));
        }
        else if (isNamed(element, "Pointlight") || isNamed(element, "Spotlight") || isNamed(element, "Infinitelight") ||
                 isNamed(element, "Light"))
        {
            // A Light element with Type="Spotlight" and a Spotlight element both come to
            // "spotlight", the lower-case form createLight compares with.
            const CString typeName = isNamed(element, "Light") ? element.getAttribute("Type", CString()).toLower()
                                                               : element.getName().toLower();
            CRefPtr<CLight> light;
            createLight(light, element, typeName);
            out = light;
        }
        else if (isNamed(element, "Link"))
        {
            // The linked root goes through a whole createNode of its own, with this same parent.
            // On return, the steps below run a second time for the Link element itself, so it can
            // move the node and add children and components to it.
            _createLink(out, parent, element, conditions, userData);
        }
        else if (isNamed(element, "Filter"))
        {
            _createFilter(out, element, conditions, userData);
        }
        else if (isNamed(element, "ParticleSystemInstance"))
        {
            _createParticleSystemInstance(out, element);
        }
        else if (isNamed(element, "Planet"))
        {
            _createPlanet(out, element, userData);
        }
        else
        {
            createCustomNode(out, parent, element, userData);
        }
        if (out == nullptr)
        {
            return;
        }
        CTransformNode* node = out.get();
        // A node from a Link was already attached by the inner createNode and must not be added
        // twice. One from a Filter was built without a parent and is attached here.
        if (parent != nullptr && node->getParent() == nullptr)
        {
            parent->addChild(node);
        }
        if ((node->getTypeMask() & TransformNodeBit) != 0)
        {
            // The node's present values are the fallbacks, and all three are read before one is
            // set. For a link whose root has position (0, 5, 0), a Link without a Position keeps
            // that, while a Link with (1, 0, 0) replaces it; the two aren't added.
            const SVec3DD position = readXMLPosition(element, "Position", node->getPosition());
            const SQuaternionF rotation = readXMLRotation(element, node->getRotation());
            const SVec3DD scale = readXMLPosition(element, "Scale", node->getScale());
            node->setPosition(position);
            node->setOrientation(rotation);
            node->setScale(scale);
        }
        // The list matters to the callers that count what was built. Here the nodes were already
        // attached to this one as they were made, and the list is dropped.
        CArray<CRefPtr<CTransformNode>> children;
        createChildren(node, element, conditions, userData, children);
        createComponents(node, element, conditions, userData);
    }

    // With a null parent the nodes are built unattached, as filters, sockets and actors need.
    // Elements that give no node are left out of the list, so its size counts nodes and not
    // elements: an Object beside an unrecognised element gives 1. Component elements such as
    // Socket pass through here too and end in createCustomNode.
    void CActorLoader::createChildren(CTransformNode* parent, CXMLNode& element, const CString& conditions,
                                      void* userData, CArray<CRefPtr<CTransformNode>>& nodes)
    {
        // A copy: building may not change the element, but the walk must not depend on it.
        const CArray<CXMLNode*> children = element.getChildArray();
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            CRefPtr<CTransformNode> node;
            createNode(node, parent, *children[static_cast<unsigned int>(i)], conditions, userData);
            if (node != nullptr)
            {
                nodes.add(node);
            }
        }
    }

    // The main mesh is required, and a missing name or an unknown mesh raises. A level of detail
    // must name its mesh, but one that can't be found costs only that level.
    void CActorLoader::_createObject(CRefPtr<CTransformNode>& out, CXMLNode& element)
    {
        const CString meshName = element.getAttribute("Mesh", CString());
        if (meshName.isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid mesh name\n");
        }
        // Here and in the other builders the result of getChild is used without a null test: the
        // code counts on getting an element even for a name the file lacks, so that the defaults
        // apply.
        const bool uniqueMaterials = attributeBool(*element.getChild("Material"), "Override", false);
        CRefPtr<CStaticMesh> mesh = findMesh(m_scene, meshName);
        if (mesh == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, CString("Could not find static mesh: ") + meshName + "\n");
        }
        CRefPtr<CStaticMeshInstance> instance = instanceOf(*mesh, uniqueMaterials);
        CRefPtr<CObject> object =
            m_scene->getResourceManager()->createObject(instance.get(), CNameTag::fromID(CNameTag::UnnamedID));
        object->setPosition(SVec3DD(0.0, 0.0, 0.0));

        const CArray<CXMLNode*> lods = element.getChildren("LOD");
        if (lods.getSize() > 0)
        {
            // Set only when the object has LOD elements. The application's factor scales the
            // file's value: without an LODPower element and with a factor of 1.5 it is 20 * 1.5 =
            // 30.
            object->m_lodPower = element.getChild("LODPower")->getFloatValue(20.0f) * m_application->m_lodFactor;
            for (std::uint64_t i = 0; i < lods.getSize(); ++i)
            {
                CXMLNode& lod = *lods[static_cast<unsigned int>(i)];
                // A LOD element without a Level attribute is taken as level 0.
                const int level = attributeInt(lod, "Level", 0);
                const CString lodName = lod.getAttribute("Mesh", CString());
                if (lodName.isEmpty())
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid LOD mesh name\n");
                }
                CRefPtr<CStaticMesh> lodMesh = findMesh(m_scene, lodName);
                ORVANE_ASSERT(lodMesh != nullptr);
                // A level whose mesh is missing is left out; the others still load.
                if (lodMesh == nullptr)
                {
                    continue;
                }
                CRefPtr<CStaticMeshInstance> lodInstance = instanceOf(*lodMesh, uniqueMaterials);
                // A negative level is far past the last one the object takes, and refused there.
                object->setLodMesh(static_cast<std::uint32_t>(level), lodInstance.get());
            }
        }
        // Scaled like the LOD power: the default 0.005 with a factor of 2 gives 0.01.
        object->m_rejectionSize =
            element.getChild("RejectionSize")->getFloatValue(0.005f) * m_application->m_rejectionFactor;
        out = object;
    }

    // Builds the root of another document as if it stood in place of the Link element. The
    // document is parsed at the first link to it and kept for the loader's lifetime, so a later
    // change to the file isn't seen by this loader.
    void CActorLoader::_createLink(CRefPtr<CTransformNode>& out, CSceneNode* parent, CXMLNode& element,
                                   const CString& conditions, void* userData)
    {
        const CString target = element.getAttribute("Target", CString());
        const std::uint32_t key = CNameTag(target).getID();
        auto found = m_linkedDocuments.find(key);
        if (found == m_linkedDocuments.end())
        {
            if (!CFileUtils::exists(target))
            {
                ORVANE_RAISE(CInvalidOperationException, CString("Target file '") + target + "' does not exist\n");
            }
            found = m_linkedDocuments.emplace(key, std::make_unique<CXML>(target)).first;
        }
        // A file reached again while it is being built would be built without end.
        if (std::find(m_linksInProgress.begin(), m_linksInProgress.end(), key) != m_linksInProgress.end())
        {
            ORVANE_RAISE(CInvalidOperationException, CString("Target file '") + target + "' links to itself\n");
        }
        // The list works as a stack of the links now open. If A links to B and B back to A, it
        // holds A and B when A comes up again, and that raises. Two links to A side by side are
        // fine, as the first has been popped by then.
        m_linksInProgress.push_back(key);
        try
        {
            // The root is fetched before the descent and found isn't used afterwards, because a
            // nested link may add a document, and a rehash invalidates iterators. The documents
            // are held by unique_ptr, so the elements being walked don't move.
            createNode(out, parent, *found->second->getRoot(), conditions, userData);
        }
        catch (...)
        {
            // Without this a failed build would leave its key behind, and a later link to the same
            // file would be refused as linking to itself.
            m_linksInProgress.pop_back();
            throw;
        }
        m_linksInProgress.pop_back();
    }

    // The first Condition that matches decides, and those after it aren't tried. When none
    // matches, out stays as createNode cleared it and the filter adds nothing to the scene.
    void CActorLoader::_createFilter(CRefPtr<CTransformNode>& out, CXMLNode& element, const CString& conditions,
                                     void* userData)
    {
        const CArray<CXMLNode*> candidates = element.getChildren("Condition");
        for (std::uint64_t i = 0; i < candidates.getSize(); ++i)
        {
            CXMLNode& candidate = *candidates[static_cast<unsigned int>(i)];
            const CString target = candidate.getAttribute("Target", CString());
            // The target is searched for inside the whole condition string, ignoring case, so
            // "low" is found in "Night,Low" and also within a longer word. An empty Target never
            // matches.
            if (target.isEmpty() || conditions.findNoCase(target, 0) < 0)
            {
                continue;
            }
            CArray<CRefPtr<CTransformNode>> nodes;
            // Built without a parent: the count can then be checked first, and the createNode that
            // called the filter attaches the one node.
            createChildren(nullptr, candidate, conditions, userData, nodes);
            if (nodes.getSize() != 1)
            {
                ORVANE_RAISE(CInvalidOperationException, "Condition node must have exactly one child\n");
            }
            out = nodes[0];
            return;
        }
    }

    // The file, the type and the planet manager are checked before the loading starts, so each of
    // these failures raises before a planet exists.
    void CActorLoader::_createPlanet(CRefPtr<CTransformNode>& out, CXMLNode& element, void* userData)
    {
        const CString type = element.getAttribute("Type", CString()).toLower();
        const CString name = element.getAttribute("Name", CString());
        // File="Worlds/Red" becomes "$Config/Worlds/Red.xml": the attribute carries neither the
        // folder alias nor the extension.
        const CString path = CString("$Config/") + element.getAttribute("File", CString()) + ".xml";
        if (!CFileUtils::exists(path))
        {
            ORVANE_RAISE(CInvalidOperationException, CString("Target file '") + path + "' does not exist\n");
        }
        // Once this has passed, the final else of the chain below can only mean a star. A new type
        // has to be added in both places.
        if (type != "gasgiant" && type != "terrestrial" && type != "star")
        {
            ORVANE_RAISE(CNotSupportedException, "Unknown planet type\n");
        }
        CPlanetManager* planets = m_application->m_planetManager.get();
        if (planets == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "A planet needs the application's planet manager\n");
        }
        const CNameTag tag(name);
        CPhysicsSpace* space = m_application->m_physicsSpace.get();
        CRefPtr<CPlanet> planet;
        if (type == "gasgiant")
        {
            planet = planets->loadGasGiant(tag, path, space);
        }
        else if (type == "terrestrial")
        {
            // Terrestrial planets alone ask the two ground hooks for material nodes. The override
            // may be null, and is with the hook in this class.
            CRefPtr<CMaterialNode> ground;
            CRefPtr<CMaterialNode> groundOverride;
            createPlanetGroundNode(ground, name, type, userData);
            createPlanetGroundOverride(groundOverride, name, type, userData);
            planet = planets->loadTerrestrialPlanet(tag, path, ground, groundOverride, space, true);
        }
        else
        {
            planet = planets->loadStar(tag, path, space);
        }
        if (planet)
        {
            // Only the planet's node goes into the scene tree through out, so the loader keeps a
            // reference to the planet itself until it is destroyed.
            m_planets.add(planet);
            out = CRefPtr<CTransformNode>(planet->getNode());
        }
    }

    void CActorLoader::_createParticleSystemInstance(CRefPtr<CTransformNode>& out, CXMLNode& element)
    {
        const CString systemName = element.getChild("System")->getValue();
        CRefPtr<CNamed> named = CNameManager::findNamed(CNameTag(systemName));
        // The name may belong to a named thing of another kind, or to nothing. The cast gives null
        // for both, and both raise below.
        auto* system = dynamic_cast<CParticleSystem*>(named.get());
        if (system == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException,
                         CString("Could not locate particle system ") + systemName + "\n");
        }
        CRefPtr<CParticleSystemInstance> instance = system->createInstance(CNameTag());
        const float sizeScale = element.getChild("SizeScale")->getFloatValue(1.0f);
        // The element's settings go to each emitter of the instance. Duration and
        // RejectionDistance fall back to the emitter's own values: emitters lasting 2 and 5 keep
        // those without a Duration element, and both get 3 when it says 3. SizeScale falls back to
        // 1 for all of them.
        for (std::uint32_t i = 0; i < instance->getEmitterInstanceCount(); ++i)
        {
            CParticleEmitterInstance* emitter = instance->getEmitterInstanceAt(i);
            emitter->m_scale = sizeScale;
            emitter->m_duration = element.getChild("Duration")->getFloatValue(emitter->getEmitter()->m_duration);
            emitter->m_fadeDistance =
                element.getChild("RejectionDistance")->getDoubleValue(emitter->getEmitter()->m_fadeDistance);
        }
        out = instance;
    }

    // Expects typeName in lower case and leaves out null for a type it doesn't know. The
    // type-specific part comes first; colour, intensity, range and fade are then set the same way
    // for the three kinds. Infinite lights get no shadow map from the element.
    void CActorLoader::createLight(CRefPtr<CLight>& out, CXMLNode& element, const CString& typeName)
    {
        out = nullptr;
        CResourceManager* resources = m_scene->getResourceManager();
        if (typeName == "spotlight")
        {
            CRefPtr<CSpotLight> spot = CRefPtr<CSpotLight>::adopt(new CSpotLight(m_scene));
            resources->_register(spot.get());
            constexpr float Radians = 0.017453292f;
            // The file gives cone angles in degrees and the light takes radians: the default 45
            // becomes about 0.785.
            spot->setOuterAngle(element.getChild("Outercone")->getFloatValue(45.0f) * Radians);
            spot->setInnerAngle(element.getChild("Innercone")->getFloatValue(25.0f) * Radians);
            _applyShadowMap(*spot, element, static_cast<std::uint32_t>(m_application->m_spotShadowSizeLimit));
            out = spot;
        }
        else if (typeName == "pointlight")
        {
            CRefPtr<CPointLight> point = resources->createPointLight();
            _applyShadowMap(*point, element, static_cast<std::uint32_t>(m_application->m_pointShadowSizeLimit));
            out = point;
        }
        else if (typeName == "infinitelight")
        {
            CRefPtr<CInfiniteLight> infinite = CRefPtr<CInfiniteLight>::adopt(
                new CInfiniteLight(CNameTag::fromID(CNameTag::UnnamedID), m_scene, SVec3DF(4.0f, 4.0f, 4.0f), 2));
            resources->_register(infinite.get());
            out = infinite;
        }
        else
        {
            return;
        }
        CLight& light = *out;
        const SVec3DF color = element.getVec3DF("Color", SVec3DF(1.0f, 1.0f, 1.0f));
        light.setSpectrum(CRGBSpectrum(color.x, color.y, color.z));
        const CString name = element.getChild("Name")->getValue();
        // This value is the light's own cut-off and also the fallback divisor for the range below.
        const double cutoff = element.getChild("MLQ")->getDoubleValue(getCutoffIntensity());
        light.setCutoffIntensity(cutoff);
        // A negative value stands for no Candelas element, so an explicit 0 is honoured. Without
        // it the intensity is converted from Lumens, 50000 if that is missing as well.
        const double candelas = element.getChild("Candelas")->getDoubleValue(-1.0);
        if (candelas >= 0.0)
        {
            light.setIntensity(candelas);
        }
        else
        {
            light.setIntensity(light.powerToIntensity(element.getChild("Lumens")->getDoubleValue(50000.0)));
        }
        double range = element.getChild("Range")->getDoubleValue(-1.0);
        if (range < SmallestValue)
        {
            // Cutoff serves only to derive the range and takes precedence over the light's own
            // cut-off there; it doesn't change what setCutoffIntensity was given.
            const double rangeCutoff = element.getChild("Cutoff")->getDoubleValue(-1.0);
            const double divisor = rangeCutoff >= 0.0 ? rangeCutoff : cutoff;
            // The distance d at which I / (1 + d * d) falls to the cut-off. Intensity 1000 over
            // cut-off 10 gives sqrt(100 - 1), about 9.95. An intensity at or below the cut-off is
            // clamped to 0 and refused by the next test. std::max returns its first argument when
            // that isn't a number, so such a value also gets as far as the test.
            range = std::sqrt(std::max(light.getIntensity() / divisor - 1.0, 0.0));
            // Not a number (no intensity over no cut-off) is no range either.
            if (!(range >= SmallestValue))
            {
                const CString& file = element.getDocument() != nullptr ? element.getDocument()->getFileName()
                                                                        : CString::getEmpty();
                logPrint("Light '%s' from XML file '%s' has zero cutoff\n", name.getBuffer(), file.getBuffer());
                ORVANE_RAISE(CInvalidOperationException, CString("Invalid light intensity in XML file: ") + file);
            }
        }
        light.setRange(range);
        light.setFadeStart(m_application->m_lightFadeStart);
        light.setFadeEnd(m_application->m_lightFadeEnd);
    }

    // Turns shadows on for a spot or point light when the element asks for them, the application's
    // quality reaches MinQuality and the size limit isn't 0. Otherwise the light is left as it was
    // made. With MinQuality 2 a quality of 1 gives no shadow map.
    void CActorLoader::_applyShadowMap(CLight& light, CXMLNode& element, std::uint32_t sizeLimit)
    {
        CXMLNode& shadow = *element.getChild("ShadowMap");
        const bool wanted = attributeBool(shadow, "State", false);
        const auto minQuality = static_cast<std::uint32_t>(attributeInt(shadow, "MinQuality", 1));
        const float power = shadow.getAttributeFloat("Power", 1.0f);
        if (!wanted || static_cast<std::uint32_t>(m_application->m_shadowQuality) < minQuality || sizeLimit == 0)
        {
            return;
        }
        SLightShadowMap* map = nullptr;
        if (auto* spot = dynamic_cast<CSpotLight*>(&light))
        {
            spot->setCastShadows(true);
            map = &spot->getShadowMap();
        }
        else
        {
            // The cast is unchecked and relies on createLight calling this for spot and point
            // lights only.
            auto& point = static_cast<CPointLight&>(light);
            point.enableShadows();
            map = &point.getShadowMap();
        }
        const auto size = static_cast<std::uint32_t>(attributeInt(shadow, "Size", 512));
        // The limit caps what the file asks for: Size 1024 under a limit of 512 gives 512, while
        // 256 stays 256.
        map->setResolution(std::min(size, sizeLimit));
        map->setUpdateRates(shadow.getAttributeFloat("MinRate", 0.1f), shadow.getAttributeFloat("MaxRate", 0.0f));
        map->m_parameters.w = shadow.getAttributeFloat("OccFactor", 1000.0f);
        map->m_resolutionPower = power;
    }

    // Walks the same child elements as createChildren did. Names not matched here, including scene
    // nodes such as Object, go on to createCustomComponent, so an override of that hook must give
    // null for elements that aren't its own.
    void CActorLoader::createComponents(CTransformNode* node, CXMLNode& element, const CString& conditions,
                                        void* userData)
    {
        const CArray<CXMLNode*> children = element.getChildArray();
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            CXMLNode& child = *children[static_cast<unsigned int>(i)];
            if (isNamed(child, "ThrusterModel"))
            {
                _createThruster(node, child);
            }
            else if (isNamed(child, "Socket"))
            {
                _createSocket(node, child, conditions, userData);
            }
            else if (isNamed(child, "PhysicsBody") && m_application->m_physicsSpace != nullptr)
            {
                // Reached only when the application has a physics space. Without one, a
                // PhysicsBody element falls through to createCustomComponent like an unknown name.
                _createPhysicsBody(node, child);
            }
            else if (isNamed(child, "LightPulse"))
            {
                CRefPtr<CLightPulseComponent> pulse = CRefPtr<CLightPulseComponent>::adopt(
                    new CLightPulseComponent(m_scene, child.getChild("Period")->getFloatValue(1.0f),
                                             child.getChild("Phase")->getFloatValue(0.0f)));
                node->addComponent(pulse.get());
            }
            else if (isNamed(child, "LightBlink"))
            {
                CRefPtr<CLightBlinkComponent> blink = CRefPtr<CLightBlinkComponent>::adopt(
                    new CLightBlinkComponent(m_scene, child.getChild("Frequency")->getFloatValue(1.0f),
                                             child.getChild("Probability")->getFloatValue(0.0f)));
                node->addComponent(blink.get());
            }
            else if (isNamed(child, "LightCurve"))
            {
                const float period = child.getChild("Period")->getFloatValue(1.0f);
                const float phase = child.getChild("Phase")->getFloatValue(0.0f);
                const C1DLookup curve(&child, "Intensity");
                CRefPtr<CLightCurveComponent> light =
                    CRefPtr<CLightCurveComponent>::adopt(new CLightCurveComponent(m_scene, period, phase, curve));
                node->addComponent(light.get());
            }
            else
            {
                CRefPtr<CComponent> component;
                createCustomComponent(component, node, child, userData);
                if (component != nullptr)
                {
                    node->addComponent(component.get());
                }
            }
        }
    }

    // Thrusters naming the same ConfigFile share one model, while the visibility, distance and
    // cut-off settings belong to the single component. The file's existence is checked only when
    // its model isn't cached yet.
    void CActorLoader::_createThruster(CTransformNode* node, CXMLNode& element)
    {
        const CString path = element.getAttribute("ConfigFile", CString());
        const bool lightsInherit = element.getChild("LightsInheritVisibility")->getBool(true);
        const bool particlesInherit = element.getChild("ParticlesInheritVisibility")->getBool(true);
        const double activateDistance = element.getChild("ActivateDistance")->getDoubleValue(10.0);
        const bool resetCutoff = element.getChild("ResetCutoff")->getBool(false);

        const std::uint32_t key = CNameTag(path).getID();
        auto found = m_thrusterModels.find(key);
        if (found == m_thrusterModels.end())
        {
            if (!CFileUtils::exists(path))
            {
                ORVANE_RAISE(CInvalidOperationException,
                             CString("Thruster model file '") + path + "' does not exist\n");
            }
            CRefPtr<CThrusterComponentModel> model = CRefPtr<CThrusterComponentModel>::adopt(
                new CThrusterComponentModel(m_scene, m_application->m_sceneRoot.get()));
            {
                // The document lives just for this block: unlike a linked document, it isn't
                // needed once the model has been read.
                CXML document(path);
                model->readXML(*document.getRoot());
            }
            // Cached only after reading has succeeded, so a file that raised is tried afresh by
            // the next thruster.
            found = m_thrusterModels.emplace(key, model).first;
        }
        CRefPtr<CThrusterComponent> thruster =
            CRefPtr<CThrusterComponent>::adopt(new CThrusterComponent(m_scene, found->second.get()));
        thruster->m_lightsInheritVisibility = lightsInherit;
        thruster->m_particlesInheritVisibility = particlesInherit;
        thruster->setActivateDistance(activateDistance);
        if (resetCutoff)
        {
            thruster->resetCutoff(static_cast<float>(getCutoffIntensity()));
        }
        node->addComponent(thruster.get());
    }

    // The socket's child is built with the full node machinery, conditions included. A Filter
    // inside that matches nothing therefore leaves no node, and the socket is quietly omitted,
    // whereas two nodes raise.
    void CActorLoader::_createSocket(CTransformNode* node, CXMLNode& element, const CString& conditions,
                                     void* userData)
    {
        const CString name = element.getAttribute("Name", CString());
        const SVec3DD offset = element.getVec3DD("Offset", SVec3DD(0.0, 0.0, 0.0));
        CArray<CRefPtr<CTransformNode>> nodes;
        // No parent is passed: the node is handed to the socket through setNode and isn't added as
        // a child of the node that carries the socket.
        createChildren(nullptr, element, conditions, userData, nodes);
        if (nodes.getSize() == 0)
        {
            return;
        }
        if (nodes.getSize() > 1)
        {
            ORVANE_RAISE(CInvalidOperationException, "Socket must have exactly one scene node child\n");
        }
        CRefPtr<CSocketComponent> socket =
            CRefPtr<CSocketComponent>::adopt(new CSocketComponent(m_scene, CNameTag(name).getID()));
        socket->m_offset = offset;
        socket->setNode(nodes[0].get());
        node->addComponent(socket.get());
    }

    // Makes the body by type, then applies mass, collisions, material and offset in common. A type
    // other than box or mesh adds no component and raises nothing. The caller has already made
    // sure that there is a physics space.
    void CActorLoader::_createPhysicsBody(CTransformNode* node, CXMLNode& element)
    {
        CPhysicsSpace* space = m_application->m_physicsSpace.get();
        const CString type = element.getAttribute("Type", CString()).toLower();
        CRefPtr<CPhysicsBodyComponent> component;
        SVec3DD offset(0.0, 0.0, 0.0);
        if (type == "box")
        {
            SVec3DF sides(1.0f, 1.0f, 1.0f);
            // Sides given in the file leave the offset at zero. Without them both the size and the
            // offset come from the parent object's mesh.
            if (!element.getChild("SidesSize")->isEmpty())
            {
                sides = element.getVec3DF("SidesSize", sides);
            }
            else
            {
                sizeBoxFromObject(node, sides, offset);
            }
            CRefPtr<CBoxBodyComponent> box = CRefPtr<CBoxBodyComponent>::adopt(new CBoxBodyComponent(m_scene));
            CPhysics* physics = space->getPhysics();
            CRefPtr<CPhysicsBody> body =
                CRefPtr<CPhysicsBody>::adopt(physics->createBoxBody(sides, PHYSICS_BODY_DYNAMIC));
            // A box body is made here, so it has to be given to its component and added to the
            // space by hand. The mesh component takes the space in its constructor, and its body
            // is only fetched afterwards.
            box->setBody(body.get());
            space->addBody(body.get());
            component = box;
        }
        else if (type == "mesh")
        {
            const CString meshName = element.getChild("CollisionMesh")->getValue();
            const CString file = element.getChild("CollisionFile")->getValue();
            const double scale = element.getChild("CollisionScale")->getDoubleValue(1.0);
            const bool streaming = element.getChild("Streaming")->getBool(true);
            const bool isStatic = element.getChild("Static")->getBool(true);
            const CRefPtr<CCollisionMesh> mesh = findCollisionMesh(meshName, file);
            component = CRefPtr<CMeshBodyComponent>::adopt(
                new CMeshBodyComponent(m_scene, space, mesh.get(), scale,
                                       isStatic ? PHYSICS_BODY_STATIC : PHYSICS_BODY_DYNAMIC,
                                       streaming));
        }
        else
        {
            return;
        }
        CPhysicsBody* body = component->getBody();
        body->setMass(element.getChild("Mass")->getFloatValue(0.0f));
        body->setCollisionEnabled(element.getChild("Collisions")->getBool(true));
        body->setMaterial(bodyMaterial(element.getChild("Bounce")->getFloatValue(0.25f),
                                       element.getChild("Friction")->getFloatValue(0.01f)));
        // An Offset element replaces the one worked out from the mesh; it isn't added to it.
        component->m_offset = element.getVec3DD("Offset", offset);
        node->addComponent(component.get());
    }

    // Fits the box to the bounding box of the object's mesh. Bounds from (-1, 0, -2) to (3, 2, 2)
    // give sides (4, 2, 4) and offset (-1, -1, 0), the box's centre negated.
    void CActorLoader::sizeBoxFromObject(CTransformNode* node, SVec3DF& sides, SVec3DD& offset)
    {
        // This test is what makes the static_cast to CObject below valid, so it has to stay ahead
        // of it.
        if ((node->getTypeMask() & ObjectBit) == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Physics body component must have an object has a parent\n");
        }
        CRefPtr<CStaticMesh> mesh;
        getObjectMesh(mesh, static_cast<CObject*>(node));
        if (mesh == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Physics body cannot determine mesh used on parent object\n");
        }
        const SBox3DD& box = mesh->getBoundingBox();
        sides = SVec3DF(static_cast<float>(box.max.x - box.min.x), static_cast<float>(box.max.y - box.min.y),
                        static_cast<float>(box.max.z - box.min.z));
        offset = SVec3DD(-(box.min.x + box.max.x) / 2.0, -(box.min.y + box.max.y) / 2.0,
                         -(box.min.z + box.max.z) / 2.0);
        logPrint("Physics bbox size: %f %f %f\n", static_cast<double>(sides.x), static_cast<double>(sides.y),
                 static_cast<double>(sides.z));
    }

    // A mesh name takes precedence over a file, which is loaded under its own path as the name. No
    // physics manager and no such mesh end alike in an exception, so the caller can use the result
    // without a null test.
    CRefPtr<CCollisionMesh> CActorLoader::findCollisionMesh(const CString& meshName, const CString& file)
    {
        CRefPtr<CCollisionMesh> mesh;
        if (CPhysicsManager* manager = CPhysicsManager::getInstance())
        {
            mesh = !meshName.isEmpty() ? manager->findCollisionMesh(CNameTag(meshName))
                                       : manager->loadCollisionMesh(CNameTag(file), file);
        }
        if (mesh == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException,
                         CString("Could not create physics mesh body from collision mesh ") + meshName + " : " +
                             file + "\n");
        }
        return mesh;
    }

    // Bodies with exactly the same bounce and friction share one material, so changing the
    // returned one changes them all. The pointer is plain: the reference behind it stays in the
    // cache. Needs a physics space, which createComponents has checked.
    CPhysicsMaterial* CActorLoader::bodyMaterial(float bounce, float friction)
    {
        // The world's default material is shared by every body: a body gets one of its own instead.
        CPhysics* physics = m_application->m_physicsSpace->getPhysics();
        // A reference into the cache: a new pair starts as a null entry, and the assignment below
        // fills that entry in place.
        CRefPtr<CPhysicsMaterial>& material = m_bodyMaterials[std::make_pair(bounce, friction)];
        // A material of a world that has gone (or of another one) is made again in this one.
        if (material == nullptr || material->getManager() != physics)
        {
            material = CRefPtr<CPhysicsMaterial>::adopt(physics->createMaterial());
            material->setBounce(bounce);
            material->setFriction(friction);
        }
        return material.get();
    }

    // Hook for a terrestrial planet's ground material, asked before the planet is loaded. This
    // version ignores the planet and gives a constant 0.
    void CActorLoader::createPlanetGroundNode(CRefPtr<CMaterialNode>& out, const CString& planetName,
                                              const CString& planetType, void* userData)
    {
        (void)planetName;
        (void)planetType;
        (void)userData;
        out = makeConstantFloatNode(0.0f);
    }

    // Companion hook to createPlanetGroundNode; null here means that no override is passed to the
    // planet manager.
    void CActorLoader::createPlanetGroundOverride(CRefPtr<CMaterialNode>& out, const CString& planetName,
                                                  const CString& planetType, void* userData)
    {
        (void)planetName;
        (void)planetType;
        (void)userData;
        out = nullptr;
    }

    // The loader's own cut-off wins when it is at least 2^-23. Otherwise it is 2 to the power of
    // the camera's minimum exposure: 3 stops give 8, and the 2.5 used without a camera gives about
    // 5.66. The camera is read at each call, so lights loaded after an exposure change get a
    // different default.
    double CActorLoader::getCutoffIntensity()
    {
        if (m_cutoffIntensity >= SmallestValue)
        {
            return m_cutoffIntensity;
        }
        const CCamera* camera = m_application->m_camera.get();
        const double exposure = camera != nullptr ? static_cast<double>(camera->m_minExposure) : DefaultMinExposure;
        return std::pow(2.0, exposure);
    }

    // Hook for element names createNode doesn't know, and so also for component and property
    // elements. The parent may be null. A node returned without a parent is attached by
    // createNode, which then places it and builds its children and components.
    void CActorLoader::createCustomNode(CRefPtr<CTransformNode>& out, CSceneNode* parent, CXMLNode& element,
                                        void* userData)
    {
        (void)parent;
        (void)element;
        (void)userData;
        out = nullptr;
    }

    // Hook for names createComponents doesn't handle. What it returns is added to the node by the
    // caller, so an override shouldn't add it as well.
    void CActorLoader::createCustomComponent(CRefPtr<CComponent>& out, CTransformNode* node, CXMLNode& element,
                                             void* userData)
    {
        (void)node;
        (void)element;
        (void)userData;
        out = nullptr;
    }

    // The mesh given here sizes a box body that has no SidesSize; a null result makes
    // sizeBoxFromObject raise.
    void CActorLoader::getObjectMesh(CRefPtr<CStaticMesh>& out, CObject* object)
    {
        out = objectStaticMesh(*object);
    }

    // The count is of nodes built, so unrecognised elements beside the root do no harm, but a lone
    // Filter that matches nothing raises. The target is written only on success, and its root has
    // no parent yet.
    void CActorLoader::loadActorFromNode(SLoadedActor& target, CXMLNode& actor, const CString& conditions,
                                         void* userData)
    {
        CArray<CRefPtr<CTransformNode>> nodes;
        createChildren(nullptr, actor, conditions, userData, nodes);
        if (nodes.getSize() != 1)
        {
            ORVANE_RAISE(CInvalidOperationException, "Actor must have exactly one child\n");
        }
        target.m_rootNode = nodes[0];
    }

    void CActorLoader::loadActor(SLoadedActor& target, const CString& path, const CString& conditions, void* userData)
    {
        // The document is closed when this call returns, whereas the documents it links to stay
        // cached in the loader.
        CXML document(path);
        loadActorFromNode(target, *document.getRoot()->getChild("Actor"), conditions, userData);
    }
} // namespace Orvane::Engine
