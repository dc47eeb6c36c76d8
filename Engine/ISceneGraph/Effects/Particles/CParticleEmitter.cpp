/*
 * Fills in and edits the description of one particle stream, which emitter instances then run. The
 * owning system has to set m_system before readXML, because the behaviours come from that system's
 * factory. readXML takes the plain fields and curves first, then the behaviours, then the mesh, so
 * an error part way leaves the earlier values changed. An emitter instance copies the timing and
 * light settings when it is built but reads the spawn rate, lifetime, cycles, space and sorting
 * from here while it runs, so later edits reach it in part.
 */
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleBehavior.h"
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"

namespace Orvane::Engine
{
    namespace
    {
        // The position in this table is the TParticleSpace value: readXML casts the index it gets,
        // with 2 as the number of names and 0, Local, as the default. A new space needs the enum,
        // this table and that count changed together.
        constexpr const char* SpaceNames[] = {"Local", "World"};

        // A float of the element's text, the default when the text is empty.
        float childFloat(CXMLNode& element, const char* name, float defaultValue)
        {
            return element.getChild(name)->getFloatValue(defaultValue);
        }

        // atoi of an attribute, read as unsigned.
        std::uint32_t attributeUInt(CXMLNode& element, const char* name)
        {
            // A missing attribute reads as 0. A negative text wraps round, so -1 becomes
            // 4294967295.
            return static_cast<std::uint32_t>(parseIntC(element.getAttribute(name, CString()).getBuffer()));
        }

        // The keys sit at 0 and 1 because an emitter instance evaluates these curves at
        // m_cycleTime / m_duration. Equal ends give a constant.
        C1DLookup curveWithKeys(float defaultValue, float first, float last)
        {
            C1DLookup curve;
            curve.setDefault(defaultValue);
            curve.addKey(0.0f, first);
            curve.addKey(1.0f, last);
            return curve;
        }

        // A CMesh as a new unnamed static mesh over its buffers and primitives; null when it has none.
        CRefPtr<CStaticMesh> staticMeshOf(CMesh& mesh)
        {
            C3DRenderer* renderer = mesh.getRenderer();
            CGeometryManager* geometry = renderer != nullptr ? renderer->getGeometryManager() : nullptr;
            if (geometry == nullptr)
            {
                return nullptr;
            }
            // Comes before the primitives, vertex buffers, box and counts are read, so that the
            // static mesh is built from the updated state.
            mesh.updateBuffers();
            const CArray<CRefPtr<CRenderMesh>>& segments = mesh.getRenderMeshes();
            if (segments.isEmpty() || mesh.getVertexBufferGroup() == nullptr)
            {
                return nullptr;
            }
            return geometry->createStaticMesh(CNameTag::fromID(CNameTag::UnnamedID), mesh.getVertexBufferGroup(),
                                              segments.getData(), static_cast<std::uint32_t>(segments.getSize()),
                                              mesh.getBoundingBox(), mesh.getIndexCount(), mesh.getVertexCount(),
                                              CArray<CRefPtr<CMeshSocket>>());
        }
    } // namespace

    // A new emitter gives particles a constant life of 10 seconds without variation, and one birth
    // per second from the default of a curve without keys. The light defaults matter once
    // m_lightMode is changed from None.
    CParticleEmitter::CParticleEmitter(CScene* scene, CNameTag name)
        : CSceneResource(name, scene, 0)
        , m_lifeTime(curveWithKeys(0.0f, 10.0f, 10.0f))
        , m_lifeTimeVar(curveWithKeys(0.0f, 0.0f, 0.0f))
        , m_emitterName(name)
    {
        _addTypeBit(ParticleEmitterBit);
        m_spawnRate.setDefault(1.0f);
        m_lightColor.setDefault(SVec3DF(1.0f, 1.0f, 1.0f));
        m_lightIntensity.setDefault(1.0f);
    }

    CParticleEmitter::~CParticleEmitter() = default;

    void CParticleEmitter::_onDestroy()
    {
        m_system = nullptr;
        m_materialInstance = nullptr;
        m_meshInstance = nullptr;
        CSceneResource::_onDestroy();
    }

    void CParticleEmitter::addBehavior(CParticleBehavior* behavior)
    {
        // Takes a reference of its own, so the caller keeps and releases its own. An emitter
        // instance that already made private copies in getBehavior does not see the addition.
        m_behaviors.add(CRefPtr<CParticleBehavior>(behavior));
    }

    // Names need not be unique. The object returned is the shared one, so changing it affects
    // every instance that still runs the emitter's list; CParticleEmitterInstance::getBehavior
    // gives a private copy instead.
    CParticleBehavior* CParticleEmitter::findBehavior(CNameTag name) const
    {
        for (std::uint64_t i = 0; i < m_behaviors.getSize(); ++i)
        {
            if (m_behaviors[i] && m_behaviors[i]->m_name == name)
            {
                return m_behaviors[i].get();
            }
        }
        return nullptr;
    }

