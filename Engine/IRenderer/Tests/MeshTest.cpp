/*
 * Checks the mesh model itself: creating and destroying streams, building vertices, indices and
 * primitives between begin and end calls, and deriving bounds, area and normals. A begin call
 * grows the arrays at once, the set calls write into the opened range and the end call closes it;
 * while one builder is open, the others and stream changes are refused. Edits leave dirty ranges
 * or flags behind, which updateBuffers clears, so tests often call it first to see what the next
 * step marks. Refusals are compared by exception type and exact message, and often followed by a
 * check that the mesh was not changed.
 */
#include "MeshTestSupport.h"
#include "RendererTestHelpers.h"

#include <cmath>
#include <functional>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using MeshModelTest = MeshFixture;

    void expectVec3(const SVec3DF& actual, float x, float y, float z, float tolerance = 1e-5f)
    {
        EXPECT_NEAR(actual.x, x, tolerance);
        EXPECT_NEAR(actual.y, y, tolerance);
        EXPECT_NEAR(actual.z, z, tolerance);
    }

    void expectColor(const SColorB& actual, int r, int g, int b, int a)
    {
        EXPECT_EQ(actual.r, r);
        EXPECT_EQ(actual.g, g);
        EXPECT_EQ(actual.b, b);
        EXPECT_EQ(actual.a, a);
    }
} // namespace

TEST_F(MeshModelTest, NewMeshIsEmptyAndRegisteredByName)
{
    CRefPtr<CMesh> mesh = makeMesh("Hull");
    EXPECT_EQ(mesh->getVertexCount(), 0u);
    EXPECT_EQ(mesh->getIndexCount(), 0u);
    EXPECT_TRUE(mesh->getBoundingBox().isEmpty());
    // A radius of -1 stands for a sphere that encloses nothing, as a zero radius would still be a
    // point.
    EXPECT_EQ(mesh->getBoundingSphere().radius, -1.0);
    EXPECT_EQ(mesh->getDirtyVertexStart(), CMesh::None);
    EXPECT_EQ(mesh->getDirtyIndexStart(), CMesh::None);
    EXPECT_FALSE(mesh->areBoundsDirty());
    EXPECT_FALSE(mesh->arePrimitivesDirty());
    // The geometry manager hands back the live mesh of the name.
    EXPECT_EQ(makeMesh("Hull").get(), mesh.get());
}

TEST_F(MeshModelTest, CreatingStreamsFillsDefaultsAndMarksVertices)
{
    CRefPtr<CMesh> mesh = makeMesh();
    mesh->createStream(0, TMeshStreamType::Float3, false);
    // There are no vertices yet, so the stream has a type and a stride (three floats, 12 bytes)
    // but no storage.
    EXPECT_EQ(mesh->getStream(0)->m_data, nullptr);
    EXPECT_EQ(mesh->getStream(0)->m_stride, 12u);
    EXPECT_TRUE(mesh->areBoundsDirty());

    fill(*mesh, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}}, {});
    ASSERT_EQ(mesh->getVertexCount(), 5u);
    // Clears the dirty range left by fill, so that the range checked below can come just from the
    // new streams.
    mesh->updateBuffers();
    EXPECT_EQ(mesh->getDirtyVertexStart(), CMesh::None);

    mesh->createStream(4, TMeshStreamType::Color, false);
    mesh->createStream(7, TMeshStreamType::Float2, false);
    CArray<SColorB>* colors = mesh->getStreamColor(4);
    ASSERT_NE(colors, nullptr);
    ASSERT_EQ(colors->getSize(), 5u);
    // Streams added to a mesh with vertices are filled to the same length, colours with opaque
    // white.
    expectColor((*colors)[4], 255, 255, 255, 255);
    EXPECT_EQ(mesh->getStream(4)->m_stride, 4u);
    // The stream record points straight into the typed array's storage, so the two have to be kept
    // in step when the array moves.
    EXPECT_EQ(mesh->getStream(7)->m_data, mesh->getStreamFloat2(7)->getData());
    EXPECT_EQ(mesh->getDirtyVertexStart(), 0u);
    EXPECT_EQ(mesh->getDirtyVertexEnd(), 4u);
    // The count is the highest ID used plus one, not the number of streams: 0, 4 and 7 exist, and
    // the count is 8.
    EXPECT_EQ(mesh->getData().m_streamCount, 8u);

    mesh->destroyStream(7);
    EXPECT_FALSE(mesh->hasStream(7));
    // Destroying the highest stream leaves the count alone, so code looping up to it must expect
    // empty slots.
    EXPECT_EQ(mesh->getData().m_streamCount, 8u);
}

