/*
 * Checks the renderer's immediate mode, in which vertices are set and emitted one at a time
 * between beginPrimitive and endPrimitive, along with the shape helpers and plain draw calls. A
 * recording renderer keeps each upload, vertex and draw, and the tests compare those records with
 * counts and positions worked out by hand. Failing calls matter as much as good ones: after an
 * exception the renderer must be in a known state, with no stray primitive or technique left
 * behind. The last test adds a listener that is told which screen rectangle each shape covers.
 */
#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Maths/3D/CPlaneVolume.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "RendererTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class ImmediateMode : public ::testing::Test
    {
    protected:
        // beginPrimitive attaches one of these techniques when the caller has attached none, so
        // they are made before any test body runs.
        ImmediateMode() { m_renderer.makeImmediateTechniques(); }

        // Vertex i is placed at x = i, so an uploaded vertex tells which emitted vertex it came
        // from. The chunk test relies on this to see where a strip resumes.
        void primitive(TPrimitiveType type, std::uint32_t count, std::uint32_t flags = ImmediateFormat::Position)
        {
            m_renderer.beginPrimitive(type, flags);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                m_renderer.setVertexPosition(static_cast<float>(i), 0.0f, 0.0f);
                m_renderer.emitVertex();
            }
            m_renderer.endPrimitive();
        }

        std::vector<std::uint32_t> drawnCounts() const
        {
            std::vector<std::uint32_t> counts;
            for (const auto& draw : m_renderer.m_draws)
            {
                counts.push_back(draw.m_count);
            }
            return counts;
        }

        CRecordingRenderer m_renderer;
    };
} // namespace

TEST_F(ImmediateMode, LongPrimitivesAreCutIntoChunksThatKeepWholeTriangles)
{
    m_renderer.beginFrame();
    primitive(TPrimitiveType::TriangleList, 3000);
    // A list is cut at 1023 = 341 * 3 vertices rather than 1024, so no triangle is split between
    // two chunks. The rest is 3000 - 2 * 1023 = 954.
    EXPECT_EQ(drawnCounts(), (std::vector<std::uint32_t>{1023, 1023, 954}));
    EXPECT_EQ(m_renderer.getDrawCallCount(), 3u);
    EXPECT_EQ(m_renderer.getTriangleCount(), 1000u);

    m_renderer.m_draws.clear();
    m_renderer.m_uploadedVertices.clear();
    primitive(TPrimitiveType::TriangleStrip, 2000);
    // A strip may fill all 1024 places, but the next chunk must repeat the last two vertices to
    // continue the strip: 2000 - 1022 = 978.
    EXPECT_EQ(drawnCounts(), (std::vector<std::uint32_t>{1024, 978}));
    // The second chunk starts two vertices before the end of the first.
    ASSERT_EQ(m_renderer.m_uploadedVertices.size(), 2002u);
    EXPECT_EQ(m_renderer.m_uploadedVertices[1024].m_position[0], 1022.0f);
    // The chunks give 1022 + 976 = 1998 triangles, the same as one uncut strip of 2000 vertices.
    EXPECT_EQ(m_renderer.getTriangleCount(), 1000u + 1998u);
    m_renderer.endFrame();
}

TEST_F(ImmediateMode, ShortPrimitivesShareTheBufferUntilItIsFull)
{
    primitive(TPrimitiveType::LineList, 600);
    primitive(TPrimitiveType::LineList, 600);
    primitive(TPrimitiveType::PointList, 1);
    // The second 600 vertices would end at 1200, beyond the 1024 places, so they start again at 0
    // and discard the old contents. The single point then fits behind them at 600 and leaves the
    // write position at 601.
    ASSERT_EQ(m_renderer.m_uploads.size(), 3u);
    EXPECT_EQ(m_renderer.m_uploads[0].m_position, 0u);
    EXPECT_FALSE(m_renderer.m_uploads[0].m_discard);
    EXPECT_EQ(m_renderer.m_uploads[1].m_position, 0u);
    EXPECT_TRUE(m_renderer.m_uploads[1].m_discard);
    EXPECT_EQ(m_renderer.m_uploads[2].m_position, 600u);
    EXPECT_FALSE(m_renderer.m_uploads[2].m_discard);
    EXPECT_EQ(m_renderer.getImmediateWritePosition(), 601u);

    // A chunk whose upload fails is not drawn.
    m_renderer.m_failUploads = true;
    const std::size_t draws = m_renderer.m_draws.size();
    primitive(TPrimitiveType::PointList, 5);
    EXPECT_EQ(m_renderer.m_draws.size(), draws);
}

