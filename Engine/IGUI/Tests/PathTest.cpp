/*
 * Takes drawing commands and SVG text through to triangles and checks what comes out. Commands
 * fill a CUIPathContext, buildShapes turns its groups into CUIShape contours with one triangle
 * list per shape, and CUISvgCache does the same starting from a file. Results are judged by
 * covered area, bounds, vertex positions and, for whole drawings, by pixel masks set against an
 * external renderer. The context helpers leave a group and a shape open, and flattened() closes
 * both before building. The SVG suites share one temporary directory and a fixture that starts
 * CFileUtils when nothing else has.
 */
#include "IGUI/Path/CUIPathContext.h"
#include "IGUI/Path/CUIShape.h"
#include "IGUI/Path/CUISvgCache.h"
#include "IGUI/Path/CUISvgReader.h"
#include "IKernel/Resources/Images/CImage.h"
#include "IKernel/System/CFileUtils.h"

#include "PropertyTestSupport.h"
#include "ShapeRaster.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Engine::Tests::CCoverageMask;

namespace
{
    // Turns each inner list into one primitive and tessellates once at the end, because a contour
    // can cut a hole in another only when both are seen together. An empty outer list goes
    // straight to tessellate, which is how the empty shape is tested.
    CRefPtr<CUIShape> makeShape(const std::vector<std::vector<SVec3DD>>& contours)
    {
        auto shape = CRefPtr<CUIShape>::adopt(new CUIShape(SColorF(1, 1, 1, 1)));
        for (const auto& contour : contours)
        {
            shape->beginPrimitive();
            for (const SVec3DD& p : contour)
            {
                shape->addVertex(p);
            }
            shape->endPrimitive();
        }
        shape->tessellate();
        return shape;
    }

    // Adds half the absolute cross product of each index triple. The absolute value keeps
    // triangles of opposite winding from cancelling out, and overlapping triangles would count
    // twice, so a matching area also speaks for a tessellation without overlaps. The index count
    // must be a multiple of three.
    double triangleArea(const CUIShape& shape)
    {
        double area = 0.0;
        for (std::uint64_t t = 0; t < shape.m_indices.getSize(); t += 3)
        {
            const SVec3DD& a = shape.m_vertices[shape.m_indices[t]];
            const SVec3DD& b = shape.m_vertices[shape.m_indices[t + 1]];
            const SVec3DD& c = shape.m_vertices[shape.m_indices[t + 2]];
            area += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5;
        }
        return area;
    }

    // Copies the run of vertices that starts at the primitive's m_firstVertex, so the result
    // outlives the shape. The index must name an existing primitive.
    std::vector<SVec3DD> contour(const CUIShape& shape, std::uint64_t index = 0)
    {
        std::vector<SVec3DD> points;
        const SUIShapePrimitive& p = shape.m_primitives[index];
        for (std::uint32_t i = 0; i < p.m_vertexCount; ++i)
        {
            points.push_back(shape.m_vertices[p.m_firstVertex + i]);
        }
        return points;
    }

    // A context with one filled group and one open shape.
    CRefPtr<CUIPathContext> openContext()
    {
        auto context = CRefPtr<CUIPathContext>::adopt(new CUIPathContext());
        context->beginGroup(SUIPathBrush{true, SColorF(1, 1, 1, 1)});
        context->beginShape();
        return context;
    }

    // Closes what openContext left open and builds, so the context must still have its shape and
    // group open, and must yield at least one shape. The points are copied out before the local
    // shapes array lets go of its references.
    std::vector<SVec3DD> flattened(CUIPathContext& context, float quality)
    {
        context.closeShape();
        context.endGroup();
        CArray<CRefPtr<CUIShape>> shapes;
        context.buildShapes(shapes, quality);
        return contour(*shapes[0]);
    }

    // The static is filled by the first call, so the whole process shares one directory. mkdtemp
    // writes the unique name over the six X characters in place, which is why the pattern is a
    // modifiable string.
    std::string tempDirectory()
    {
        static const std::string dir = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "orvane-gui-XXXXXX").string();
            return std::string(mkdtemp(pattern.data()));
        }();
        return dir;
    }

    // File names go through the engine's path aliases, which need their table.
    class CSvgFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Remembers whether this fixture did the starting. If CFileUtils was already running,
            // its tables and the environment are left alone here and in TearDown.
            m_owner = !CFileUtils::isInitialised();
            if (m_owner)
            {
                // The variables are set before initialise, so that whatever it reads of them
                // points into the test directory. tempDirectory() is evaluated before TMPDIR
                // changes and keeps its first answer, so the directory does not end up nested in
                // itself.
                setenv("TMPDIR", tempDirectory().c_str(), 1);
                setenv("XDG_DOCUMENTS_DIR", (tempDirectory() + "/docs").c_str(), 1);
                CFileUtils::initialise();
            }
        }
        void TearDown() override
        {
            // Checks the state again, since a test may have shut CFileUtils down itself. Shutdown
            // runs while the variables still have the values that initialise saw.
            if (m_owner && CFileUtils::isInitialised())
            {
                CFileUtils::shutdown();
                unsetenv("XDG_DOCUMENTS_DIR");
                unsetenv("TMPDIR");
            }
        }
        bool m_owner = false;
    };

    // Writes the text under the given name and returns the full path. A second call with the same
    // name replaces the content.
    std::string writeFile(const std::string& name, const std::string& text)
    {
        const std::string path = tempDirectory() + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before the path is handed to a reader.
        std::ofstream(path) << text;
        return path;
    }
}

