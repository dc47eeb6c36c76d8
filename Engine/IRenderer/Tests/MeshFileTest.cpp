/*
 * Checks that meshes survive being saved and loaded, that the bytes of the record follow a fixed
 * layout, and that damaged records are refused. Good records come from saving a mesh with varied
 * contents; records of chosen versions are written field by field, and bad ones are made by
 * overwriting bytes of a good one. A Python script reads the layout independently of the engine's
 * own reader. Offsets inside a record count from its first byte, and the header's offsets and
 * counts are what many of the tests read or patch.
 */
#include "IKernel/Resources/CMemoryStream.h"
#include "MeshTestSupport.h"
#include "RendererTestHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class MeshFileTest : public MeshFixture
    {
    protected:
        // A mesh with every kind of content: four streams, two primitives, three bones, two sockets.
        CRefPtr<CMesh> makeRichMesh()
        {
            CRefPtr<CMesh> mesh = makeMesh();
            // The stream ids have gaps, so ids and the number of streams cannot be confused, and
            // the four element types each appear once.
            mesh->createStream(0, TMeshStreamType::Float3, false);
            mesh->createStream(2, TMeshStreamType::Float4, true);
            mesh->createStream(4, TMeshStreamType::Color, false);
            mesh->createStream(6, TMeshStreamType::Float2, false);
            mesh->beginVertices(0, 3);
            // The triangles below have areas 6 (legs 3 and 4) and 4 (legs 4 and 2), and the box
            // runs from the origin to 3, 4, 2. Later tests rely on these numbers.
            const SVec3DF positions[4] = {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}, {0, 0, 2}};
            for (unsigned v = 0; v < 4; ++v)
            {
                mesh->setStreamData(v, 0, positions[v]);
                mesh->setStreamData(v, 2, SVec4DF(1, 0, 0, static_cast<float>(v)));
                mesh->setStreamData(v, 4, SColorB(static_cast<std::uint8_t>(v), 2, 3, 4));
                mesh->setStreamData(v, 6, SVec2DF(0.5f, static_cast<float>(v)));
            }
            mesh->endVertices();
            mesh->beginIndices(0, 5);
            const unsigned indices[6] = {0, 1, 2, 0, 2, 3};
            for (unsigned i = 0; i < 6; ++i)
            {
                mesh->setIndex(i, indices[i]);
            }
            mesh->endIndices();
            addPrimitive(*mesh, 0, 3);
            addPrimitive(*mesh, 3, 3);
            // One primitive gets a name and the other a material id, so both the filled and the
            // unfilled form of these fields go through the file.
            mesh->getData().m_primitives[0].m_name = "Hull";
            mesh->getData().m_primitives[1].m_materialID = CNameTag("steel").getID();

            CMeshData& data = mesh->getData();
            data.m_skeleton = CRefPtr<CSkeleton>::adopt(new CSkeleton());
            float matrix[16] = {};
            for (int i = 0; i < 16; ++i)
            {
                // Sixteen different values make a swapped or shifted matrix element show up after
                // loading.
                matrix[i] = static_cast<float>(i);
            }
            // The last argument is the parent's index, with -1 for a root. Each bone names one
            // added before it, and addBone returns the new bone's index.
            EXPECT_EQ(data.m_skeleton->addBone(CNameTag("root").getID(), matrix, -1), 0u);
            EXPECT_EQ(data.m_skeleton->addBone(CNameTag("arm").getID(), matrix, 0), 1u);
            EXPECT_EQ(data.m_skeleton->addBone(CNameTag("hand").getID(), matrix, 1), 2u);
            for (const char* name : {"muzzle", ""})
            {
                auto socket = CRefPtr<CMeshSocket>::adopt(new CMeshSocket());
                // The second socket has no name and takes id 0 directly, without going through
                // CNameTag.
                socket->m_nameID = name[0] != 0 ? CNameTag(name).getID() : 0u;
                socket->m_position = SVec3DF(1, 2, 3);
                socket->m_rotation = SVec4DF(0, 0, 0.5f, 0.5f);
                data.m_sockets.add(socket);
            }
            return mesh;
        }

        static std::vector<std::uint8_t> bytesOf(CMemoryStream& stream)
        {
            CArray<char> data = stream.copyData();
            return std::vector<std::uint8_t>(data.getData(), data.getData() + data.getSize());
        }

        static std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
        {
            std::uint32_t value = 0;
            // Copying the bytes works at offsets that are not aligned for a 32-bit read. The value
            // comes out in the host's byte order, which has to match the file's little-endian one.
            std::memcpy(&value, bytes.data() + offset, 4);
            return value;
        }
    };

    // Writes records of older versions by hand.
    class CMeshRecordWriter
    {
    public:
        // The version decides which header fields are written, and with them the offsets of the
        // sections behind the header.
        explicit CMeshRecordWriter(std::uint16_t version) : m_version(version) {}

        // A triangle of three positions, one primitive, optional sockets fields.
        void write(CMemoryStream& out, std::uint32_t socketCount, std::uint32_t socketsOffset)
        {
            // Version 2 has 8 bytes of magic, version and segment count, 28 of offsets and counts,
            // 48 of box and 2 single bytes, 86 in total. Version 3 adds two socket fields for 94,
            // and version 4 a float area for 98.
            const std::uint32_t header = m_version == 2 ? 86 : (m_version == 3 ? 94 : 98);
            const std::uint32_t streams = header;
            // The sections follow one another without gaps. In version 4 the stream starts at 98
            // and takes 2 bytes plus three positions of 12, the indices start at 136 and take 6,
            // the segment starts at 142 and takes 46, and the skeleton offset is 188.
            const std::uint32_t indices = streams + 2 + 36;
            const std::uint32_t segments = indices + 6;
            const std::uint32_t skeleton = segments + 46;
            // Written with the low byte first, this reads "ormm" in the file.
            out.writeUInt32(0x6D6D726Fu);
            out.writeUInt16(m_version);
            out.writeUInt16(1);
            out.writeUInt32(segments);
            out.writeUInt32(streams);
            out.writeUInt32(indices);
            out.writeUInt32(3);
            // No bones, so the skeleton offset that follows points at the end of the segment.
            out.writeUInt32(0);
            out.writeUInt32(skeleton);
            out.writeUInt32(3);
            if (m_version >= 3)
            {
                out.writeUInt32(socketCount);
                out.writeUInt32(socketsOffset);
            }
            // The box is stored as doubles, the minimum corner before the maximum.
            for (double value : {0.0, 0.0, 0.0, 3.0, 4.0, 0.0})
            {
                out.writeDouble(value);
            }
            // The two bytes say that indices are 16 bits wide and that one stream follows.
            out.writeUInt8(0);
            out.writeUInt8(1);
            if (m_version >= 4)
            {
                // The triangle's real area is 6, so 99 reveals whether a reader took the stored
                // value or calculated its own.
                out.writeFloat(99.0f);
            }
            // Type 0 and id 0: positions of three floats.
            out.writeUInt8(0);
            out.writeUInt8(0);
            for (float value : {0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 4.0f, 0.0f})
            {
                out.writeFloat(value);
            }
            for (std::uint16_t index : {0, 1, 2})
            {
                out.writeUInt16(index);
            }
            // A name length of 0 with no name bytes, then primitive type 1.
            out.writeUInt8(0);
            out.writeUInt8(1);
            // The first four values are index start, vertex start, index count and vertex count.
            for (std::uint32_t value : {0u, 0u, 3u, 0u, 0u})
            {
                out.writeUInt32(value);
            }
            for (int i = 0; i < 6; ++i)
            {
                out.writeFloat(0.0f);
            }
        }

    private:
        std::uint16_t m_version;
    };
} // namespace

