/*
 * Writes static mesh files in memory, loads them and checks the mesh, its sockets, its instances
 * and the draws they cause. Most tests describe a file with the writer, pass it to load(), and
 * then look at the mesh or at the stream position and log. A good load consumes the whole stream,
 * and a refused one returns null with the stream back at the start. The later tests cover sockets
 * read without the mesh, materials chosen per instance, and loading by name.
 */
#include "IKernel/Resources/CMemoryResourceLocation.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "IRenderer/TestSupport/StaticMeshFileWriter.h"
#include "MeshTestSupport.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace StaticMeshTestDetail
{
    using SSegment = SStaticMeshFileSegment;
    using SSocket = SStaticMeshFileSocket;
    using SMeshFile = SStaticMeshFileWriter;

    // Adds loading from a written file and drawing to the shared mesh fixture, which supplies the
    // renderer and the geometry manager.
    class StaticMeshTest : public MeshFixture
    {
    protected:
        CRefPtr<CStaticMesh> load(const SMeshFile& file, const char* name = "StaticHull")
        {
            CRefPtr<CMemoryStream> stream = file.write();
            // Keeps the stream after the load, so tests can check where reading stopped.
            m_stream = stream;
            return CStaticMesh::read(CNameTag(name), m_renderer, *stream);
        }

        // Draws the instance as a render pass would and returns the draws.
        std::vector<CRecordingRenderer::SDraw> drawInstance(CRenderObject& object, std::uint32_t instances = 0)
        {
            // The technique is made on the first draw and reused by later ones in the same test.
            if (!m_technique)
            {
                m_renderer->makeImmediateTechniques();
                m_technique = m_renderer->createShaderTechnique(
                    CNameTag("StaticMeshDraw"),
                    m_renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr,
                    nullptr);
            }
            m_renderer->attachTechnique(m_technique.get());
            m_renderer->beginFrame();
            // Drops what was recorded earlier, so the returned list holds only this object's
            // draws.
            m_renderer->m_draws.clear();
            object.bindGeometry();
            // Zero stands for a plain render() call, not for an instanced draw of zero instances.
            if (instances != 0)
            {
                object.renderInstanced(instances);
            }
            else
            {
                object.render();
            }
            object.unbindGeometry();
            m_renderer->endFrame();
            m_renderer->detachTechnique();
            return m_renderer->m_draws;
        }

        CRefPtr<CMemoryStream> m_stream;
    };
} // namespace StaticMeshTestDetail

using namespace StaticMeshTestDetail;

