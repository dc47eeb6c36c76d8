/*
 * Checks the operations with which a mesh changes or verifies its own data: matrices on streams,
 * spherical texture coordinates, T-junction repair, stream validation and the sphere derived from
 * a box. The tests build small meshes through the shared fixture, run an operation and compare the
 * streams with values that can be worked out by hand. Several steps build on the result of the
 * step before, so their order matters. Refused calls are checked by exception type and exact
 * message.
 */
#include "MeshTestSupport.h"
#include "RendererTestHelpers.h"

#include <cmath>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using MeshTransformTest = MeshFixture;

    // Compares each component separately, so a failure shows which axis is off. The absolute
    // tolerance leaves room for float rounding.
    void expectNearVec3(const SVec3DF& actual, float x, float y, float z)
    {
        EXPECT_NEAR(actual.x, x, 1e-5f);
        EXPECT_NEAR(actual.y, y, 1e-5f);
        EXPECT_NEAR(actual.z, z, 1e-5f);
    }

    // Writes only three diagonal entries. The rest stay as the default constructor leaves them,
    // and the tests need those to match the identity.
    SMatrix44F scaling(float x, float y, float z)
    {
        SMatrix44F matrix;
        matrix(0, 0) = x;
        matrix(1, 1) = y;
        matrix(2, 2) = z;
        return matrix;
    }
} // namespace

TEST_F(MeshTransformTest, MatrixRangesAndStreamTypes)
{
    CRefPtr<CMesh> mesh = makeMesh();
    mesh->createStream(2, TMeshStreamType::Float4, false);
    mesh->createStream(4, TMeshStreamType::Color, false);
    mesh->createStream(5, TMeshStreamType::Float2, false);
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {});
    // Filling alone already leaves the bounds dirty, so they are computed first. The dirty check
    // below then tells something about applyMatrix.
    mesh->computeBoundingBox();
    const SMatrix44F shift = SMatrix44F::translation(SVec3DF(1, 2, 3));

    // CMesh::None as the end means up to the last vertex. Starting at 1 leaves vertex 0 in place
    // and moves vertex 2 from (2, 0, 0) to (3, 2, 3).
    mesh->applyMatrix(0, shift, 1, CMesh::None);
    expectNearVec3((*mesh->getStreamFloat3(0))[0], 0, 0, 0);
    expectNearVec3((*mesh->getStreamFloat3(0))[2], 3, 2, 3);
    EXPECT_TRUE(mesh->areBoundsDirty());
    // The end is inclusive, so 2 is the largest valid value for three vertices and 3 throws.
    // Vertex 2 is shifted a second time, to (4, 4, 6).
    mesh->applyMatrix(0, shift, 0, 2);
    expectNearVec3((*mesh->getStreamFloat3(0))[2], 4, 4, 6);
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { mesh->applyMatrix(0, shift, 0, 3); }),
              "Stream's end ID is too large\n");
    // A start behind the end is an empty range: nothing moves and nothing is thrown.
    mesh->applyMatrix(0, shift, 2, 1);
    expectNearVec3((*mesh->getStreamFloat3(0))[2], 4, 4, 6);

    // fill wrote only stream 0, so this stream is expected to start at zero. A two-component
    // stream takes x and y of the shift, giving (1, 2), and drops z.
    mesh->applyMatrix(5, shift, 0, CMesh::None);
    EXPECT_EQ((*mesh->getStreamFloat2(5))[1].x, 1.0f);
    EXPECT_EQ((*mesh->getStreamFloat2(5))[1].y, 2.0f);
    mesh->getStreamFloat4(2)->set(0, SVec4DF(1, 1, 1, 7));
    // The range 0 to 0 covers one vertex. The scale doubles x, while w passes through as 7.
    mesh->applyMatrix(2, scaling(2, 2, 2), 0, 0);
    EXPECT_EQ((*mesh->getStreamFloat4(2))[0].x, 2.0f);
    EXPECT_EQ((*mesh->getStreamFloat4(2))[0].w, 7.0f);

    // An existing stream of an unsuitable type and a stream that was never created are told apart
    // by exception type.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { mesh->applyMatrix(4, shift, 0, CMesh::None); }),
              "Cannot apply matrix to stream of this type\n");
    EXPECT_EQ(thrownMessage<CNotFoundException>([&] { mesh->applyMatrix(7, shift, 0, CMesh::None); }),
              "Stream does not exist\n");
}

