// The HUD's drawing primitives: text, batches by technique, the kept shapes and their flush, rectangles, lines,
// arcs, textured quads and icons, and the reference frame's conversions to pixels.
#include "Client/GUI/CHUDPipe.h"

#include "Client/GUI/CClientIcons.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_ANGLE_EPSILON = 1.1920929e-7f;
    // Radians between two steps of an arc at a step factor of 1.
    constexpr float C_ARC_STEP = 0.05f;

    bool visible(const SColorF& color)
    {
        return color.a > CHUDPipe::C_ALPHA_EPSILON;
    }
} // namespace

// Lays the text out twice into one glyph list, the shadow one pixel right and down, and keeps both
// in a single run. The shadow's glyphs come first, so the text is drawn over them.
void CHUDPipe::drawShadowedText(CGUIFont* font, float x, float y, const CString& text, const SColorF& color)
{
    if (font == nullptr || !visible(color) || text.isEmpty())
    {
        return;
    }
    _beginText();
    ++m_batchStats.m_texts;
    // The shadow's layout gives every character its cell first, as a growing atlas moves the cells.
    m_glyphs.clear();
    font->layoutText(x + 1.0f, y + 1.0f, text, m_glyphs);
    const std::uint64_t shadows = m_glyphs.getSize();
    const float end = font->layoutText(x, y, text, m_glyphs);
    // The shadow takes the text's alpha, so both fade together.
    _keepGlyphs(font, shadows, SColorF(0.0f, 0.0f, 0.0f, color.a), color);
    _recordText(font, x, y, end, text);
}

// Returns the x where the text ends, so that a caller can go on from there. For that reason a
// transparent colour is laid out too, unlike in drawShadowedText; without a font the start x comes
// back.
float CHUDPipe::drawText(CGUIFont* font, float x, float y, const CString& text, const SColorF& color)
{
    if (font == nullptr)
    {
        return x;
    }
    _beginText();
    ++m_batchStats.m_texts;
    m_glyphs.clear();
    const float end = font->layoutText(x, y, text, m_glyphs);
    _keepGlyphs(font, 0, color, color);
    _recordText(font, x, y, end, text);
    return end;
}

// Notes the text and its box only when a list has been set. A shadowed text is recorded once,
// without its shadow.
void CHUDPipe::_recordText(CGUIFont* font, float x, float y, float end, const CString& text)
{
    if (m_textBoxes != nullptr && !text.isEmpty())
    {
        m_textBoxes->push_back({text, x, y, end, y + static_cast<float>(font->getSize())});
    }
}

// Turns laid-out glyphs into kept quads; those before index split take the first colour, the rest
// the second. With a split of 0, all take the second.
void CHUDPipe::_keepGlyphs(CGUIFont* font, std::uint64_t split, const SColorF& before, const SColorF& after)
{
    if (m_glyphs.isEmpty())
    {
        return;
    }
    // The atlas is asked for after the layout, as laying out may have grown it. It is only named
    // here; flushShapes attaches it when the run is drawn.
    _keep(TPrimitiveType::TriangleStrip, C_FORMAT_TEXTURED, font->getAtlasTexture());
    for (std::uint64_t g = 0; g < m_glyphs.getSize(); ++g)
    {
        const SColorF& tint = g < split ? before : after;
        SKeptVertex corners[4];
        for (int c = 0; c < 4; ++c)
        {
            // A corner holds x, y, u and v in that order.
            const float* corner = m_glyphs[g].m_corners[c];
            corners[c] = SKeptVertex{SVec3DF(corner[0], corner[1], 0.0f), tint, corner[2], corner[3]};
        }
        _keepStrip(corners, 4);
    }
    _keptGrown();
}

void CHUDPipe::_setEmissive(CShaderTechnique* technique)
{
    // A technique without this constant is left as it is.
    if (CShaderConstant* constant = PostPasses::findConstant(technique, "g_hdrColor"))
    {
        constant->setVector4(m_emissive);
    }
}

// Draws what is kept even when the technique stays the same, which the underscore version does
// not. Callers that emit vertices themselves afterwards thus start with nothing pending.
void CHUDPipe::beginUntextured()
{
    flushShapes();
    _beginUntextured();
}

void CHUDPipe::beginTextured(CTexture* texture)
{
    flushShapes();
    _beginTextured(texture);
}