TEST_F(MeshFileTest, SavedMeshLoadsBackWhole)
{
    CRefPtr<CMesh> mesh = makeRichMesh();
    CMemoryStream stream(64);
    // The filler puts the record at byte 100. An offset counted from the start of the stream would
    // then come out 100 too high.
    for (int i = 0; i < 100; ++i)
    {
        stream.writeUInt8(0xEE);
    }
    mesh->save(stream);
    const std::vector<std::uint8_t> bytes = bytesOf(stream);
    // Offsets count from the record's first byte; the streams follow the 98-byte header.
    EXPECT_EQ(u32At(bytes, 100 + 12), 98u);
    // The header counts the streams present, which is 4, in byte 93. Byte 92 is 0 because six
    // small indices fit in 16 bits.
    EXPECT_EQ(bytes[100 + 93], 4u);
    EXPECT_EQ(bytes[100 + 92], 0u);

    CRefPtr<CMesh> copy = makeMesh();
    stream.setPosition(100);
    ASSERT_TRUE(copy->load(stream));
    // Loading has to stop exactly behind the record, so that a caller can read on from there.
    EXPECT_EQ(stream.getPosition(), bytes.size());
    const CMeshData& data = copy->getData();
    EXPECT_EQ(data.m_vertexCount, 4u);
    // In memory the count is the highest id plus one: ids 0, 2, 4 and 6 give 7, although the file
    // says 4.
    EXPECT_EQ(data.m_streamCount, 7u);
    EXPECT_EQ(data.m_triangleCount, 2u);
    for (unsigned id = 0; id < C_MESH_MAX_STREAMS; ++id)
    {
        ASSERT_EQ(copy->hasStream(id), mesh->hasStream(id)) << id;
        if (!mesh->hasStream(id))
        {
            continue;
        }
        const SMeshStream* original = mesh->getStream(id);
        const SMeshStream* loaded = copy->getStream(id);
        EXPECT_EQ(loaded->m_type, original->m_type);
        EXPECT_EQ(std::memcmp(loaded->m_data, original->m_data, 4 * original->m_stride), 0) << id;
        // The file keeps no flag: ids 1 to 3 come back normalised, the others not.
        EXPECT_EQ(loaded->m_normalized, id >= 1 && id <= 3) << id;
    }
    EXPECT_EQ(indicesOf(*copy), (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(copy->getPrimitiveCount(), 2u);
    EXPECT_STREQ(data.m_primitives[0].m_name.getBuffer(), "Hull");
    EXPECT_EQ(data.m_primitives[1].m_materialID, CNameTag("steel").getID());
    EXPECT_EQ(data.m_primitives[1].m_indexStart, 3u);
    EXPECT_EQ(data.m_primitives[1].m_type, 1u);
    // Element 5 is the largest z. The second primitive reaches vertex 3, which lies at z = 2.
    EXPECT_FLOAT_EQ(data.m_primitives[1].m_boundingBox[5], 2.0f);
    EXPECT_EQ(data.m_boundingBox.max.y, 4.0);
    // Halfway between 0 and 3 in x; the centre's y below is halfway between 0 and 4.
    EXPECT_EQ(data.m_boundingSphere.center.x, 1.5);
    EXPECT_EQ(copy->getCenter().y, 2.0f);
    EXPECT_FLOAT_EQ(data.m_surfaceArea, mesh->getSurfaceArea());
    // The first triangle alone has area 6, so a larger result shows that the second was counted
    // too.
    EXPECT_GT(data.m_surfaceArea, 6.0f);

    ASSERT_TRUE(data.m_skeleton);
    ASSERT_EQ(data.m_skeleton->getBoneCount(), 3u);
    CBone* hand = data.m_skeleton->getBone(2);
    // The parent is stored as an index but loaded as a pointer, which must lead to a bone of the
    // new skeleton.
    EXPECT_EQ(hand->m_parent, data.m_skeleton->getBone(1));
    EXPECT_EQ(hand->m_nameID, CNameTag("hand").getID());
    EXPECT_EQ(hand->m_matrix[15], 15.0f);
    EXPECT_EQ(data.m_skeleton->getBone(0)->m_parent, nullptr);
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { data.m_skeleton->getBone(3); }), "Invalid index!");

    ASSERT_EQ(data.m_sockets.getSize(), 2u);
    CRefPtr<CMeshSocket> muzzle = CMeshSocket::findSocket(data.m_sockets, CNameTag("muzzle").getID());
    ASSERT_TRUE(muzzle);
    EXPECT_EQ(muzzle->m_position.z, 3.0f);
    EXPECT_EQ(muzzle->m_rotation.w, 0.5f);
    EXPECT_EQ(data.m_sockets[1]->m_nameID, 0u);
    EXPECT_FALSE(CMeshSocket::findSocket(data.m_sockets, CNameTag("nothing").getID()));

    // Everything is marked for upload; the file's bounds stand.
    EXPECT_FALSE(copy->areBoundsDirty());
    EXPECT_TRUE(copy->arePrimitivesDirty());
    // The ends are the last changed elements: 3 for four vertices and 5 for six indices.
    EXPECT_EQ(copy->getDirtyVertexEnd(), 3u);
    EXPECT_EQ(copy->getDirtyIndexEnd(), 5u);
    copy->updateBuffers();
    EXPECT_EQ(copy->getRenderMeshes().getSize(), 2u);
}

