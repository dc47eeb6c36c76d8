/*
 * Checks how drawing calls become batches, scissor rectangles and vertex data. Rectangles and
 * shapes are transformed by the matrix stack, coloured by the brush and gathered in one vertex and
 * one index buffer; a draw happens when finish() is called, the buffers run full, the clip changes
 * or a line comes in between. The recording renderer keeps what it is told, and the tests compare
 * its event list with the order expected. Buffer contents are read back through vertex() and
 * index().
 */
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Path/CUIShape.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"

#include "UIRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using UIRenderContextTest = UIRenderFixture;
    using Scissor = CUIRecordingRenderer::SScissor;
}

TEST_F(UIRenderContextTest, BuffersHoldTheUIVertexFormat)
{
    CVertexFormat* format = m_context->m_verts->getFormat();
    EXPECT_EQ(format->getVertexSize(), 44u);
    EXPECT_EQ(format->getComponentOffset(1), 0u);
    EXPECT_EQ(format->getComponentOffset(3), 12u);
    EXPECT_EQ(format->getComponentOffset(5), 24u);
    EXPECT_EQ(format->getComponentOffset(8), 28u);
    // The last component begins at 28 and takes 16 bytes, which gives the vertex size of 44.
    EXPECT_EQ(format->getComponentSize(8), 16u);
    EXPECT_EQ(m_context->m_verts->getElementCount(), 65536u);
    EXPECT_EQ(m_context->m_verts->getUsage(), TBufferUsage::Dynamic);
    // Three indices for each of the 65536 vertices.
    EXPECT_EQ(m_context->m_indices->getElementCount(), 196608u);
    EXPECT_EQ(m_context->m_indices->getElementSize(), 4u);
}

TEST_F(UIRenderContextTest, RectanglesAreTransformedRebasedAndDrawnInOneBatch)
{
    m_context->fillRect(0, 0, 1, 1);
    m_context->pushTranslation(5, 5);
    m_context->fillRect(10, 20, 30, 40);
    EXPECT_TRUE(m_renderer->m_draws.empty()) << "nothing is drawn before the batch ends";
    // The arguments are two corners, not a corner and a size: 10,20 and 30,40 moved by 5 give
    // 15,25 and 35,45.
    const float expected[4][2] = {{15, 25}, {35, 25}, {35, 45}, {15, 45}};
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(vertex(4 + i).x, expected[i][0]);
        EXPECT_EQ(vertex(4 + i).y, expected[i][1]);
        EXPECT_EQ(vertex(4 + i).z, 0.0f);
    }
    // Each rectangle is two triangles over four vertices. The second one's indices are raised by
    // 4, the number of vertices already in the batch.
    const std::uint32_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (std::uint32_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(index(i), indices[i]) << i;
    }

    // A matrix pushed later applies first: the scale, then the translation.
    m_context->pushScale(2);
    m_context->fillRect(1, 1, 2, 2);
    // 1 * 2 + 5 = 7, and for the opposite corner 2 * 2 + 5 = 9. The other order would give (1 + 5)
    // * 2 = 12.
    EXPECT_EQ(vertex(8).x, 7.0f);
    EXPECT_EQ(vertex(10).y, 9.0f);
    m_context->popMatrix();
    m_context->popMatrix();
    m_context->fillRect(1, 1, 2, 2);
    EXPECT_EQ(vertex(12).x, 1.0f);

    m_context->finish();
    // Four rectangles with six indices each.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"triangles 24"}));
    ASSERT_EQ(m_renderer->m_draws.size(), 1u);
    EXPECT_EQ(m_renderer->m_draws[0].m_type, TPrimitiveType::TriangleList);
    EXPECT_EQ(m_renderer->m_draws[0].m_start, 0u);
    EXPECT_EQ(m_renderer->getBoundIndexBuffer(), nullptr) << "the batch's buffers are unbound after the draw";
    EXPECT_EQ(m_context->m_vertsData, nullptr);

    m_context->finish();
    EXPECT_TRUE(takeEvents().empty()) << "an empty batch draws nothing";
}

TEST_F(UIRenderContextTest, RotationTurnsCounterClockwiseInScreenAxes)
{
    m_context->pushRotation(static_cast<float>(M_PI / 2));
    // Both corners are the same point, so every vertex shows where 10,0 ends up: x is 10 * cos = 0
    // and y is 10 * sin = 10. The cosine of a rounded quarter turn is not exactly zero, hence the
    // tolerance.
    m_context->fillRect(10, 0, 10, 0);
    EXPECT_NEAR(vertex(0).x, 0.0f, 1e-5f);
    EXPECT_NEAR(vertex(0).y, 10.0f, 1e-5f);
    m_context->popMatrix();
}