TEST_F(ImmediateMode, APrimitiveTooShortThrowsAndLeavesImmediateModeUsable)
{
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { primitive(TPrimitiveType::TriangleList, 2); }),
              "Immediate primitive does not contain enough vertices\n");
    // The exception must still close the primitive and detach the technique. Otherwise the next
    // beginPrimitive would be refused as already rendering.
    EXPECT_FALSE(m_renderer.isPrimitiveOpen());
    EXPECT_EQ(m_renderer.getAttachedTechnique(), nullptr);
    primitive(TPrimitiveType::TriangleList, 3);
    EXPECT_EQ(drawnCounts(), std::vector<std::uint32_t>{3});

    m_renderer.beginPrimitive(TPrimitiveType::PointList, ImmediateFormat::Position);
    EXPECT_EQ(thrownMessage<CInvalidOperationException>(
                  [&] { m_renderer.beginPrimitive(TPrimitiveType::PointList, ImmediateFormat::Position); }),
              "Already rendering a primitive!\n");
    // The refused second begin leaves the first primitive open, so it can still be ended normally.
    EXPECT_TRUE(m_renderer.isPrimitiveOpen());
    // No vertex was emitted, and ending an empty point list does not throw.
    m_renderer.endPrimitive();
    // Colour alone is refused because the format lacks a position, and no primitive is left open
    // by the attempt.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [&] { m_renderer.beginPrimitive(TPrimitiveType::PointList, ImmediateFormat::Color); }),
              "Invalid vertex format\n");
    EXPECT_FALSE(m_renderer.isPrimitiveOpen());
    // Units run from 0 to 7, so 8 is the first one out of range.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { m_renderer.setVertexTexCoord(8, 0.0f, 0.0f, 0.0f); }),
              "Invalid texture coordinate unit ID\n");
}

TEST_F(ImmediateMode, TechniquesAndColours)
{
    m_renderer.setColor(SColorF(0.25f, 0.5f, 0.75f, 1.0f));
    // Only the second coordinate set is requested here. That does not select the textured
    // technique, which the first set does further down.
    m_renderer.beginPrimitive(TPrimitiveType::PointList, ImmediateFormat::Position | (ImmediateFormat::TexCoord0 << 1));
    EXPECT_STREQ(m_renderer.getAttachedTechnique()->getName().getString().getBuffer(), "_orvane_techImmediateMode");
    m_renderer.setVertexColor(255, 0, 0, 255);
    m_renderer.emitVertex();
    m_renderer.endPrimitive();
    EXPECT_EQ(m_renderer.getAttachedTechnique(), nullptr);
    // The format has no colour flag, so the red given for the vertex is ignored and the renderer's
    // current colour is uploaded.
    EXPECT_EQ(m_renderer.m_uploadedVertices[0].m_color[0], 0.25f);

    m_renderer.beginPrimitive(TPrimitiveType::PointList, ImmediateFormat::Position | ImmediateFormat::Color |
                                                             ImmediateFormat::TexCoord0);
    EXPECT_STREQ(m_renderer.getAttachedTechnique()->getName().getString().getBuffer(), "_orvane_techImmediateModeTex");
    m_renderer.setVertexColor(SColorB(255, 0, 0, 255));
    m_renderer.emitVertex();
    m_renderer.endPrimitive();
    // With the colour flag the vertex's own colour is used, and the byte 255 becomes 1.0.
    EXPECT_EQ(m_renderer.m_uploadedVertices[1].m_color[0], 1.0f);

    CRefPtr<CShaderTechnique> own = m_renderer.createShaderTechnique(
        CNameTag("Own"), nullptr, m_renderer.createPixelShader(CNameTag(), "p", TShaderModel::SM50, 0, nullptr).get(),
        nullptr);
    m_renderer.attachTechnique(own.get());
    primitive(TPrimitiveType::PointList, 1, ImmediateFormat::Position | ImmediateFormat::CubeTexCoord);
    // A technique the caller attached is used as it is and stays attached after the primitive,
    // unlike one that beginPrimitive attached itself.
    EXPECT_EQ(m_renderer.getAttachedTechnique(), own.get());
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { m_renderer.attachTechnique(own.get()); }),
              "Shader technique already attached\n");
    m_renderer.detachTechnique();
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { m_renderer.detachTechnique(); }),
              "No shader technique currently attached\n");
}