TEST_F(MeshFileTest, PythonReadsTheRecordLayout)
{
    CRefPtr<CMesh> mesh = makeRichMesh();
    CMemoryStream stream(64);
    mesh->save(stream);
    const std::vector<std::uint8_t> bytes = bytesOf(stream);

    // mkstemp writes the chosen name over the X characters, so the path has to be a writable
    // array.
    char path[] = "/tmp/orvane_mesh_XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The file is complete and closed before the script opens it by name.
    close(descriptor);
    // An independent reader of the documented layout: header, streams, indices, segments, bones, sockets.
    const std::string script = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
magic, ver, nseg, oseg, ostr, oind, nv, nbone, oskel, nind, nsock, osock = struct.unpack_from('<4sHHIIIIIIIII', b, 0)
box = struct.unpack_from('<6d', b, 44)
wide, nstr, area = struct.unpack_from('<BBf', b, 92)
p = 98
assert ostr == p
ids = []
for s in range(nstr):
    t, i = b[p], b[p + 1]
    ids.append((t, i)); p += 2 + nv * [12, 8, 16, 4][t]
assert oind == p
idx = struct.unpack_from('<%d%s' % (nind, 'I' if wide else 'H'), b, p); p += nind * (4 if wide else 2)
assert oseg == p
names = []
for s in range(nseg):
    n = b[p]; names.append(b[p + 1:p + 1 + n].decode()); p += 1 + n + 1 + 20 + 24
assert oskel == p
parents = [struct.unpack_from('<h', b, p + 72 * k + 70)[0] for k in range(nbone)]; p += 72 * nbone
assert osock == p
for s in range(nsock):
    n = struct.unpack_from('<I', b, p)[0]; p += 4 + n + 28
assert p == len(b)
print(magic.decode(), ver, nv, ids, list(idx), names, parents, nsock, box[4], end='')
)PY";
    // The script walks the record section by section and asserts that each stored offset equals
    // the position reached so far, and that the last section ends with the file. Its formats start
    // with '<', which means little-endian without padding.
    char scriptPath[] = "/tmp/orvane_mesh_reader_XXXXXX";
    const int scriptDescriptor = mkstemp(scriptPath);
    ASSERT_GE(scriptDescriptor, 0);
    ASSERT_EQ(write(scriptDescriptor, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(scriptDescriptor);
    // Error output is joined to normal output, so a failed assertion in the script appears in the
    // text compared at the end.
    const std::string command = std::string("/usr/bin/python3 ") + scriptPath + " " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // fgets returns at most 511 characters at a time, so longer output is put together from
    // several reads.
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
    {
        output += buffer;
    }
    // pclose waits for the script to finish, so the files must not be removed before it.
    pclose(pipe);
    std::remove(path);
    std::remove(scriptPath);
    // In order: magic, version, vertex count, (type, id) of the streams, indices, names, bone
    // parents, socket count and the largest y of the box.
    EXPECT_EQ(output, "ormm 4 4 [(0, 0), (2, 2), (3, 4), (1, 6)] [0, 1, 2, 0, 2, 3] ['Hull', ''] [-1, 0, 1] 2 4.0");
}

TEST_F(MeshFileTest, IndexWidthFollowsCountAndValues)
{
    struct SCase
    {
        unsigned count;
        unsigned largest;
        std::uint8_t flag;
    };
    // Either reason is enough for 32-bit indices: many indices with small values, or few with a
    // value above 65535. The middle case has the largest value that still fits in 16 bits.
    for (const SCase& c : {SCase{70000, 2, 1}, SCase{300, 65535, 0}, SCase{3, 70000, 1}})
    {
        CRefPtr<CMesh> mesh = makeMesh();
        mesh->createStream(0, TMeshStreamType::Float3, false);
        // The mesh gets vertices up to the largest index, because loading refuses an index without
        // a vertex.
        mesh->beginVertices(0, c.largest);
        mesh->endVertices();
        // The last index is chosen so that the count is a multiple of three. 70000 leaves a
        // remainder of 1, so 2 are added: the last index is 70001 and the count 70002. 300 and 3
        // stay as they are.
        mesh->beginIndices(0, c.count - 1 + (3 - c.count % 3) % 3);
        mesh->setIndex(1, c.largest);
        mesh->endIndices();
        CMemoryStream stream(64);
        mesh->getData().write(stream);
        const std::vector<std::uint8_t> bytes = bytesOf(stream);
        EXPECT_EQ(bytes[92], c.flag) << c.count;
        // Bytes 8 and 16 hold the offsets of segments and indices. The segments follow the indices
        // directly, so the difference is the size of the index data: 600 bytes for 300 narrow
        // indices.
        const std::uint32_t indexBytes = u32At(bytes, 8) - u32At(bytes, 16);
        EXPECT_EQ(indexBytes, mesh->getIndexCount() * (c.flag == 1 ? 4u : 2u)) << c.count;

        CRefPtr<CMesh> copy = makeMesh();
        stream.setPosition(0);
        ASSERT_TRUE(copy->load(stream));
        EXPECT_EQ(copy->getData().m_indices[1], c.largest);
    }
}

TEST_F(MeshFileTest, LongPrimitiveNamesAreCutTo255Bytes)
{
    CRefPtr<CMesh> mesh = makeMesh();
    addPrimitive(*mesh, 0, 0);
    // The length is stored in a single byte. 300 would wrap to 44 there, and the reader would take
    // the rest of the name for other fields.
    mesh->getData().m_primitives[0].m_name = CString(std::string(300, 'n').c_str());
    CMemoryStream stream(64);
    mesh->save(stream);
    stream.setPosition(0);
    CRefPtr<CMesh> copy = makeMesh();
    ASSERT_TRUE(copy->load(stream));
    EXPECT_EQ(copy->getData().m_primitives[0].m_name.getLength(), 255);
}

TEST_F(MeshFileTest, OlderVersionsReadWithoutTheirMissingFields)
{
    for (std::uint16_t version : {2, 3})
    {
        CMemoryStream stream(64);
        // Version 3 with no sockets: the sockets offset is not looked at.
        CMeshRecordWriter(version).write(stream, 0, 12345);
        stream.setPosition(0);
        CRefPtr<CMesh> mesh = makeMesh();
        ASSERT_TRUE(mesh->load(stream)) << version;
        EXPECT_EQ(mesh->getVertexCount(), 3u);
        EXPECT_EQ(mesh->getBoundingBox().max.y, 4.0);
        // These versions store no area, so it has to come from the geometry: 3 * 4 / 2 = 6.
        EXPECT_FLOAT_EQ(mesh->getSurfaceArea(), 6.0f) << version;
        EXPECT_EQ((*mesh->getStreamFloat3(0))[1].x, 3.0f);
    }
    CMemoryStream stream(64);
    CMeshRecordWriter(4).write(stream, 0, 0);
    stream.setPosition(0);
    CRefPtr<CMesh> mesh = makeMesh();
    ASSERT_TRUE(mesh->load(stream));
    // Version 4 stores the area, and the stored value wins over the 6 that the triangle would
    // give.
    EXPECT_EQ(mesh->getSurfaceArea(), 99.0f);
}

TEST_F(MeshFileTest, WrongMagicOrVersionLeavesTheStreamAtTheRecord)
{
    for (const char* magic : {"ormm", "ormx"})
    {
        CMemoryStream stream(64);
        // One byte in front puts the record at position 1, so a reader that went back to the start
        // of the stream would be caught.
        stream.writeUInt8(7);
        stream.writeBytes(magic, 4);
        // With the right magic, version 5 alone must be enough for a refusal.
        stream.writeUInt16(5);
        stream.setPosition(1);
        CRefPtr<CMesh> mesh = makeMesh();
        // An unknown record is reported by the return value and not by an exception, so the caller
        // can try something else at the same position.
        EXPECT_FALSE(mesh->load(stream)) << magic;
        EXPECT_EQ(stream.getPosition(), 1u);
    }
}

TEST_F(MeshFileTest, SecondRootBoneIsLeftOut)
{
    CRefPtr<CMesh> mesh = makeRichMesh();
    CMemoryStream stream(64);
    mesh->save(stream);
    std::vector<std::uint8_t> bytes = bytesOf(stream);
    const std::uint32_t skeleton = u32At(bytes, 28);
    const std::int16_t root = -1;
    // A bone record takes 72 bytes and keeps its parent as a 16-bit number at byte 70. This turns
    // the third bone, "hand", into a second root.
    std::memcpy(bytes.data() + skeleton + 2 * 72 + 70, &root, 2);
    CMemoryStream patched(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read);
    CRefPtr<CMesh> copy = makeMesh();
    // The extra root is dropped without failing the load, and the bones before it stay.
    ASSERT_TRUE(copy->load(patched));
    ASSERT_EQ(copy->getData().m_skeleton->getBoneCount(), 2u);
    EXPECT_EQ(copy->getData().m_skeleton->getBone(1)->m_nameID, CNameTag("arm").getID());
}

TEST_F(MeshFileTest, StreamsWithoutVerticesSaveAndLoad)
{
    CRefPtr<CMesh> mesh = makeMesh();
    mesh->createStream(0, TMeshStreamType::Float3, false);
    mesh->createStream(5, TMeshStreamType::Float2, false);
    CMemoryStream stream(64);
    mesh->save(stream);
    stream.setPosition(0);
    CRefPtr<CMesh> copy = makeMesh();
    ASSERT_TRUE(copy->load(stream));
    EXPECT_TRUE(copy->hasStream(5));
    // With no vertices there is nothing to store, so the stream exists while its data pointer is
    // null. Code going through the streams has to expect that.
    EXPECT_EQ(copy->getStream(5)->m_data, nullptr);
    EXPECT_EQ(copy->getVertexCount(), 0u);
    copy->updateBuffers();
    // A stream without data gets no vertex buffer, and updating such a mesh does not throw.
    EXPECT_EQ(copy->getVertexBuffer(0), nullptr);
}

TEST_F(MeshFileTest, DamagedRecordsAreRefused)
{
    CRefPtr<CMesh> mesh = makeRichMesh();
    CMemoryStream stream(64);
    mesh->save(stream);
    const std::vector<std::uint8_t> good = bytesOf(stream);

    struct SCase
    {
        std::size_t offset;
        std::uint32_t value;
        const char* expected;
    };
    // The header keeps the offsets of streams, indices, segments, skeleton and sockets at bytes
    // 12, 16, 8, 28 and 40. The first case is one byte short of the correct 98.
    const SCase offsetCases[] = {
        {12, 97, "Invalid stream offset!\n"},
        {16, 1, "Invalid indices offset!\n"},
        {8, 1, "Invalid mesh segments offset!\n"},
        {28, 1, "Invalid skeleton offset!\n"},
        {40, 1, "Invalid sockets offset!\n"},
    };
    for (const SCase& c : offsetCases)
    {
        std::vector<std::uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        CMemoryStream damaged(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read);
        // Wrong offsets raise CInternalErrorException, while the counts below raise
        // CInvalidDataException; thrownMessage is told which to expect.
        EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { makeMesh()->load(damaged); }), c.expected);
    }

    // Counts that the rest of the stream cannot hold, and indices past the vertices.
    const SCase dataCases[] = {
        {20, 0x40000000u, "Mesh data runs past the end of the stream\n"},
        {32, 0xFFFFFFF0u, "Mesh data runs past the end of the stream\n"},
        {24, 0x10000000u, "Mesh data runs past the end of the stream\n"},
        {36, 0x10000000u, "Mesh data runs past the end of the stream\n"},
    };
    // The patched fields are the counts of vertices, indices, bones and sockets. 0x40000000
    // vertices of 12 bytes make a product that is 0 in 32 bits, so a size calculated that narrowly
    // would seem to fit.
    for (const SCase& c : dataCases)
    {
        std::vector<std::uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        CMemoryStream damaged(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read);
        EXPECT_EQ(thrownMessage<CInvalidDataException>([&] { makeMesh()->load(damaged); }), c.expected) << c.offset;
    }
    std::vector<std::uint8_t> bytes = good;
    const std::uint32_t indices = u32At(bytes, 16);
    // Four vertices allow indices 0 to 3, so 4 is the smallest bad value. It replaces the second
    // of the 16-bit indices.
    const std::uint16_t outside = 4;
    std::memcpy(bytes.data() + indices + 2, &outside, 2);
    CMemoryStream damaged(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read);
    EXPECT_EQ(thrownMessage<CInvalidDataException>([&] { makeMesh()->load(damaged); }),
              "Mesh index out of the vertex range\n");

    bytes = good;
    // Byte 98 is the type of the first stream. The types in these records run from 0 to 3.
    bytes[98] = 7;
    CMemoryStream badType(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read);
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { makeMesh()->load(badType); }),
              "Unrecognized stream type!\n");
}