TEST_F(StaticMeshTest, ReadsBuffersSegmentsMaterialsAndSockets)
{
    // Two segments naming one compiled material share its default instance; the third names nothing.
    auto hull = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag("hull_paint"), m_renderer));
    SMeshFile file;
    file.vertexCount = 6;
    file.indexCount = 9;
    const std::uint32_t paint = CNameTag("hull_paint").getID();
    // The values are primitive type, first index, first vertex, index count, vertex count,
    // material ID and the two box corners. The third segment has no indices and a box whose
    // minimum x lies above its maximum, which marks it as empty.
    file.segments = {SSegment{1, 0, 0, 3, 3, paint, {0, 0, 0}, {2, 0, 0}},
                     SSegment{1, 3, 0, 6, 6, paint, {0, 0, 0}, {0, 6, 8}},
                     SSegment{3, 0, 0, 0, 2, CNameTag("nothing_here").getID(), {99999999999.0f, 0, 0}, {0, 0, 0}}};
    file.sockets = {{"Gun", 1.0f}, {"Engine", 2.0f}, {"Gun", 3.0f}};
    CRefPtr<CStaticMesh> mesh = load(file);
    ASSERT_TRUE(mesh);

    EXPECT_EQ(mesh->getManager(), m_geometry);
    EXPECT_EQ(mesh->getVertexCount(), 6u);
    EXPECT_EQ(mesh->getIndexCount(), 9u);
    EXPECT_EQ(mesh->getHeaderValue(), 2.5f);
    EXPECT_EQ(mesh->getBoundingBox().max.z, 3.0);
    // Ending exactly at the size shows that no part of the file was skipped or left unread.
    EXPECT_EQ(m_stream->getPosition(), m_stream->getSize());
    CVertexBufferGroup* group = mesh->getVertexBufferGroup();
    ASSERT_EQ(group->getBufferCount(), 1u);
    EXPECT_EQ(group->getBuffers()[0]->getElementCount(), 6u);
    EXPECT_EQ(group->getBuffers()[0]->getFormat()->getVertexSize(), 12u);
    ASSERT_NE(group->getIndexBuffer(), nullptr);
    // Nine indices are few enough for 16-bit elements.
    EXPECT_EQ(group->getIndexBuffer()->getElementSize(), 2u);

    ASSERT_EQ(mesh->getSegmentCount(), 3u);
    CRenderMesh* first = mesh->getSegment(0);
    // The box from 0 to 2 along x has its centre at 1 and a radius of 1.
    EXPECT_EQ(first->getBoundingSphere().center.x, 1.0);
    EXPECT_EQ(first->getBoundingSphere().radius, 1.0);
    // The radius is half the box diagonal: sqrt(6 * 6 + 8 * 8) / 2 = 5.
    EXPECT_EQ(mesh->getSegment(1)->getBoundingSphere().radius, 5.0);
    // An inverted box gives a radius of -1 and not a huge sphere.
    EXPECT_EQ(mesh->getSegment(2)->getBoundingSphere().radius, -1.0);
    EXPECT_EQ(mesh->getSegment(2)->getPrimitiveType(), TPrimitiveType::LineList);
    ASSERT_NE(first->getMaterialInstance(), nullptr);
    EXPECT_EQ(first->getMaterialInstance(), hull->getDefaultInstance().get());
    EXPECT_EQ(mesh->getSegment(1)->getMaterialInstance(), first->getMaterialInstance());
    EXPECT_EQ(mesh->getSegment(2)->getMaterialInstance(), nullptr);

    // The first of two sockets sharing a name; a name of none.
    ASSERT_EQ(mesh->getSockets().getSize(), 3u);
    ASSERT_NE(mesh->findSocket(CNameTag("Gun").getID()), nullptr);
    // "Gun" occurs with x 1 and x 3; the search stops at the first.
    EXPECT_EQ(mesh->findSocket(CNameTag("Gun").getID())->m_position.x, 1.0f);
    EXPECT_EQ(mesh->findSocket(CNameTag("Turret").getID()), nullptr);

    // One draw per segment; the unindexed segment draws from its vertices.
    CRefPtr<CStaticMeshInstance> instance = mesh->createInstance();
    const auto draws = drawInstance(*instance);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_TRUE(draws[1].m_indexed);
    EXPECT_EQ(draws[1].m_start, 3u);
    EXPECT_EQ(draws[1].m_count, 6u);
    // The mesh does have an index buffer, but this segment's index count is 0, so its 2 vertices
    // are drawn directly.
    EXPECT_FALSE(draws[2].m_indexed);
    EXPECT_EQ(draws[2].m_count, 2u);
    const auto instanced = drawInstance(*instance, 7);
    ASSERT_EQ(instanced.size(), 3u);
    EXPECT_EQ(instanced[0].m_instances, 7u);
}

// The element size changes between 65535 and 65536 indices. It depends on the index count and not
// on the largest index: the 1000 vertices used here would fit 16 bits in every case.
TEST_F(StaticMeshTest, IndexWidthFollowsTheIndexCount)
{
    struct SCase
    {
        std::uint32_t indexCount;
        std::uint32_t elementSize;
    };
    for (const SCase& c : {SCase{65535, 2}, SCase{65536, 4}, SCase{70000, 4}})
    {
        SMeshFile file;
        file.vertexCount = 1000;
        file.indexCount = c.indexCount;
        file.segments = {SSegment{1, 0, 0, c.indexCount, 1000}};
        CRefPtr<CStaticMesh> mesh = load(file);
        ASSERT_TRUE(mesh) << c.indexCount;
        CIndexBuffer* indices = mesh->getVertexBufferGroup()->getIndexBuffer();
        EXPECT_EQ(indices->getElementSize(), c.elementSize) << c.indexCount;
        EXPECT_EQ(indices->getElementCount(), c.indexCount);
        // Reading with the wrong element size would stop short of the end or run past it.
        EXPECT_EQ(m_stream->getPosition(), m_stream->getSize()) << c.indexCount;
    }

    // No indices: no index buffer, segments draw their vertex ranges.
    SMeshFile plain;
    plain.indexCount = 0;
    // Starts at vertex 1 and takes 3 vertices, which the unindexed draw below has to repeat as its
    // start and count.
    plain.segments = {SSegment{1, 0, 1, 0, 3}};
    CRefPtr<CStaticMesh> mesh = load(plain);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getVertexBufferGroup()->getIndexBuffer(), nullptr);
    CRefPtr<CStaticMeshInstance> instance = mesh->createInstance();
    const auto draws = drawInstance(*instance);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FALSE(draws[0].m_indexed);
    EXPECT_EQ(draws[0].m_start, 1u);
    EXPECT_EQ(draws[0].m_count, 3u);
}