TEST_F(UIRenderContextTest, AFullBatchIsDrawnBeforeTheNextPrimitive)
{
    void* out = nullptr;
    const std::uint32_t none[3] = {0, 1, 2};
    // Fills the batch to six vertices short of the 65536 limit without adding an index.
    ASSERT_TRUE(m_context->allocate(65530, 0, out, none));
    m_context->commit();
    ASSERT_TRUE(m_context->allocate(0, 3, out, none));
    m_context->commit();
    EXPECT_TRUE(m_renderer->m_draws.empty());

    const std::uint32_t ten[3] = {0, 9, 5};
    // 65530 + 10 exceeds the buffer, so the pending three indices are drawn first and the new
    // primitive starts a fresh batch. Its indices therefore keep their values, where the old batch
    // would have raised them by 65530.
    ASSERT_TRUE(m_context->allocate(10, 3, out, ten));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"triangles 3"}));
    EXPECT_EQ(out, m_context->m_vertsData) << "the new vertices start the buffer";
    // Read before commit(), so allocate() itself has already written the indices.
    EXPECT_EQ(index(0), 0u);
    EXPECT_EQ(index(1), 9u);
    m_context->commit();
    EXPECT_EQ(m_context->m_nbVerts, 10u);
}

TEST_F(UIRenderContextTest, PrimitivesLargerThanTheBuffersAreRefused)
{
    CLogCapture log;
    m_context->fillRect(0, 0, 1, 1);
    std::vector<std::uint32_t> indices(196608, 0);
    // A non-null marker, to show that a refused call resets the pointer.
    void* out = reinterpret_cast<void*>(1);
    // The counts must stay below the buffer sizes, so 65536 vertices or 196608 indices are one too
    // many even for an empty batch.
    EXPECT_FALSE(m_context->allocate(65536, 3, out, indices.data()));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(m_context->allocate(3, 196608, out, indices.data()));
    EXPECT_NE(log.read().find("Assert failed: nbVerts < m_verts->getElementCount()"), std::string::npos);
    EXPECT_NE(log.read().find("Assert failed: nbIndices < m_indices->getElementCount()"), std::string::npos);

    // The batch before it still draws; the refused one adds nothing.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"triangles 6"}));
    m_context->fillRect(0, 0, 1, 1);
    m_context->finish();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"triangles 6"}));

    // The largest primitive that fits is written whole.
    EXPECT_TRUE(m_context->allocate(65535, 196607, out, indices.data()));
    m_context->commit();
}

TEST_F(UIRenderContextTest, ClipRectanglesIntersectAndReachTheScissor)
{
    m_context->pushClipRect(0, 0, 100, 50);
    m_context->pushClipRect(50, 40, 300, 300);
    // This rectangle starts beyond the current clip, which ends at 100,50. The result collapses to
    // zero size at 200,200 instead of ending before it starts.
    m_context->pushClipRect(200, 200, 250, 250);
    EXPECT_EQ(m_renderer->m_scissorRects,
              (std::vector<Scissor>{{0, 0, 100, 50}, {50, 40, 100, 50}, {200, 200, 200, 200}}));
    m_context->popClipRect();
    m_context->popClipRect();
    m_context->popClipRect();
    // With the stack empty the scissor opens to a rectangle that stands for no clipping.
    EXPECT_EQ(m_renderer->m_scissorRects.back(), (Scissor{0, 0, 9999, 9999}));

    m_renderer->m_scissorRects.clear();
    // Fractions are cut off on the way to the renderer, so 0.9 to 10.9 becomes 0 to 10, while the
    // stack keeps the exact values.
    m_context->pushClipRect(0.9f, 0.9f, 10.9f, 10.9f);
    m_context->pushTranslation(20, 30);
    // The translation turns this into -5,-5 to 25,35, which contains the current clip, so the
    // intersection leaves 0.9 to 10.9 as it was.
    m_context->pushClipRect(-25, -35, 5, 5);
    // Goes to the renderer as given, untouched by the translation or the clip. The applyClipRect()
    // below sends the top of the stack again.
    m_context->setScissorRect(1, 2, 3, 4);
    EXPECT_EQ(m_context->getCurrentClipRect().x, 0.9f) << "setScissorRect leaves the stack";
    m_context->applyClipRect();
    EXPECT_EQ(m_renderer->m_scissorRects, (std::vector<Scissor>{{0, 0, 10, 10}, {0, 0, 10, 10}, {1, 2, 3, 4}, {0, 0, 10, 10}}));
    // Matrices and clips are separate stacks, so they need not be popped in reverse order of each
    // other.
    m_context->popMatrix();
    m_context->popClipRect();
    m_context->popClipRect();
    EXPECT_THROW(m_context->popClipRect(), CInvalidArgumentException);
}

