/*
 * Checks planet surfaces mostly without terrain faces: which descriptions init accepts, where cube
 * faces lie, what heights and surface points come out, and how cameras, reference surfaces and
 * detail distances are kept. Height tests give a surface a small height program and compare its
 * answers with the same formula worked out in plain doubles. Two tests at the end let the manager
 * create the six faces, still without a renderer, so the faces exist but have no nodes.
 */
#include "HeightProgram.h"
#include "PlanetSceneFixture.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Terrain/CTerrainSurface.h"

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace Orvane::Engine::Testing
{
    namespace PlanetSurfaceTestDetail
    {
        // Height x + 10 y + 100 z of the unit direction.
        CRefPtr<CCompiledPlanetLayeredMaterial> weightedGround()
        {
            // The program works on a stack. Each round leaves one weighted component there, and
            // from the second round on it is added to the running sum. For direction (0, 0, 1) the
            // sum goes 0, 0, 100.
            CHeightProgram program;
            const double weights[3] = {1.0, 10.0, 100.0};
            for (int component = 0; component < 3; ++component)
            {
                // Adding the component index to the X opcode relies on the X, Y and Z opcodes
                // following one another in that order.
                program.op(HeightPushPlanetPosWorld).op(static_cast<std::uint8_t>(HeightPopVectorPushX + component));
                program.value(weights[component]).op(HeightMul);
                if (component > 0)
                {
                    // Skipped in the first round, when there is only one value on the stack and
                    // nothing to add it to.
                    program.op(HeightAdd);
                }
            }
            auto material =
                CRefPtr<CCompiledPlanetLayeredMaterial>::adopt(new CCompiledPlanetLayeredMaterial(CNameTag(), nullptr));
            // Without a generator the material would have no height to give; the program built
            // above becomes it here.
            material->m_heightGenerator = program.make();
            return material;
        }

        // Reference for the height program, scaling the direction to unit length itself. (0.3,
        // 0.4, 1.2) has length 1.3 and gives 124.3 / 1.3, about 95.6. A zero vector has no
        // direction and gives 0 instead of a division by zero.
        double weightedHeight(double x, double y, double z)
        {
            const double length = std::sqrt(x * x + y * y + z * z);
            return length == 0.0 ? 0.0 : (x + 10.0 * y + 100.0 * z) / length;
        }

        // Expands the upper left 3 x 3 block along its first row. Rows are four floats apart,
        // hence the indices 0 to 2, 4 to 6 and 8 to 10. A result of 1 for orthonormal rows means a
        // rotation, -1 a mirror.
        double determinant3(const SMatrix44F& m)
        {
            const float* a = m.m;
            return a[0] * (a[5] * a[10] - a[6] * a[9]) - a[1] * (a[4] * a[10] - a[6] * a[8]) +
                   a[2] * (a[4] * a[9] - a[5] * a[8]);
        }

        // Adds nothing to the fixture; it only gives the tests below their own suite name.
        class PlanetSurfaceTest : public PlanetSceneFixture
        {
        };
    } // namespace PlanetSurfaceTestDetail

    using namespace PlanetSurfaceTestDetail;

    // Each case changes one default description and names the message init must throw, or null if
    // it must accept the change. Limits are tried on both sides, such as depth 0, 1, 31 and 32.
    TEST_F(PlanetSurfaceTest, DescriptionsOutOfRangeAreRefusedBeforeAnythingIsKept)
    {
        // Comparisons with NaN are false, so it tells apart how limits are tested: it passes the
        // lower bounds of distance and balance but is refused by the morph range.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Made outside the table because one case captures it by reference; it has to live until
        // the loop below has run.
        CRefPtr<CCompiledPlanetLayeredMaterial> layered = weightedGround();
        const struct
        {
            const char* what;
            std::function<void(SPlanetSurfaceDesc&)> change;
            const char* message;
        } cases[] = {
            {"defaults", [](SPlanetSurfaceDesc&) {}, nullptr},
            {"distance 1.99", [](SPlanetSurfaceDesc& d) { d.m_detailDistance = 1.99f; },
             "Detail distance must be >= 2.0\n"},
            {"distance 2.0", [](SPlanetSurfaceDesc& d) { d.m_detailDistance = 2.0f; }, nullptr},
            {"distance NaN", [=](SPlanetSurfaceDesc& d) { d.m_detailDistance = nan; }, nullptr},
            {"balance 1.99", [](SPlanetSurfaceDesc& d) { d.m_detailBalance = 1.99f; },
             "Detail balance must be >= 2.0\n"},
            {"balance NaN", [=](SPlanetSurfaceDesc& d) { d.m_detailBalance = nan; }, nullptr},
            {"morph 1.0", [](SPlanetSurfaceDesc& d) { d.m_morphRatio = 1.0f; }, nullptr},
            {"morph 0.0", [](SPlanetSurfaceDesc& d) { d.m_morphRatio = 0.0f; }, nullptr},
            {"morph 1.0001", [](SPlanetSurfaceDesc& d) { d.m_morphRatio = 1.0001f; },
             "Morping ratio must be in [0-1]\n"},
            {"morph -0.01", [](SPlanetSurfaceDesc& d) { d.m_morphRatio = -0.01f; }, "Morping ratio must be in [0-1]\n"},
            {"morph NaN", [=](SPlanetSurfaceDesc& d) { d.m_morphRatio = nan; }, "Morping ratio must be in [0-1]\n"},
            {"checks in order",
             [](SPlanetSurfaceDesc& d)
             {
                 // Both values are out of range, and only the balance message may come out, so the
                 // balance is checked before the morph ratio.
                 d.m_detailBalance = 1.0f;
                 d.m_morphRatio = 2.0f;
             },
             "Detail balance must be >= 2.0\n"},
            {"depth 0", [](SPlanetSurfaceDesc& d) { d.m_maxDepthLevel = 0; }, "Max depth level must be in [1-31]\n"},
            {"depth 32", [](SPlanetSurfaceDesc& d) { d.m_maxDepthLevel = 32; }, "Max depth level must be in [1-31]\n"},
            {"depth 1", [](SPlanetSurfaceDesc& d) { d.m_maxDepthLevel = 1; }, nullptr},
            {"depth 31", [](SPlanetSurfaceDesc& d) { d.m_maxDepthLevel = 31; }, nullptr},
            {"heightmap 16384", [](SPlanetSurfaceDesc& d) { d.m_heightmapSize = 16384; }, nullptr},
            {"heightmap 16385", [](SPlanetSurfaceDesc& d) { d.m_heightmapSize = 16385; },
             "Heightmap size must be <= 16384\n"},
            {"heightmap -1", [](SPlanetSurfaceDesc& d) { d.m_heightmapSize = 0xFFFFFFFFu; },
             "Heightmap size must be <= 16384\n"},
            {"biome map 16385", [](SPlanetSurfaceDesc& d) { d.m_biomeMapSize = 16385; },
             "Biome map size must be <= 16384\n"},
            {"no heightmap, plain material", [](SPlanetSurfaceDesc& d) { d.m_heightmapSize = 0; }, nullptr},
            {"no heightmap, layered material",
             [&](SPlanetSurfaceDesc& d)
             {
                 // Size 0 alone is accepted in the case before; it is the layered material that
                 // makes a heightmap necessary.
                 d.m_heightmapSize = 0;
                 d.m_material = layered;
             },
             "A layered material needs a heightmap size above 0\n"},
            {"8 bindings",
             [](SPlanetSurfaceDesc& d)
             {
                 // The last binding and the highest source at once: index 7 of 8, reading source
                 // 7.
                 d.m_textureBindingCount = 8;
                 d.m_textureBindingSources[7] = 7;
             },
             nullptr},
            {"9 bindings", [](SPlanetSurfaceDesc& d) { d.m_textureBindingCount = 9; },
             "Texture binding count must be <= 8\n"},
            {"source 8",
             [](SPlanetSurfaceDesc& d)
             {
                 // The bad source sits in the second binding, so the check has to go past the
                 // first one.
                 d.m_textureBindingCount = 2;
                 d.m_textureBindingSources[1] = 8;
             },
             "Texture binding source must be in [-1-7]\n"},
            {"source -2",
             [](SPlanetSurfaceDesc& d)
             {
                 // One below the range; -1 itself is still a permitted source.
                 d.m_textureBindingCount = 1;
                 d.m_textureBindingSources[0] = -2;
             },
             "Texture binding source must be in [-1-7]\n"},
            {"unused source",
             [](SPlanetSurfaceDesc& d)
             {
                 // With a count of 1 only entry 0 is in use, so the 99 in entry 1 must not be
                 // looked at.
                 d.m_textureBindingCount = 1;
                 d.m_textureBindingSources[1] = 99;
             },
             nullptr},
        };
        for (const auto& c : cases)
        {
            // A fresh description for each case, so one case's change can't leak into the next.
            SPlanetSurfaceDesc desc;
            // These surfaces get no terrain manager, and asking for faces would fail for that
            // reason instead of the one under test.
            desc.m_createFaces = false;
            c.change(desc);
            auto surface = CRefPtr<CPlanetSurface>::adopt(new CPlanetSurface(m_scene.get(), CNameTag(), nullptr));
            // messageOf turns the outcome into text: the exception's message, or "no exception" if
            // init returns normally.
            const std::string message = messageOf([&] { surface->init(desc); });
            if (c.message == nullptr)
            {
                EXPECT_EQ(message, "no exception") << c.what;
                EXPECT_TRUE(surface->getNode()) << c.what;
            }
            else
            {
                EXPECT_EQ(message, c.message) << c.what;
                EXPECT_FALSE(surface->getNode()) << c.what << ": nothing made";
                // 4 is the default depth. After the refused depths 0 and 32 it shows that init
                // threw before storing the description.
                EXPECT_EQ(surface->getDesc().m_maxDepthLevel, 4u) << c.what << ": nothing kept";
            }
        }

        // Through the manager a refused surface goes again; faces need a terrain manager.
        EXPECT_EQ(messageOf(
                      [&]
                      {
                          facelessSurface("RefusedSurface",
                                          []
                                          {
                                              SPlanetSurfaceDesc d;
                                              d.m_morphRatio = 3.0f;
                                              return d;
                                          }());
                      }),
                  "Morping ratio must be in [0-1]\n");
        // The exception passed through createSurface, and the half-made surface must not stay
        // registered in the pool.
        EXPECT_EQ(m_manager->getSurfacePool().getSize(), 0u);
        // The default description asks for faces, and the null last argument leaves the surface
        // without the terrain manager they need.
        auto withFaces = CRefPtr<CPlanetSurface>::adopt(new CPlanetSurface(m_scene.get(), CNameTag(), nullptr));
        EXPECT_EQ(messageOf([&] { withFaces->init(SPlanetSurfaceDesc()); }), "Invalid terrain manager\n");
    }

    // Row 1 of a face matrix is where local y ends up, so comparing it with the outward normals
    // also fixes the order of the faces: +X, -X, +Y, -Y, +Z, -Z.
    TEST_F(PlanetSurfaceTest, FaceMatricesTurnTheUpAxisOntoTheSixCubeFaces)
    {
        const SVec3DF outward[6] = {SVec3DF(1, 0, 0),  SVec3DF(-1, 0, 0), SVec3DF(0, 1, 0),
                                    SVec3DF(0, -1, 0), SVec3DF(0, 0, 1),  SVec3DF(0, 0, -1)};
        CRefPtr<CPlanetSurface> surface = facelessSurface("Cube");
        for (std::uint32_t face = 0; face < CPlanetSurface::FaceCount; ++face)
        {
            const SMatrix44F& m = CPlanetSurface::getFaceMatrix(face);
            EXPECT_EQ(SVec3DD(m.getRowXYZ(1)), SVec3DD(outward[face])) << face;
            EXPECT_DOUBLE_EQ(determinant3(m), 1.0) << face << ": a rotation, not a mirror";
            for (int i = 0; i < 3; ++i)
            {
                for (int j = 0; j < 3; ++j)
                {
                    // Rows of unit length that are perpendicular to each other leave no scale or
                    // shear in the matrix.
                    EXPECT_FLOAT_EQ(m.getRowXYZ(i).dot(m.getRowXYZ(j)), i == j ? 1.0f : 0.0f) << face;
                }
                // With the fourth column at zero here and row 3 at zero below, the matrix only
                // turns; the offset of a face comes from placeFaceNode.
                EXPECT_EQ(m.m[4 * i + 3], 0.0f);
            }
            EXPECT_EQ(SVec3DD(m.getRowXYZ(3)), SVec3DD(0.0, 0.0, 0.0));
            // A valid index on a surface without faces gives null; only an index outside 0 to 5
            // throws, as tried after the loop.
            EXPECT_EQ(surface->getFace(face), nullptr);
            EXPECT_EQ(surface->getFaceName(face), CString("Cube_") + CString(std::to_string(face).c_str()));
        }
        EXPECT_EQ(messageOf([] { CPlanetSurface::getFaceMatrix(6); }), "Invalid face ID\n");
        EXPECT_EQ(messageOf([&] { surface->getFace(6); }), "Invalid face ID\n");
        EXPECT_EQ(facelessSurface("")->getFaceName(5), CString("_5"));
    }

    // The surface node is moved away from the origin first, so the test also shows that face nodes
    // follow their parent. Face 0 should land at about (587.35, 20, 30).
    TEST_F(PlanetSurfaceTest, FaceNodesSitHalfAnEdgeOutAlongTheirAxis)
    {
        SPlanetSurfaceDesc desc;
        desc.m_radius = 1000.0f;
        CRefPtr<CPlanetSurface> surface = facelessSurface("Placed", desc);
        surface->getNode()->setPosition(SVec3DD(10.0, 20.0, 30.0));
        // The edge is the radius times 1.1547005, which puts the cube's corners on the sphere:
        // 577.35 times the square root of 3 is 1000. The first product stays in float on purpose
        // of the comparison: floats near 1154.7 lie about 1.2e-4 apart, far more than the
        // tolerance of 1e-6 below.
        const double halfEdge = 1000.0f * 1.1547005f * 0.5;
        for (std::uint32_t face = 0; face < CPlanetSurface::FaceCount; ++face)
        {
            CRefPtr<CTransformNode> node = m_scene->getResourceManager()->createTransformNode(CNameTag());
            surface->placeFaceNode(node.get(), face);
            EXPECT_EQ(node->getParent(), surface->getNode());
            const SVec3DD axis(CPlanetSurface::getFaceMatrix(face).getRowXYZ(1));
            const SVec3DD expected = SVec3DD(10.0, 20.0, 30.0) + axis.scaled(halfEdge);
            EXPECT_NEAR(node->getWorldPosition().distance(expected), 0.0, 1e-6) << face;
            // The face's up axis (local y) points outwards.
            const SVec3DD up = node->getWorldMatrix().transformPoint(SVec3DD(0.0, 1.0, 0.0)) - node->getWorldPosition();
            // Subtracting the node's position leaves only the rotation, so the result can be
            // compared with the axis directly.
            EXPECT_NEAR(up.distance(axis), 0.0, 1e-6) << face;
        }
        // The node is null as well, yet the face message is expected: the index is checked before
        // the node is used.
        EXPECT_EQ(messageOf([&] { surface->placeFaceNode(nullptr, 6); }), "Invalid face ID\n");
    }

    // Only the direction of the argument counts for getHeight, not its length. getSurfacePosition
    // adds that height to the radius and goes out along the direction, which it demands to be of
    // unit length.
    TEST_F(PlanetSurfaceTest, HeightsAndSurfacePointsFollowTheLayeredMaterial)
    {
        SPlanetSurfaceDesc desc;
        desc.m_radius = 6000.0f;
        desc.m_elevationRange = SVec2DF(-50.0f, 150.0f);
        desc.m_material = weightedGround();
        CRefPtr<CPlanetSurface> ground = facelessSurface("HeightGround", desc);
        // Unit height h lies at -50 + 200 h.
        EXPECT_FLOAT_EQ(ground->getHeight(SVec3DD(3.0, 0.0, 0.0)), 150.0f);
        // (0, -2, 0) becomes direction (0, -1, 0) with unit height -10, so the result is -2050.
        // Heights outside 0 to 1 are not clamped to the elevation range.
        EXPECT_FLOAT_EQ(ground->getHeight(SVec3DD(0.0, -2.0, 0.0)), -50.0f + 200.0f * -10.0f);
        EXPECT_FLOAT_EQ(ground->getHeight(SVec3DD(0.0, 0.0, 0.0)), -50.0f) << "no direction: height 0";

        SVec3DD point;
        ground->getSurfacePosition(point, SVec3DD(0.0, 0.0, 1.0));
        // Direction z has unit height 100, so the point lies 6000 - 50 + 20000 = 25950 from the
        // centre.
        EXPECT_NEAR(point.distance(SVec3DD(0.0, 0.0, 6000.0 - 50.0 + 200.0 * 100.0)), 0.0, 1e-3);
        ground->getSurfacePosition(point, SVec3DD(1.0, 0.0, 0.0));
        EXPECT_NEAR(point.distance(SVec3DD(6150.0, 0.0, 0.0)), 0.0, 1e-3) << "along the X axis the tangents are zero";
        const SVec3DD diagonal = SVec3DD(1.0, 1.0, 1.0).normalized();
        ground->getSurfacePosition(point, diagonal);
        // The unit height is 111 divided by the square root of 3, about 64.09, which puts the
        // point about 18767.2 from the centre.
        EXPECT_NEAR(point.length(), 6000.0 - 50.0 + 200.0 * weightedHeight(1, 1, 1), 1e-2);

        // Brackets the tolerance: a length 1e-7 above 1 still passes, 2e-7 above is refused.
        SVec3DD nearlyUnit(1.0 + 1e-7, 0.0, 0.0);
        EXPECT_EQ(messageOf([&] { ground->getSurfacePosition(point, nearlyUnit); }), "no exception");
        // The zero vector is refused here, although getHeight answers it with the lowest
        // elevation.
        for (const SVec3DD& bad : {SVec3DD(1.0 + 2e-7, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 2.0, 0.0)})
        {
            EXPECT_EQ(messageOf([&] { ground->getSurfacePosition(point, bad); }), "Input direction isn't normalized\n");
        }

        SPlanetSurfaceDesc plain;
        plain.m_elevationRange = SVec2DF(-50.0f, 150.0f);
        plain.m_material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(), nullptr));
        // A material that isn't layered gives height 0 itself, not the unit height 0 that the
        // elevation range would turn into -50.
        EXPECT_EQ(facelessSurface("HeightPlain", plain)->getHeight(SVec3DD(0.0, 0.0, 1.0)), 0.0f);
        EXPECT_EQ(facelessSurface("HeightNone")->getHeight(SVec3DD(0.0, 0.0, 1.0)), 0.0f);
        facelessSurface("HeightNone")->getSurfacePosition(point, SVec3DD(0.0, -1.0, 0.0));
        EXPECT_EQ(point, SVec3DD(0.0, -6360.0, 0.0)) << "no faces: the description's radius";
    }

    // Works out the expected point by hand: half the height straight below the point plus an
    // eighth from each of four taps around it, so the weights add up to 1. The default elevation
    // range of 0 to 1 makes the unit height the height itself.
    TEST_F(PlanetSurfaceTest, GroundRelativePointAveragesFiveHeightTaps)
    {
        SPlanetSurfaceDesc desc;
        desc.m_material = weightedGround();
        CRefPtr<CPlanetSurface> ground = facelessSurface("GroundRelative", desc);
        const SVec3DD origin(1000.0, -500.0, 250.0);
        ground->getNode()->setPosition(origin);

        // The second point lies on the X axis, where both tangents vanish and all taps fall on the
        // point. Its height is 1, so it moves from origin + (2, 0, 0) to (1001, -500, 250).
        for (const SVec3DD& p : {SVec3DD(0.3, 0.4, 1.2), SVec3DD(2.0, 0.0, 0.0), SVec3DD(-0.5, 0.25, -0.75)})
        {
            // p is local: the node only moves.
            SVec3DD local;
            ground->toLocal(local, origin + p);
            EXPECT_NEAR(local.distance(p), 0.0, 1e-9);

            const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            const SVec3DD n(p.x / length, p.y / length, p.z / length);
            // t1 = normalize((1, 0, 0) x n), t2 = n x t1.
            SVec3DD t1(0.0, -n.z, n.y);
            const double t1Length = std::sqrt(t1.y * t1.y + t1.z * t1.z);
            // On the X axis the cross product is zero and must stay so, since dividing by its
            // length would give NaN.
            if (t1Length > 0.0)
            {
                t1 = SVec3DD(0.0, t1.y / t1Length, t1.z / t1Length);
            }
            const SVec3DD t2(n.y * t1.z - n.z * t1.y, n.z * t1.x - n.x * t1.z, n.x * t1.y - n.y * t1.x);
            auto tap = [&](const SVec3DD& offset)
            {
                // The step of 0.1 starts at p and not at the unit direction n, so the taps spread
                // over a smaller angle the farther out p lies.
                const SVec3DD q = p + offset.scaled(0.1);
                return weightedHeight(q.x, q.y, q.z);
            };
            const double h0 = weightedHeight(n.x, n.y, n.z);
            const double height = (tap(t2) + tap(t2.negated()) + tap(t1) + tap(t1.negated())) * 0.125 + h0 * 0.5;
            // The height is taken off along n, which turns a distance from the centre into one
            // measured from the averaged ground.
            const SVec3DD expected = origin + p - n.scaled(height);
            EXPECT_NEAR(ground->getGroundRelativePosition(origin + p).distance(expected), 0.0, 1e-4)
                << p.x << " " << p.y << " " << p.z;
        }

        EXPECT_EQ(messageOf([&] { ground->updateGroundRelative(nullptr); }), "Invalid camera\n");
        // Besides its other work the call stores the camera's position, which can be read back
        // from the surface.
        ground->updateGroundRelative(camera(SVec3DD(5.0, 6.0, 7.0)).get());
        EXPECT_EQ(ground->getCameraPosition(), SVec3DD(5.0, 6.0, 7.0));
    }

    // Having no faces is a valid state: update reports completion, queries come back empty and
    // validate passes.
    TEST_F(PlanetSurfaceTest, AFacelessSurfaceUpdatesAndAnswersWithoutTerrain)
    {
        CRefPtr<CPlanetSurface> surface = facelessSurface("Faceless");
        EXPECT_EQ(surface->getCameraPosition(), SVec3DD());
        EXPECT_TRUE(surface->update(camera(SVec3DD(1.0, 2.0, 3.0)).get(), 0.016f));
        EXPECT_EQ(surface->getCameraPosition(), SVec3DD(1.0, 2.0, 3.0));
        // Moving the camera before an update without one shows that the surface kept the position
        // as a value; reading the old camera again would give (9, 9, 9).
        m_camera->setPosition(SVec3DD(9.0, 9.0, 9.0));
        EXPECT_TRUE(surface->update(nullptr, 0.016f));
        EXPECT_EQ(surface->getCameraPosition(), SVec3DD(1.0, 2.0, 3.0)) << "no camera: the last position stays";

        SBox3DD boxes[6];
        std::uint32_t ids[6] = {};
        // The box reaches 1e5 each way, far beyond the default radius of 6360, so a count of 0 can
        // only come from the missing faces. The arrays have room for all six.
        EXPECT_EQ(surface->findFaces(SBox3DD(SVec3DD(-1e5), SVec3DD(1e5)), boxes, ids), 0u);
        CArray<CTerrainNode*> nodes;
        surface->collectNodes(nodes);
        EXPECT_EQ(nodes.getSize(), 0u);
        surface->validate();

        // Starts with values other than zero, so the checks show that the call writes zeros and
        // doesn't just leave the argument alone.
        SVec2DF offset(3.0f, 4.0f);
        surface->getTangentOffset(offset);
        EXPECT_EQ(offset.x, 0.0f);
        EXPECT_EQ(offset.y, 0.0f);
    }

    TEST_F(PlanetSurfaceTest, ReferenceSurfacesAndRenderOrders)
    {
        CRefPtr<CPlanetSurface> ground = facelessSurface("ReferenceGround");
        SPlanetSurfaceDesc desc;
        desc.m_referenceSurface = ground;
        CRefPtr<CPlanetSurface> ocean = facelessSurface("ReferenceOcean", desc);
        EXPECT_EQ(ocean->getReferenceSurface(), ground.get());
        // Three references at this point: the local pointer, desc and the description stored in
        // the ocean. The manager's pool adds none, as the count of 1 further down shows.
        const int held = ground->getRefCount();
        desc.m_referenceSurface = nullptr;
        EXPECT_EQ(ground->getRefCount(), held - 1) << "the surface's own copy keeps a reference";
        ocean->setReferenceSurface(nullptr);
        EXPECT_EQ(ocean->getReferenceSurface(), nullptr);
        EXPECT_EQ(ground->getRefCount(), 1);
        ocean->setReferenceSurface(ground.get());
        // The setter changes the stored description itself, so getDesc and getReferenceSurface
        // can't disagree.
        EXPECT_EQ(ocean->getDesc().m_referenceSurface.get(), ground.get());
        EXPECT_EQ(ground->getRefCount(), 2);

        CRefPtr<CPlanet> planet = m_manager->createPlanet(CNameTag("ReferencePlanet"));
        planet->setRenderOrder(3000);
        // The offset is set before the surface is attached and must still count afterwards: 3000
        // from the planet plus 200 gives 3200.
        ocean->setRenderOrderOffset(200);
        planet->attachSurface(ocean.get());
        EXPECT_EQ(ocean->getNodeRenderOrder(), 3200);
        // Undoes both links, to the planet and to the ground, before the local pointers are
        // released.
        planet->detachSurface(ocean.get());
        ocean->setReferenceSurface(nullptr);
    }

    // Here the faces are asked for and made, each carrying the name and the default values of the
    // surface. Without a renderer there is no patch pool, and so no root node either.
    TEST_F(PlanetSurfaceTest, WithoutARendererTheSixFacesHaveNoNodes)
    {
        CRefPtr<CPlanetSurface> surface = m_manager->createSurface(CNameTag("Bare"), SPlanetSurfaceDesc());
        EXPECT_EQ(surface->getPatchPool(), nullptr);
        for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
        {
            CTerrainSurface* face = surface->getFace(i);
            // Stops the test at a missing face, since the checks below go through this pointer.
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(face->getName(), CNameTag(surface->getFaceName(i)));
            EXPECT_EQ(face->getSize(), 33u);
            EXPECT_EQ(face->getMaxDepth(), 4u);
            EXPECT_EQ(face->getRadius(), 6360.0f);
            EXPECT_EQ(face->getElevationRange().x, 0.0f);
            EXPECT_EQ(face->getElevationRange().y, 1.0f);
            EXPECT_EQ(face->getRoot(), nullptr);
        }
        // Faces without a root have nothing left to load, so a single update already reports
        // completion.
        EXPECT_TRUE(surface->update(camera(SVec3DD(0.0, 7000.0, 0.0)).get(), 0.016f));
        CArray<CTerrainNode*> nodes;
        surface->collectNodes(nodes);
        EXPECT_EQ(nodes.getSize(), 0u);
        surface->validate();
    }

    // The new distance has to reach a face that already exists, not only the stored description,
    // and shows up in the tables when the face computes them.
    TEST_F(PlanetSurfaceTest, ASetDetailDistanceDrivesTheFacesNextLevelTables)
    {
        CRefPtr<CPlanetSurface> surface = m_manager->createSurface(CNameTag("Detail"), SPlanetSurfaceDesc());
        CTerrainSurface* face = surface->getFace(0);
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(face->getMaxDepth(), 4u);
        // Balance 2 over four levels: S = 15, the deepest level D / 15, level 0 D.
        for (const float distance : {6.0f, 1.5f})
        {
            // The minimum of 2.0 belongs to init; the setter takes 1.5 as it is.
            surface->setDetailDistance(distance);
            EXPECT_EQ(surface->getDesc().m_detailDistance, distance);
            // The tables are worked out by this call, so they are read only after it.
            face->computeLodDistances();
            const STerrainLodTables& tables = face->getLodTables();
            EXPECT_FLOAT_EQ(tables.m_lodDistances[0], distance);
            // The sum 1 + 2 + 4 + 8 = 15 shares out the distance, so the deepest of the four
            // levels gets 6 / 15 = 0.4 in the first round and 0.1 in the second.
            EXPECT_FLOAT_EQ(tables.m_lodDistances[3], distance / 15.0f);
            // Index 0 of the morph table matches the deepest level, while index 0 of the distances
            // is the coarsest, so the two tables run in opposite directions.
            EXPECT_FLOAT_EQ(tables.m_morphEnd[0], distance / 15.0f);
        }
    }
} // namespace Orvane::Engine::Testing