TEST(UIShapeTest, SquareRingAndEmpty)
{
    // Four corners give two triangles, hence six indices, and no vertex is added when no edges
    // cross.
    auto square = makeShape({{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}});
    EXPECT_EQ(square->m_indices.getSize(), 6u);
    EXPECT_EQ(square->m_vertices.getSize(), 4u);
    EXPECT_DOUBLE_EQ(triangleArea(*square), 100.0);

    // The inner square is a hole under the odd rule, whatever its orientation.
    auto ring = makeShape({{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{3, 3, 0}, {7, 3, 0}, {7, 7, 0}, {3, 7, 0}}});
    // 10 by 10 less 4 by 4 leaves 84. The area alone does not tell where the gap lies, so the mask
    // then probes the middle and the border.
    EXPECT_DOUBLE_EQ(triangleArea(*ring), 84.0);
    // At scale 1.0 one pixel stands for one unit: (5, 5) falls into the hole that spans 3 to 7,
    // and (1, 1) into the surrounding ring.
    CCoverageMask mask(10, 10);
    mask.addShape(*ring, 1.0);
    EXPECT_FALSE(mask.at(5, 5));
    EXPECT_TRUE(mask.at(1, 1));

    // Without points the box stays inverted, its minimum far above its maximum, so the first point
    // taken in would replace both ends.
    auto empty = makeShape({});
    EXPECT_TRUE(empty->m_indices.isEmpty());
    EXPECT_EQ(empty->m_bounds.min.x, 99999999999.0);
    EXPECT_EQ(empty->m_bounds.max.x, -99999999999.0);
}