TEST_F(MeshModelTest, StreamCallsRefuseBadIdsTypesAndOpenBuilders)
{
    CRefPtr<CMesh> mesh = makeMesh();
    mesh->createStream(1, TMeshStreamType::Float3, true);
    // A refused call and its message. The calls run in the loop below, against the one stream made
    // above, a Float3 with ID 1.
    struct SCase
    {
        const char* expected;
        std::function<void()> call;
    };
    const SCase cases[] = {
        {"Invalid stream ID", [&] { mesh->createStream(15, TMeshStreamType::Float3, false); }},
        {"A stream of that ID already exists.", [&] { mesh->createStream(1, TMeshStreamType::Float2, false); }},
        {"Invalid stream ID", [&] { mesh->destroyStream(15); }},
        {"A stream of that ID does not exist.", [&] { mesh->destroyStream(2); }},
        {"Invalid stream ID", [&] { mesh->getStream(15); }},
        {"Invalid stream ID", [&] { mesh->getStreamFloat3(15); }},
        {"Stream type is not valid", [&] { mesh->getStreamFloat2(1); }},
        {"Stream type is not valid", [&] { mesh->getStreamColor(1); }},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(thrownMessage<CInternalErrorException>(c.call), c.expected);
    }
    // Asking whether a stream exists accepts an ID out of range, while the getters throw for it.
    EXPECT_FALSE(mesh->hasStream(15));
    // A valid ID without a stream gives null; an existing stream of another type throws instead.
    EXPECT_EQ(mesh->getStreamFloat4(2), nullptr);
    // An unknown type raises a different exception from a bad ID, and must not leave a half-made
    // stream 2 behind.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>(
                  [&] { mesh->createStream(2, static_cast<TMeshStreamType>(9), false); }),
              "Unrecognized stream type!\n");
    EXPECT_FALSE(mesh->hasStream(2));

    mesh->beginVertex();
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->createStream(2, TMeshStreamType::Float3, false); }),
              "Cannot create a stream when specifying some mesh data\n");
    // Closes the vertex so that the next refusal is due to the open index set alone.
    mesh->endVertex();
    mesh->beginIndices(0, 2);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->destroyStream(1); }),
              "Cannot destroy a stream when specifying some mesh data\n");
    mesh->endIndices();
    EXPECT_TRUE(mesh->hasStream(1));
    EXPECT_FALSE(mesh->hasStream(2));
}