TEST_F(ImmediateMode, DrawCallsNeedATechniqueAndCountTheirTriangles)
{
    CLogCapture log;
    // With no technique attached the call warns and draws nothing; it does not throw.
    m_renderer.renderIndices(TPrimitiveType::TriangleList, 0, 300, 0);
    EXPECT_TRUE(m_renderer.m_draws.empty());
    EXPECT_NE(log.read().find("WARNING: CDX11Renderer::renderIndices() Cannot render geometry without shader attached!\n"),
              std::string::npos);

    CRefPtr<CShaderTechnique> technique = m_renderer.createShaderTechnique(
        CNameTag("Draw"), m_renderer.createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr,
        nullptr);
    m_renderer.attachTechnique(technique.get());
    m_renderer.beginFrame();
    m_renderer.renderIndices(TPrimitiveType::TriangleList, 0, 300, 0);
    m_renderer.renderVertices(TPrimitiveType::TriangleStrip, 0, 10);
    m_renderer.renderIndicesInstanced(TPrimitiveType::TriangleList, 0, 30, 0, 4);
    m_renderer.renderVerticesInstanced(TPrimitiveType::LineList, 0, 30, 4);
    EXPECT_EQ(m_renderer.getDrawCallCount(), 4u);
    // The list gives 300 / 3 = 100 triangles, the strip 10 - 2 = 8 and the instanced list 10 * 4 =
    // 40. The lines count as a draw call but add no triangles.
    EXPECT_EQ(m_renderer.getTriangleCount(), 100u + 8u + 40u);
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { m_renderer.renderVertices(TPrimitiveType::None, 0, 3); }),
              "Unknown primitive topology!\n");
    m_renderer.endFrame();
    m_renderer.detachTechnique();
}

TEST_F(ImmediateMode, BoxesLinesAndSpheres)
{
    m_renderer.drawBox(SBox3DF(SVec3DF(0, 0, 0), SVec3DF(1, 2, 3)), false, false, 0);
    EXPECT_EQ(m_renderer.m_draws.back().m_type, TPrimitiveType::LineList);
    // Twelve edges with two vertices each.
    EXPECT_EQ(m_renderer.m_draws.back().m_count, 24u);

    m_renderer.m_uploadedVertices.clear();
    const SBox3DF box(SVec3DF(-1, -2, -3), SVec3DF(1, 2, 3));
    m_renderer.drawBox(box, true, false, ImmediateFormat::Position | ImmediateFormat::Normal);
    m_renderer.drawBox(box, true, true, ImmediateFormat::Position | ImmediateFormat::Normal);
    // Two solid boxes of 12 triangles, 36 vertices each: the first half is the normal box, the
    // second the reversed one.
    ASSERT_EQ(m_renderer.m_uploadedVertices.size(), 72u);
    for (int triangle = 0; triangle < 12; ++triangle)
    {
        for (int k = 0; k < 3; ++k)
        {
            const SImmediateModeVertex& forward = m_renderer.m_uploadedVertices[triangle * 3 + k];
            // Corner k of a triangle is matched with corner 2 - k of its reversed twin: for
            // triangle 1 and k = 0, index 3 against 36 + 3 + 2 = 41. The normals must agree as
            // well, so reversing changes the winding only.
            const SImmediateModeVertex& reversed = m_renderer.m_uploadedVertices[36 + triangle * 3 + 2 - k];
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_EQ(forward.m_position[axis], reversed.m_position[axis]);
                EXPECT_EQ(forward.m_normal[axis], reversed.m_normal[axis]);
            }
        }
    }
    EXPECT_EQ(m_renderer.m_uploadedVertices[0].m_normal[1], -1.0f);

    m_renderer.drawLine(SVec3DF(0, 0, 0), SVec3DF(1, 1, 1));
    EXPECT_EQ(m_renderer.m_draws.back().m_count, 2u);

    m_renderer.m_uploadedVertices.clear();
    m_renderer.drawSphere(SSphere3DF(SVec3DF(0, 0, 0), 2.0f), 16, 8, ImmediateFormat::Position);
    // 16 slices times 8 bands times two triangles of three vertices.
    ASSERT_EQ(m_renderer.m_uploadedVertices.size(), 768u);
    // The first vertex is the +y pole, with its normal.
    EXPECT_FLOAT_EQ(m_renderer.m_uploadedVertices[0].m_position[1], 2.0f);
    EXPECT_FLOAT_EQ(m_renderer.m_uploadedVertices[0].m_normal[1], 1.0f);
}