TEST(UIShapeTest, BowTieGetsItsCrossingPointAppended)
{
    // The edges (0,0)-(10,10) and (10,0)-(0,10) cross at (5, 5). That leaves two triangles with
    // base 10 and height 5, 25 each and 50 together.
    auto bowTie = makeShape({{{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}});
    // The four given corners keep places 0 to 3 and the crossing comes after them. This has to be
    // an ASSERT because the next lines read element 4.
    ASSERT_EQ(bowTie->m_vertices.getSize(), 5u);
    EXPECT_NEAR(bowTie->m_vertices[4].x, 5.0, 1e-9);
    EXPECT_NEAR(bowTie->m_vertices[4].y, 5.0, 1e-9);
    EXPECT_DOUBLE_EQ(triangleArea(*bowTie), 50.0);
    // Appending the point is not enough: some triangle has to refer to it, or the two halves could
    // not meet there.
    bool usesCrossing = false;
    for (std::uint64_t i = 0; i < bowTie->m_indices.getSize(); ++i)
    {
        usesCrossing |= bowTie->m_indices[i] == 4;
    }
    EXPECT_TRUE(usesCrossing);
    EXPECT_EQ(bowTie->m_bounds.min.x, 0.0);
    EXPECT_EQ(bowTie->m_bounds.max.y, 10.0);

    // Reset has to clear the bounds along with the arrays, otherwise the next contour would be
    // merged into the old box.
    bowTie->reset();
    EXPECT_TRUE(bowTie->m_vertices.isEmpty());
    EXPECT_TRUE(bowTie->m_indices.isEmpty());
    EXPECT_TRUE(bowTie->m_bounds.isEmpty());
}

TEST(UIShapeTest, FansAndStripsBecomeOneTriangleList)
{
    // Drives the tessellator callbacks directly, with vertex numbers starting at 10 so that a
    // result built from loop positions instead of the passed numbers would show.
    struct SCase
    {
        unsigned int kind;
        std::vector<unsigned int> expected;
    };
    // A fan repeats its first vertex, 10, in each triangle. In a strip the second triangle, 11 12
    // 13, comes out reversed as 13 12 11, which keeps its winding equal to that of its neighbours.
    // Plain triangles pass through unchanged.
    const SCase cases[] = {
        {GL_TRIANGLE_FAN, {10, 11, 12, 10, 12, 13, 10, 13, 14}},
        {GL_TRIANGLE_STRIP, {10, 11, 12, 13, 12, 11, 12, 13, 14}},
        {GL_TRIANGLES, {10, 11, 12, 13, 14, 15}},
    };
    for (const SCase& c : cases)
    {
        CUIShape shape{SColorF()};
        shape._onBegin(c.kind);
        // Five vertices make three triangles as a fan or a strip, nine indices in both cases. A
        // plain list needs a multiple of three, so it gets six.
        const unsigned int count = c.kind == GL_TRIANGLES ? 6 : 5;
        for (unsigned int i = 0; i < count; ++i)
        {
            shape._onVertex(10 + i);
        }
        shape._onEnd();
        std::vector<unsigned int> got(shape.m_indices.getData(), shape.m_indices.getData() + shape.m_indices.getSize());
        EXPECT_EQ(got, c.expected) << c.kind;
        // A cleared type shows that no primitive is left open for the next begin.
        EXPECT_EQ(shape.m_lastPrimType, TUIShapePrimitiveType::None);
    }
}

TEST(UIPathContextTest, ImplicitStartAndQuadraticFlattening)
{
    auto lineFirst = openContext();
    // No move comes first, so the line starts from the origin where a new context stands, and a
    // single command gives two points.
    lineFirst->lineTo({10, 0, 0}, false);
    const auto points = flattened(*lineFirst, 0.95f);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, 0.0);
    EXPECT_EQ(points[1].x, 10.0);

    auto quadratic = openContext();
    quadratic->moveTo({0, 0, 0}, false);
    // At t = 0.5 the curve is at 0.5 * (50, 100) + 0.25 * (100, 0) = (50, 50), so halving it must
    // produce exactly that point.
    quadratic->quadraticTo({50, 100, 0}, {100, 0, 0}, false);
    const auto curve = flattened(*quadratic, 0.95f);
    // Two interior points at least are needed for the mirror check to compare different points,
    // and the subtraction below relies on a size of two or more.
    ASSERT_GE(curve.size(), 4u);
    EXPECT_EQ(curve.back().x, 100.0);
    EXPECT_EQ(curve.back().y, 0.0);
    bool hasApex = false;
    // Leaves out the first and last point. With five points the loop visits 1, 2 and 3, and point
    // 1 is compared with point 3.
    const std::size_t interior = curve.size() - 2;
    for (std::size_t i = 1; i <= interior; ++i)
    {
        // Exact comparison is possible because halving these coordinates leaves no rounding error
        // at the middle.
        hasApex |= curve[i].x == 50.0 && curve[i].y == 50.0;
        // Mirrored about x = 50.
        const SVec3DD& mirror = curve[curve.size() - 1 - i];
        EXPECT_NEAR(curve[i].x, 100.0 - mirror.x, 1e-9);
        EXPECT_NEAR(curve[i].y, mirror.y, 1e-9);
        // Strictly growing x rules out repeated points and halves emitted in the wrong order.
        if (i > 1)
        {
            EXPECT_GT(curve[i].x, curve[i - 1].x);
        }
    }
    EXPECT_TRUE(hasApex);

    // Finer quality, more points; a curve within one unit adds none.
    auto fine = openContext();
    fine->moveTo({0, 0, 0}, false);
    fine->quadraticTo({50, 100, 0}, {100, 0, 0}, false);
    EXPECT_GT(flattened(*fine, 0.999f).size(), curve.size());
    auto tiny = openContext();
    tiny->moveTo({0, 0, 0}, false);
    // The controls lie 3 above and below the chord, but the curve's height is 9t(1-t)(1-2t), which
    // stays under 0.87. Even at the finer quality just the two end points remain.
    tiny->cubicTo({0.2, 3, 0}, {0.8, -3, 0}, {1, 0, 0}, false);
    EXPECT_EQ(flattened(*tiny, 0.999f).size(), 2u);
}