TEST_F(MeshTransformTest, DirectionStreamsTakeNoTranslationAndNormalsTheInverseTranspose)
{
    CRefPtr<CMesh> mesh = makeMesh();
    // With true as the last argument the matrix treats the stream as directions. The position
    // stream, created with false, takes the translation as well.
    mesh->createStream(1, TMeshStreamType::Float3, true);
    mesh->createStream(2, TMeshStreamType::Float4, true);
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}}, {});
    mesh->beginVertices(0, 1);
    // The normal of the plane x + y = 0, and a unit tangent in that plane with its handedness in w.
    mesh->setStreamData(0, 1, SVec3DF(1, 1, 0));
    mesh->setStreamData(1, 1, SVec3DF(0, 0, 1));
    mesh->endVertices();
    const float half = std::sqrt(0.5f);
    mesh->getStreamFloat4(2)->set(0, SVec4DF(half, -half, 0, -1));

    // Uniform scale and translation leave unit directions alone.
    SMatrix44F uniform = scaling(2, 2, 2);
    // Puts a translation of 5 along x into the matrix. The results below must show no trace of it.
    uniform(3, 0) = 5.0f;
    mesh->applyMatrix(1, uniform, 0, CMesh::None);
    // The stored (1, 1, 0) was not of unit length. It comes back normalised, with both components
    // at 1 / sqrt(2).
    expectNearVec3((*mesh->getStreamFloat3(1))[0], 0.70710677f, 0.70710677f, 0);
    expectNearVec3((*mesh->getStreamFloat3(1))[1], 0, 0, 1);

    // Stretching x by 2 turns the plane into 0.5 x + y = 0: its normal is (0.5, 1, 0) normalised.
    mesh->applyMatrix(1, scaling(2, 1, 1), 0, CMesh::None);
    // The length of (0.5, 1, 0) is sqrt(0.25 + 1), so the expected normal is about (0.447, 0.894,
    // 0).
    const float length = std::sqrt(1.25f);
    expectNearVec3((*mesh->getStreamFloat3(1))[0], 0.5f / length, 1.0f / length, 0);
    // The tangent follows the surface and stays perpendicular to the normal.
    mesh->applyMatrix(2, scaling(2, 1, 1), 0, CMesh::None);
    const SVec4DF tangent = (*mesh->getStreamFloat4(2))[0];
    // Doubling x turns the direction (1, -1, 0) into (2, -1, 0), whose length is sqrt(5). The
    // handedness in w must stay at -1.
    expectNearVec3(SVec3DF(tangent.x, tangent.y, tangent.z), 2.0f / std::sqrt(5.0f), -1.0f / std::sqrt(5.0f), 0);
    EXPECT_EQ(tangent.w, -1.0f);
    EXPECT_NEAR((*mesh->getStreamFloat3(1))[0].dot(SVec3DF(tangent.x, tangent.y, tangent.z)), 0.0f, 1e-6f);
}

TEST_F(MeshTransformTest, SphericalCoordinatesAroundTheBoxCentre)
{
    CRefPtr<CMesh> mesh = makeMesh();
    const float k = 1.0f / std::sqrt(3.0f);
    // The box set below is centred on the origin. Vertex 0 lies on that centre, where no direction
    // exists, vertex 1 lies straight up the y axis, and vertices 2 and 3 point in opposite
    // directions.
    fill(*mesh, {{0, 0, 0}, {0, 1, 0}, {k, k, k}, {-1, -1, -1}}, {});
    mesh->setBoundingBox(SBox3DD(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1)));
    // Created with three components on purpose: generating the coordinates must leave a Float2
    // stream under the same number.
    mesh->createStream(6, TMeshStreamType::Float3, false);
    mesh->genSphericalTexCoords(0, 6);
    const CArray<SVec2DF>* coordinates = mesh->getStreamFloat2(6);
    ASSERT_NE(coordinates, nullptr);
    EXPECT_FALSE(mesh->getStream(6)->m_normalized);
    EXPECT_EQ((*coordinates)[0].x, 0.0f);
    EXPECT_EQ((*coordinates)[1].y, 0.0f);
    // For (k, k, k) the angle around the y axis is pi / 4, and dividing by pi gives 0.25. The
    // angle from the y axis is atan(sqrt(2)), about 0.304 after the same division.
    EXPECT_NEAR((*coordinates)[2].x, 0.25f, 1e-6f);
    EXPECT_NEAR((*coordinates)[2].y, std::atan(std::sqrt(2.0f)) / 3.14159265f, 1e-6f);
    // The one-argument arctangent: the opposite direction gets the same coordinates.
    EXPECT_NEAR((*coordinates)[3].x, 0.25f, 1e-6f);
    // The dirty end is inclusive: four written vertices give 3.
    EXPECT_EQ(mesh->getDirtyVertexEnd(), 3u);
}