TEST_F(UIRenderContextTest, ClipChangesAndLinesEndTheBatch)
{
    m_context->fillRect(0, 0, 1, 1);
    m_context->drawLine(0, 0, 5, 5);
    m_context->fillRect(0, 0, 1, 1);
    m_context->pushClipRect(0, 0, 10, 10);
    m_context->fillRect(0, 0, 1, 1);
    m_context->fillRect(0, 0, 1, 1);
    m_context->popClipRect();
    m_context->finish();
    // Pending triangles are drawn before a line or a scissor change, which keeps the drawing order
    // and lets them use the scissor they were added under. The two rectangles inside the clip
    // share one draw of 12 indices, and finish() has nothing left to draw.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"triangles 6", "lines 2", "triangles 6", "scissor 0,0,10,10",
                                                      "triangles 12", "scissor 0,0,9999,9999"}));
}

TEST_F(UIRenderContextTest, BrushColoursArePackedToBytesWithWrapping)
{
    struct SCase
    {
        SVec4DF color;
        std::uint8_t bytes[4];
    };
    const SCase cases[] = {
        {SVec4DF(1.0f, 0.5f, 0.0f, 1.0f), {255, 128, 0, 255}},
        {SVec4DF(1.5f, -0.5f, 0.2f, 2.0f), {126, 128, 51, 254}},
    };
    for (const SCase& c : cases)
    {
        auto brush = CRefPtr<CUIBrush>::adopt(new CUIBrush(c.color));
        m_context->setBrush(brush.get());
        m_context->fillRect(0, 0, 1, 1);
        // The cases share one batch, so the last vertex written belongs to the current colour.
        const SUITestVertex v = vertex(m_context->m_nbVerts - 1);
        EXPECT_EQ(v.r, c.bytes[0]);
        EXPECT_EQ(v.g, c.bytes[1]);
        EXPECT_EQ(v.b, c.bytes[2]);
        EXPECT_EQ(v.a, c.bytes[3]);
    }

    // Lines get the same quantised colour, through the renderer's immediate mode.
    auto brush = CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(1.0f, 0.5f, 0.0f, 1.0f)));
    m_context->setBrush(brush.get());
    m_context->pushTranslation(1, 2);
    m_context->drawLine(0, 0, 5, 5);
    m_context->popMatrix();
    ASSERT_EQ(m_renderer->m_uploadedVertices.size(), 2u);
    const auto& line = m_renderer->m_uploadedVertices;
    // 0.5 arrives as 128 / 255, about 0.502, because the colour passes through a byte first.
    EXPECT_EQ(line[0].m_color[1], 128 * 0.003921569f);
    EXPECT_EQ(line[0].m_color[0], 255 * 0.003921569f);
    EXPECT_EQ(line[0].m_position[0], 1.0f);
    EXPECT_EQ(line[1].m_position[1], 7.0f);
}

TEST_F(UIRenderContextTest, ShapesTakeTheBrushTimesTheirColour)
{
    auto shape = CRefPtr<CUIShape>::adopt(new CUIShape(SColorF(0.5f, 1.0f, 1.0f, 1.0f)));
    shape->beginPrimitive();
    shape->addVertex(SVec3DD(0, 0, 0));
    shape->addVertex(SVec3DD(4, 0, 0));
    shape->addVertex(SVec3DD(4, 2, 0));
    shape->endPrimitive();
    shape->tessellate();
    ASSERT_EQ(shape->m_indices.getSize(), 3u);

    auto brush = CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(1.0f, 0.5f, 1.0f, 1.0f)));
    m_context->setBrush(brush.get());
    // Puts four vertices and six indices ahead of the shape, so its own start at vertex 4 and
    // index 6.
    m_context->fillRect(0, 0, 1, 1);
    m_context->pushTranslation(10, 0);
    m_context->drawShape(shape.get());
    m_context->popMatrix();
    EXPECT_EQ(m_context->m_nbVerts, 7u);
    // Red is 1.0 * 0.5 and green 0.5 * 1.0; both come out as 128.
    EXPECT_EQ(vertex(4).r, 128);
    EXPECT_EQ(vertex(4).g, 128);
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        // Takes the batch offset off again to find the shape's own vertex. An index below 4 would
        // wrap to a huge unsigned number and fail the next check.
        const std::uint32_t local = index(6 + i) - 4;
        ASSERT_LT(local, 3u);
        EXPECT_EQ(vertex(4 + local).x, static_cast<float>(shape->m_vertices[local].x) + 10.0f);
    }

    // A shape without vertices leaves the batch as it was.
    auto empty = CRefPtr<CUIShape>::adopt(new CUIShape(SColorF(1, 1, 1, 1)));
    m_context->drawShape(empty.get());
    EXPECT_EQ(m_context->m_nbVerts, 7u);
}

TEST_F(UIRenderContextTest, PoppingAnEmptyMatrixStackThrowsTheArrayError)
{
    // Written as try and catch because the message is checked as well as the type.
    try
    {
        m_context->popMatrix();
        FAIL() << "no exception";
    }
    catch (const CInvalidArgumentException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Accessing array element outside range\n");
    }
}