TEST(UIPathContextTest, SmoothCurvesReflectOnlyTheCommandBefore)
{
    auto afterCubic = openContext();
    afterCubic->moveTo({0, 0, 0}, false);
    // The second control (10, 10) and the end (10, 0) are what the next command reflects: 2 * 10 -
    // 10 = 10 and 2 * 0 - 10 = -10.
    afterCubic->cubicTo({0, 10, 0}, {10, 10, 0}, {10, 0, 0}, false);
    afterCubic->smoothCubicTo({20, -10, 0}, {20, 0, 0}, false);
    // Primitive 0 is the move and 1 the first curve, so 2 is the smooth one. From m_firstVertex
    // on, a cubic stores its start, its two controls and its end.
    const SUIPathPrimitive& mirrored = afterCubic->m_primitives[2];
    EXPECT_EQ(mirrored.m_type, TUIPathPrimitiveType::CubicBezier);
    EXPECT_EQ(afterCubic->m_vertices[mirrored.m_firstVertex + 1].x, 10.0);
    EXPECT_EQ(afterCubic->m_vertices[mirrored.m_firstVertex + 1].y, -10.0);

    // After a line the first control is the current point.
    auto afterLine = openContext();
    afterLine->moveTo({0, 0, 0}, false);
    afterLine->lineTo({10, 0, 0}, false);
    // The last argument makes the coordinates relative to the current point (10, 0), so the second
    // control's x becomes 30 and the end's x 40.
    afterLine->smoothCubicTo({20, 10, 0}, {30, 0, 0}, true);
    const SUIPathPrimitive& plain = afterLine->m_primitives[2];
    EXPECT_EQ(plain.m_type, TUIPathPrimitiveType::CubicBezier);
    EXPECT_EQ(afterLine->m_vertices[plain.m_firstVertex + 1].x, 10.0);
    EXPECT_EQ(afterLine->m_vertices[plain.m_firstVertex + 2].x, 30.0);
    EXPECT_EQ(afterLine->m_vertices[plain.m_firstVertex + 3].x, 40.0);

    // A curve of an earlier path is not reflected.
    auto earlier = openContext();
    earlier->moveTo({0, 0, 0}, false);
    earlier->quadraticTo({5, 10, 0}, {10, 0, 0}, false);
    earlier->closeShape();
    earlier->endGroup();
    earlier->beginGroup(SUIPathBrush{});
    earlier->beginShape();
    // With no curve before it in this path the command turns into a line. The second one below
    // then follows a line and turns into one as well. The primitive numbers run on across groups,
    // so these are 2 and 3.
    earlier->smoothQuadraticTo({20, 0, 0}, false);
    EXPECT_EQ(earlier->m_primitives[2].m_type, TUIPathPrimitiveType::LineTo);
    earlier->smoothQuadraticTo({30, 0, 0}, false);
    EXPECT_EQ(earlier->m_primitives[3].m_type, TUIPathPrimitiveType::LineTo);
}

TEST(UIPathContextTest, Arcs)
{
    // Counts cubics because arcTo stores an arc as one or more of them, and their number tells how
    // the sweep was split.
    auto countCubics = [](const CUIPathContext& c) {
        int n = 0;
        for (std::uint64_t i = 0; i < c.m_primitives.getSize(); ++i)
        {
            n += c.m_primitives[i].m_type == TUIPathPrimitiveType::CubicBezier ? 1 : 0;
        }
        return n;
    };
    auto half = openContext();
    half->moveTo({0, 0, 0}, false);
    // The arguments come in the order of SVG's arc command: radii, rotation, two flags, end point.
    // The rotation is in radians, as the quarter turn further down shows. A sweep of 180 degrees
    // is split into two cubics.
    half->arcTo({10, 10, 0}, 0.0, 0, 1, {20, 0, 0}, false);
    EXPECT_EQ(countCubics(*half), 2);
    EXPECT_EQ(half->m_currentPoint.x, 20.0);
    // The middle of the half circle lies 10 away from the centre (10, 0).
    const SVec3DD mid = half->m_vertices[half->m_primitives[1].m_firstVertex + 3];
    EXPECT_NEAR(std::hypot(mid.x - 10.0, mid.y), 10.0, 1e-9);

    auto quarter = openContext();
    quarter->moveTo({0, 0, 0}, false);
    // From (0, 0) to (10, 10) with radius 10 the shorter arc sweeps 90 degrees, which a single
    // cubic covers.
    quarter->arcTo({10, 10, 0}, 0.0, 0, 1, {10, 10, 0}, false);
    EXPECT_EQ(countCubics(*quarter), 1);

    // Radii too small: scaled up, centred between the end points.
    auto small = openContext();
    small->moveTo({0, 0, 0}, false);
    // End points 20 apart cannot lie on a circle of radius 1. The smallest radius that reaches
    // both is 10, which gives a half circle whose middle is 10 away from the chord. The sign of y
    // is left open by the fabs.
    small->arcTo({1, 1, 0}, 0.0, 0, 1, {20, 0, 0}, false);
    EXPECT_EQ(countCubics(*small), 2);
    const SVec3DD top = small->m_vertices[small->m_primitives[1].m_firstVertex + 3];
    EXPECT_NEAR(top.x, 10.0, 1e-6);
    EXPECT_NEAR(std::fabs(top.y), 10.0, 1e-6);

    // A zero radius is a line; an arc onto its own start draws nothing.
    auto degenerate = openContext();
    degenerate->moveTo({0, 0, 0}, false);
    // The x radius is zero, so this becomes a line to (10, 0). The next arc ends where it starts
    // and adds no primitive, leaving the move and the line.
    degenerate->arcTo({0, 5, 0}, 0.0, 0, 1, {10, 0, 0}, false);
    degenerate->arcTo({5, 5, 0}, 0.0, 1, 1, {10, 0, 0}, false);
    ASSERT_EQ(degenerate->m_primitives.getSize(), 2u);
    EXPECT_EQ(degenerate->m_primitives[1].m_type, TUIPathPrimitiveType::LineTo);

    // Rotated by 90 degrees with the radii exchanged: the same ellipse.
    auto a = openContext();
    a->moveTo({0, 0, 0}, false);
    a->arcTo({20, 10, 0}, 0.0, 0, 1, {30, 10, 0}, false);
    auto b = openContext();
    b->moveTo({0, 0, 0}, false);
    // acos(-1) / 2 is a quarter turn. It puts the radius of 20 back on the x axis, so both
    // contexts describe one ellipse and must flatten into the same points in the same order.
    b->arcTo({10, 20, 0}, std::acos(-1.0) / 2.0, 0, 1, {30, 10, 0}, false);
    const auto pa = flattened(*a, 0.999f);
    const auto pb = flattened(*b, 0.999f);
    ASSERT_EQ(pa.size(), pb.size());
    for (std::size_t i = 0; i < pa.size(); ++i)
    {
        EXPECT_NEAR(pa[i].x, pb[i].x, 1e-6);
        EXPECT_NEAR(pa[i].y, pb[i].y, 1e-6);
    }
}