// Each case starts from the writer's default file and breaks one thing. Wrong versions and damage
// are logged, whereas a file without vertices or segments is refused without a message.
TEST_F(StaticMeshTest, RefusedFilesLeaveTheStreamAtTheStart)
{
    struct SCase
    {
        const char* what;
        SMeshFile file;
        // The exact log text expected; an empty string means that nothing may be logged.
        const char* logged;
    };
    std::vector<SCase> cases;
    cases.push_back({"version 3", SMeshFile{}, "Error: Failed to load static mesh 'StaticHull', file version does not match\n"});
    cases.back().file.version = 3;
    cases.push_back({"magic", SMeshFile{}, "Error: Failed to load static mesh 'StaticHull', file version does not match\n"});
    // A wrong magic is reported with the same text as a wrong version.
    cases.back().file.magic = 0x6D73726E;
    cases.push_back({"no vertices", SMeshFile{}, ""});
    cases.back().file.vertexCount = 0;
    cases.back().file.indexCount = 0;
    cases.push_back({"no segments", SMeshFile{}, ""});
    cases.back().file.segments.clear();
    const char* damaged = "Error: Failed to load static mesh 'StaticHull', file is damaged\n";
    cases.push_back({"cut in the sockets", SMeshFile{}, damaged});
    cases.back().file.sockets = {{"Gun", 1.0f}};
    cases.back().file.cut = 3;
    cases.push_back({"cut in the vertices", SMeshFile{}, damaged});
    // At 12 bytes each, 100000 vertices take 1200000 bytes, which is where the cut below gets its
    // size.
    cases.back().file.vertexCount = 100000;
    cases.back().file.indexCount = 0;
    cases.back().file.segments = {SSegment{1, 0, 0, 0, 3}};
    cases.back().file.cut = 1200000 - 10;
    cases.push_back({"index past the vertices", SMeshFile{}, damaged});
    // Sets the index at position 2 to 4. The default file has 4 vertices, so 3 is the highest
    // index allowed.
    cases.back().file.indexOverrides = {{2, 4}};
    cases.push_back({"segment past the indices", SMeshFile{}, damaged});
    // Starting at index 4 and taking 3 reaches 7, past the 6 indices of the default file.
    cases.back().file.segments = {SSegment{1, 4, 0, 3, 4}};
    cases.push_back({"segment past the vertices", SMeshFile{}, damaged});
    cases.back().file.indexCount = 0;
    // Starting at vertex 2 and taking 3 reaches 5, past the 4 vertices. With no indices, it is the
    // vertex range that has to be checked.
    cases.back().file.segments = {SSegment{1, 0, 2, 0, 3}};

    for (const SCase& c : cases)
    {
        // Made anew for each case, so messages of one case can't satisfy the next.
        CLogCapture log;
        CRefPtr<CStaticMesh> mesh = load(c.file);
        EXPECT_FALSE(mesh) << c.what;
        EXPECT_EQ(m_stream->getPosition(), 0u) << c.what;
        EXPECT_EQ(log.read(), c.logged) << c.what;
    }
}

