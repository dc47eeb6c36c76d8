/*
 * Holds the description of a particle effect, filled by code or from XML, and makes emitters and
 * instances from it. File and stream loading both parse a document and pass its root to readXML,
 * which drops the old emitters, reads the settings and then builds new emitters through
 * createEmitter. That method uses the material and mesh held at the time, so both must be in place
 * before any emitter is made. Emitters point back to their system, and the link is cut when the
 * system is destroyed or reloaded.
 */
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/CMathHelpers.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"

#include <limits>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        // The shared quad's vertices, made once for the process.
        struct SBillboardQuad
        {
            static constexpr std::uint32_t VertexCount = 4;
            static constexpr std::uint32_t IndexCount = 6;

            // Corners in the order top left, bottom left, top right, bottom right; coordinates of
            // -1 and 1 make each side 2 units long.
            SVec3DF positions[VertexCount] = {{-1.0f, 1.0f, 0.0f}, {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f},
                                              {1.0f, -1.0f, 0.0f}};
            SVec3DF normals[VertexCount] = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f},
                                            {0.0f, 0.0f, -1.0f}};
            // The second coordinate runs downwards: 0 at y = 1 and 1 at y = -1.
            SVec2DF texCoords[VertexCount] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
            // Two triangles sharing the edge between corners 1 and 2. Both wind the same way, so a
            // change to one must keep that match or culling could drop half the quad.
            std::uint32_t indices[IndexCount] = {0, 1, 2, 1, 3, 2};
            SVec3DF tangents[VertexCount];
            SVec3DF binormals[VertexCount];

            SBillboardQuad()
            {
                // The member initialisers have already filled the positions, texture coordinates
                // and indices this call reads.
                computeTangentFrames(positions, texCoords, VertexCount, indices, IndexCount, tangents, binormals);
            }
        };

        const SBillboardQuad& billboardQuad()
        {
            // A function-local static is built on the first call, and the language makes
            // concurrent first calls wait for it.
            static const SBillboardQuad quad;
            return quad;
        }

        CRefPtr<CRenderMesh> sharedBillboardQuad(C3DRenderer* renderer)
        {
            CGeometryManager* geometry = renderer->getGeometryManager();
            if (geometry == nullptr)
            {
                return nullptr;
            }
            const SBillboardQuad& quad = billboardQuad();
            const SVec2DF* sets[1] = {quad.texCoords};
            return geometry->createRenderMesh(CNameTag(CParticleSystem::BillboardQuadName), quad.positions,
                                              quad.normals, quad.tangents, quad.binormals, sets,
                                              SBillboardQuad::VertexCount, quad.indices, SBillboardQuad::IndexCount);
        }

        // A missing attribute is converted like an empty string, so a load overwrites the member
        // in either case instead of keeping its earlier value.
        bool attributeBool(CXMLNode& element, const char* name)
        {
            return element.getAttribute(name, CString()).toBool();
        }
    } // namespace

    // A null scene is accepted: the renderer is then null too, and the system starts without a
    // mesh.
    CParticleSystem::CParticleSystem(CScene* scene, CNameTag name, std::uint32_t userParamCount)
        : CNamed(name, CNameTag(TypeName))
        , m_factory(CRefPtr<CParticleBehaviorFactory>::adopt(new CParticleBehaviorFactory()))
        , m_scene(scene)
        , m_renderer(scene != nullptr ? scene->getRenderer() : nullptr)
        , m_userParamCount(userParamCount)
    {
        m_userParamDefaults.resize(userParamCount, SVec4DF());
        if (m_renderer != nullptr)
        {
            m_mesh = sharedBillboardQuad(m_renderer);
        }
    }

    // Defined here, where the includes complete the types that the header only declares forward
    // for its CRefPtr members.
    CParticleSystem::~CParticleSystem() = default;

    void CParticleSystem::_onDestroy()
    {
        m_material = nullptr;
        m_mesh = nullptr;
        _releaseEmitters();
        CNamed::_onDestroy();
    }

    void CParticleSystem::_releaseEmitters()
    {
        // Emitters still held elsewhere (by instances made before a reload) no longer belong to the system
        // and must not reach it once it is gone.
        for (std::uint64_t i = 0; i < m_emitters.getSize(); ++i)
        {
            if (m_emitters[i])
            {
                m_emitters[i]->m_system = nullptr;
            }
        }
        m_emitters.clear();
    }

    CString CParticleSystem::_instanceNameText(CNameTag name)
    {
        if (name.isEmptyOrUnnamed())
        {
            return name.getString() + "_Instance(auto)";
        }
        return name.getString();
    }

    void CParticleSystem::loadFile(const CString& path)
    {
        // The document stays in scope until readXML returns, because the element passed on comes
        // from it.
        CXML document(path);
        readXML(*document.getRoot());
    }

    void CParticleSystem::loadStream(CStream& stream)
    {
        const std::uint64_t size = stream.getSize();
        // The parser takes a 32-bit length. Without this check a stream of 4294967306 bytes would
        // be cut to 10 by the cast below.
        if (size > std::numeric_limits<std::uint32_t>::max())
        {
            ORVANE_RAISE(CInvalidDataException, "Particle system stream is too large\n");
        }
        std::vector<char> text(static_cast<std::size_t>(size));
        // An empty stream is not read at all, and after a short read only the bytes that arrived
        // are parsed.
        const std::uint64_t read = size > 0 ? stream.readBytes(text.data(), size) : 0;
        CXML document(text.data(), static_cast<std::uint32_t>(read));
        readXML(*document.getRoot());
    }

    CRefPtr<CParticleEmitter> CParticleSystem::createEmitter(CNameTag name)
    {
        auto emitter = CRefPtr<CParticleEmitter>::adopt(new CParticleEmitter(m_scene, name));
        if (m_scene != nullptr && m_scene->getResourceManager() != nullptr)
        {
            m_scene->getResourceManager()->_register(emitter.get());
        }
        // The material goes first because the mesh instance below is created with the emitter's
        // material instance. Assigning another material to the system later does not change
        // emitters already made here.
        if (m_material)
        {
            emitter->setMaterial(m_material.get());
        }
        // An emitter that already has a mesh instance keeps it.
        if (m_mesh && !emitter->m_meshInstance)
        {
            emitter->m_meshInstance =
                m_mesh->createInstance(CNameTag::fromID(CNameTag::UnnamedID), emitter->m_materialInstance.get());
        }
        emitter->m_system = this;
        m_emitters.add(emitter);
        return emitter;
    }

    // Unlike createEmitter, this adds nothing to the system: it keeps no list of its instances.
    CRefPtr<CParticleSystemInstance> CParticleSystem::createInstance(CNameTag name)
    {
        auto instance = CRefPtr<CParticleSystemInstance>::adopt(new CParticleSystemInstance(name, this));
        if (m_scene != nullptr && m_scene->getResourceManager() != nullptr)
        {
            m_scene->getResourceManager()->_register(instance.get());
        }
        return instance;
    }

    CRefPtr<CParticleEmitter> CParticleSystem::findEmitter(CNameTag name) const
    {
        // Emitters are scene resources, never in the name table: only the array can hold them.
        for (std::uint64_t i = 0; i < m_emitters.getSize(); ++i)
        {
            // The comparison uses m_emitterName, and with duplicates the emitter added earliest
            // wins.
            if (m_emitters[i] && m_emitters[i]->m_emitterName == name)
            {
                return m_emitters[i];
            }
        }
        return nullptr;
    }

    void CParticleSystem::readXML(CXMLNode& element)
    {
        // Goes first, so a load that throws further down has already lost the old emitters.
        _releaseEmitters();

        m_tracksAtmosphere = attributeBool(element, "TracksAtmo");
        const auto userParams =
            static_cast<std::uint32_t>(parseIntC(element.getAttribute("UserParams", CString()).getBuffer()));
        // The cast to unsigned lets one comparison catch negative counts as well: -1 becomes
        // 4294967295, far above 1024. Throwing before the assignment below keeps m_userParamCount
        // in step with the defaults array.
        if (userParams > MaxUserParams)
        {
            ORVANE_RAISE(CInvalidDataException,
                         CString().format("Invalid particle user parameter count %u\n", userParams));
        }
        m_userParamCount = userParams;
        m_detachWhenDone = attributeBool(element, "DetachWhenDone");

        CXMLNode* bounds = element.getChild("Bounds");
        m_boundsMode = parseIntC(bounds->getAttribute("Mode", CString()).getBuffer());
        // Without the attribute the rate becomes 0, not the constructor's 0.1.
        m_boundsRate = bounds->getAttributeFloat("Rate", 0.0f);

        // An empty name, or one that finds no compiled material, leaves the current material in
        // place, so a reload can carry over the previous one.
        const CString materialName = element.getChild("Material")->getAttribute("Name", CString());
        if (!materialName.isEmpty())
        {
            if (CRefPtr<CCompiledMaterial> material = CMaterialManager::findCompiledMaterial(CNameTag(materialName)))
            {
                m_material = material;
            }
        }

        const CString meshName = element.getChild("Mesh")->getAttribute("Name", CString());
        if (!meshName.isEmpty())
        {
            // Another kind of object under the name leaves no mesh; no object leaves the mesh as it was.
            if (CRefPtr<CNamed> found = CNameManager::findNamed(CNameTag(meshName)))
            {
                // If the cast leaves no mesh, createEmitter makes no mesh instance for the
                // emitters read below.
                m_mesh = CRefPtr<CRenderMesh>(dynamic_cast<CRenderMesh*>(found.get()));
            }
        }

        CXMLNode* uprate = element.getChild("Uprate");
        const CString uprateMode = uprate->getAttribute("Mode", CString());
        // The update settings keep their current values when absent. After a file with Step 0.02,
        // reloading one without Step still gives 0.02, not the constructor's 1/60.
        if (!uprateMode.isEmpty())
        {
            m_uprateMode = parseIntC(uprateMode.getBuffer());
        }
        m_uprateStep = uprate->getAttributeFloat("Step", m_uprateStep);
        m_uprateMax = uprate->getAttributeFloat("Max", m_uprateMax);

        // A file without gravity replaces the constructor's small downward pull with a default
        // vector.
        m_gravity = element.getVec3DF("Gravity", SVec3DF());
        m_distanceOffsetSort = element.getChild("DistanceOffsetSort")->getFloatValue(0.0f);

        // Needs m_userParamCount from above. Emitters come last because createEmitter uses the
        // material and mesh chosen by then.
        _readUserParams(element);
        _readEmitters(element);
    }

    void CParticleSystem::_readUserParams(CXMLNode& element)
    {
        // One entry per user parameter, the size that the index check below relies on.
        m_userParamDefaults.resize(m_userParamCount, SVec4DF());
        CArray<CXMLNode*> params = element.getChild("Parameters")->getChildren("Param");
        for (std::uint64_t i = 0; i < params.getSize(); ++i)
        {
            const CString id = params[i]->getAttribute("ID", CString());
            if (id.isEmpty())
            {
                continue;
            }
            // With 4 parameters, ID 3 is stored and ID 4 is ignored; -1 wraps to 4294967295 and is
            // ignored too. If an ID appears twice, the later element wins.
            const auto index = static_cast<std::uint32_t>(parseIntC(id.getBuffer()));
            if (index < m_userParamCount)
            {
                m_userParamDefaults[index] = params[i]->getChildVec4DF("Value", SVec4DF());
            }
        }
    }

    void CParticleSystem::_readEmitters(CXMLNode& element)
    {
        CArray<CXMLNode*> emitters = element.getChildren("Emitter");
        for (std::uint64_t i = 0; i < emitters.getSize(); ++i)
        {
            // The emitter joins the system before its own element is read, so if that read throws,
            // the partly filled emitter stays in the array.
            CRefPtr<CParticleEmitter> emitter = createEmitter(CNameTag());
            emitter->readXML(*emitters[i]);
        }
    }
} // namespace Orvane::Engine