TEST_F(MeshModelTest, SingleVertexBuildingGrowsEditsAndNormalises)
{
    CRefPtr<CMesh> mesh = makeMesh();
    mesh->createStream(0, TMeshStreamType::Float3, false);
    mesh->createStream(1, TMeshStreamType::Float3, true);
    mesh->createStream(4, TMeshStreamType::Color, true);

    EXPECT_EQ(mesh->beginVertex(), 0u);
    // The vertex exists from the begin call on, with default values, before the pair is closed.
    EXPECT_EQ(mesh->getVertexCount(), 1u);
    expectVec3((*mesh->getStreamFloat3(0))[0], 0, 0, 0);
    mesh->setStreamData(0, SVec3DF(3, 0, 4));
    mesh->setStreamData(1, SVec3DF(3, 0, 4));
    mesh->setStreamData(4, SColorB(0, 0, 0, 0));
    mesh->endVertex();
    EXPECT_EQ(mesh->getDirtyVertexStart(), 0u);
    EXPECT_EQ(mesh->getDirtyVertexEnd(), 0u);
    expectVec3((*mesh->getStreamFloat3(0))[0], 3, 0, 4);
    // (3, 0, 4) has length 5, so the normalised stream holds (0.6, 0, 0.8), while the plain stream
    // above keeps the values as given.
    expectVec3((*mesh->getStreamFloat3(1))[0], 0.6f, 0, 0.8f);
    // A colour of all zeros has no length to divide by; the normalised stream stores opaque black
    // for it.
    expectColor((*mesh->getStreamColor(4))[0], 0, 0, 0, 255);

    mesh->beginVertex(2);
    mesh->endVertex();
    // An ID past the end grows the mesh up to and including it: from 3 vertices to 10, with the
    // gap filled by defaults.
    EXPECT_EQ(mesh->beginVertex(9), 9u);
    mesh->endVertex();
    EXPECT_EQ(mesh->getVertexCount(), 10u);
    EXPECT_EQ(mesh->getStreamColor(4)->getSize(), 10u);
    expectColor((*mesh->getStreamColor(4))[9], 255, 255, 255, 255);
    // An ID within the mesh reopens that vertex for editing and adds nothing.
    EXPECT_EQ(mesh->beginVertex(1), 1u);
    mesh->endVertex();
    EXPECT_EQ(mesh->getVertexCount(), 10u);

    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->setStreamData(0, SVec3DF()); }),
              "Cannot set stream data outside a beginVertex/endVertex pair\n");
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->endVertex(); }),
              "Cannot call endVertex without a beginVertex\n");
    // This vertex stays open through the four refusals below; the closing endVertex still works,
    // so none of them ended the pair.
    mesh->beginVertex(3);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->setStreamData(4, SVec2DF()); }),
              "Stream type is not valid");
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->setStreamData(5, SVec2DF()); }),
              "A stream of that ID does not exist.");
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->beginVertices(0, 1); }),
              "A single vertex pair is already being specified\n");
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->beginIndices(0, 2); }),
              "An index is already being specified\n");
    mesh->endVertex();
}

TEST_F(MeshModelTest, SetBuildingChecksRangesAndFamilies)
{
    CRefPtr<CMesh> mesh = makeMesh();
    mesh->createStream(0, TMeshStreamType::Float3, false);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->beginVertices(5, 2); }),
              "Invalid start and end indices\n");
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->endVertices(); }),
              "Cannot call endVertices without a beginVertices\n");

    // Both ends are included, so 0 to 3 gives four vertices and ID 4 is the first one refused.
    mesh->beginVertices(0, 3);
    EXPECT_EQ(mesh->getVertexCount(), 4u);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->setStreamData(4, 0, SVec3DF()); }),
              "The vertex ID is not in specified range\n");
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->setStreamData(1, 15, SVec3DF()); }),
              "Invalid stream ID");
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->beginVertex(); }),
              "A set of vertices is already being specified\n");
    mesh->endVertices();
    // The form that takes a vertex ID needs an open set, just as the form without one needs an
    // open single vertex.
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->setStreamData(0, 0, SVec3DF()); }),
              "This function is only valid for a set of vertices\n");

    // Indices: growth by zeros, the multiple-of-3 check after the set is recorded.
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->beginIndices(0, 3); }),
              "Invalid number of indices\n");
    EXPECT_EQ(indicesOf(*mesh), (std::vector<unsigned>{0, 0, 0, 0}));
    // The set was recorded before the check threw, so it is still open and has to be closed before
    // going on.
    mesh->endIndices();
    mesh->clear();
    mesh->beginIndices(0, 5);
    EXPECT_EQ(indicesOf(*mesh), (std::vector<unsigned>(6, 0)));
    // Six indices make two triangles; the count is already right while the set is open.
    EXPECT_EQ(mesh->getData().m_triangleCount, 2u);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->setIndex(6, 1); }),
              "Index ID is outside specified range\n");
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->beginIndex(); }),
              "A set of indices is already being specified\n");
    mesh->setIndex(5, 7);
    mesh->endIndices();
    EXPECT_EQ(mesh->getDirtyIndexStart(), 0u);
    EXPECT_EQ(mesh->getDirtyIndexEnd(), 5u);
    // A single index is appended without the multiple-of-3 check, which leaves seven indices.
    EXPECT_EQ(mesh->beginIndex(), 6u);
    mesh->setIndex(9u);
    mesh->endIndex();
    EXPECT_EQ(indicesOf(*mesh), (std::vector<unsigned>{0, 0, 0, 0, 0, 7, 9}));
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->endIndex(); }),
              "Cannot call endIndex without a beginIndex\n");

    // Primitives.
    mesh->clear();
    addPrimitive(*mesh, 0, 3);
    addPrimitive(*mesh, 3, 3);
    // Clears the flag set by the two added primitives, so that the one seen later comes from the
    // begin and end pair.
    mesh->updateBuffers();
    EXPECT_FALSE(mesh->arePrimitivesDirty());
    EXPECT_EQ(mesh->beginPrimitive(), 2u);
    EXPECT_EQ(mesh->getPrimitiveCount(), 3u);
    // A new primitive starts as type 0, the triangle list, with material 0.
    EXPECT_EQ(mesh->getData().m_primitives[2].m_type, 0u);
    EXPECT_EQ(mesh->getData().m_primitives[2].m_materialID, 0u);
    mesh->endPrimitive();
    EXPECT_TRUE(mesh->arePrimitivesDirty());
    // Grows the list from three primitives to five; primitive 2 exists but lies outside the open
    // range.
    mesh->beginPrimitives(3, 4);
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->setPrimitive(2, CPrimitive()); }),
              "Primitive ID is outside specified range\n");
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->beginPrimitive(); }),
              "A set of primitives is already being specified\n");
    mesh->endPrimitives();
    EXPECT_EQ(mesh->getPrimitiveCount(), 5u);
}