TEST(UIPathContextTest, CloseTransformsAndGroupsBuildInOrder)
{
    auto context = CRefPtr<CUIPathContext>::adopt(new CUIPathContext());
    // Stored vertices are transformed but the current point is not: after the last line
    // m_currentPoint.x is 10, while the first vertex has x = 0 + 5 and the third y = 10 + 5.
    context->m_transform = SMatrix44D::makeTranslation(SVec3DD(5, 5, 0));
    context->beginGroup(SUIPathBrush{true, SColorF(1, 0, 0, 1)});
    context->beginShape();
    context->moveTo({0, 0, 0}, false);
    context->lineTo({10, 0, 0}, false);
    context->lineTo({10, 10, 0}, false);
    context->closeShape();
    EXPECT_EQ(context->m_currentPoint.x, 10.0);
    EXPECT_EQ(context->m_vertices[0].x, 5.0);
    EXPECT_EQ(context->m_vertices[2].y, 15.0);
    // Begins without an endGroup for the group before it, and the red shape must still be built.
    // This brush has no fill, so three groups give two shapes, red and then blue.
    context->beginGroup(SUIPathBrush{false, SColorF(0, 1, 0, 1)});
    context->beginShape();
    context->lineTo({0, 0, 0}, false);
    context->closeShape();
    context->beginGroup(SUIPathBrush{true, SColorF(0, 0, 1, 1)});
    context->beginShape();
    // No start point is added here, unlike for the first line of a fresh context, so the two lines
    // give a contour of two points.
    context->lineTo({20, 0, 0}, false);
    context->lineTo({20, 20, 0}, false);
    context->closeShape();
    context->endGroup();
    CArray<CRefPtr<CUIShape>> shapes;
    context->buildShapes(shapes, 0.95f);
    ASSERT_EQ(shapes.getSize(), 2u);
    EXPECT_EQ(shapes[0]->m_colour.r, 1.0f);
    EXPECT_EQ(shapes[1]->m_colour.b, 1.0f);
    // The second shape continues from the current point without a move.
    EXPECT_EQ(contour(*shapes[1]).size(), 2u);
}

// The empty subclasses give the suites separate names while they share the setup of CSvgFileTest.
class UISvgReaderTest : public CSvgFileTest
{
};
class UISvgCacheTest : public CSvgFileTest
{
};
class UISvgRenderComparisonTest : public CSvgFileTest
{
};