// Segments and bones that name data past what the record holds are refused with the reader's own messages.
TEST_F(MeshFileTest, RangesPastTheRecordAreRefused)
{
    // A file made outside: no positions, so nothing later checks its segment starting at index 1000.
    CRefPtr<CMemoryStream> outside = readTestData("Malformed/segment-past-indices.ormm");
    // Makes sure that the file was really read, so the refusal below comes from its contents and
    // not from an empty stream.
    ASSERT_GT(outside->getSize(), 100u);
    EXPECT_EQ(thrownMessage<CInvalidDataException>([&] { makeMesh()->load(*outside); }),
              "Mesh segment out of the index range\n");

    CRefPtr<CMesh> mesh = makeRichMesh();
    CMemoryStream stream(64);
    mesh->save(stream);
    const std::vector<std::uint8_t> good = bytesOf(stream);
    const std::uint32_t segments = u32At(good, 8);
    const std::uint32_t skeleton = u32At(good, 28);
    struct SPatch
    {
        // The offset counts from the start of the record, and the last member says how many low
        // bytes of the value are written: 2 for bone parents, 4 for the other fields.
        std::size_t offset;
        std::uint32_t value;
        std::size_t bytes;
    };
    struct SCase
    {
        const char* what;
        std::vector<SPatch> patches;
        const char* expected;
    };
    // The first segment is "Hull": a length byte, four letters and the type take 6 bytes, so index
    // start, vertex start, index count and vertex count lie at 6, 10, 14 and 18. The first case
    // covers indices 4 to 6 of six. In the second, 3 + 0xFFFFFFFF wraps to 2, which would pass a
    // check on the sum in 32 bits. In the first bone case, bone 1 names bone 2, which comes after
    // it.
    const SCase cases[] = {
        {"indices past the end", {{segments + 6, 4, 4}}, "Mesh segment out of the index range\n"},
        {"index count wrapping around", {{segments + 6, 3, 4}, {segments + 14, 0xFFFFFFFFu, 4}},
         "Mesh segment out of the index range\n"},
        // Without an index count the segment draws vertices 2 to 4 of 4.
        {"vertices past the end", {{segments + 14, 0, 4}, {segments + 10, 2, 4}, {segments + 18, 3, 4}},
         "Mesh segment out of the vertex range\n"},
        {"bone parent not read yet", {{skeleton + 72 + 70, 2, 2}}, "Mesh bone parent out of the bone range\n"},
        {"bone parent far past the bones", {{skeleton + 2 * 72 + 70, 0x7FFF, 2}},
         "Mesh bone parent out of the bone range\n"},
    };
    for (const SCase& c : cases)
    {
        // Starting from a fresh copy keeps the patches of one case out of the next.
        std::vector<std::uint8_t> bytes = good;
        for (const SPatch& patch : c.patches)
        {
            std::memcpy(bytes.data() + patch.offset, &patch.value, patch.bytes);
        }
        CMemoryStream damaged(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read);
        // Several cases share a message, so the description tells which one failed.
        EXPECT_EQ(thrownMessage<CInvalidDataException>([&] { makeMesh()->load(damaged); }), c.expected) << c.what;
    }
}