void CHUDPipe::beginText()
{
    flushShapes();
    _beginText();
}

void CHUDPipe::_beginUntextured()
{
    // Returning early leaves the kept shapes alone, so shapes of several calls can join one draw.
    if (m_curTechType == C_BATCH_UNTEXTURED)
    {
        return;
    }
    // Must come before the attach: the kept shapes have to be drawn with the technique they were
    // kept under.
    endBatch();
    ++m_batchStats.m_techniqueSwitches;
    getRenderer()->attachTechnique(m_noTexTechnique.get());
    _setEmissive(m_noTexTechnique.get());
    m_curTechType = C_BATCH_UNTEXTURED;
}

void CHUDPipe::_beginTextured(CTexture* texture)
{
    C3DRenderer* renderer = getRenderer();
    if (m_curTechType != C_BATCH_TEXTURED)
    {
        endBatch();
        ++m_batchStats.m_techniqueSwitches;
        ++m_batchStats.m_textureSwitches;
        renderer->attachTechnique(m_texTechnique.get());
        _setEmissive(m_texTechnique.get());
        renderer->getTextureUnit(0)->attachTexture(texture);
        m_curTechType = C_BATCH_TEXTURED;
    }
    else if (texture != m_curTex.get())
    {
        // The technique stays and only the texture changes, so a flush is enough here; the full
        // endBatch would detach the technique as well.
        flushShapes();
        ++m_batchStats.m_textureSwitches;
        renderer->getTextureUnit(0)->detachTexture();
        renderer->getTextureUnit(0)->attachTexture(texture);
    }
    // Holds a reference while the texture is attached, and is what the next call compares with.
    m_curTex = CRefPtr<CTexture>(texture);
}

// Uses the same technique as textured quads but attaches no texture, since each run of glyphs
// brings its font's atlas to flushShapes. Texts in different fonts therefore share one batch.
void CHUDPipe::_beginText()
{
    if (m_curTechType == C_BATCH_TEXT)
    {
        return;
    }
    endBatch();
    ++m_batchStats.m_techniqueSwitches;
    getRenderer()->attachTechnique(m_texTechnique.get());
    _setEmissive(m_texTechnique.get());
    m_curTechType = C_BATCH_TEXT;
}

// Draws what is kept, detaches what the begin methods attached and forgets the batch. A second
// call in a row finds C_BATCH_NONE and detaches nothing.
void CHUDPipe::endBatch()
{
    flushShapes();
    C3DRenderer* renderer = getRenderer();
    if (renderer != nullptr && m_curTechType != C_BATCH_NONE)
    {
        // Only the textured batch leaves a texture attached; flushShapes takes the atlas of a text
        // run off again itself.
        if (m_curTechType == C_BATCH_TEXTURED)
        {
            renderer->getTextureUnit(0)->detachTexture();
        }
        renderer->detachTechnique();
    }
    m_curTechType = C_BATCH_NONE;
    m_curTex = nullptr;
}

namespace
{
    // The renderer's matrices the kept shapes depend on, in CHUDPipe::m_keptMatrices' order.
    void readMatrices(const C3DRenderer* renderer, SMatrix44F (&matrices)[3])
    {
        matrices[0] = renderer->getWorldMatrix();
        matrices[1] = renderer->getViewMatrix();
        matrices[2] = renderer->getProjectionMatrix();
    }

    void writeMatrices(C3DRenderer* renderer, const SMatrix44F (&matrices)[3])
    {
        renderer->setWorldMatrix(matrices[0]);
        renderer->setViewMatrix(matrices[1]);
        renderer->setProjectionMatrix(matrices[2]);
    }

    bool sameMatrices(const SMatrix44F (&a)[3], const SMatrix44F (&b)[3])
    {
        // The parameters are references to arrays, so sizeof covers all three matrices. The
        // comparison is bitwise: 0 and -0 count as different, which costs one more flush but does
        // not change the picture.
        return std::memcmp(a, b, sizeof(a)) == 0;
    }
} // namespace