TEST_F(MeshTransformTest, TJunctionsAreSplitOnTheEdge)
{
    // Two triangles over the bottom edge (0,0)-(2,0) of a third: vertex 4 sits in its middle.
    CRefPtr<CMesh> mesh = makeMesh();
    mesh->createStream(5, TMeshStreamType::Float2, false);
    fill(*mesh, {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {0, -1, 0}, {1, 0, 0}, {2, -1, 0}}, {0, 1, 2, 3, 4, 0, 4, 5, 1});
    mesh->beginVertices(0, 5);
    for (unsigned v = 0; v < 6; ++v)
    {
        // Each vertex carries its own number as x, so a blended value shows which vertices it came
        // from.
        mesh->setStreamData(v, 5, SVec2DF(static_cast<float>(v), 0.0f));
    }
    mesh->endVertices();
    addPrimitive(*mesh, 0, 9);
    mesh->getData().computeSurfaceArea();
    const float area = mesh->getSurfaceArea();
    mesh->fixTJunctions(0.01f);
    // Triangle (0, 1, 2) is cut at the middle of its bottom edge. Its first half (0, 6, 2) takes
    // its old place and (6, 1, 2) goes to the end, so 9 indices become 12.
    EXPECT_EQ(mesh->getIndexCount(), 12u);
    EXPECT_EQ(mesh->getData().m_triangleCount, 4u);
    // The new vertex matches vertex 4 in position only: its texture coordinate is blended from 0 and 1.
    EXPECT_EQ(mesh->getVertexCount(), 7u);
    EXPECT_EQ((*mesh->getStreamFloat3(0))[6].x, 1.0f);
    // Halfway between the values 0 and 1 is 0.5. Reusing vertex 4 would have given 4.
    EXPECT_EQ((*mesh->getStreamFloat2(5))[6].x, 0.5f);
    EXPECT_EQ(indicesOf(*mesh), (std::vector<unsigned>{0, 6, 2, 3, 4, 0, 4, 5, 1, 6, 1, 2}));
    // Computed again so that the comparison uses the split triangles. Cutting a triangle on its
    // own edge must not change the total.
    mesh->getData().computeSurfaceArea();
    EXPECT_FLOAT_EQ(mesh->getSurfaceArea(), area);

    // Nothing left to fix: geometry and buffers stay.
    mesh->updateBuffers();
    CIndexBuffer* indexBuffer = mesh->getIndexBuffer();
    mesh->fixTJunctions(0.01f);
    EXPECT_EQ(mesh->getIndexCount(), 12u);
    EXPECT_EQ(mesh->getIndexBuffer(), indexBuffer);

    // A vertex within the tolerance of an edge's end is left alone.
    CRefPtr<CMesh> near = makeMesh();
    // Vertex 3 lies on the edge from vertex 0 to vertex 1, but only 0.01 from vertex 0. That is
    // inside the tolerance of 0.1, so no split happens.
    fill(*near, {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {0.01f, 0, 0}, {0, -1, 0}, {1, -1, 0}}, {0, 1, 2, 3, 4, 5});
    addPrimitive(*near, 0, 6);
    near->fixTJunctions(0.1f);
    EXPECT_EQ(near->getIndexCount(), 6u);
}

TEST_F(MeshTransformTest, ValidateChecksTheStreamRecords)
{
    CRefPtr<CMesh> mesh = makeMesh();
    mesh->createStream(5, TMeshStreamType::Float2, false);
    fill(*mesh, {{0, 0, 0}, {1, 0, 0}}, {});
    mesh->beginVertices(0, 1);
    mesh->setStreamData(1, 5, SVec2DF(150, 0));
    mesh->endVertices();
    // Neither the coordinate of 150 nor a repeated call makes validate throw.
    mesh->validate();
    mesh->validate();

    SMeshStream* stream = mesh->getStream(5);
    // The pointer is kept and put back, so that the next check meets only its own fault and the
    // mesh gets its data back.
    void* data = stream->m_data;
    stream->m_data = nullptr;
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->validate(); }), "Invalid stream pointer\n");
    stream->m_data = data;
    // Streams 0 and 5 exist, and the valid count is 6: the highest stream number plus one, not the
    // number of streams in use. A count of 3 would leave out stream 5.
    mesh->getData().m_streamCount = 3;
    EXPECT_EQ(thrownMessage<CInternalErrorException>([&] { mesh->validate(); }), "Invalid number of streams\n");
    mesh->getData().m_streamCount = 6;

    // A mesh with a stream but no vertices is refused too, with a different exception type than
    // the damaged records above.
    CRefPtr<CMesh> empty = makeMesh();
    empty->createStream(0, TMeshStreamType::Float3, false);
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { empty->validate(); }),
              "Accessing array element outside range\n");
}

TEST_F(MeshTransformTest, SetBoundingBoxDerivesTheSphere)
{
    CRefPtr<CMesh> mesh = makeMesh();
    fill(*mesh, {{0, 0, 0}}, {});
    EXPECT_TRUE(mesh->areBoundsDirty());
    // The half extents are 1, 2 and 2, so the radius is sqrt(1 + 4 + 4) = 3. Setting the box also
    // clears the dirty state that fill left.
    mesh->setBoundingBox(SBox3DD(SVec3DD(-1, -2, -2), SVec3DD(1, 2, 2)));
    EXPECT_EQ(mesh->getBoundingSphere().radius, 3.0);
    EXPECT_FALSE(mesh->areBoundsDirty());
    // A default-constructed box gives the radius -1, which no real sphere can have, and a centre
    // with x at 0.
    mesh->setBoundingBox(SBox3DD());
    EXPECT_EQ(mesh->getBoundingSphere().radius, -1.0);
    EXPECT_EQ(mesh->getBoundingSphere().center.x, 0.0);
}