    void CParticleEmitter::setMaterial(CCompiledMaterial* material)
    {
        // adopt takes over the reference the new object starts with. Changes made to the previous
        // material instance are lost with it.
        m_materialInstance = material != nullptr ? CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(
                                                       CNameTag::fromID(CNameTag::UnnamedID), material))
                                                 : nullptr;
    }

    void CParticleEmitter::clearLifeTime()
    {
        // Both curves have to go to 0. _spawnParticle then computes 0 + 0 * random = 0, which is
        // below TimeEpsilon, the limit under which ageing is skipped. A variation of 2 left in
        // place could still give a life of 1 second.
        m_lifeTime = curveWithKeys(0.0f, 0.0f, 0.0f);
        m_lifeTimeVar = curveWithKeys(0.0f, 0.0f, 0.0f);
    }

    void CParticleEmitter::readXML(CXMLNode& element)
    {
        m_behaviors.clear();

        m_emitterName = CNameTag(element.getAttribute("Name", CString()));
        m_parentName = CNameTag(element.getAttribute("Parent", CString()));

        const CString materialName = element.getChild("Material")->getAttribute("Name", CString());
        if (!materialName.isEmpty())
        {
            // An empty or unknown material name keeps the instance already set, and reading goes
            // on.
            if (CRefPtr<CCompiledMaterial> material = CMaterialManager::findCompiledMaterial(CNameTag(materialName)))
            {
                setMaterial(material.get());
            }
        }

        m_baseDelay = childFloat(element, "BaseDelay", 0.0f);
        m_duration = childFloat(element, "Duration", 0.0f);
        m_space = static_cast<TParticleSpace>(element.getChild("Space")->getEnum(SpaceNames, 2, 0));

        // Without a Count this becomes 0, which means endless, whereas a newly constructed emitter
        // runs 1 cycle.
        m_cycles = attributeUInt(*element.getChild("Cycles"), "Count");
        CXMLNode* sorting = element.getChild("Sorting");
        m_sorting = sorting->getAttribute("State", CString()).toBool();
        m_sortPeriod = sorting->getAttributeFloat("Freq", 0.0f);
        m_fadeDistance = parseDoubleC(element.getChild("Rejection")->getAttribute("Dist", CString()).getBuffer());

        m_position = element.getVec3DD("Position", SVec3DD());
        m_spawnRate = C1DLookup(&element, "SpawnRate");
        m_lifeTime = C1DLookup(&element, "LifeTime");
        // Without this element the variation already in place stays, which is 0 after
        // construction; the lifetime itself is replaced in either case.
        if (!element.getChild("LifeTimeVar")->isEmpty())
        {
            m_lifeTimeVar = C1DLookup(&element, "LifeTimeVar");
        }

        m_alignDir = element.getVec3DF("AlignDir", SVec3DF());
        m_startCount = attributeUInt(*element.getChild("Spawn"), "StartCount");

        CXMLNode* light = element.getChild("Light");
        // Any other text, or none, turns the lights off.
        m_lightMode = equalsNoCaseAscii(light->getAttribute("Mode", CString()).getBuffer(), "Point")
                          ? TParticleLightMode::Point
                          : TParticleLightMode::None;
        m_lightSpawnProba = light->getAttributeFloat("SpawnProba", 0.0f);
        m_lightColorMixer = light->getAttributeFloat("ColorMixer", 0.0f);
        m_lightRange = light->getAttributeFloat("Range", 0.0f);
        m_lightColor = CVec3DFLUT(light, "Color");
        m_lightIntensity = C1DLookup(light, "Intensity");

        // These five fall back to the value the emitter already has, not to a fixed number as
        // BaseDelay and Duration do.
        m_parentVelocityRatio = childFloat(element, "ParentVelocityRatio", m_parentVelocityRatio);
        m_parentSpawnProba = childFloat(element, "ParentSpawnProba", m_parentSpawnProba);
        m_infiniteLightStrength = childFloat(element, "InfiniteLightStrength", m_infiniteLightStrength);
        m_pointLightStrength = childFloat(element, "PointLightStrength", m_pointLightStrength);
        m_spotLightStrength = childFloat(element, "SpotLightStrength", m_spotLightStrength);

        _readBehaviors(element);
        _readMesh(element);
    }

    void CParticleEmitter::_readBehaviors(CXMLNode& element)
    {
        CArray<CXMLNode*> behaviors = element.getChildren("Behavior");
        // Document order becomes list order, and so hook order.
        for (std::uint64_t i = 0; i < behaviors.getSize(); ++i)
        {
            CXMLNode& node = *behaviors[i];
            const CString type = node.getAttribute("Type", CString());
            const CNameTag name(node.getAttribute("Name", CString()));
            CRefPtr<CParticleBehavior> behavior;
            // Without a system or a factory the behaviour stays null and ends in the same error as
            // an unknown type.
            if (m_system != nullptr && m_system->m_factory)
            {
                behavior = m_system->m_factory->create(name, type.getBuffer());
            }
            if (!behavior)
            {
                ORVANE_RAISE(CInternalErrorException, CString("Could not create behavior of type ") + type);
            }
            // Reads before adding, so a behaviour whose own reading throws never enters the list.
            behavior->readXML(node);
            addBehavior(behavior.get());
        }
    }

    void CParticleEmitter::_readMesh(CXMLNode& element)
    {
        const CString meshName = element.getChild("Mesh")->getAttribute("Name", CString());
        if (meshName.isEmpty())
        {
            return;
        }
        CRefPtr<CNamed> found = CNameManager::findNamed(CNameTag(meshName));
        // The cast gives null for an unknown name as well as for another class. A CMesh gets a
        // second chance below; for anything else the mesh instance stays as it was.
        CRefPtr<CStaticMesh> staticMesh(dynamic_cast<CStaticMesh*>(found.get()));
        if (!staticMesh)
        {
            if (auto* mesh = dynamic_cast<CMesh*>(found.get()))
            {
                staticMesh = staticMeshOf(*mesh);
            }
        }
        if (staticMesh)
        {
            m_meshInstance = staticMesh->createInstance();
        }
    }
} // namespace Orvane::Engine