TEST_F(ImmediateMode, QuadsFullScreenQuadsAndVolumes)
{
    m_renderer.m_uploadedVertices.clear();
    m_renderer.drawQuad2D(SVec2DF(0, 0), SVec2DF(2, 1), nullptr, nullptr);
    ASSERT_EQ(m_renderer.m_uploadedVertices.size(), 6u);
    EXPECT_EQ(m_renderer.m_uploadedVertices[2].m_position[0], 2.0f);
    EXPECT_EQ(m_renderer.m_uploadedVertices[2].m_position[1], 1.0f);

    CArray<SVec2DF> mins;
    CArray<SVec2DF> maxs;
    for (int i = 0; i < 3; ++i)
    {
        mins.add(SVec2DF(0.0f, 0.1f));
        maxs.add(SVec2DF(1.0f, 0.9f));
    }
    // A fourth maximum against three minimums makes the two lists differ in length.
    maxs.add(SVec2DF());
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>(
                  [&] { m_renderer.drawQuad2D(SVec2DF(0, 0), SVec2DF(1, 1), &mins, &maxs); }),
              "Min and Max UVs size not identical\n");
    maxs.removeLast();
    m_renderer.m_uploadedVertices.clear();
    m_renderer.drawQuad2D(SVec2DF(0, 0), SVec2DF(1, 1), &mins, &maxs);
    // The last vertex takes the minimum u and the maximum v, read here from the third of the three
    // sets.
    EXPECT_EQ(m_renderer.m_uploadedVertices[5].m_texCoords[2][0], 0.0f);
    EXPECT_EQ(m_renderer.m_uploadedVertices[5].m_texCoords[2][1], 0.9f);

    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { m_renderer.renderFullScreenQuad(9); }),
              "Full screen quad does not support more than 8 textures\n");
    // The refused call must not leave a primitive open, or the quad that follows could not begin.
    EXPECT_FALSE(m_renderer.isPrimitiveOpen());
    m_renderer.renderFullScreenQuad(0);
    EXPECT_EQ(m_renderer.m_draws.back().m_type, TPrimitiveType::TriangleStrip);
    EXPECT_EQ(m_renderer.m_draws.back().m_count, 4u);
    m_renderer.m_uploadedVertices.clear();
    m_renderer.renderFullScreenQuad(8);
    EXPECT_EQ(m_renderer.m_uploadedVertices[0].m_texCoords[7][1], 1.0f);

    const std::size_t draws = m_renderer.m_draws.size();
    m_renderer.drawVolume(CPlaneVolume(SPlane3DD(SVec3DD(0, 1, 0), 0.0)), SColorF(1, 0, 0, 1));
    // A plane volume draws nothing, yet the colour passed with it still becomes the current one.
    EXPECT_EQ(m_renderer.m_draws.size(), draws);
    EXPECT_EQ(m_renderer.getColor().g, 0.0f);
    m_renderer.drawVolume(CBoxVolume(SBox3DD(SVec3DD(0, 0, 0), SVec3DD(1, 1, 1))), SColorF(0, 1, 0, 1));
    EXPECT_EQ(m_renderer.m_draws.back().m_count, 24u);
}

TEST_F(ImmediateMode, APlaneGridLiesOnItsPlane)
{
    // The plane y = 2, a centre above it and axes that are not unit vectors.
    const SPlane3DD plane(SVec3DD(0, 1, 0), -2.0);
    m_renderer.drawPlaneGrid(plane, 5.0, SVec3DD(1, 7, 1), SVec3DD(2, 0, 0), SVec3DD(0, 0, 1));
    const std::size_t lines = m_renderer.m_draws.size();
    // That is 201 or 200 lines in each of two directions; accepting both keeps the test
    // independent of whether the last line is reached.
    EXPECT_TRUE(lines == 402u || lines == 400u) << lines;
    for (const SImmediateModeVertex& vertex : m_renderer.m_uploadedVertices)
    {
        // The plane is y - 2 = 0, so the centre given at y = 7 has to be brought down onto it
        // before the lines are laid out.
        EXPECT_FLOAT_EQ(vertex.m_position[1], 2.0f);
    }
    // The first line runs along the second axis at t = -h on the first: x = 1 + 2 * -5.
    EXPECT_FLOAT_EQ(m_renderer.m_uploadedVertices[0].m_position[0], -9.0f);
    // The second axis has length 1, so the line runs from z = 1 + 5 to z = 1 - 5. The first axis
    // has length 2, which is why the offset in x is doubled.
    EXPECT_FLOAT_EQ(m_renderer.m_uploadedVertices[0].m_position[2], 6.0f);
    EXPECT_FLOAT_EQ(m_renderer.m_uploadedVertices[1].m_position[2], -4.0f);
}

namespace
{
    struct SAreaLog : IDrawAreaListener
    {
        void onDrawArea(float x0, float y0, float x1, float y1) override { m_areas.push_back({x0, y0, x1, y1}); }
        std::vector<std::array<float, 4>> m_areas;
    };