// A component lying past the end of its vertex would be fetched from the next vertex, or past the buffer.
TEST_F(StaticMeshTest, ComponentsOutsideTheVertexAreRefused)
{
    CRefPtr<CMemoryStream> stream = readTestData("Malformed/position-past-vertex.orsm");
    // Rules out an empty or tiny file, which could be refused for a reason other than the
    // misplaced component.
    ASSERT_GT(stream->getSize(), 300u);
    SStaticMeshFileContents contents;
    EXPECT_EQ(CStaticMesh::parse(*stream, contents, true), TStaticMeshParseResult::Damaged);
    // parse() puts the stream back after a refusal, so read() can be given the same stream below.
    EXPECT_EQ(stream->getPosition(), 0u);
    CLogCapture log;
    EXPECT_FALSE(CStaticMesh::read(CNameTag("StaticHull"), m_renderer, *stream));
    EXPECT_EQ(log.read(), "Error: Failed to load static mesh 'StaticHull', file is damaged\n");
}

// Equal counts suggest that no vertex is shared between triangles. That is worth a warning but no
// reason to refuse the mesh.
TEST_F(StaticMeshTest, EqualVertexAndIndexCountsWarnAndStillLoad)
{
    CLogCapture log;
    SMeshFile file;
    file.vertexCount = 6;
    file.indexCount = 6;
    EXPECT_TRUE(load(file, "Crate"));
    EXPECT_EQ(log.read(), "Warning: static mesh 'Crate' has 6 vertices and 6 indices, does not seem optimized..\n");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] {
                  // The last argument is an empty segment list. Creating a mesh directly throws on
                  // it, while reading a file without segments just returns null.
                  m_geometry->createStaticMesh(CNameTag("Empty"), nullptr, nullptr, 0, SBox3DD(), 0, 0, {});
              }),
              "Invalid mesh segments!\n");
}

// Sockets can be read without building a mesh. They come last in the file, so reading them has to
// pass over the vertex and index data.
TEST_F(StaticMeshTest, SocketOnlyReadingSkipsTheData)
{
    SMeshFile file;
    file.sockets = {{"Gun", 1.0f}, {"Engine", 2.0f}};
    CRefPtr<CMemoryStream> stream = file.write();
    // readSockets() expects the magic to have been read already, so each call here is preceded by
    // this read.
    ASSERT_EQ(stream->readUInt32(), CStaticMesh::Magic);
    CArray<CRefPtr<CMeshSocket>> sockets;
    EXPECT_TRUE(CStaticMesh::readSockets(*stream, sockets, 0));
    ASSERT_EQ(sockets.getSize(), 2u);
    EXPECT_EQ(sockets[1]->m_nameID, CNameTag("Engine").getID());
    EXPECT_EQ(sockets[1]->m_position.x, 2.0f);
    EXPECT_EQ(stream->getPosition(), stream->getSize());

    struct SCase
    {
        const char* what;
        SMeshFile file;
        // Tells only whether the version was accepted: a file without segments and one cut short
        // both return true with no sockets.
        bool result;
    };
    std::vector<SCase> cases;
    cases.push_back({"no segments", file, true});
    cases.back().file.segments.clear();
    cases.push_back({"version 3", file, false});
    cases.back().file.version = 3;
    cases.push_back({"cut short", file, true});
    cases.back().file.cut = 5;
    for (const SCase& c : cases)
    {
        CRefPtr<CMemoryStream> in = c.file.write();
        in->readUInt32();
        CArray<CRefPtr<CMeshSocket>> none;
        EXPECT_EQ(CStaticMesh::readSockets(*in, none, 0), c.result) << c.what;
        // Every case is copied from the file with two sockets, so an empty array shows that a
        // failed read keeps none of them.
        EXPECT_EQ(none.getSize(), 0u) << c.what;
        // The stream goes back to 0, before the magic, and not to position 4 where the call began.
        EXPECT_EQ(in->getPosition(), 0u) << c.what;
    }
}