TEST_F(MeshModelTest, InterpolatedVerticesBlendEveryStreamType)
{
    CRefPtr<CMesh> source = makeMesh();
    CRefPtr<CMesh> normalised = makeMesh();
    CRefPtr<CMesh> plain = makeMesh();
    for (CMesh* mesh : {source.get(), normalised.get(), plain.get()})
    {
        mesh->createStream(0, TMeshStreamType::Float3, false);
        // The three meshes share one layout and differ just in the normalised flag of streams 1
        // and 4, so the same blend can be compared with and without it.
        mesh->createStream(1, TMeshStreamType::Float3, mesh == normalised.get());
        mesh->createStream(4, TMeshStreamType::Color, mesh == normalised.get());
        mesh->createStream(5, TMeshStreamType::Float2, false);
    }
    source->beginVertices(0, 1);
    source->setStreamData(0, 0, SVec3DF(0, 0, 0));
    source->setStreamData(1, 0, SVec3DF(2, 4, 6));
    source->setStreamData(0, 1, SVec3DF(1, 0, 0));
    source->setStreamData(1, 1, SVec3DF(0, 1, 0));
    source->setStreamData(0, 4, SColorB(255, 0, 0, 255));
    source->setStreamData(1, 4, SColorB(0, 0, 255, 255));
    source->setStreamData(0, 5, SVec2DF(0, 1));
    source->setStreamData(1, 5, SVec2DF(1, 0));
    source->endVertices();

    // The arguments are two source vertices, each followed by its weight; the result is the index
    // of the new vertex, 0 in an empty mesh.
    EXPECT_EQ(plain->appendInterpolatedVertex(*source, 0, 0.5f, 1, 0.5f), 0u);
    EXPECT_EQ(normalised->appendInterpolatedVertex(*source, 0, 0.5f, 1, 0.5f), 0u);
    expectVec3((*plain->getStreamFloat3(0))[0], 1, 2, 3);
    expectVec3((*plain->getStreamFloat3(1))[0], 0.5f, 0.5f, 0);
    expectVec3((*normalised->getStreamFloat3(1))[0], 0.70710677f, 0.70710677f, 0);
    // 127.5 is truncated to 127; alpha is 127.5 + 127.5 and stays at 255.
    expectColor((*plain->getStreamColor(4))[0], 127, 0, 127, 255);
    // (127, 0, 127, 255) as a unit 4-vector: 255 / sqrt(127² + 127² + 255²) scales each channel.
    expectColor((*normalised->getStreamColor(4))[0], 104, 0, 104, 208);
    EXPECT_EQ((*plain->getStreamFloat2(5))[0].x, 0.5f);
    EXPECT_TRUE(plain->areBoundsDirty());

    plain->appendVertex(*source, 1);
    EXPECT_EQ(plain->getVertexCount(), 2u);
    expectColor((*plain->getStreamColor(4))[1], 0, 0, 255, 255);
    // The source has vertices 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { plain->appendVertex(*source, 2); }),
              "Accessing array element outside range\n");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [&] { plain->appendInterpolatedVertex(*source, 0, 0.5f, 5, 0.5f); }),
              "Accessing array element outside range\n");
    // A refused vertex leaves every stream as long as the vertex count.
    EXPECT_EQ(plain->getVertexCount(), 2u);
    // The source indices are checked before a stream is extended; otherwise the streams would end
    // up with different lengths.
    EXPECT_EQ(plain->getStreamFloat3(0)->getSize(), 2u);
}