// Call this before adding vertices. It decides whether the new shape can join the kept ones: if
// the type, format, texture, technique, viewport or matrices differ, or something else was drawn
// since, the kept ones are flushed and a new run starts with the present state.
void CHUDPipe::_keep(TPrimitiveType type, std::uint32_t format, CTexture* texture)
{
    C3DRenderer* renderer = getRenderer();
    const CTexture* unitTexture = renderer->getTextureUnit(0)->getTexture();
    if (!m_kept.isEmpty())
    {
        SMatrix44F matrices[3];
        readMatrices(renderer, matrices);
        if (type == m_keptType && format == m_keptFormat && texture == m_keptTexture.get() &&
            unitTexture == m_keptUnitTexture && renderer->getAttachedTechnique() == m_keptTechnique &&
            renderer->getDrawCallCount() == m_keptDrawCalls &&
            renderer->getChangeCounter(TTrackedValue::Viewport) == m_keptViewports && sameMatrices(matrices, m_keptMatrices))
        {
            return;
        }
        flushShapes();
    }
    m_keptType = type;
    m_keptFormat = format;
    m_keptTexture = CRefPtr<CTexture>(texture);
    // Two textures are remembered: the one the shapes need, and the one the unit held when the run
    // began. They differ for text, whose atlas is not attached yet.
    m_keptUnitTexture = unitTexture;
    m_keptTechnique = renderer->getAttachedTechnique();
    // Saved so that flushShapes can draw with them even if the caller has changed the matrices by
    // then.
    readMatrices(renderer, m_keptMatrices);
    m_keptViewports = renderer->getChangeCounter(TTrackedValue::Viewport);
}

// Appends a strip of at least one vertex; vertices[0] is read even before the count is looked at.
void CHUDPipe::_keepStrip(const SKeptVertex* vertices, std::uint32_t count)
{
    // Strips join through triangles of no area: the last vertex, then the first one once or twice, so that
    // every triangle of the new strip keeps the vertex order (the parity) it has alone.
    if (!m_kept.isEmpty())
    {
        // A copy rather than a reference, as adding to m_kept can move its elements.
        const SKeptVertex last = m_kept[m_kept.getSize() - 1];
        m_kept.add(last);
        m_kept.add(vertices[0]);
        // The new strip must start at an even index. With 4 kept vertices the two joining ones
        // make 6, which is even; with 5 they make 7, so the first vertex goes in once more and the
        // strip starts at 8.
        if (m_kept.getSize() % 2 != 0)
        {
            m_kept.add(vertices[0]);
            ++m_batchStats.m_joinTriangles;
        }
        m_batchStats.m_joinTriangles += 4;
    }
    for (std::uint32_t k = 0; k < count; ++k)
    {
        m_kept.add(vertices[k]);
    }
}

// Comes last in each method that adds shapes. It stores the renderer's draw count, so that _keep
// can tell whether anything was drawn after the newest shape.
void CHUDPipe::_keptGrown()
{
    m_keptDrawCalls = getRenderer()->getDrawCallCount();
}

// Draws all kept vertices as one primitive under the matrices and texture they were kept with,
// then puts the caller's matrices and texture back. Without a renderer the shapes are dropped.
void CHUDPipe::flushShapes()
{
    C3DRenderer* renderer = getRenderer();
    if (m_kept.isEmpty() || renderer == nullptr)
    {
        m_kept.clear();
        m_keptTexture = nullptr;
        return;
    }
    // What was drawn or attached in between is already in the target or the pipeline, before these shapes.
    ORVANE_ASSERT_TEXT(renderer->getDrawCallCount() == m_keptDrawCalls &&
                           renderer->getAttachedTechnique() == m_keptTechnique &&
                           renderer->getChangeCounter(TTrackedValue::Viewport) == m_keptViewports,
                       "nothing draws between the HUD's kept shapes");
    SMatrix44F current[3];
    readMatrices(renderer, current);
    const bool moved = !sameMatrices(current, m_keptMatrices);
    // The caller may have set new matrices since the shapes were kept; the shapes still need the
    // old ones, and the new ones return at the end.
    if (moved)
    {
        writeMatrices(renderer, m_keptMatrices);
    }
    CTextureUnit* unit = renderer->getTextureUnit(0);
    // A counted reference keeps the caller's texture alive while it is detached from the unit.
    const CRefPtr<CTexture> bound(unit->getTexture());
    const bool rebind = bound.get() != m_keptTexture.get();
    if (rebind)
    {
        if (bound != nullptr)
        {
            unit->detachTexture();
        }
        if (m_keptTexture != nullptr)
        {
            unit->attachTexture(m_keptTexture.get());
        }
    }
    const bool textured = (m_keptFormat & ImmediateFormat::TexCoord0) != 0;
    renderer->beginPrimitive(m_keptType, m_keptFormat);
    for (std::uint64_t v = 0; v < m_kept.getSize(); ++v)
    {
        const SKeptVertex& kept = m_kept[v];
        renderer->setVertexColor(kept.m_color);
        // Shapes that hold only position and colour have no texture coordinates in their format.
        if (textured)
        {
            renderer->setVertexTexCoord(0, kept.m_u, kept.m_v, 0.0f);
        }
        renderer->setVertexPosition(kept.m_position);
        renderer->emitVertex();
    }
    // Emptied before the primitive ends, so a flush reached from within endPrimitive would find
    // nothing to draw twice. m_keptTexture is still needed for the steps below.
    m_kept.clear();
    renderer->endPrimitive();
    if (rebind)
    {
        // Mirrors the swap above: takes off what was attached for the shapes, then returns what
        // the unit held, if anything.
        if (m_keptTexture != nullptr)
        {
            unit->detachTexture();
        }
        if (bound != nullptr)
        {
            unit->attachTexture(bound.get());
        }
    }
    m_keptTexture = nullptr;
    if (moved)
    {
        writeMatrices(renderer, current);
    }
}