    void expectAreas(const SAreaLog& log, const std::vector<std::array<float, 4>>& expected)
    {
        // Stops this helper before the loop can read past the end of a shorter log.
        ASSERT_EQ(log.m_areas.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_NEAR(log.m_areas[i][k], expected[i][k], 1e-3f) << i << ", " << k;
            }
        }
    }
} // namespace

TEST_F(ImmediateMode, TheDrawAreaListenerHearsWhereEachShapeLands)
{
    SAreaLog log;
    m_renderer.setDrawAreaListener(&log);
    // Pixels of a 200 x 100 viewport placed at (10, 20), y down.
    SViewport viewport(200.0f, 100.0f);
    viewport.m_x = 10.0f;
    viewport.m_y = 20.0f;
    m_renderer.setViewport(viewport);
    // One world unit becomes one pixel, with y growing downward, so the expected areas can be
    // worked out by adding offsets.
    m_renderer.setProjectionMatrix(SMatrix44F::orthoOffCenter(0.0f, 200.0f, 100.0f, 0.0f, -1.0f, 1.0f));
    m_renderer.setViewMatrix(SMatrix44F());
    SMatrix44F world;
    // Moves everything 5 units along x; the translation sits in the last row.
    world(3, 0) = 5.0f;
    m_renderer.setWorldMatrix(world);
    // Two squares in one strip, joined through triangles of no area: only the squares' triangles, a pixel wider.
    const float strip[][2] = {{0, 0},    {0, 10},   {10, 0},   {10, 10},  {10, 10},
                              {100, 50}, {100, 50}, {100, 60}, {110, 50}, {110, 60}};
    m_renderer.beginPrimitive(TPrimitiveType::TriangleStrip, ImmediateFormat::Position);
    for (const auto& p : strip)
    {
        m_renderer.setVertexPosition(p[0], p[1], 0.0f);
        m_renderer.emitVertex();
    }
    m_renderer.endPrimitive();
    // For the first square, x from 0 to 10 gains 5 from the world matrix and 10 from the viewport,
    // giving 15 to 25, then 14 to 26 with the extra pixel. Its two triangles have the same bounds,
    // so each area appears twice.
    expectAreas(log, {{14, 19, 26, 31}, {14, 19, 26, 31}, {114, 69, 126, 81}, {114, 69, 126, 81}});

    // A line, then a point.
    log.m_areas.clear();
    m_renderer.drawLine(SVec3DF(0, 0, 0), SVec3DF(20, 5, 0));
    m_renderer.beginPrimitive(TPrimitiveType::PointList, ImmediateFormat::Position);
    m_renderer.setVertexPosition(1.0f, 2.0f, 0.0f);
    m_renderer.emitVertex();
    m_renderer.endPrimitive();
    // The line covers x 15 to 35 and y 20 to 25 before widening. The point lands at (16, 22) and
    // grows by a pixel on each side.
    expectAreas(log, {{14, 19, 36, 26}, {15, 21, 17, 23}});

    // Through a perspective: a triangle reaching behind the eye, or a draw from buffers, may touch the whole viewport.
    log.m_areas.clear();
    m_renderer.setWorldMatrix(SMatrix44F());
    m_renderer.setProjectionMatrix(SMatrix44F::perspective(1.0f, 2.0f, 0.1f, 100.0f));
    m_renderer.beginPrimitive(TPrimitiveType::TriangleList, ImmediateFormat::Position);
    for (const SVec3DF& p : {SVec3DF(0, 0, 5), SVec3DF(1, 0, 5), SVec3DF(0, 1, -5)})
    {
        m_renderer.setVertexPosition(p);
        m_renderer.emitVertex();
    }
    m_renderer.endPrimitive();
    CRefPtr<CShaderTechnique> technique = m_renderer.createShaderTechnique(
        CNameTag("Area"), m_renderer.createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr,
        nullptr);
    m_renderer.attachTechnique(technique.get());
    m_renderer.renderVertices(TPrimitiveType::TriangleList, 0, 3);
    m_renderer.detachTechnique();
    // Both entries are the full viewport, from (10, 20) to (10 + 200, 20 + 100).
    expectAreas(log, {{10, 20, 210, 120}, {10, 20, 210, 120}});

    // Without a listener nothing is told.
    log.m_areas.clear();
    // The renderer belongs to the fixture and outlives the log, a local of this test, so the
    // pointer has to be cleared before the body ends.
    m_renderer.setDrawAreaListener(nullptr);
    m_renderer.drawLine(SVec3DF(0, 0, 1), SVec3DF(1, 1, 1));
    EXPECT_TRUE(log.m_areas.empty());
}