TEST_F(UISvgReaderTest, TranslatedRedSquare)
{
    // Attribute names are matched whatever their case. The path is a triangle, hence three
    // indices, and the translation moves its bounds from 0..10 to 5..15. The raw string needs its
    // own delimiter because the text contains a bracket followed by a quote.
    const std::string path = writeFile("square.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg">
  <g Transform="translate(5,5)" Fill="#ff0000"><path d="M 0 0 L 10 0 L 10 10 Z"/></g>
</svg>)svg");
    auto cache = CRefPtr<CUISvgCache>::adopt(new CUISvgCache());
    const SUISvgCachedEntry* entry = cache->get(path.c_str(), 0.95f);
    ASSERT_EQ(entry->m_shapes.getSize(), 1u);
    const CUIShape& shape = *entry->m_shapes[0];
    EXPECT_EQ(shape.m_colour.r, 1.0f);
    EXPECT_EQ(shape.m_colour.g, 0.0f);
    EXPECT_EQ(shape.m_colour.b, 0.0f);
    EXPECT_EQ(shape.m_indices.getSize(), 3u);
    EXPECT_EQ(entry->m_bounds.min.x, 5.0);
    EXPECT_EQ(entry->m_bounds.min.y, 5.0);
    EXPECT_EQ(entry->m_bounds.max.x, 15.0);
    EXPECT_EQ(entry->m_bounds.max.y, 15.0);
}

TEST_F(UISvgReaderTest, StylesFillsAndSkippedElements)
{
    // Five rectangles and a circle leave three shapes. The first group is skipped whole, the
    // rectangle that inherits the fill none draws nothing, its sibling overrides that with blue,
    // and the circle gives no shape.
    const std::string path = writeFile("styles.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg">
  <g transform="translate(100,0)" style="fill:#00ff00; "><rect x="0" y="0" width="10" height="10"/></g>
  <rect x="0" y="0" width="10" height="10" style="fill:#808080"/>
  <g fill="none"><rect x="0" y="0" width="5" height="5"/><rect x="20" y="0" width="5" height="5" fill="#0000FF"/></g>
  <circle cx="5" cy="5" r="5"/>
  <rect x="30" y="0" width="5" height="5" fill="#abc"/>
</svg>)svg");
    auto cache = CRefPtr<CUISvgCache>::adopt(new CUISvgCache());
    const SUISvgCachedEntry* entry = cache->get(path.c_str(), 0.95f);
    ASSERT_EQ(entry->m_shapes.getSize(), 3u);
    // The skipped group's translation does not reach the next element.
    EXPECT_EQ(entry->m_shapes[0]->m_bounds.min.x, 0.0);
    // Colour bytes are taken through the gamma curve, so 0x80 does not end up as 128 / 255. The
    // full and zero components elsewhere in these tests come out as exactly 1 and 0.
    EXPECT_FLOAT_EQ(entry->m_shapes[0]->m_colour.r, decodeGammaCurve(128.0f / 255.0f, 2.4f));
    EXPECT_EQ(entry->m_shapes[1]->m_colour.b, 1.0f);
    EXPECT_EQ(entry->m_shapes[1]->m_bounds.min.x, 20.0);
    // A short colour is rejected: the inherited white stays, fill on.
    EXPECT_EQ(entry->m_shapes[2]->m_colour.g, 1.0f);
    // 30 + 5 from the last rectangle. Had the skipped group counted, the box would reach 110.
    EXPECT_EQ(entry->m_bounds.max.x, 35.0);
}

TEST_F(UISvgReaderTest, TextReaders)
{
    // The position goes in as the place to start and comes back as the first character not read.
    struct SNumber
    {
        const char* text;
        bool ok;
        double value;
        int end;
    };
    // Leading blanks are skipped, so " 12.5x" stops at index 5, on the x. A lone minus reads as
    // zero, a leading plus is refused, and an exponent is not understood: "1e3" gives 1 and stops
    // at the e.
    const SNumber numbers[] = {{" 12.5x", true, 12.5, 5}, {"-3", true, -3.0, 2}, {".5", true, 0.5, 2},
                               {"-", true, 0.0, 1},      {"+1", false, 0.0, 0}, {"  ", false, 0.0, 2},
                               {"1e3", true, 1.0, 1}};
    for (const SNumber& n : numbers)
    {
        int position = 0;
        double value = 0.0;
        EXPECT_EQ(CUISvgReader::parseSvgNumber(n.text, position, value), n.ok) << n.text;
        // For refused text just the result is checked, so value and end in those rows have no
        // effect.
        if (n.ok)
        {
            EXPECT_EQ(value, n.value) << n.text;
            EXPECT_EQ(position, n.end) << n.text;
        }
    }
    // Accepts a leading blank, a capital letter, a minus sign as the separator and a missing
    // closing bracket.
    auto t = CUISvgReader::parseSvgTransform(" Translate(3-4");
    ASSERT_TRUE(t.has_value());
    // The offsets are at (3, 0) and (3, 1), with the 3 as first index. Code that builds or reads
    // these matrices must keep that order.
    EXPECT_EQ((*t)(3, 0), 3.0);
    EXPECT_EQ((*t)(3, 1), -4.0);
    // One offset is too few, the other functions are not supported, and the bracket must follow
    // the name directly.
    for (const char* rejected : {"translate(3)", "scale(2,2)", "translate (1,2)", "matrix(1,0,0,1,0,0)", "(1,2)"})
    {
        EXPECT_FALSE(CUISvgReader::parseSvgTransform(rejected).has_value()) << rejected;
    }
    SColorF colour(0.5f, 0.5f, 0.5f, 0.25f);
    // The hash is optional, the case of the digits does not matter and characters after the sixth
    // are ignored. Alpha is not part of the text, so it keeps the 0.25 it had.
    EXPECT_TRUE(CUISvgReader::parseSvgColour("FF00ffzz", colour));
    EXPECT_EQ(colour.r, 1.0f);
    EXPECT_EQ(colour.g, 0.0f);
    EXPECT_EQ(colour.b, 1.0f);
    EXPECT_EQ(colour.a, 0.25f);
    EXPECT_FALSE(CUISvgReader::parseSvgColour("f0f", colour));
}