// Does not choose a technique, so an untextured batch must have been begun before; that holds for
// the other coloured shapes too.
void CHUDPipe::drawRect(float x0, float y0, float x1, float y1, const SColorF& color)
{
    if (!visible(color))
    {
        return;
    }
    ++m_batchStats.m_rects;
    // Passes the texture the unit already holds, so that the flush has nothing to rebind for a
    // shape that samples none.
    _keep(TPrimitiveType::TriangleStrip, C_FORMAT_COLOR, getRenderer()->getTextureUnit(0)->getTexture());
    // Corners in strip order: top left, top right, bottom left, bottom right.
    const SKeptVertex corners[4] = {{SVec3DF(x0, y0, 0.0f), color}, {SVec3DF(x1, y0, 0.0f), color},
                                    {SVec3DF(x0, y1, 0.0f), color}, {SVec3DF(x1, y1, 0.0f), color}};
    _keepStrip(corners, 4);
    _keptGrown();
}

// Lines are kept as a list and need no joining vertices, but a line after a rectangle changes the
// type and flushes. Drawing shapes of one kind together saves draw calls.
void CHUDPipe::drawLine(float x0, float y0, float x1, float y1, const SColorF& color)
{
    ++m_batchStats.m_lines;
    _keep(TPrimitiveType::LineList, C_FORMAT_COLOR, getRenderer()->getTextureUnit(0)->getTexture());
    m_kept.add(SKeptVertex{SVec3DF(x0, y0, 0.0f), color});
    m_kept.add(SKeptVertex{SVec3DF(x1, y1, 0.0f), color});
    _keptGrown();
}

void CHUDPipe::drawGrid(float x0, float y0, float x1, float y1, std::uint32_t columns, std::uint32_t rows,
                        const SColorF& color)
{
    // A count of 0 gives a step of 0, which switches that direction's lines off. From x 0 to 100
    // with 4 columns the step is 25, and lines stand at 0, 25, 50, 75 and 100.
    const float hx = columns > 0 ? (x1 - x0) / static_cast<float>(columns) : 0.0f;
    const float hy = rows > 0 ? (y1 - y0) / static_cast<float>(rows) : 0.0f;
    // A step that is not positive would never reach the far edge.
    if (!(hx > 0.0f && x0 <= x1) && !(hy > 0.0f && y0 <= y1))
    {
        return;
    }
    _keep(TPrimitiveType::LineList, C_FORMAT_COLOR, getRenderer()->getTextureUnit(0)->getTexture());
    for (float x = x0; hx > 0.0f && x <= x1; x += hx)
    {
        m_kept.add(SKeptVertex{SVec3DF(x, y0, 0.0f), color});
        m_kept.add(SKeptVertex{SVec3DF(x, y1, 0.0f), color});
    }
    for (float y = y0; hy > 0.0f && y <= y1; y += hy)
    {
        m_kept.add(SKeptVertex{SVec3DF(x0, y, 0.0f), color});
        m_kept.add(SKeptVertex{SVec3DF(x1, y, 0.0f), color});
    }
    _keptGrown();
}

