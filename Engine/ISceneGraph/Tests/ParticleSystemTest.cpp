/*
 * Checks how a particle system and its emitters take their values from code or from XML, and what
 * remains when a read fails. One fixture builds systems by hand in a scene with a recording
 * renderer, feeds them text through in-memory streams or generated files, and inspects the
 * resulting fields. The other registers the system kind with the name manager and reaches systems
 * by name, so loading, logging and reloading run through the callbacks. Both install the global
 * name manager before anything named is created and uninstall it after the scene is dropped.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CMemoryResourceLocation.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleBehaviorFactory.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/ISceneGraph.h"
#include "OrvaneTestPaths.h"
#include "ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::messageOf;

namespace
{
    // The files make_particle_systems.py wrote.
    std::string particleFile(const char* name)
    {
        return std::string(ORVANE_TEST_DIR) + "/Data/Particles/" + name;
    }

    // Wraps the text in a stream that is ready to be read from its first byte, so a test can pass
    // XML literals where the loader expects a resource.
    CRefPtr<CMemoryStream> streamOf(const std::string& text)
    {
        // The extra byte keeps the capacity above zero for an empty text, a case the
        // unparsable-stream test uses.
        auto stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(text.size() + 1));
        stream->writeBytes(text.data(), text.size());
        // Writing leaves the position behind the last byte, so without this step a reader would
        // start at the end and see no text.
        stream->setPosition(0);
        return stream;
    }

    // Reads one element of a recorded buffer. The index counts elements, not bytes: index 5 of
    // floats starts at byte 20. Copying with memcpy avoids reading a T through a byte pointer of
    // unsuitable alignment. The buffer must hold at least index + 1 elements, as nothing here
    // checks its size.
    template <typename T> T valueAt(const std::vector<std::uint8_t>& bytes, std::size_t index)
    {
        T value;
        std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
        return value;
    }

    // A system in a scene with a recording renderer, or in one without a renderer.
    class ParticleSystemTest : public ::testing::Test
    {
    protected:
        // The name manager comes first because the scene and the objects made later carry names,
        // and the renderer is initialised before the scene receives it.
        ParticleSystemTest()
        {
            CNameManager::install();
            // Held by a plain pointer, so the reference that new gives belongs to the fixture
            // until the destructor releases it.
            m_renderer = new Testing::CRecordingRenderer();
            m_renderer->init();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
        }
        ~ParticleSystemTest() override
        {
            // The teardown reverses the constructor: the scene goes while its renderer and the
            // name manager still exist. Systems a test held in local references are gone by now,
            // since the test body has ended.
            m_scene = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        // The system belongs to the fixture's scene, and the caller gets the sole reference to it.
        // It has the constructor's values until something is loaded.
        CRefPtr<CParticleSystem> makeSystem(const char* name = "", std::uint32_t userParams = 0)
        {
            return CRefPtr<CParticleSystem>::adopt(new CParticleSystem(m_scene.get(), CNameTag(name), userParams));
        }

        // An error from the loader passes through and the half-read system is lost with it. Tests
        // that inspect what a failed read left behind therefore make the system themselves and
        // call the loader directly.
        CRefPtr<CParticleSystem> parse(const std::string& text)
        {
            CRefPtr<CParticleSystem> system = makeSystem();
            system->loadStream(*streamOf(text));
            return system;
        }

        // Makes a material that files can refer to by name. Tests keep the returned reference
        // while they parse, so that the object exists when its name is looked up.
        CRefPtr<CCompiledMaterial> material(const char* name)
        {
            return CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(name), m_renderer));
        }

        Testing::CAliasScope m_aliases;
        // As a member it is destroyed after the destructor body, so it outlives the scene that was
        // given its address.
        CEntityManager m_entities{1};
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
    };
} // namespace

// A system built in code keeps the constructor's values and draws with the one quad all systems share.
TEST_F(ParticleSystemTest, CodedSystemKeepsConstructorValuesAndSharesTheBillboardQuad)
{
    // Two user parameters, so that both the count and the size of the defaults array can be told
    // from the values of an unparameterised system.
    CRefPtr<CParticleSystem> system = makeSystem("Coded", 2);
    EXPECT_EQ(system->getNbUserParams(), 2u);
    ASSERT_EQ(system->m_userParamDefaults.getSize(), 2u);
    EXPECT_EQ(system->m_userParamDefaults[1].w, 0.0f);
    EXPECT_EQ(system->m_gravity.y, -0.01f);
    EXPECT_EQ(system->m_boundsMode, 1);
    EXPECT_EQ(system->m_boundsRate, 0.1f);
    EXPECT_TRUE(system->m_tracksAtmosphere);
    EXPECT_FALSE(system->m_detachWhenDone);
    EXPECT_EQ(system->m_uprateMode, 0);
    EXPECT_EQ(system->m_uprateStep, 1.0f / 60.0f);
    EXPECT_EQ(system->m_uprateMax, 0.1f);
    EXPECT_TRUE(system->m_factory);
    EXPECT_TRUE(system->m_emitters.isEmpty());
    EXPECT_FALSE(system->m_material);
    EXPECT_EQ(system->getName(), CNameTag("Coded"));

    ASSERT_TRUE(system->m_mesh);
    EXPECT_EQ(system->m_mesh->getName(), CNameTag("_orvane_defaultBillboardQuad"));
    // The quad is compared by address: a second system must get the same object, not an equal
    // copy. The factory is the opposite case, one per system, so replacing one system's factory
    // cannot change another's.
    CRefPtr<CParticleSystem> other = makeSystem();
    EXPECT_EQ(other->m_mesh.get(), system->m_mesh.get());
    EXPECT_NE(other->m_factory.get(), system->m_factory.get());

    // What the geometry manager was handed: corners, -z normals, coordinates, tangent frames, indices.
    CVertexBufferGroup* group = system->m_mesh->getGroup();
    ASSERT_NE(group, nullptr);
    // Gives the bytes the recording renderer kept for one vertex stream. Slot 0 holds positions, 1
    // normals, 2 and 3 the tangent frame and 5 the texture coordinates.
    auto buffer = [&](std::uint32_t slot) -> const std::vector<std::uint8_t>&
    { return dynamic_cast<Testing::CRecordingVertexBuffer*>(group->getBuffers()[slot])->m_contents; };
    // The corners run top left, bottom left, top right, bottom right. The texture's v grows
    // downwards: the corner (-1, 1) gets (0, 0) and (1, -1) gets (1, 1).
    const float positions[] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
    const float texCoords[] = {0, 0, 0, 1, 1, 0, 1, 1};
    // Four vertices of three floats, with i % 3 picking the component. Index 5 is the z of vertex
    // 1, for example, so its normal value must be -1 and both tangent frame values 0.
    for (std::size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(valueAt<float>(buffer(0), i), positions[i]) << i;
        EXPECT_EQ(valueAt<float>(buffer(1), i), i % 3 == 2 ? -1.0f : 0.0f) << i;
        EXPECT_NEAR(valueAt<float>(buffer(2), i), i % 3 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
        EXPECT_NEAR(valueAt<float>(buffer(3), i), i % 3 == 1 ? -1.0f : 0.0f, 1e-6f) << i;
    }
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(valueAt<float>(buffer(5), i), texCoords[i]) << i;
    }
    const auto* indices = dynamic_cast<Testing::CRecordingBuffer<CIndexBuffer>*>(group->getIndexBuffer());
    ASSERT_NE(indices, nullptr);
    // Two triangles that share the edge between corners 1 and 2. Both turn the same way, clockwise
    // when seen from the -z side the normals point to; swapping two indices of one triangle would
    // make it face the other way.
    const std::uint32_t expected[] = {0, 1, 2, 1, 3, 2};
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(valueAt<std::uint32_t>(indices->m_contents, i), expected[i]);
    }

    // A scene without a renderer can still own a system, which then has no quad. The locals are
    // destroyed in reverse, so the system goes before its scene and the scene before its entity
    // manager.
    CEntityManager entities{1};
    auto bare = CRefPtr<CScene>::adopt(new CScene(CNameTag("Bare"), nullptr, &entities));
    auto headless = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(bare.get(), CNameTag(), 0));
    EXPECT_FALSE(headless->m_mesh);
}

TEST_F(ParticleSystemTest, FileWithoutKeysGivesTheFileDefaults)
{
    // Starts with four user parameters so that the zero checked below proves the file reset them.
    CRefPtr<CParticleSystem> system = makeSystem("Minimal", 4);
    CRenderMesh* quad = system->m_mesh.get();
    system->loadFile(particleFile("minimal.xml").c_str());
    // Each of these differs from the constructor's value: gravity -0.01, bounds mode 1, bounds
    // rate 0.1 and tracking on. An absent key is thus read as zero or false here, not left alone.
    EXPECT_EQ(system->m_gravity.y, 0.0f);
    EXPECT_EQ(system->m_boundsMode, 0);
    EXPECT_EQ(system->m_boundsRate, 0.0f);
    EXPECT_FALSE(system->m_tracksAtmosphere);
    EXPECT_FALSE(system->m_detachWhenDone);
    EXPECT_EQ(system->getNbUserParams(), 0u);
    EXPECT_TRUE(system->m_userParamDefaults.isEmpty());
    // Keys that default to the current value, and a mesh no name replaced.
    EXPECT_EQ(system->m_uprateMode, 0);
    EXPECT_EQ(system->m_uprateStep, 1.0f / 60.0f);
    EXPECT_EQ(system->m_uprateMax, 0.1f);
    EXPECT_EQ(system->m_mesh.get(), quad);
    EXPECT_TRUE(system->m_emitters.isEmpty());
}

// The generated file sets every key; the emitters' values are checked key by key against the script.
TEST_F(ParticleSystemTest, GeneratedFileSetsEverySystemAndEmitterKey)
{
    // Created before the load, because the file's material name is resolved while it is read.
    CRefPtr<CCompiledMaterial> exhaust = material("ExhaustMaterial");
    CRefPtr<CParticleSystem> system = makeSystem("Exhaust");
    system->loadFile(particleFile("exhaust.xml").c_str());

    EXPECT_TRUE(system->m_tracksAtmosphere);
    EXPECT_TRUE(system->m_detachWhenDone);
    EXPECT_EQ(system->m_boundsMode, 1);
    EXPECT_EQ(system->m_boundsRate, 0.25f);
    EXPECT_EQ(system->m_material.get(), exhaust.get());
    EXPECT_EQ(system->m_uprateMode, 1);
    EXPECT_EQ(system->m_uprateStep, 0.02f);
    EXPECT_EQ(system->m_uprateMax, 0.2f);
    EXPECT_EQ(system->m_gravity.y, -9.81f);
    EXPECT_EQ(system->m_gravity.z, 0.5f);
    EXPECT_EQ(system->m_distanceOffsetSort, 12.5f);
    // Params without an ID or with one at the count are skipped; the later of two with one ID wins.
    ASSERT_EQ(system->getNbUserParams(), 3u);
    // x and w together show that the whole later entry was taken for ID 0, not just its first
    // component.
    EXPECT_EQ(system->m_userParamDefaults[0].x, 6.0f);
    EXPECT_EQ(system->m_userParamDefaults[0].w, 9.0f);
    EXPECT_EQ(system->m_userParamDefaults[1].x, 0.0f);
    EXPECT_EQ(system->m_userParamDefaults[2].x, 5.0f);
    EXPECT_EQ(system->m_userParamDefaults[2].y, 0.0f);

    ASSERT_EQ(system->m_emitters.getSize(), 2u);
    CParticleEmitter& flame = *system->m_emitters[0];
    // The emitter points back to its system with a plain pointer, which has to be cleared when the
    // two part; the test on reading again covers that.
    EXPECT_EQ(flame.m_system, system.get());
    EXPECT_EQ(flame.getManager(), &m_entities);
    EXPECT_EQ(flame.getTypeMask(), CSceneResource::ParticleEmitterBit);
    EXPECT_EQ(flame.m_emitterName, CNameTag("Flame"));
    EXPECT_EQ(flame.m_baseDelay, 0.5f);
    EXPECT_EQ(flame.m_duration, 2.0f);
    EXPECT_EQ(flame.m_space, TParticleSpace::World);
    EXPECT_EQ(flame.m_cycles, 3u);
    EXPECT_TRUE(flame.m_sorting);
    EXPECT_EQ(flame.m_sortPeriod, 0.5f);
    EXPECT_EQ(flame.m_fadeDistance, 250.5);
    EXPECT_EQ(flame.m_position.z, 3.0);
    EXPECT_EQ(flame.m_spawnRate.getDefault(), 4.0f);
    // The default and the keys are separate values of a curve. This one has the default 4 and yet
    // reads 15 at the middle, while the lifetime variation below has no keys and just a default.
    EXPECT_EQ(flame.m_spawnRate.getValue(0.5f), 15.0f);
    EXPECT_EQ(flame.m_lifeTime.getValue(1.0f), 1.0f);
    EXPECT_EQ(flame.m_lifeTimeVar.getKeyCount(), 0u);
    EXPECT_EQ(flame.m_lifeTimeVar.getDefault(), 0.5f);
    EXPECT_EQ(flame.m_alignDir.z, 1.0f);
    EXPECT_EQ(flame.m_startCount, 16u);
    EXPECT_EQ(flame.m_lightMode, TParticleLightMode::Point);
    EXPECT_EQ(flame.m_lightSpawnProba, 0.25f);
    EXPECT_EQ(flame.m_lightColorMixer, 0.75f);
    EXPECT_EQ(flame.m_lightRange, 40.0f);
    EXPECT_EQ(flame.m_lightColor.getDefault().y, 0.5f);
    EXPECT_EQ(flame.m_lightColor.getValue(0.5f).x, 0.5f);
    EXPECT_EQ(flame.m_lightIntensity.getValue(0.25f), 1.5f);
    EXPECT_EQ(flame.m_parentVelocityRatio, 0.5f);
    EXPECT_EQ(flame.m_parentSpawnProba, 0.3f);
    EXPECT_EQ(flame.m_infiniteLightStrength, 0.1f);
    EXPECT_EQ(flame.m_pointLightStrength, 0.2f);
    EXPECT_EQ(flame.m_spotLightStrength, 0.3f);
    // Drawn with its own instance of the system's material, on an instance of the system's quad.
    ASSERT_TRUE(flame.m_materialInstance);
    EXPECT_EQ(flame.m_materialInstance->getMaterial(), exhaust.get());
    auto* meshInstance = dynamic_cast<CRenderMeshInstance*>(flame.m_meshInstance.get());
    ASSERT_NE(meshInstance, nullptr);
    // The mesh instance and the emitter must share one material instance, otherwise a parameter
    // set on the emitter's instance would not reach what is drawn.
    EXPECT_EQ(meshInstance->getMaterialInstance(), flame.m_materialInstance.get());

    CParticleEmitter& sparks = *system->m_emitters[1];
    // The parent is stored as a name, not as a pointer to the other emitter.
    EXPECT_EQ(sparks.m_parentName, CNameTag("Flame"));
    EXPECT_EQ(sparks.m_space, TParticleSpace::Local);
    EXPECT_NE(sparks.m_materialInstance.get(), flame.m_materialInstance.get());
    // The search gives a reference to the emitter in the list itself, and an empty reference when
    // no emitter has the name.
    EXPECT_EQ(system->findEmitter(CNameTag("Sparks")).get(), &sparks);
    EXPECT_FALSE(system->findEmitter(CNameTag("Smoke")));
}

// Where the constructor and a file without the key disagree, both hold.
TEST_F(ParticleSystemTest, ConstructedEmitterAndEmptyEmitterElementDifferWhereTheyShould)
{
    CRefPtr<CParticleSystem> system = makeSystem();
    CRefPtr<CParticleEmitter> coded = system->createEmitter(CNameTag("Plume"));
    // The element is empty but for a light mode that no mode is called, so one parse covers both
    // absent keys and an unknown enum text.
    CRefPtr<CParticleSystem> read = parse("<PS><Emitter><Light Mode=\"flash\"/></Emitter></PS>");
    ASSERT_EQ(read->m_emitters.getSize(), 1u);
    const CParticleEmitter& file = *read->m_emitters[0];

    EXPECT_EQ(coded->m_emitterName, CNameTag("Plume"));
    EXPECT_EQ(coded->getName(), CNameTag("Plume"));
    EXPECT_TRUE(file.m_emitterName.isEmptyOrUnnamed());
    EXPECT_EQ(coded->m_cycles, 1u);
    EXPECT_EQ(file.m_cycles, 0u);
    EXPECT_EQ(coded->m_spawnRate.getValue(0.5f), 1.0f);
    EXPECT_EQ(file.m_spawnRate.getValue(0.5f), 0.0f);
    EXPECT_EQ(coded->m_lifeTime.getValue(0.5f), 10.0f);
    EXPECT_EQ(file.m_lifeTime.getValue(0.5f), 0.0f);
    EXPECT_EQ(coded->m_fadeDistance, 10000000.0);
    EXPECT_EQ(file.m_fadeDistance, 0.0);
    EXPECT_EQ(coded->m_alignDir.y, 1.0f);
    EXPECT_EQ(file.m_alignDir.y, 0.0f);
    EXPECT_EQ(coded->m_lightSpawnProba, 1.0f);
    EXPECT_EQ(file.m_lightSpawnProba, 0.0f);
    EXPECT_EQ(coded->m_lightColorMixer, 1.0f);
    EXPECT_EQ(file.m_lightColorMixer, 0.0f);
    EXPECT_EQ(coded->m_lightRange, 1.0f);
    EXPECT_EQ(file.m_lightRange, 0.0f);
    EXPECT_EQ(coded->m_lightColor.getValue(0.5f).z, 1.0f);
    EXPECT_EQ(file.m_lightColor.getValue(0.5f).z, 0.0f);
    EXPECT_EQ(coded->m_lightIntensity.getValue(0.5f), 1.0f);
    EXPECT_EQ(file.m_lightIntensity.getValue(0.5f), 0.0f);
    // The text \"flash\" matches no mode and falls back to None without an error.
    EXPECT_EQ(file.m_lightMode, TParticleLightMode::None);
    EXPECT_EQ(file.m_space, TParticleSpace::Local);
    // Keys read with the current value as their default keep the constructor's.
    EXPECT_EQ(file.m_lifeTimeVar.getKeyCount(), 2u);
    EXPECT_EQ(file.m_parentVelocityRatio, 1.0f);
    EXPECT_EQ(file.m_parentSpawnProba, 1.0f);
    EXPECT_EQ(file.m_spotLightStrength, 1.0f);
    EXPECT_FALSE(file.m_materialInstance);
    // Without a material the emitter still draws on the quad.
    EXPECT_TRUE(file.m_meshInstance);

    // Clearing does not empty the curve: it leaves two keys of value 0, so a read gives 0 inside
    // the unit range and at 2 beyond it. The variation is cleared along with the lifetime, which
    // keeps it from adding to the zero.
    coded->clearLifeTime();
    EXPECT_EQ(coded->m_lifeTime.getKeyCount(), 2u);
    EXPECT_EQ(coded->m_lifeTime.getValue(0.5f), 0.0f);
    EXPECT_EQ(coded->m_lifeTime.getValue(2.0f), 0.0f);
    EXPECT_EQ(coded->m_lifeTimeVar.getValue(0.5f), 0.0f);
}

// Names resolve only to objects of the right kind; a name nothing holds changes nothing.
TEST_F(ParticleSystemTest, MaterialAndMeshNamesResolveOnlyToTheirKinds)
{
    CRefPtr<CCompiledMaterial> smoke = material("SmokeMaterial");
    CRefPtr<CCompiledMaterial> spark = material("SparkMaterial");
    CGeometryManager* geometry = m_renderer->getGeometryManager();
    const SBox3DD box(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1));
    // A single render mesh with a name of its own, so it can be found directly as well as through
    // the static mesh made from it.
    const CRefPtr<CRenderMesh> segment = CRefPtr<CRenderMesh>::adopt(
        new CRenderMesh(CNameTag("RockPart"), m_renderer, nullptr, box, SSphere3DD::fromBox(box), 0, 0));
    // The segments are passed as a pointer and a count, so the address of one reference with the
    // count 1 serves as an array of one.
    CRefPtr<CStaticMesh> rock = geometry->createStaticMesh(CNameTag("Rock"), nullptr, &segment, 1, box, 0, 0,
                                                           CArray<CRefPtr<CMeshSocket>>());
    CRefPtr<CMesh> pebble = geometry->createMesh(CNameTag("Pebble"));
    // The mesh is built in stages: the stream is declared, then vertices, indices and primitives
    // are each written between their begin and end calls.
    pebble->createStream(0, TMeshStreamType::Float3, false);
    // Both ends of the range are included: 0 to 2 means the three vertices set below. The index
    // range works the same way.
    pebble->beginVertices(0, 2);
    pebble->setStreamData(0, 0, SVec3DF(0, 0, 0));
    pebble->setStreamData(1, 0, SVec3DF(1, 0, 0));
    pebble->setStreamData(2, 0, SVec3DF(0, 1, 0));
    pebble->endVertices();
    pebble->beginIndices(0, 2);
    for (unsigned i = 0; i < 3; ++i)
    {
        pebble->setIndex(i, i);
    }
    pebble->endIndices();
    CPrimitive triangle;
    triangle.m_type = 1;
    // This count comes back below as the index count of the static mesh made from the primitives.
    triangle.m_indexCount = 3;
    pebble->beginPrimitive();
    pebble->setPrimitive(triangle);
    pebble->endPrimitive();

    CRefPtr<CParticleSystem> unknown = parse("<PS><Material Name=\"Nothing\"/><Mesh Name=\"Nothing\"/></PS>");
    EXPECT_FALSE(unknown->m_material);
    EXPECT_TRUE(unknown->m_mesh);
    // Both names exist but belong to the other kind. The material stays unset, and the mesh ends
    // up empty: unlike an unknown name, a found object of the wrong kind takes the system's
    // default quad away.
    CRefPtr<CParticleSystem> wrongKind = parse("<PS><Material Name=\"Rock\"/><Mesh Name=\"SmokeMaterial\"/></PS>");
    EXPECT_FALSE(wrongKind->m_material);
    EXPECT_FALSE(wrongKind->m_mesh);
    CRefPtr<CParticleSystem> ring = parse("<PS><Mesh Name=\"RockPart\"/></PS>");
    EXPECT_EQ(ring->m_mesh.get(), segment.get());

    // The three emitters cover the cases against one system material: A replaces material and
    // mesh, B replaces the mesh alone, and C names nothing usable for either.
    CRefPtr<CParticleSystem> system = parse("<PS><Material Name=\"SmokeMaterial\"/>"
                                            "<Emitter Name=\"A\"><Material Name=\"SparkMaterial\"/>"
                                            "<Mesh Name=\"Rock\"/></Emitter>"
                                            "<Emitter Name=\"B\"><Mesh Name=\"Pebble\"/></Emitter>"
                                            "<Emitter Name=\"C\"><Material Name=\"Nothing\"/>"
                                            "<Mesh Name=\"SmokeMaterial\"/></Emitter></PS>");
    ASSERT_EQ(system->m_emitters.getSize(), 3u);
    const CParticleEmitter& a = *system->m_emitters[0];
    EXPECT_EQ(a.m_materialInstance->getMaterial(), spark.get());
    auto* rockInstance = dynamic_cast<CStaticMeshInstance*>(a.m_meshInstance.get());
    ASSERT_NE(rockInstance, nullptr);
    EXPECT_EQ(rockInstance->getStaticMesh().get(), rock.get());
    // A plain mesh is drawn through a static mesh made of its buffers and primitives.
    auto* pebbleInstance = dynamic_cast<CStaticMeshInstance*>(system->m_emitters[1]->m_meshInstance.get());
    ASSERT_NE(pebbleInstance, nullptr);
    EXPECT_EQ(pebbleInstance->getStaticMesh()->getVertexBufferGroup(), pebble->getVertexBufferGroup());
    EXPECT_EQ(pebbleInstance->getStaticMesh()->getIndexCount(), 3u);
    // The wrapping static mesh has no name, so it does not compete with the plain mesh for
    // \"Pebble\" in later lookups.
    EXPECT_TRUE(pebbleInstance->getStaticMesh()->getName().isEmptyOrUnnamed());
    // Unknown names leave what the system gave.
    const CParticleEmitter& c = *system->m_emitters[2];
    EXPECT_EQ(c.m_materialInstance->getMaterial(), smoke.get());
    // The mesh name here belongs to a material. The emitter still has a render mesh instance,
    // whereas the same mistake on the system's own element left no mesh.
    EXPECT_NE(dynamic_cast<CRenderMeshInstance*>(c.m_meshInstance.get()), nullptr);
}

// Behaviours come from the system's factory in document order and read their own element; an unknown
// type stops the read with the behaviours before it kept.
TEST_F(ParticleSystemTest, BehaviorsAreMadeInDocumentOrderByTheSystemsFactory)
{
    CRefPtr<CParticleSystem> system = makeSystem();
    auto factory = CRefPtr<Testing::CTestBehaviorFactory>::adopt(new Testing::CTestBehaviorFactory());
    // Set before the load, because behaviours are made while the emitter elements are read.
    system->m_factory = factory;
    // The Float values number the elements, so the order can be checked, and \"Grow\" appears
    // twice to test the search among duplicates.
    const std::string emitter = "<PS><Emitter>"
                                "<Behavior Type=\"CAllKeysBehavior\" Name=\"Grow\" Float=\"1\"/>"
                                "<Behavior Type=\"CAllKeysBehavior\" Float=\"2\"/>"
                                "<Behavior Type=\"CAllKeysBehavior\" Name=\"Grow\" Float=\"3\"/>"
                                "</Emitter></PS>";
    system->loadStream(*streamOf(emitter));
    ASSERT_EQ(system->m_emitters.getSize(), 1u);
    CParticleEmitter& first = *system->m_emitters[0];
    ASSERT_EQ(first.m_behaviors.getSize(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i)
    {
        // The unchecked cast holds because the three elements all name the type that the test's
        // factory makes.
        auto& behavior = static_cast<Testing::CAllKeysBehavior&>(*first.m_behaviors[i]);
        EXPECT_EQ(behavior.m_float, static_cast<float>(i + 1));
        EXPECT_EQ(behavior.m_reads, 1);
    }
    EXPECT_TRUE(first.m_behaviors[1]->m_name.isEmptyOrUnnamed());
    // With two behaviours of one name the search gives the first, here the one whose Float is 1. A
    // name without a match gives null instead of an error.
    EXPECT_EQ(first.findBehavior(CNameTag("Grow")), first.m_behaviors[0].get());
    EXPECT_EQ(first.findBehavior(CNameTag("Shrink")), nullptr);

    // Reading the emitter again replaces its behaviours.
    std::unique_ptr<CXML> document;
    const std::string again = "<Emitter><Behavior Type=\"CAllKeysBehavior\" Name=\"Fade\"/></Emitter>";
    // The document owns the tree that getRoot points into, so it must stay alive for the whole
    // read. The size leaves out the terminating zero.
    document = std::make_unique<CXML>(again.c_str(), static_cast<std::uint32_t>(again.size()));
    first.readXML(*document->getRoot());
    ASSERT_EQ(first.m_behaviors.getSize(), 1u);
    EXPECT_EQ(first.m_behaviors[0]->m_name, CNameTag("Fade"));

    // The unknown type stands between two known ones: the first must be kept and the third must
    // not be reached.
    const std::string broken = "<Emitter><Behavior Type=\"CAllKeysBehavior\"/><Behavior Type=\"Foo\"/>"
                               "<Behavior Type=\"CAllKeysBehavior\"/></Emitter>";
    document = std::make_unique<CXML>(broken.c_str(), static_cast<std::uint32_t>(broken.size()));
    EXPECT_THROW(first.readXML(*document->getRoot()), CInternalErrorException);
    // The failing read runs a second time to get its message. The count below is still 1 and not
    // 2, since each read starts by dropping the behaviours of the one before.
    EXPECT_EQ(messageOf([&] { first.readXML(*document->getRoot()); }), "Could not create behavior of type Foo");
    EXPECT_EQ(first.m_behaviors.getSize(), 1u);
    // The last type asked for is the unknown one, which shows that the read stopped there and did
    // not go on to the third element.
    EXPECT_EQ(factory->m_asked.back(), "Foo");

    // A system's own factory knows none of the test's classes; a missing type is named empty.
    CRefPtr<CParticleSystem> plain = makeSystem();
    EXPECT_EQ(messageOf([&] { plain->loadStream(*streamOf("<PS><Emitter><Behavior/></Emitter></PS>")); }),
              "Could not create behavior of type ");
}

// Malformed files throw the reader's error and leave the system as far as it was read, without harm.
TEST_F(ParticleSystemTest, MalformedFilesAreRefusedCleanly)
{
    CRefPtr<CParticleSystem> curves = makeSystem();
    EXPECT_EQ(messageOf([&] { curves->loadFile(particleFile("bad_curve_keys.xml").c_str()); }),
              "Invalid number of keys in curve\n");
    // Gravity and the parameter count show that system keys read before the failure are not rolled
    // back.
    EXPECT_EQ(curves->m_gravity.y, -1.0f);
    EXPECT_EQ(curves->getNbUserParams(), 1u);
    ASSERT_EQ(curves->m_emitters.getSize(), 2u);
    EXPECT_EQ(curves->m_emitters[0]->m_emitterName, CNameTag("Good"));
    EXPECT_FALSE(curves->findEmitter(CNameTag("NeverRead")));

    CRefPtr<CParticleSystem> behaviors = makeSystem();
    EXPECT_THROW(behaviors->loadFile(particleFile("unknown_behavior.xml").c_str()), CInternalErrorException);
    ASSERT_EQ(behaviors->m_emitters.getSize(), 1u);
    EXPECT_EQ(behaviors->m_emitters[0]->m_emitterName, CNameTag("Smoke"));

    // A count of -1 would ask for four billion parameters per particle.
    CRefPtr<CParticleSystem> huge = makeSystem("", 2);
    EXPECT_THROW(huge->loadFile(particleFile("huge_user_params.xml").c_str()), CInvalidDataException);
    // The count is refused before anything is resized, so the old count and the array of defaults
    // still agree.
    EXPECT_EQ(huge->getNbUserParams(), 2u);
    EXPECT_EQ(huge->m_userParamDefaults.getSize(), 2u);

    CRefPtr<CParticleSystem> truncated = makeSystem();
    // The two failures differ in type: a file that cannot be parsed is an invalid operation, an
    // absent one is not found. Neither gets as far as making an emitter, and the same system can
    // be asked to load again after the first.
    EXPECT_THROW(truncated->loadFile(particleFile("truncated.xml").c_str()), CInvalidOperationException);
    EXPECT_THROW(truncated->loadFile(particleFile("missing.xml").c_str()), CNotFoundException);
    EXPECT_TRUE(truncated->m_emitters.isEmpty());
}

TEST_F(ParticleSystemTest, UnparsableStreamIsLoggedAndRefused)
{
    // The capture has to exist before the first load, or that load's log text would be missed.
    Testing::CLogCapture log;
    CRefPtr<CParticleSystem> system = makeSystem();
    const std::string text = Testing::readText(particleFile("truncated.xml"));
    // The same broken text as in the file test, but through a stream, where the message is a
    // different one. An empty stream is refused in the same way as a truncated document.
    EXPECT_EQ(messageOf([&] { system->loadStream(*streamOf(text)); }), "Loading XML failed\n");
    EXPECT_EQ(messageOf([&] { system->loadStream(*streamOf("")); }), "Loading XML failed\n");
    EXPECT_NE(log.read().find("Error trying to load XML file: '"), std::string::npos);
    EXPECT_TRUE(system->m_emitters.isEmpty());
}

// A second read replaces the emitters; an emitter still held elsewhere keeps its definition but no
// longer belongs to the system, so it cannot reach it once the system is gone.
TEST_F(ParticleSystemTest, ReadingAgainReplacesEmittersWhileHeldOnesLiveOn)
{
    CRefPtr<CParticleSystem> system = makeSystem();
    system->loadStream(*streamOf("<PS><Emitter Name=\"Old\"><Duration>3</Duration></Emitter></PS>"));
    // A second reference, which keeps the emitter alive once the next read removes it from the
    // system's list.
    CRefPtr<CParticleEmitter> held = system->m_emitters[0];
    system->loadStream(*streamOf("<PS><Emitter Name=\"New\"/><Emitter Name=\"Newer\"/></PS>"));
    ASSERT_EQ(system->m_emitters.getSize(), 2u);
    EXPECT_EQ(system->m_emitters[0]->m_emitterName, CNameTag("New"));
    EXPECT_FALSE(system->findEmitter(CNameTag("Old")));
    EXPECT_EQ(held->m_duration, 3.0f);
    EXPECT_EQ(held->m_system, nullptr);
    // The system has let go of its reference, so the test's own is the last.
    EXPECT_EQ(held->getRefCount(), 1);

    CRefPtr<CParticleEmitter> current = system->m_emitters[1];
    EXPECT_EQ(current->m_system, system.get());
    // This was the sole reference to the system, so it is destroyed here. The emitter outlives it
    // and must have its back pointer cleared, otherwise it would point to freed memory.
    system = nullptr;
    EXPECT_EQ(current->m_system, nullptr);
}

TEST_F(ParticleSystemTest, UnnamedInstancesAreNamedAutomatically)
{
    // An empty tag and the reserved unnamed ID both count as having no name. The text is a
    // temporary, which lives until the comparison in the same expression has finished.
    EXPECT_STREQ(CParticleSystem::_instanceNameText(CNameTag()).getBuffer(), "_Instance(auto)");
    EXPECT_STREQ(CParticleSystem::_instanceNameText(CNameTag::fromID(CNameTag::UnnamedID)).getBuffer(),
                 "_Instance(auto)");
    EXPECT_STREQ(CParticleSystem::_instanceNameText(CNameTag("Thruster")).getBuffer(), "Thruster");
}

namespace
{
    // The "ParticleSystem" kind registered as the module does, in a scene without renderer.
    class ParticleSystemResourceTest : public ::testing::Test
    {
    protected:
        // The kind can be registered once the name manager is installed, and must be before a test
        // looks up a name of that kind. The scene is not passed to the callbacks; the loads below
        // still place their systems in it.
        ParticleSystemResourceTest()
        {
            CNameManager::install();
            CNameManager::registerTypeManager(CNameTag(CParticleSystem::TypeName),
                                              CResourceManager::getParticleSystemCallbacks(), nullptr);
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
        }
        ~ParticleSystemResourceTest() override
        {
            m_scene = nullptr;
            CNameManager::uninstall();
        }

        // Ties a name to a source for the system kind. The tests then get the system by asking for
        // that name with find.
        static void registerAt(const char* name, CResourceLocation* location)
        {
            CNameManager::registerNamed(CNameTag(name), CNameTag(CParticleSystem::TypeName), location, nullptr, true);
        }

        static CRefPtr<CParticleSystem> find(const char* name)
        {
            CRefPtr<CNamed> found = CNameManager::findNamed(CNameTag(name));
            // Unlike adopt, this constructor takes a reference of its own, so the system survives
            // when found lets go at the end of the function. A failed lookup, or an object of
            // another kind, makes the cast null and the result empty.
            return CRefPtr<CParticleSystem>(dynamic_cast<CParticleSystem*>(found.get()));
        }

        // Members are built before the constructor's body runs, so the capture is already in place
        // when the callbacks are registered.
        Testing::CLogCapture m_log;
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
    };
} // namespace

TEST_F(ParticleSystemResourceTest, SystemsLoadByNameFromFilesAndStreams)
{
    auto file = CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(particleFile("exhaust.xml").c_str()));
    registerAt("Fx_Exhaust", file.get());
    CRefPtr<CParticleSystem> exhaust = find("Fx_Exhaust");
    ASSERT_TRUE(exhaust);
    EXPECT_EQ(exhaust->getName(), CNameTag("Fx_Exhaust"));
    EXPECT_EQ(exhaust->getScene(), m_scene.get());
    EXPECT_EQ(exhaust->m_emitters.getSize(), 2u);
    // Asking again gives the object already loaded, not a second system read from the file.
    EXPECT_EQ(find("Fx_Exhaust").get(), exhaust.get());

    const char text[] = "<PS UserParams=\"1\"><Emitter Name=\"Puff\"/></PS>";
    // One less than the array's size, to leave the terminating zero out of the XML text.
    auto memory = CRefPtr<CMemoryResourceLocation>::adopt(new CMemoryResourceLocation(text, sizeof(text) - 1));
    registerAt("Fx_Puff", memory.get());
    CRefPtr<CParticleSystem> puff = find("Fx_Puff");
    ASSERT_TRUE(puff);
    EXPECT_EQ(puff->getNbUserParams(), 1u);
    EXPECT_TRUE(puff->findEmitter(CNameTag("Puff")));
}

TEST_F(ParticleSystemResourceTest, FailedLoadsAreLoggedAndGiveNothing)
{
    auto truncated =
        CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(particleFile("truncated.xml").c_str()));
    registerAt("Fx_Truncated", truncated.get());
    EXPECT_FALSE(find("Fx_Truncated"));
    const char garbage[] = "<PS><Emitter>";
    auto memory = CRefPtr<CMemoryResourceLocation>::adopt(new CMemoryResourceLocation(garbage, sizeof(garbage) - 1));
    registerAt("Fx_Garbage", memory.get());
    EXPECT_FALSE(find("Fx_Garbage"));
    const std::string text = m_log.read();
    // The two messages tell the sources apart: the stream reports the plain parse failure, the
    // file the longer one. In both cases the error ends in the log and the caller just gets an
    // empty reference.
    EXPECT_NE(text.find("Error loading particle system: Loading XML failed\n"), std::string::npos);
    EXPECT_NE(text.find("Error loading particle system: Loading Model descriptor from XML file"), std::string::npos);

    // Without a scene there is nowhere to make the system.
    m_scene = nullptr;
    // This file loads without error in an earlier test, so the missing scene alone accounts for
    // the failure.
    auto file = CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(particleFile("minimal.xml").c_str()));
    registerAt("Fx_Homeless", file.get());
    EXPECT_FALSE(find("Fx_Homeless"));
    EXPECT_NE(m_log.read().find("Error loading particle system: No scene"), std::string::npos);
}

// A reload reads the file again in place; a reload that fails is logged and leaves the system as it was.
TEST_F(ParticleSystemResourceTest, ReloadReadsTheSourceAgainInPlace)
{
    Testing::CTempFolder folder;
    const std::string path = folder / "fx.xml";
    Testing::writeText(path, "<PS><Gravity Y=\"-2\"/><Emitter Name=\"One\"/></PS>");
    auto file = CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(path.c_str()));
    registerAt("Fx_Reloaded", file.get());
    CRefPtr<CParticleSystem> system = find("Fx_Reloaded");
    ASSERT_TRUE(system);
    // Held across the reload to show that replacing the list does not destroy or rename an emitter
    // someone still uses.
    CRefPtr<CParticleEmitter> one = system->m_emitters[0];

    Testing::writeText(path, "<PS><Gravity Y=\"-3\"/><Emitter Name=\"Two\"/><Emitter Name=\"Three\"/></PS>");
    system->reload();
    // The check goes through the reference taken before the reload, so holders of the system see
    // the new values without looking it up again.
    EXPECT_EQ(system->m_gravity.y, -3.0f);
    EXPECT_EQ(system->m_emitters.getSize(), 2u);
    EXPECT_EQ(one->m_emitterName, CNameTag("One"));

    Testing::writeText(path, "<PS><Gravity");
    // Unlike a direct load, this does not throw: the error goes to the log. The text fails to
    // parse before any key is applied, so gravity keeps the -3 of the previous reload.
    system->reload();
    EXPECT_EQ(system->m_gravity.y, -3.0f);
    EXPECT_NE(m_log.read().find("Error reloading particle system: "), std::string::npos);
}

// The module's install registers the kind.
TEST(ParticleSystemModule, InstallRegistersTheParticleSystemKind)
{
    // No fixture is used, because the module's own install has to set up the name manager and
    // register the kind.
    installISceneGraph();
    {
        // The block ends the life of the scene, the location and the found system before the
        // module is uninstalled below.
        CEntityManager entities{1};
        auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
        const char text[] = "<PS DetachWhenDone=\"true\"/>";
        auto memory = CRefPtr<CMemoryResourceLocation>::adopt(new CMemoryResourceLocation(text, sizeof(text) - 1));
        // The kind is spelled out rather than taken from TypeName, so a change to that constant
        // would make this lookup fail.
        CNameManager::registerNamed(CNameTag("Fx_Installed"), CNameTag("ParticleSystem"), memory.get(), nullptr, true);
        CRefPtr<CNamed> found = CNameManager::findNamed(CNameTag("Fx_Installed"));
        auto* system = dynamic_cast<CParticleSystem*>(found.get());
        ASSERT_NE(system, nullptr);
        // The constructor sets this to false, so true proves that the registered callbacks read
        // the document and did not merely create a system.
        EXPECT_TRUE(system->m_detachWhenDone);
    }
    uninstallISceneGraph();
}