TEST_F(UISvgReaderTest, UnknownCharactersAreSkipped)
{
    // The comma after "10 0" belongs to no command. Skipping it must leave the three corners
    // intact, which gives one triangle.
    const std::string path = writeFile("comma.svg", R"svg(<svg><path d="M 0 0 L 10 0, L 10 10 Z"/></svg>)svg");
    auto cache = CRefPtr<CUISvgCache>::adopt(new CUISvgCache());
    const SUISvgCachedEntry* entry = cache->get(path.c_str(), 0.95f);
    ASSERT_EQ(entry->m_shapes.getSize(), 1u);
    EXPECT_EQ(entry->m_shapes[0]->m_indices.getSize(), 3u);
}

// Far-off coordinates: the curves end at their end points with finite, bounded output, or the file is refused.
TEST_F(UISvgReaderTest, UnrepresentableGeometryIsDrawnAsLinesOrRefused)
{
    struct SCase
    {
        std::string path;
        double endY; // -1: refused
    };
    const std::string malformed = std::string(ORVANE_TEST_DIR) + "/Data/Svg/Malformed/";
    // Doubles near 4.4e16 are multiples of 8, so the second sum rounds to 44444444444444448, and
    // writing it as a sum gives the value that a relative end point rounds to. In the last case a
    // 1 followed by 400 zeros is beyond the range of a double.
    const SCase cases[] = {
        // The arc's radius scale overflowed a float: no arc was drawn and its end point was lost.
        {malformed + "arc-nan-segment-count.svg", 40.0},
        // Doubles 8 apart: the subdivision never reached its stop test and overflowed the stack.
        {malformed + "cubic-at-4e16-stack-overflow.svg", 44444444444444441.0 + 6.0},
        {writeFile("huge.svg", "<svg><path d=\"M0 0 L1" + std::string(400, '0') + " 0 L0 5\"/></svg>"), -1.0},
    };
    for (const SCase& c : cases)
    {
        auto cache = CRefPtr<CUISvgCache>::adopt(new CUISvgCache());
        if (c.endY < 0.0)
        {
            EXPECT_THROW(cache->get(c.path.c_str(), 0.999f), CInvalidDataException) << c.path;
            continue;
        }
        const SUISvgCachedEntry* entry = cache->get(c.path.c_str(), 0.999f);
        ASSERT_EQ(entry->m_shapes.getSize(), 1u) << c.path;
        const CUIShape& shape = *entry->m_shapes[0];
        // A generous ceiling: it is there to catch subdivision that runs on without gaining
        // precision, not to fix a point count.
        EXPECT_LE(shape.m_vertices.getSize(), 200000u) << c.path;
        for (std::uint64_t v = 0; v < shape.m_vertices.getSize(); ++v)
        {
            ASSERT_TRUE(std::isfinite(shape.m_vertices[v].x) && std::isfinite(shape.m_vertices[v].y)) << c.path;
        }
        // Looks through all vertices since tessellation may append crossing points after the end
        // point. The match is exact, so an end point that is merely close does not pass.
        bool reachesEnd = false;
        for (std::uint64_t v = 0; v < shape.m_vertices.getSize(); ++v)
        {
            reachesEnd = reachesEnd || shape.m_vertices[v].y == c.endY;
        }
        EXPECT_TRUE(reachesEnd) << c.path;
    }
}