TEST_F(MeshModelTest, AddTriangleInsertsBeforeTheNextPrimitive)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 1, 2, 0, 2, 0, 1});
    addPrimitive(*mesh, 0, 3);
    addPrimitive(*mesh, 3, 3);
    addPrimitive(*mesh, 6, 3);
    // Clears the dirty bounds, so that the flag checked after the insertion is set by addTriangle.
    mesh->computeBoundingBox();

    mesh->addTriangle(0, 7, 8, 9);
    // The new triangle goes in at index 3, where the second primitive began, so that the first
    // one's range stays in one piece.
    EXPECT_EQ(indicesOf(*mesh), (std::vector<unsigned>{0, 1, 2, 7, 8, 9, 1, 2, 0, 2, 0, 1}));
    EXPECT_EQ(mesh->getData().m_primitives[0].m_indexCount, 6u);
    EXPECT_EQ(mesh->getData().m_primitives[1].m_indexStart, 6u);
    // Primitives after the insertion point move by three: 3 to 6 and 6 to 9.
    EXPECT_EQ(mesh->getData().m_primitives[2].m_indexStart, 9u);
    EXPECT_TRUE(mesh->areBoundsDirty());

    // The last primitive has no successor, so its triangle goes to the end: 12 + 3 indices, the
    // last of them 6.
    mesh->addTriangle(2, 4, 5, 6);
    EXPECT_EQ(indicesOf(*mesh).size(), 15u);
    EXPECT_EQ(indicesOf(*mesh)[14], 6u);
    EXPECT_EQ(mesh->getData().m_primitives[2].m_indexCount, 6u);

    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { mesh->addTriangle(3, 0, 1, 2); }),
              "Primitive ID out of range\n");
    // The insertion point for primitive 1 is the start of primitive 2, and 99 lies beyond the 15
    // indices.
    mesh->getData().m_primitives[2].m_indexStart = 99;
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { mesh->addTriangle(1, 0, 1, 2); }),
              "Invalid primitive offset\n");
}

TEST_F(MeshModelTest, BoundsCoverIndexedVerticesOnly)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, {{-1, -2, -2}, {1, 2, 2}, {0, 0, 0}, {50, 50, 50}}, {0, 1, 2});
    // Bounds are gathered through the primitives, so indices outside them do not count.
    mesh->computeBoundingBox();
    // No primitive reaches the indices yet.
    EXPECT_TRUE(mesh->getBoundingBox().isEmpty());
    EXPECT_EQ(mesh->getBoundingSphere().radius, -1.0);

    addPrimitive(*mesh, 0, 3);
    EXPECT_TRUE(mesh->areBoundsDirty());
    mesh->updateBounds();
    EXPECT_FALSE(mesh->areBoundsDirty());
    // Vertex 3 at (50, 50, 50) is not indexed and leaves the box as it is.
    EXPECT_EQ(mesh->getBoundingBox().min.x, -1.0);
    EXPECT_EQ(mesh->getBoundingBox().max.z, 2.0);
    // The box is centred on the origin with half extents 1, 2, 2, and sqrt(1 + 4 + 4) = 3.
    EXPECT_EQ(mesh->getBoundingSphere().radius, 3.0);
    EXPECT_EQ(mesh->getBoundingSphere().center.y, 0.0);

    // Writes past the mesh's own checks; the mesh has four vertices, so the bad index is met when
    // the bounds are gathered.
    mesh->getData().m_indices[2] = 9;
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { mesh->computeBoundingBox(); }),
              "Accessing array element outside range\n");
}

