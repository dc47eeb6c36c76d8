/*
 * Checks how collision meshes are written, read, edited and measured, and how the physics manager
 * shares them by name. The helpers build one small mesh, turn it into file bytes and patch single
 * fields, so a broken file differs from a good one in one place. A second file kind, the static
 * mesh, is written by hand. The manager tests share a fixture that installs and removes the name
 * table around them. Many expected numbers follow from makeMesh, so changing its vertices changes
 * sizes, bounds and areas in several tests.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryResourceLocation.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Returns the message of the exception that read throws. A read that returns, with true or
    // false, gives the placeholder text, so a plain refusal does not pass for a throw.
    std::string meshFailure(CCollisionMesh& mesh, CStream& stream)
    {
        try
        {
            mesh.read(&stream);
        }
        catch (const CException& e)
        {
            return e.getMessage().getBuffer();
        }
        return "<no exception>";
    }

    // A tetrahedron-like mesh with a spare vertex that no index uses.
    CRefPtr<CCollisionMesh> makeMesh()
    {
        // Triangle 0, 1, 2 has area 2 * 4 / 2 = 4 and triangle 0, 2, 3 has 4 * 6 / 2 = 12; the
        // used vertices span (0, 0, -6) to (2, 4, 0).
        auto mesh = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(CNameTag()));
        mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(0.0f, 0.0f, 0.0f));
        mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(2.0f, 0.0f, 0.0f));
        mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(0.0f, 4.0f, 0.0f));
        mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(0.0f, 0.0f, -6.0f));
        mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(100.0f, 100.0f, 100.0f));
        for (std::uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        {
            mesh->setIndex(CCollisionMesh::AppendIndex, index);
        }
        return mesh;
    }

    std::vector<std::uint8_t> bytesOfStream(CMemoryStream& stream)
    {
        std::vector<std::uint8_t> bytes(stream.getSize());
        stream.setPosition(0);
        stream.readBytes(bytes.data(), bytes.size());
        return bytes;
    }

    std::vector<std::uint8_t> writtenMeshFile()
    {
        CMemoryStream stream(256);
        makeMesh()->write(&stream);
        return bytesOfStream(stream);
    }

    // A stream holding some leading bytes and then the file, positioned at the file.
    CRefPtr<CMemoryStream> streamAt(const std::vector<std::uint8_t>& file, std::uint64_t lead)
    {
        auto stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(file.size() + lead + 16));
        std::vector<std::uint8_t> padding(lead, 0xAB);
        // The filler in front exposes a reader that rewinds to 0 instead of to where it started.
        stream->writeBytes(padding.data(), padding.size());
        stream->writeBytes(file.data(), file.size());
        stream->setPosition(lead);
        return stream;
    }

    template <typename T> void patch(std::vector<std::uint8_t>& file, std::size_t offset, T value)
    {
        // Copied as bytes because fields such as the count at offset 6 are not aligned for their
        // type. The offset plus the value's size must stay within the file, since nothing checks
        // it here.
        std::memcpy(file.data() + offset, &value, sizeof(value));
    }
}

TEST(CollisionMesh, WrittenFileReadsBackWithTheDocumentedLayout)
{
    CRefPtr<CCollisionMesh> mesh = makeMesh();
    CMemoryStream stream(256);
    mesh->write(&stream);
    // The header stores the bounds, so writing has to compute them and leaves them up to date.
    EXPECT_FALSE(mesh->isBoundsDirty());
    const std::uint64_t v = 5, i = 6;
    // A header of 70 bytes, 12 per vertex and 4 per index: 70 + 60 + 24 = 154.
    ASSERT_EQ(stream.getSize(), 70 + 12 * v + 4 * i);
    EXPECT_EQ(stream.getPosition(), stream.getSize());

    stream.setPosition(0);
    CCollisionMesh copy{CNameTag()};
    ASSERT_TRUE(copy.read(&stream));
    EXPECT_EQ(stream.getPosition(), stream.getSize());
    ASSERT_EQ(copy.getVertices().getSize(), v);
    ASSERT_EQ(copy.getIndices().getSize(), i);
    for (std::uint64_t k = 0; k < v; ++k)
    {
        EXPECT_EQ(copy.getVertices()[k].x, mesh->getVertices()[k].x);
        EXPECT_EQ(copy.getVertices()[k].y, mesh->getVertices()[k].y);
        EXPECT_EQ(copy.getVertices()[k].z, mesh->getVertices()[k].z);
    }
    for (std::uint64_t k = 0; k < i; ++k)
    {
        EXPECT_EQ(copy.getIndices()[k], mesh->getIndices()[k]);
    }
    // The bounds are recomputed from the data at their first use.
    EXPECT_TRUE(copy.isBoundsDirty());

    // The header as another reader sees it.
    Testing::CTempFolder folder;
    const std::string path = folder / "mesh.col";
    const std::vector<std::uint8_t> bytes = bytesOfStream(stream);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // The < prefix means little-endian without padding, so the fields take 4 + 2 + 4 * 4 + 6 * 8 =
    // 70 bytes. The script keeps to single quotes because the shell command wraps it in double
    // quotes.
    const std::string script =
        "import struct,sys; d=open(sys.argv[1],'rb').read(); h=struct.unpack('<IHIIII6d', d[:70]); "
        "print(d[:4].hex(), h[1:6], h[6:], len(d))";
    // Needs Python 3 at this path; without it no line arrives and the test fails.
    FILE* pipe = popen(("/usr/bin/python3 -c \"" + script + "\" '" + path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
    pclose(pipe);
    // In order: the first four bytes, version 1, 5 vertices, 6 indices, vertex data at 70, index
    // data at 70 + 12 * 5 = 130, the smallest and largest corner of the bounds, and the size.
    EXPECT_EQ(std::string(line), "cc44ad8f (1, 5, 6, 70, 130) (0.0, 0.0, -6.0, 2.0, 4.0, 0.0) 154\n");
}

// Two kinds of failure are told apart: wrong data offsets throw, while the cases in the table make
// read return false, log a reason, empty the mesh and put the stream back.
TEST(CollisionMesh, BrokenFilesAreRefusedWithTheStreamBackAtTheStart)
{
    const std::vector<std::uint8_t> good = writtenMeshFile();
    Testing::CLogCapture log;

    // Data away from its stated offset throws.
    std::vector<std::uint8_t> shifted = good;
    // Offset 14 holds where the vertices start, 70 in a good file; one byte more is enough to be
    // refused.
    patch<std::uint32_t>(shifted, 14, 71);
    CCollisionMesh mesh{CNameTag()};
    EXPECT_EQ(meshFailure(mesh, *streamAt(shifted, 0)), "Invalid stream offset!\n");
    shifted = good;
    // Offset 18 holds where the indices start, 130 in a good file.
    patch<std::uint32_t>(shifted, 18, 70 + 12 * 5 + 1);
    EXPECT_EQ(meshFailure(mesh, *streamAt(shifted, 0)), "Invalid stream offset!\n");

    // One patched field: where it is, its new value, how many bytes it takes, and the text the log
    // must contain.
    struct SCase
    {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        std::size_t bytes;
        const char* message;
    };
    // The last case changes the sixth index, at 70 + 60 + 20 = 150, to 5, one past the last vertex
    // 4.
    const SCase cases[] = {
        {"version 2", 4, 2, 2, "file version unsupported"},
        {"unknown magic", 0, 0x12345678u, 4, "unknown file format"},
        // Counts are weighed against the data before anything is sized by them.
        {"vertex count beyond the file", 6, 0x7FFFFFFFu, 4, "counts exceed the file"},
        {"index count beyond the file", 10, 0xFFFFFFFFu, 4, "counts exceed the file"},
        {"index beyond the vertices", 70 + 12 * 5 + 4 * 5, 5, 4, "index beyond the vertices"},
    };
    for (const SCase& c : cases)
    {
        std::vector<std::uint8_t> file = good;
        // The version takes two bytes; a four-byte patch at offset 4 would also overwrite half of
        // the vertex count at 6.
        if (c.bytes == 2)
        {
            patch<std::uint16_t>(file, c.offset, static_cast<std::uint16_t>(c.value));
        }
        else
        {
            patch<std::uint32_t>(file, c.offset, c.value);
        }
        // With 7 bytes in front the vertices lie at 77 while the header says 70, so offsets must
        // count from the file's start for the index check to be reached.
        CRefPtr<CMemoryStream> stream = streamAt(file, 7);
        // The target already holds data, so empty lists afterwards show that a refused read clears
        // it.
        CRefPtr<CCollisionMesh> target = makeMesh();
        EXPECT_FALSE(target->read(stream.get())) << c.what;
        EXPECT_EQ(stream->getPosition(), 7u) << c.what;
        EXPECT_EQ(target->getVertices().getSize(), 0u) << c.what;
        EXPECT_EQ(target->getIndices().getSize(), 0u) << c.what;
        EXPECT_NE(log.read().find(c.message), std::string::npos) << c.what;
    }

    // A file cut short in its data is refused the same way, also when the stream cannot tell its size.
    std::vector<std::uint8_t> cut(good.begin(), good.end() - 3);
    // Three bytes short, the last index has one byte left of its four.
    EXPECT_FALSE(mesh.read(streamAt(cut, 0).get()));
    EXPECT_FALSE(mesh.read(nullptr));
}

TEST(CollisionMesh, EditingGrowsTheListsAndBoundsCoverUsedVertices)
{
    CCollisionMesh mesh{CNameTag()};
    // Writing past the end fills the gap with zero vertices: index 5 on an empty list gives six.
    EXPECT_EQ(mesh.setVertex(5, SVec3DF(1.0f, 2.0f, 3.0f)), 5u);
    ASSERT_EQ(mesh.getVertices().getSize(), 6u);
    EXPECT_EQ(mesh.getVertices()[4].x, 0.0f);
    EXPECT_EQ(mesh.getVertices()[5].z, 3.0f);
    EXPECT_EQ(mesh.setIndex(2, 5), 2u);
    EXPECT_EQ(mesh.getIndices()[0], 0u);
    EXPECT_TRUE(mesh.isBoundsDirty());

    // Without indices the box stays empty and the sphere has radius -1.
    CCollisionMesh bare{CNameTag()};
    bare.setVertex(CCollisionMesh::AppendIndex, SVec3DF(1.0f, 1.0f, 1.0f));
    bare.computeBounds();
    EXPECT_TRUE(bare.getBounds().isEmpty());
    EXPECT_EQ(bare.getBoundingSphere().radius, -1.0);

    CRefPtr<CCollisionMesh> used = makeMesh();
    used->computeBounds();
    EXPECT_FALSE(used->isBoundsDirty());
    EXPECT_EQ(used->getBounds().min.z, -6.0);
    EXPECT_EQ(used->getBounds().max.x, 2.0); // the spare vertex at 100 is not used
    // The sphere follows from the box: its centre is the middle, (1, 2, -3), and its radius half
    // the diagonal, sqrt(4 + 16 + 36) / 2, about 3.74.
    EXPECT_EQ(used->getBoundingSphere().center.y, 2.0);
    EXPECT_NEAR(used->getBoundingSphere().radius, 0.5 * std::sqrt(4.0 + 16.0 + 36.0), 1e-12);

    used->clear();
    EXPECT_EQ(used->getVertices().getSize(), 0u);
    EXPECT_TRUE(used->getBounds().isEmpty());
    EXPECT_EQ(used->getBoundingSphere().radius, -1.0);
}

namespace
{
    // A static mesh file written by hand: vertices whose position follows a texture coordinate in each
    // vertex, indices cycling through them, one segment.
    struct SStaticMeshFile
    {
        std::uint16_t version = 4;
        std::uint32_t vertexCount = 3;
        std::uint32_t indexCount = 6;
        TVertexComponentType positionType = TVertexComponentType::Float3;

        // Builds the file in memory behind the leading filler bytes and returns the stream
        // positioned at the file. vertexCount must not be 0 when there are indices, because they
        // are taken modulo it.
        CRefPtr<CMemoryStream> write(std::uint64_t lead) const
        {
            auto out = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(1024));
            for (std::uint64_t i = 0; i < lead; ++i)
            {
                out->writeUInt8(0xAB);
            }
            out->writeUInt32(0x6D73726Fu); // "orsm"
            out->writeUInt16(version);
            out->writeUInt32(vertexCount);
            out->writeUInt32(indexCount);
            out->writeUInt32(1);
            out->writeUInt32(0);
            for (double value : {-1.0, -1.0, -1.0, 1.0, 1.0, 1.0})
            {
                out->writeDouble(value);
            }
            out->writeFloat(0.0f);
            CVertexFormat format(nullptr);
            // The texture coordinate is added first, so the position does not start the vertex and
            // a reader has to use the format's offset.
            format.addComponentOfType(static_cast<std::int32_t>(TVertexComponent::TexCoord0),
                                      TVertexComponentType::Float2);
            format.addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), positionType);
            format.commit();
            format.write(out.get());
            const std::uint32_t size = format.getVertexSize();
            const std::uint32_t at = format.getComponentOffset(static_cast<std::int32_t>(TVertexComponent::Position));
            for (std::uint32_t v = 0; v < vertexCount; ++v)
            {
                std::vector<std::uint8_t> vertex(size, 0xEE);
                // Vertex v lies at (v, 2v, -3v), so vertex 2 is (2, 4, -6). With Float4 the fourth
                // component keeps the filler bytes.
                const float position[3] = {float(v), float(2 * v), float(-3.0 * v)};
                std::memcpy(vertex.data() + at, position, sizeof(position));
                out->writeBytes(vertex.data(), vertex.size());
            }
            for (std::uint32_t i = 0; i < indexCount; ++i)
            {
                if (indexCount < 65536)
                {
                    out->writeUInt16(static_cast<std::uint16_t>(i % vertexCount));
                }
                else
                {
                    out->writeUInt32(i % vertexCount);
                }
            }
            std::uint8_t segment[45] = {1};
            // The counts go to offsets 9 and 13, which are not multiples of four, so they are
            // copied in as bytes.
            std::memcpy(segment + 9, &indexCount, 4);
            std::memcpy(segment + 13, &vertexCount, 4);
            out->writeBytes(segment, sizeof(segment));
            out->setPosition(lead);
            return out;
        }
    };
}

TEST(CollisionMesh, StaticMeshFilesGiveTheirPositionsAndIndices)
{
    // Below 65,536 indices the file holds 16-bit ones, from there 32-bit ones.
    for (std::uint32_t count : {65535u, 65536u})
    {
        SStaticMeshFile file;
        file.indexCount = count;
        CCollisionMesh mesh{CNameTag()};
        ASSERT_TRUE(mesh.read(file.write(0).get())) << count;
        ASSERT_EQ(mesh.getIndices().getSize(), count);
        // Indices repeat 0, 1, 2: the last of 65,535 is 65534 % 3 = 2 and the last of 65,536 is
        // 65535 % 3 = 0.
        EXPECT_EQ(mesh.getIndices()[count - 1], (count - 1) % 3) << count;
        EXPECT_EQ(mesh.getIndices()[4], 1u);
        ASSERT_EQ(mesh.getVertices().getSize(), 3u);
        EXPECT_EQ(mesh.getVertices()[2].y, 4.0f);
        EXPECT_EQ(mesh.getVertices()[2].z, -6.0f);
        EXPECT_TRUE(mesh.isBoundsDirty());
    }

    Testing::CLogCapture log;
    CCollisionMesh hull{CNameTag("Hull")};
    SStaticMeshFile old;
    old.version = 3;
    CRefPtr<CMemoryStream> stream = old.write(5);
    EXPECT_FALSE(hull.read(stream.get()));
    EXPECT_EQ(stream->getPosition(), 5u);
    EXPECT_NE(log.read().find("Error: Failed to load static mesh 'Hull', file version does not match\n"),
              std::string::npos);

    SStaticMeshFile empty;
    empty.vertexCount = 0;
    empty.indexCount = 0;
    stream = empty.write(5);
    // Zero counts are refused by the return value, not by an exception.
    EXPECT_FALSE(hull.read(stream.get()));
    EXPECT_EQ(stream->getPosition(), 5u);

    SStaticMeshFile wide;
    // A four-float position throws, unlike the wrong version above, which makes read return false.
    wide.positionType = TVertexComponentType::Float4;
    EXPECT_EQ(meshFailure(hull, *wide.write(0)), "Invalid vertex position format\n");
}

namespace
{
    // The services the install would give (the name table, file locations, the manager and its type),
    // without the kernel's main log, so that the tests can capture the log themselves.
    struct PhysicsManagerTest : ::testing::Test
    {
        Testing::CTempFolder folder;
        Testing::CAliasScope aliases;
        CResourceLocationManager* locations = nullptr;
        CPhysicsManager* manager = nullptr;

        void SetUp() override
        {
            // The name table has to exist before the manager's type is registered with it.
            CNameManager::install();
            locations = new CResourceLocationManager();
            manager = new CPhysicsManager();
            CNameManager::registerTypeManager(CNameTag("CollisionMesh"), CPhysicsManager::getResourceCallbacks(),
                                              manager);
        }

        void TearDown() override
        {
            // The name table holds locations: it goes before their manager.
            CNameManager::uninstall();
            // A test may have deleted the manager already; it then leaves the pointer null, and
            // deleting null does nothing.
            delete manager;
            delete locations;
        }

        std::string writeMeshFile(const std::string& name)
        {
            const std::vector<std::uint8_t> bytes = writtenMeshFile();
            const std::string path = folder / name;
            // The temporary file object closes at the end of this statement, so the file is
            // complete when the path is returned.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
            return path;
        }
    };
}

TEST_F(PhysicsManagerTest, LoadingByNameSharesTheLiveMeshAndReportsMissingFiles)
{
    ASSERT_EQ(CPhysicsManager::getInstance(), manager);
    const std::string path = writeMeshFile("rock.col");
    CRefPtr<CCollisionMesh> first = manager->loadCollisionMesh(CNameTag("Rock"), CString(path.c_str()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getIndices().getSize(), 6u);
    EXPECT_EQ(first->getManager(), manager);
    // The second load opens nothing: the file is gone and the live mesh is returned.
    std::remove(path.c_str());
    CRefPtr<CCollisionMesh> second = manager->loadCollisionMesh(CNameTag("Rock"), CString(path.c_str()));
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(manager->findCollisionMesh(CNameTag("Rock")).get(), first.get());
    EXPECT_EQ(manager->getCollisionMesh(CNameTag("Rock")).get(), first.get());

    Testing::CLogCapture log;
    EXPECT_FALSE(manager->loadCollisionMesh(CNameTag("Gone"), CString(path.c_str())));
    EXPECT_NE(log.read().find("Error: failed to load collision mesh '" + path + "'..\n"), std::string::npos);
    // The failed mesh was dropped with its name.
    EXPECT_FALSE(manager->findCollisionMesh(CNameTag("Gone")));

    // The mesh dies with its last reference and leaves the name table.
    first = nullptr;
    // Both pointers must go: either one alone would keep the mesh alive and its name findable.
    second = nullptr;
    EXPECT_FALSE(manager->findCollisionMesh(CNameTag("Rock")));
    // Unlike findCollisionMesh, getCollisionMesh makes an empty mesh for a name that has none; the
    // missing vertices show that the old data is gone.
    CRefPtr<CCollisionMesh> fresh = manager->getCollisionMesh(CNameTag("Rock"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->getVertices().getSize(), 0u);
}

TEST_F(PhysicsManagerTest, CollisionMeshResourceTypeLoadsThroughTheNameManager)
{
    const std::vector<std::uint8_t> bytes = writtenMeshFile();
    auto good = CRefPtr<CMemoryResourceLocation>::adopt(new CMemoryResourceLocation(bytes.data(), bytes.size()));
    const std::uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto bad = CRefPtr<CMemoryResourceLocation>::adopt(new CMemoryResourceLocation(junk, sizeof(junk)));
    CNameManager::registerNamed(CNameTag("Boulder"), CNameTag("CollisionMesh"), good.get(), nullptr, false);
    // The data is not read here but when findNamed asks for it: the log capture that must see the
    // warning starts later.
    CNameManager::registerNamed(CNameTag("Pebble"), CNameTag("CollisionMesh"), bad.get(), nullptr, false);

    CRefPtr<CNamed> boulder = CNameManager::findNamed(CNameTag("Boulder"));
    auto* mesh = dynamic_cast<CCollisionMesh*>(boulder.get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getVertices().getSize(), 5u);
    EXPECT_EQ(CPhysicsManager::getInstance()->findCollisionMesh(CNameTag("Boulder")).get(), mesh);

    Testing::CLogCapture log;
    CRefPtr<CNamed> pebble = CNameManager::findNamed(CNameTag("Pebble"));
    auto* empty = dynamic_cast<CCollisionMesh*>(pebble.get());
    // A failed load by this route still gives a mesh, an empty one, whereas loadCollisionMesh
    // returns null and drops the name.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getVertices().getSize(), 0u);
    EXPECT_NE(log.read().find("Warning: failed to load collision mesh, using empty collision mesh..\n"),
              std::string::npos);
}

TEST_F(PhysicsManagerTest, ManagerRefusesOtherKinds)
{
    // This object lives on the stack, so destroyObject has to refuse it before deleting anything.
    CMemoryStream notAMesh(4);
    for (int operation = 0; operation < 3; ++operation)
    {
        std::string message = "<no exception>";
        try
        {
            if (operation == 0)
            {
                manager->add(&notAMesh);
            }
            else if (operation == 1)
            {
                manager->remove(&notAMesh);
            }
            else
            {
                manager->destroyObject(&notAMesh);
            }
        }
        catch (const CException& e)
        {
            message = e.getMessage().getBuffer();
        }
        EXPECT_EQ(message, "Unknown physics resource type\n") << operation;
    }
}

// A physics world that outlives the manager still holds meshes: they leave the manager when it goes, and their
// last release deletes them instead of handing them to the deleted manager.
TEST_F(PhysicsManagerTest, MeshesHeldByAWorldOutliveTheirManager)
{
    auto world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
    CRefPtr<CCollisionMesh> mesh = manager->getCollisionMesh(CNameTag("Survivor"));
    ASSERT_TRUE(mesh);
    mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(1.0f, 2.0f, 3.0f));
    auto instance =
        CRefPtr<CPhysicsCollisionMeshInstance>::adopt(world->createCollisionMeshInstance(mesh.get(), 2.0));
    CRefPtr<CCollisionMesh> kept = manager->getCollisionMesh(CNameTag("Kept"));
    // Leaves the world's instance holding this mesh, while kept holds the other one directly.
    mesh = nullptr;
    ASSERT_EQ(instance->getMesh()->getManager(), manager);

    delete manager;
    // Set to null so that TearDown does not delete the manager a second time.
    manager = nullptr;
    EXPECT_EQ(CPhysicsManager::getInstance(), nullptr);
    EXPECT_EQ(instance->getMesh()->getManager(), nullptr);
    EXPECT_EQ(kept->getManager(), nullptr);
    EXPECT_EQ(instance->getMesh()->getVertices().getSize(), 1u);
    // The releases happen in the test body, with the manager already gone but the name table still
    // installed.
    kept = nullptr;
    instance = nullptr;
    world->completeStep();
    world = nullptr;
}

TEST(CollisionMesh, AreaIsTheSumOfTheTrianglesAndFollowsChanges)
{
    CRefPtr<CCollisionMesh> mesh = makeMesh();
    EXPECT_FLOAT_EQ(mesh->getArea(), 4.0f + 12.0f);
    // Triangle 0, 1, 2 grows to 4 * 4 / 2 = 8. The area was already asked for once, so a stale sum
    // would show.
    mesh->setVertex(1, SVec3DF(4.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(mesh->getArea(), 8.0f + 12.0f);

    CMemoryStream stream(256);
    mesh->write(&stream);
    stream.setPosition(0);
    CCollisionMesh copy{CNameTag()};
    ASSERT_TRUE(copy.read(&stream));
    EXPECT_FLOAT_EQ(copy.getArea(), 20.0f);

    // A triangle naming a missing vertex and a trailing incomplete one add nothing.
    for (std::uint32_t index : {0u, 1u, 9u, 0u, 1u})
    {
        mesh->setIndex(CCollisionMesh::AppendIndex, index);
    }
    // The list now has 11 indices: the third triangle names vertex 9 in a mesh of five, and the
    // last two indices form no triangle.
    EXPECT_FLOAT_EQ(mesh->getArea(), 20.0f);
    mesh->clear();
    EXPECT_EQ(mesh->getArea(), 0.0f);
}
