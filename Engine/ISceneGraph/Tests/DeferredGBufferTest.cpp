/*
 * Runs the G-buffer pass of the deferred light pipe on a Direct3D 11 device and checks the
 * targets, the depth buffer, the draw counters and the log it leaves behind. A test places objects
 * with the shared fixture's mesh, material and object helpers, calls offscreen to draw them, and
 * compares what it reads back with values worked out on the CPU. Where to look on the target comes
 * from pixelOf, which projects a point with the camera's own matrices, or from rays cast against
 * the box that was drawn.
 */
#include "DeferredLightTestSupport.h"

#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::SGBufferSurface;

namespace
{
    // Adds to the shared deferred light fixture a way to find the pixel under a given point.
    class DeferredGBufferTest : public Testing::CDeferredLightTest
    {
    protected:
        // The pixel a camera-relative point projects to, from the camera's own matrices.
        std::pair<int, int> pixelOf(const SVec3DD& point)
        {
            // The point goes through the view and then, as a row vector, through columns 0, 1 and
            // 3 of the projection; depth is not needed. It must lie in front of the camera,
            // because the result is divided by w.
            const SMatrix44D view = m_camera->getViewMatrix();
            const SVec3DD v = view.transformPoint(point);
            const SMatrix44F projection = m_camera->getProjectionMatrix();
            const float* m = projection.m;
            const double x = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
            const double y = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
            const double w = v.x * m[3] + v.y * m[7] + v.z * m[11] + m[15];
            // Maps -1..1 to the target's size and flips y, because rows count downwards: a point
            // on the view axis lands at (Width / 2, Height / 2). Floor picks the pixel that
            // contains the position.
            return {static_cast<int>(std::floor((x / w + 1.0) * 0.5 * Width)),
                    static_cast<int>(std::floor((1.0 - y / w) * 0.5 * Height))};
        }
    };
} // namespace

TEST_F(DeferredGBufferTest, TargetsProgramsAndTheFactory)
{
    const std::uint32_t formats[4] = {11, 11, 11, 10};
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        CRenderTargetView* target = m_pipe->getGBuffer(i);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->getTexture()->getFormat(), formats[i]);
        EXPECT_EQ(target->getTexture()->getWidth(), Width);
        EXPECT_EQ(target->getTexture()->getHeight(), Height);
        EXPECT_EQ(target->getResizeCallback(), &sceneResizeCallback);
    }
    // Every program of the library compiles through the stand-in.
    for (std::uint32_t t = 0; t < CDeferredLightPipe::TechniqueCount; ++t)
    {
        CShaderTechnique* technique = m_pipe->getTechnique(static_cast<CDeferredLightPipe::TTechnique>(t));
        ASSERT_NE(technique, nullptr) << t;
        EXPECT_NE(technique->getVertexShader(), nullptr) << t << log();
        EXPECT_NE(technique->getPixelShader(), nullptr) << t << log();
        // Binding a run of units (the eight cascade maps) must not cover another texture's unit.
        std::vector<int> owner(64, -1);
        const CArray<SShaderTextureBinding*>& bindings = technique->getTextureBindings();
        for (std::uint64_t b = 0; b < bindings.getSize(); ++b)
        {
            // A binding claims the units from m_unit to m_unit + m_count - 1, so unit 4 with count
            // 8 covers 4 to 11. owner holds the index of the claiming binding, or -1 while the
            // unit is free. Null entries are skipped by the loop condition.
            for (std::uint32_t u = 0; bindings[b] != nullptr && u < bindings[b]->m_count; ++u)
            {
                ASSERT_LT(bindings[b]->m_unit + u, owner.size());
                EXPECT_EQ(owner[bindings[b]->m_unit + u], -1) << t << ": " << bindings[b]->m_name.getBuffer();
                owner[bindings[b]->m_unit + u] = static_cast<int>(b);
            }
        }
    }
    ASSERT_NE(m_pipe->getDebugTechnique(), nullptr);
    EXPECT_NE(m_pipe->getDebugTechnique()->getPixelShader(), nullptr) << log();
    ASSERT_NE(m_pipe->m_sphereMesh, nullptr);
    ASSERT_NE(m_pipe->m_boxMesh, nullptr);

    CRefPtr<CDeferredLightPipe> made;
    m_scene->getPipeManager()->createDeferredLightPipe(made, CNameTag("DeferredTestMade"), m_visibility.get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getVisibilityPipe(), m_visibility.get());
    // The pool is indexed by managed id, so a pipe made by the factory must be found under its
    // own.
    EXPECT_EQ(m_scene->getPipeManager()->getPipePool()[made->getManagedID()], made.get());
    made->removeAllDependencies();
    EXPECT_EQ(made->getVisibilityPipe(), nullptr);
}