TEST_F(MeshModelTest, CenteringSubtractsTheCentreOfTheCurrentBox)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, {{1, 1, 1}, {3, 5, 1}, {1, 1, 7}}, {0, 1, 2});
    addPrimitive(*mesh, 0, 3);
    // Centring uses the stored box, so it has to be computed first.
    mesh->computeBoundingBox();
    mesh->centerVertices();
    // The box runs from (1, 1, 1) to (3, 5, 7) with its centre at (2, 3, 4), which takes (1, 1, 1)
    // to (-1, -2, -3).
    expectVec3((*mesh->getStreamFloat3(0))[0], -1, -2, -3);
    EXPECT_TRUE(mesh->areBoundsDirty());
}

TEST_F(MeshModelTest, SurfaceAreaCountsTriangleListsByHeron)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {0, 1, 2, 0, 1, 2});
    addPrimitive(*mesh, 0, 3);
    // The same triangle again under another primitive type; counting it would double the area to
    // 12.
    addPrimitive(*mesh, 3, 3, 3);
    mesh->getData().computeSurfaceArea();
    // Sides 3, 4 and 5 give a half perimeter of 6, and sqrt(6 * 3 * 2 * 1) = 6.
    EXPECT_FLOAT_EQ(mesh->getSurfaceArea(), 6.0f);
    // The render-mesh rebuild refreshes it too.
    mesh->getData().m_surfaceArea = 0.0f;
    mesh->updateBuffers();
    EXPECT_FLOAT_EQ(mesh->getSurfaceArea(), 6.0f);
}

TEST_F(MeshModelTest, GeneratedNormalsAverageFaceNormals)
{
    CRefPtr<CMesh> mesh = makeMesh();
    // For corners a, b, c the face normal points along (c - a) x (b - a), so this order gives +y;
    // swapping two corners would turn it over.
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 1, 2, 0, 2, 3});
    addPrimitive(*mesh, 0, 6);
    mesh->createStream(1, TMeshStreamType::Float3, false);
    mesh->genNormals(0, 1);
    // The stream was created without the flag, so genNormals has to replace it with a normalised
    // one.
    ASSERT_TRUE(mesh->getStream(1)->m_normalized);
    for (unsigned v = 0; v < 4; ++v)
    {
        expectVec3((*mesh->getStreamFloat3(1))[v], 0, 1, 0);
    }

    // A corner shared by two perpendicular faces gets their mean direction.
    CRefPtr<CMesh> corner = makeMesh();
    fill(*corner, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {0, 1, 2, 0, 3, 1});
    addPrimitive(*corner, 0, 6);
    // Stream 1 does not exist on this mesh; genNormals creates it.
    corner->genNormals(0, 1);
    // The faces point along +y and +z, and their sum (0, 1, 1) scaled to unit length is (0,
    // 0.7071, 0.7071).
    expectVec3((*corner->getStreamFloat3(1))[0], 0, 0.70710677f, 0.70710677f);
    // Vertex 2 belongs to the first face alone and keeps its normal.
    expectVec3((*corner->getStreamFloat3(1))[2], 0, 1, 0);

    addPrimitive(*corner, 0, 2, 3);
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { corner->genNormals(0, 1); }),
              "genNormals only support triangle list");
    // The unsupported primitive is still there, so this message shows that the streams are checked
    // before the primitives.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { corner->genNormals(0, 0); }),
              "Positions and normals must be different streams\n");
}

TEST_F(MeshModelTest, GeneratedNormalsOfAMeshWithoutVerticesStayEmpty)
{
    CRefPtr<CMesh> mesh = makeMesh();
    mesh->createStream(0, TMeshStreamType::Float3, false);
    // With nothing to average, the normal stream is still created and stays at length zero,
    // matching the vertex count.
    mesh->genNormals(0, 1);
    EXPECT_EQ(mesh->getVertexCount(), 0u);
    EXPECT_EQ(mesh->getStreamFloat3(1)->getSize(), 0u);
}