TEST_F(StaticMeshTest, InstancesShareBoundsAndChooseTheirMaterials)
{
    SMeshFile file;
    file.segments = {SSegment{1, 0, 0, 3, 4}, SSegment{1, 3, 0, 3, 4}, SSegment{1, 0, 0, 6, 4}};
    CRefPtr<CStaticMesh> mesh = load(file);
    ASSERT_TRUE(mesh);
    // Counted before any instance exists, as the base for the check below.
    const int meshReferences = mesh->getRefCount();
    CRefPtr<CStaticMeshInstance> a = mesh->createInstance();
    CRefPtr<CStaticMeshInstance> b = mesh->createInstance();
    EXPECT_EQ(a->getSegmentCount(), 3u);
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { a->getSegment(3); }), "Invalid mesh segment index!\n");
    EXPECT_EQ(a->getSegment(1)->getMesh(), mesh->getSegment(1));
    // Addresses are compared, not values: both instances must refer to the same box object, and
    // below to the same sphere object.
    EXPECT_EQ(&a->getSharedBoundingBox(), &b->getSharedBoundingBox());
    EXPECT_EQ(&a->getSharedBoundingSphere(), &b->getSharedBoundingSphere());
    EXPECT_EQ(a->getBoundingSphere().radius, mesh->getBoundingSphere().radius);
    {
        CRefPtr<CStaticMesh> held = a->getStaticMesh();
        EXPECT_EQ(held.get(), mesh.get());
        // The three extra references are a, b and held.
        EXPECT_EQ(mesh->getRefCount(), meshReferences + 3);
    }

    auto material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag("glass"), m_renderer));
    CRefPtr<CCompiledMaterialInstance> own = material->getDefaultInstance();
    EXPECT_TRUE(a->hasSegments());
    a->setMaterialInstance(own.get());
    // With a material of its own, the instance no longer reports segments; clearing that material
    // brings them back.
    EXPECT_FALSE(a->hasSegments());
    const int references = own->getRefCount();
    a->setMaterialInstance(own.get());
    // Setting the same material again must not add a reference. The count already includes the one
    // the instance holds, so clearing it later gives references - 1.
    EXPECT_EQ(own->getRefCount(), references);
    a->setMaterialInstance(nullptr);
    EXPECT_TRUE(a->hasSegments());
    EXPECT_EQ(own->getRefCount(), references - 1);
}

// An instance without its own material uses that of its mesh, until it is asked for a copy it can
// change alone.
TEST_F(StaticMeshTest, RenderMeshInstancesFallBackToTheMeshMaterialAndCopyItOnce)
{
    SMeshFile file;
    CRefPtr<CStaticMesh> mesh = load(file);
    ASSERT_TRUE(mesh);
    auto material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag("steel"), m_renderer));
    CRefPtr<CCompiledMaterialInstance> shared = material->getDefaultInstance();
    mesh->getSegment(0)->setMaterialInstance(shared.get());
    CRefPtr<CRenderMeshInstance> instance = mesh->getSegment(0)->createInstance(CNameTag("Bolt"));
    EXPECT_EQ(instance->getMaterialInstance(), shared.get());
    instance->makeMaterialInstanceUnique();
    CCompiledMaterialInstance* copy = instance->getMaterialInstance();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared.get());
    // The copy is a new instance of the same material, so only the per-instance part is
    // duplicated.
    EXPECT_EQ(copy->getMaterial(), material.get());
    instance->makeMaterialInstanceUnique();
    // A second request finds the material already unique and keeps the copy, so pointers to it
    // stay valid.
    EXPECT_EQ(instance->getMaterialInstance(), copy);
}

TEST_F(StaticMeshTest, MeshesLoadByNameThroughTheirResourceKind)
{
    // The lookup below is given a name and no renderer, so the global one has to be this
    // fixture's.
    ASSERT_EQ(C3DRenderer::getGlobal(), m_renderer);
    CStaticMesh::registerResourceType();
    SMeshFile file;
    file.sockets = {{"Hatch", 4.0f}};
    // Stays in scope until the test ends, so the memory handed to the location is valid throughout
    // the load.
    CArray<char> bytes = file.write()->copyData();
    auto location = CRefPtr<CMemoryResourceLocation>::adopt(
        new CMemoryResourceLocation(bytes.getData(), static_cast<std::uint32_t>(bytes.getSize())));
    CNameManager::registerNamed(CNameTag("Freighter"), CNameTag(CStaticMesh::TypeName), location.get(), nullptr, true);

    CRefPtr<CStaticMesh> mesh = m_geometry->findStaticMesh(CNameTag("Freighter"));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getName(), CNameTag("Freighter"));
    EXPECT_EQ(mesh->getSockets().getSize(), 1u);
    // A second lookup returns the mesh already loaded and doesn't read the file again into a new
    // one.
    EXPECT_EQ(m_geometry->findStaticMesh(CNameTag("Freighter")).get(), mesh.get());
    EXPECT_FALSE(m_geometry->findStaticMesh(CNameTag("Nowhere")));
}