TEST_F(DeferredGBufferTest, IdenticalObjectsDrawInBatchesOfTheInstanceArray)
{
    // All 300 objects share this one mesh and material, which is what lets them be drawn as
    // instances of one another.
    CRenderObject* cube = mesh(material("grid", {}));
    // 300 small cubes on a 20 x 15 grid, each over its own few pixels.
    std::vector<SVec3DD> centres;
    for (int row = 0; row < 15; ++row)
    {
        for (int column = 0; column < 20; ++column)
        {
            // Where the view's half height equals the depth, it is 20 units high at z = 10, so 4.0
            // / Height * 20 is a step of four pixels. The columns then spread from -38 to 38
            // pixels around the centre and the rows from -28 to 28, so no cube hides the centre of
            // another.
            const double x = (column - 9.5) * 4.0 / Width * 2.0 * (static_cast<double>(Width) / Height) * 10.0;
            const double y = (row - 7.0) * 4.0 / Height * 2.0 * 10.0;
            centres.emplace_back(x, y, 10.0);
            object(cube, centres.back(), 0.5);
        }
    }
    m_renderer->resetStates();
    // The counters keep running, so the test compares differences and not totals.
    const std::uint32_t draws = m_renderer->getDrawCallCount();
    const std::uint32_t triangles = m_renderer->getTriangleCount();
    offscreen();
    // 128, 128 and 44 instances.
    EXPECT_EQ(m_renderer->getDrawCallCount() - draws, 3u);
    // A cube has 6 faces of two triangles, 12 in all.
    EXPECT_EQ(m_renderer->getTriangleCount() - triangles, 300u * 12u);

    const std::vector<float> diffuse = unorm(m_pipe->getGBuffer(0)->getTexture());
    int missing = 0;
    for (const SVec3DD& centre : centres)
    {
        const auto [x, y] = pixelOf(centre);
        // Also guards the index below, since pixelOf does not clamp.
        ASSERT_TRUE(x >= 0 && x < static_cast<int>(Width) && y >= 0 && y < static_cast<int>(Height));
        // An untouched surface description writes 0.5 to the red channel; each texel takes four
        // floats, so the pixel index is multiplied by 4.
        missing += std::abs(diffuse[(static_cast<std::size_t>(y) * Width + x) * 4] - 0.5f) < 0.01f ? 0 : 1;
    }
    EXPECT_EQ(missing, 0) << "every instance of every batch lands at its own place";
}