TEST_F(UISvgCacheTest, EntriesAreSharedPerPathAndQuality)
{
    const std::string path = writeFile("cached.svg", R"svg(<svg><rect width="4" height="4"/></svg>)svg");
    auto cache = CRefPtr<CUISvgCache>::adopt(new CUISvgCache());
    const SUISvgCachedEntry* first = cache->get(path.c_str(), 0.95f);
    // The address of the shape serves as its identity: meeting the same one again proves that the
    // second request was answered without building a new shape.
    CUIShape* shape = first->m_shapes[0].get();
    EXPECT_EQ(cache->get(path.c_str(), 0.95f)->m_shapes[0].get(), shape);
    EXPECT_EQ(cache->m_entries.getSize(), 1u);
    cache->get(path.c_str(), 0.99f);
    EXPECT_EQ(cache->m_entries.getSize(), 2u);
    std::string upper = path;
    // Just the file name changes case, so the request reaches the same file but makes a third key.
    upper.replace(upper.find("cached"), 6, "CACHED");
    cache->get(upper.c_str(), 0.95f);
    EXPECT_EQ(cache->m_entries.getSize(), 3u) << "the kernel finds the file whatever the case; the cache keys by text";

    // A load that fails has to throw and leave no entry behind, which is why the count must still
    // be three afterwards.
    bool threw = false;
    try
    {
        cache->get((tempDirectory() + "/missing.svg").c_str(), 0.95f);
    }
    catch (const CException&)
    {
        threw = true;
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(cache->m_entries.getSize(), 3u);
}

// Our triangles against a real SVG renderer's coverage, for fixtures within the subset.
TEST_F(UISvgRenderComparisonTest, CoverageMatchesAReferenceRenderer)
{
    // The shell's exit status tells whether the tool is installed. A missing tool fails the test
    // instead of skipping it, so the comparison cannot drop out unnoticed.
    if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0)
    {
        GTEST_FAIL() << "rsvg-convert (Debian librsvg2-bin) is needed";
    }
    // Must agree with the width and height in the render command below, since the byte count and
    // both masks depend on it.
    const int size = 256;
    const char* const names[] = {"commands", "groups", "arcs", "holes"};
    // Every fixture is rendered first and their alpha channels taken in one Python run: its start-up and
    // PIL's import are most of what a run costs.
    std::string extract = "/usr/bin/python3 -c \"import sys; from PIL import Image; a = sys.argv[1:]; "
                          "[open(a[i + 1], 'wb').write(Image.open(a[i]).convert('RGBA').getchannel('A').tobytes()) "
                          "for i in range(0, len(a), 2)]\"";
    for (const char* name : names)
    {
        const std::string svg = std::string(ORVANE_TEST_DIR) + "/Data/Svg/" + name + ".svg";
        const std::string png = tempDirectory() + "/" + name + ".png";
        const std::string render = "rsvg-convert -w 256 -h 256 -o '" + png + "' '" + svg + "'";
        ASSERT_EQ(std::system(render.c_str()), 0) << render;
        // Appends a pair, the picture to read and then the file to write, in the order in which
        // the script steps through its arguments by twos.
        extract += " '" + png + "' '" + tempDirectory() + "/" + name + ".alpha'";
    }
    // Runs after the loop because the one Python process needs all the pictures to exist.
    ASSERT_EQ(std::system(extract.c_str()), 0) << extract;
    for (const char* name : names)
    {
        const std::string svg = std::string(ORVANE_TEST_DIR) + "/Data/Svg/" + name + ".svg";
        const std::string alpha = tempDirectory() + "/" + name + ".alpha";
        std::ifstream in(alpha, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // One alpha byte per pixel makes 65536. The check also keeps the loop below from writing
        // past the end of the mask.
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(size * size));
        CCoverageMask reference(size, size);
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            // Half coverage or more counts as inside. The cast matters where char is signed: a
            // byte of 200 would otherwise read as -56 and count as outside.
            reference[i] = static_cast<unsigned char>(bytes[i]) >= 128 ? 1 : 0;
        }

        auto cache = CRefPtr<CUISvgCache>::adopt(new CUISvgCache());
        const SUISvgCachedEntry* entry = cache->get(svg.c_str(), 0.999f);
        CCoverageMask ours(size, size);
        for (std::uint64_t s = 0; s < entry->m_shapes.getSize(); ++s)
        {
            // The shapes of a drawing are gathered in one mask. The scale is 2.56 pixels per unit,
            // which maps 100 units onto the full width.
            ours.addShape(*entry->m_shapes[s], size / 100.0);
        }
        const double iou = CCoverageMask::iou(ours, reference);
        // Intersection over union: 1 would be a perfect match, and the margin leaves room for edge
        // pixels that the two rasterisers decide differently.
        EXPECT_GE(iou, 0.98) << name;
        // EXPECT does not stop the test, so the value is recorded even when it falls short.
        RecordProperty(std::string("IoU_") + name, std::to_string(iou));
    }
}