void CHUDPipe::drawThickLine(float x0, float y0, float x1, float y1, float halfWidth, const SColorF& color0,
                             const SColorF& color1)
{
    // The colour runs from one end to the other, so the line is skipped only when both ends are
    // invisible.
    if (!visible(color0) && !visible(color1))
    {
        return;
    }
    // The line's direction turned by a right angle. From (0, 0) to (3, 4) it is (-4, 3), or (-0.8,
    // 0.6) at length 1; a half width of 2 moves the corners by (-1.6, 1.2) to either side.
    SVec2DF n(-(y1 - y0), x1 - x0);
    const float length = std::sqrt(n.x * n.x + n.y * n.y);
    // A line of no length keeps n at (0, 0) instead of dividing by 0, and its quad shrinks to a
    // point.
    if (length > 0.0f)
    {
        n = SVec2DF(n.x / length, n.y / length);
    }
    const SVec2DF o(n.x * halfWidth, n.y * halfWidth);
    ++m_batchStats.m_lines;
    _keep(TPrimitiveType::TriangleStrip, C_FORMAT_COLOR, getRenderer()->getTextureUnit(0)->getTexture());
    const SKeptVertex corners[4] = {{SVec3DF(x0 + o.x, y0 + o.y, 0.0f), color0},
                                    {SVec3DF(x1 + o.x, y1 + o.y, 0.0f), color1},
                                    {SVec3DF(x0 - o.x, y0 - o.y, 0.0f), color0},
                                    {SVec3DF(x1 - o.x, y1 - o.y, 0.0f), color1}};
    _keepStrip(corners, 4);
    _keptGrown();
}

// Builds a ring segment as a strip of inner and outer vertices. Angles and radii may come in
// either order: they are sorted, and innerColor goes to the smaller radius.
void CHUDPipe::drawArcBand(float cx, float cy, float radiusA, float radiusB, float angleA, float angleB,
                           const SColorF& innerColor, const SColorF& outerColor, float stepFactor)
{
    const float first = std::min(angleA, angleB);
    const float last = std::max(angleA, angleB);
    if ((!visible(innerColor) && !visible(outerColor)) || first >= last)
    {
        return;
    }
    const float r0 = std::min(radiusA, radiusB);
    const float r1 = std::max(radiusA, radiusB);
    const float step = stepFactor * C_ARC_STEP;
    ++m_batchStats.m_arcBands;
    // A member used as scratch space; it holds the strip only until _keepStrip has copied it.
    m_strip.clear();
    auto pair = [&](float a) {
        ++m_batchStats.m_arcSteps;
        m_strip.add(SKeptVertex{SVec3DF(cx + std::cos(a) * r0, cy + std::sin(a) * r0, 0.0f), innerColor});
        m_strip.add(SKeptVertex{SVec3DF(cx + std::cos(a) * r1, cy + std::sin(a) * r1, 0.0f), outerColor});
    };
    // A step that is not positive would never reach the far angle: the band is then its two ends.
    for (float a = first; step > 0.0f && a < last; a += step)
    {
        pair(a);
    }
    // Closes the band exactly at the far angle, whether or not the step divides the arc evenly.
    // This also means the strip is never empty, as _keepStrip requires.
    pair(last);
    _keep(TPrimitiveType::TriangleStrip, C_FORMAT_COLOR, getRenderer()->getTextureUnit(0)->getTexture());
    _keepStrip(m_strip.getData(), static_cast<std::uint32_t>(m_strip.getSize()));
    _keptGrown();
}