// A closed cube through the G-buffer pass with its material's raster slot empty: seen from outside, every pixel
// holds the depth where its ray enters the box (no back face); seen from inside, nothing (every face is a back
// face); from inside with a material that turns culling off, every pixel holds where its ray leaves the box.
// The references are ray-box intersections through the pixel centres with the camera's own projection.
TEST_F(DeferredGBufferTest, ClosedMeshesShowNoBackFaceUnlessTheirMaterialTurnsCullingOff)
{
    const SMatrix44F projection = m_camera->getProjectionMatrix();
    const float* m = projection.m;
    // The depth stored for a point at view depth z: columns 2 and 3 of the projection, then the
    // divide by w.
    const auto depthAt = [&](double z) { return (z * m[10] + m[14]) / (z * m[11] + m[15]); };
    // The entry and exit distances along +z of the ray through a point of the target, or none.
    const auto cast = [&](double px, double py, const SVec3DD& centre, double half, double& entry, double& exit)
    {
        const double ndcX = px / Width * 2.0 - 1.0;
        const double ndcY = 1.0 - py / Height * 2.0;
        // Undoes the projection's scale for a camera at the origin looking along +z. With z set to
        // 1, a distance along the ray is also the view depth, so it can go straight into depthAt.
        const double direction[3] = {ndcX / m[0], ndcY / m[5], 1.0};
        const double low[3] = {centre.x - half, centre.y - half, centre.z - half};
        const double high[3] = {centre.x + half, centre.y + half, centre.z + half};
        // Each axis bounds the box between two planes. The ray is inside the box from the latest
        // entry to the earliest exit over the three axes. For the box at z = 10 with half size 2,
        // a ray near the middle enters at 8 and leaves at 12.
        entry = -1e30;
        exit = 1e30;
        for (int axis = 0; axis < 3; ++axis)
        {
            const double a = low[axis] / direction[axis];
            const double b = high[axis] / direction[axis];
            entry = std::max(entry, std::min(a, b));
            exit = std::min(exit, std::max(a, b));
        }
        // A box behind the camera has a negative exit and counts as missed. With the camera
        // inside, entry is negative and exit positive: -5 and 5 along the axis for half size 5.
        return entry <= exit && exit > 0.0;
    };

    // One box to draw: its name for the messages, its place and half size, and whether its
    // material turns culling off.
    struct SCase
    {
        const char* name;
        SVec3DD centre;
        double half;
        bool cullNone;
    };
    SRasterStateDesc raster;
    raster.m_cullMode = 1;
    CRefPtr<CRasterStateBlock> noCulling = m_renderer->getStateBlockManager()->createRasterStateBlock(raster, CNameTag());
    for (const SCase& c : {SCase{"outside", SVec3DD(0.3, -0.2, 10.0), 2.0, false},
                           SCase{"inside", SVec3DD(0.0, 0.0, 0.0), 5.0, false},
                           SCase{"inside without culling", SVec3DD(0.0, 0.0, 0.0), 5.0, true}})
    {
        // Each case gets a material under its own name, so a raster state set for one does not
        // carry over to the others.
        CCompiledMaterialInstance* instance = material(std::string("closed ") + c.name, {});
        if (c.cullNone)
        {
            instance->getMaterial()->setRasterState(0, noCulling.get());
        }
        CObject* cube = object(mesh(instance), c.centre, c.half);
        // The depth starts at 1, which is therefore the value expected wherever nothing is drawn.
        offscreen(1.0f);
        // The drawn depth stays in the target; removing the cube keeps it out of the next case.
        m_scene->getRootNode()->removeChild(cube);

        const std::vector<std::uint8_t> bytes =
            Testing::readSubresource(*m_device, static_cast<CDX11Texture*>(m_depth->getTexture())->getResource(), 0);
        int wrong = 0;
        int backFaces = 0;
        int frontFaces = 0;
        for (std::uint32_t y = 0; y < Height; ++y)
        {
            for (std::uint32_t x = 0; x < Width; ++x)
            {
                double entry = 0.0;
                double exit = 0.0;
                const bool hit = cast(x + 0.5, y + 0.5, c.centre, c.half, entry, exit);
                // Pixels on the silhouette's edge may go either way.
                bool edge = false;
                // A pixel counts as edge if moving its sample point 0.02 pixels along x or y turns
                // a hit into a miss or the reverse; there the rasterizer's rounding may decide
                // differently from this ray.
                for (const double d : {-0.02, 0.02})
                {
                    double e0 = 0.0;
                    double e1 = 0.0;
                    edge = edge || cast(x + 0.5 + d, y + 0.5, c.centre, c.half, e0, e1) != hit ||
                           cast(x + 0.5, y + 0.5 + d, c.centre, c.half, e0, e1) != hit;
                }
                float seen = 0.0f;
                std::memcpy(&seen, bytes.data() + (std::size_t{y} * Width + x) * 4, 4);
                // Entry must be positive: from inside the box, the entry point lies behind the
                // camera and cannot be seen.
                const bool front = hit && entry > 0.0 && std::abs(seen - depthAt(entry)) < 1e-4;
                const bool back = hit && std::abs(seen - depthAt(exit)) < 1e-4;
                frontFaces += front ? 1 : 0;
                backFaces += back ? 1 : 0;
                // Stays at the cleared value for a miss, and also for a hit from inside while
                // culling is on, since only back faces could be seen there.
                double expected = 1.0;
                if (hit && entry > 0.0)
                {
                    expected = depthAt(entry);
                }
                else if (hit && c.cullNone)
                {
                    expected = depthAt(exit);
                }
                // Edge pixels are never counted as wrong, whatever depth they hold.
                wrong += !edge && std::abs(seen - expected) >= 1e-4 ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << c.name;
        if (std::string(c.name) == "outside")
        {
            EXPECT_EQ(backFaces, 0) << c.name;
            // Makes sure that the cube was drawn at all; no back faces alone would also be true of
            // an empty target.
            EXPECT_GT(frontFaces, 100) << c.name;
        }
        else
        {
            // From inside, the box surrounds the camera, so with culling off every pixel of the
            // target sees a back face, and with culling on none does.
            EXPECT_EQ(backFaces, c.cullNone ? static_cast<int>(Width * Height) : 0) << c.name;
        }
    }
}

// Render meshes the geometry manager builds from positions alone (normals, tangents, binormals and texture
// coordinates left out; with indices or without) draw.
TEST_F(DeferredGBufferTest, MeshesBuiltFromPositionsAloneDraw)
{
    CCompiledMaterialInstance* instance = material("positions only", SGBufferSurface{.m_diffuse = {0.0f, 1.0f, 0.0f}});
    // A square facing the camera, counter-clockwise from it.
    const SVec3DF corners[6] = {{-1.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f},
                                {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f},  {-1.0f, 1.0f, 0.0f}};
    // The indices simply count up, so the indexed mesh and the one built with a null index pointer
    // have the same two triangles.
    const std::uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
    CGeometryManager* geometry = m_renderer->getGeometryManager();
    const SVec3DD centres[2] = {SVec3DD(-3.0, 0.0, 10.0), SVec3DD(3.0, 0.0, 10.0)};
    for (int i = 0; i < 2; ++i)
    {
        CRefPtr<CRenderMesh> square;
        ASSERT_NO_THROW(square = geometry->buildRenderMesh(CNameTag(), corners, nullptr, nullptr, nullptr, nullptr, 0, 6,
                                                           i == 0 ? indices : nullptr, 6))
            << log();
        auto made = CRefPtr<CRenderMeshInstance>::adopt(new CRenderMeshInstance(CNameTag(), m_renderer.get(), square.get()));
        made->setMaterialInstance(instance);
        // The mesh is put into the fixture's list because made goes out of scope with each turn of
        // the loop, before offscreen draws it.
        m_meshes.emplace_back(made.get());
        object(made.get(), centres[i], 1.5);
    }
    offscreen();

    const std::vector<float> diffuse = unorm(m_pipe->getGBuffer(0)->getTexture());
    for (int i = 0; i < 2; ++i)
    {
        const auto [x, y] = pixelOf(centres[i]);
        // Channel 1 is green, which the material sets to exactly 1, so no tolerance is needed.
        EXPECT_EQ(diffuse[(static_cast<std::size_t>(y) * Width + x) * 4 + 1], 1.0f) << (i == 0 ? "indexed" : "not indexed");
    }
}

TEST_F(DeferredGBufferTest, TransparentMaterialsDrawLastAndAGroupWithoutItsInverseDrawsNothing)
{
    // Sorted first, but in the second half: drawn after the other at the same depth, the depth test keeps
    // the first.
    SGBufferSurface late{.m_diffuse = {1.0f, 0.0f, 0.0f}};
    // By sort order alone late (0) would be drawn before early (1000); this flag moves it to the
    // second half, which outweighs the sort order.
    late.m_flags = CDeferredLightPipe::SecondPassFlag;
    late.m_sortOrder = 0;
    SGBufferSurface early{.m_diffuse = {0.0f, 1.0f, 0.0f}};
    early.m_sortOrder = 1000;
    SGBufferSurface broken{.m_diffuse = {0.0f, 0.0f, 1.0f}};
    broken.m_needsInverse = true;
    object(mesh(material("late", late)), SVec3DD(-1.0, 0.0, 10.0), 2.0);
    object(mesh(material("early", early)), SVec3DD(-1.0, 0.0, 10.0), 2.0);
    // Stands apart from the other two, so its blue could not be hidden behind them if it were
    // drawn.
    object(mesh(material("broken", broken)), SVec3DD(6.0, 0.0, 10.0), 2.0);
    offscreen();

    const std::vector<float> diffuse = unorm(m_pipe->getGBuffer(0)->getTexture());
    auto at = [&](std::uint32_t x, std::uint32_t y, int channel) { return diffuse[(y * Width + x) * 4 + channel]; };
    bool sawEarly = false;
    for (std::uint32_t x = 0; x < Width; ++x)
    {
        // Both squares of colour would cover the same pixels at the same depth, so any red in the
        // middle row would mean that late was drawn first or passed the depth test.
        EXPECT_EQ(at(x, Height / 2, 0), 0.0f) << x;
        EXPECT_EQ(at(x, Height / 2, 2), 0.0f) << x << ": the broken group draws nothing";
        // Without this the test would also pass if nothing had been drawn.
        sawEarly = sawEarly || at(x, Height / 2, 1) == 1.0f;
    }
    EXPECT_TRUE(sawEarly);
    const std::string text = log();
    // The skipped group is reported in the log; both messages are expected from the one broken
    // material.
    EXPECT_NE(text.find("Error: Instances shader constant for material does not contain valid inverse world matrix "
                        "entry!\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Error: Could not retrieve instances shader constant for material '"), std::string::npos);
}

TEST_F(DeferredGBufferTest, AtmospheresAreNumberedAndTheClearKeepsTheDepth)
{
    CResourceManager* resources = m_scene->getResourceManager();
    std::vector<CAtmosphereObject*> atmospheres;
    for (int i = 0; i < 5; ++i)
    {
        atmospheres.push_back(keep(resources->createAtmosphereObject()));
    }
    // D loses its parent, E is disabled.
    m_scene->getRootNode()->removeChild(atmospheres[3]);
    atmospheres[4]->setEnabled(false);
    CRenderObject* cube = mesh(material("atmospheres", {}));
    const double xs[4] = {-6.0, -2.0, 2.0, 6.0};
    // The four cubes hold B, which is numbered, D without a parent, E disabled, and none at all.
    CAtmosphereObject* holders[4] = {atmospheres[1], atmospheres[3], atmospheres[4], nullptr};
    for (int i = 0; i < 4; ++i)
    {
        CObject* made = object(cube, SVec3DD(xs[i], 0.0, 10.0), 1.0);
        made->m_trackAtmosphere = false;
        made->setAtmosphere(CRefPtr<CAtmosphereObject>(holders[i]));
    }
    // 0.999 differs from a plain clear to 1, so the corner read below shows that the pass kept
    // this depth and did not clear it again.
    offscreen(0.999f);

    ASSERT_EQ(m_pipe->getVisibleAtmospheres().getSize(), 3u);
    // Numbers start at 1 in the order of creation; 0 stands for no atmosphere, and also for one
    // that is not visible.
    EXPECT_EQ(m_pipe->getAtmosphereID(atmospheres[0]), 1u);
    EXPECT_EQ(m_pipe->getAtmosphereID(atmospheres[1]), 2u);
    EXPECT_EQ(m_pipe->getAtmosphereID(atmospheres[2]), 3u);
    EXPECT_EQ(m_pipe->getAtmosphereID(atmospheres[3]), 0u);
    EXPECT_EQ(m_pipe->getAtmosphereID(atmospheres[4]), 0u);
    // Only the cube holding B writes a number; a detached or disabled atmosphere is written as 0,
    // just like a missing one.
    const std::uint32_t expected[4] = {2, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
    {
        // The cubes are centred at z = 10 with half size 1, so z = 9 is the middle of the face
        // turned to the camera.
        const auto [x, y] = pixelOf(SVec3DD(xs[i], 0.0, 9.0));
        EXPECT_EQ(atmosphereAt(x, y), expected[i]) << i;
    }

    // Where nothing was drawn the depth is what it was before the pass.
    const std::vector<std::uint8_t> bytes =
        Testing::readSubresource(*m_device, static_cast<CDX11Texture*>(m_depth->getTexture())->getResource(), 0);
    float corner;
    // The first four bytes are the pixel at the top left, which no cube covers.
    std::memcpy(&corner, bytes.data(), 4);
    EXPECT_EQ(corner, 0.999f);

    // Sixteen more visible atmospheres: fifteen numbers at most, a warning once, no exception in either pass.
    for (int i = 0; i < 16; ++i)
    {
        atmospheres.push_back(keep(resources->createAtmosphereObject()));
    }
    offscreen();
    offscreen();
    // Three visible atmospheres and sixteen more make 19, of which 15 get a number; the last one
    // created is left with 0.
    EXPECT_EQ(m_pipe->getVisibleAtmospheres().getSize(), 15u);
    EXPECT_EQ(m_pipe->getAtmosphereID(atmospheres.back()), 0u);
    EXPECT_NO_THROW(onScreen());
    const std::string text = log();
    const std::string warning = "more than 15 visible atmospheres";
    ASSERT_NE(text.find(warning), std::string::npos) << text;
    // Searches on from just after the first match. Finding nothing proves that two offscreen
    // passes and one onScreen pass logged the warning only once.
    EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << text;
}