// Draws the texture unit's present texture, so a textured batch must be open. uv holds the left,
// top, right and bottom coordinates; angle is in radians about the rectangle's centre.
void CHUDPipe::drawTexturedRect(float x0, float y0, float x1, float y1, const SVec4DF& uv, const SColorF& color,
                                float angle)
{
    if (!visible(color))
    {
        return;
    }
    // The corners go round the rectangle, not in strip order as in drawRect; the two triangles
    // below share the edge from corner 0 to corner 2.
    SVec3DF corners[4] = {SVec3DF(x0, y0, 0.0f), SVec3DF(x1, y0, 0.0f), SVec3DF(x1, y1, 0.0f), SVec3DF(x0, y1, 0.0f)};
    if (std::fabs(angle) >= C_ANGLE_EPSILON)
    {
        const float cx = (x0 + x1) * 0.5f;
        const float cy = (y0 + y1) * 0.5f;
        const float hx = (x1 - x0) * 0.5f;
        const float hy = (y1 - y0) * 0.5f;
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float offsets[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
        for (int i = 0; i < 4; ++i)
        {
            const float x = offsets[i][0];
            const float y = offsets[i][1];
            // With y pointing down the screen, a positive angle turns clockwise: at a quarter turn
            // the top right corner moves to the bottom right.
            corners[i] = SVec3DF(cx + x * c - y * s, cy + x * s + y * c, 0.0f);
        }
    }
    ++m_batchStats.m_texturedQuads;
    _keep(TPrimitiveType::TriangleList, C_FORMAT_TEXTURED, getRenderer()->getTextureUnit(0)->getTexture());
    m_kept.add(SKeptVertex{corners[0], color, uv.x, uv.y});
    m_kept.add(SKeptVertex{corners[1], color, uv.z, uv.y});
    m_kept.add(SKeptVertex{corners[2], color, uv.z, uv.w});
    m_kept.add(SKeptVertex{corners[0], color, uv.x, uv.y});
    m_kept.add(SKeptVertex{corners[2], color, uv.z, uv.w});
    m_kept.add(SKeptVertex{corners[3], color, uv.x, uv.w});
    _keptGrown();
}

// Takes free corner points in strip order, with p0 at uv0 and p3 at uv1. The triangles share the
// edge from p1 to p2, and unlike drawTexturedRect a transparent colour is not skipped.
void CHUDPipe::drawTexturedQuad(const SVec3DF& p0, const SVec3DF& p1, const SVec3DF& p2, const SVec3DF& p3,
                                const SVec2DF& uv0, const SVec2DF& uv1, const SColorF& color)
{
    ++m_batchStats.m_texturedQuads;
    _keep(TPrimitiveType::TriangleList, C_FORMAT_TEXTURED, getRenderer()->getTextureUnit(0)->getTexture());
    m_kept.add(SKeptVertex{p0, color, uv0.x, uv0.y});
    m_kept.add(SKeptVertex{p1, color, uv1.x, uv0.y});
    m_kept.add(SKeptVertex{p2, color, uv0.x, uv1.y});
    m_kept.add(SKeptVertex{p2, color, uv0.x, uv1.y});
    m_kept.add(SKeptVertex{p1, color, uv1.x, uv0.y});
    m_kept.add(SKeptVertex{p3, color, uv1.x, uv1.y});
    _keptGrown();
}

// An unknown name, or no icon table, draws nothing and leaves the batch as it was.
void CHUDPipe::drawIcon(float x0, float y0, float x1, float y1, std::uint32_t nameHash, const SColorF& color, float angle)
{
    const SClientIcon* icon = m_icons ? m_icons->find(nameHash) : nullptr;
    if (icon == nullptr)
    {
        return;
    }
    // The underscore version does not flush when the icon texture is already attached, so icons in
    // a row share one draw. The batch stays textured afterwards; rectangles that follow need
    // beginUntextured again.
    _beginTextured(m_iconTexture.get());
    drawTexturedRect(x0, y0, x1, y1, icon->m_coords, color, angle);
}

// Scales a reference position by the area's width and adds the area's left edge: half of
// C_FRAME_WIDTH lands in the middle of the area.
float CHUDPipe::hudToScreenX(float x) const
{
    const SVec4DF& area = m_areas[0].m_rect;
    return x / C_FRAME_WIDTH * area.z + area.x;
}

float CHUDPipe::hudToScreenY(float y) const
{
    const SVec4DF& area = m_areas[0].m_rect;
    return y / C_FRAME_HEIGHT * area.w + area.y;
}

// Converts a length, so the area's offset is left out. Radii and the logo's height use it too,
// which keeps them in proportion when the area is stretched.
float CHUDPipe::hudToScreenWidth(float w) const
{
    return w / C_FRAME_WIDTH * m_areas[0].m_rect.z;
}

// The inverse of hudToScreenWidth; the area's width must not be 0.
float CHUDPipe::screenToHudWidth(float p) const
{
    return p * C_FRAME_WIDTH / m_areas[0].m_rect.z;
}
