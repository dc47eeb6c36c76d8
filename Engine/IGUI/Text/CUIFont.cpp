/*
 * Turns GDI font outlines into tessellated shapes, so that text can be drawn as geometry. The
 * constructor selects the font into a memory DC and reads its metrics and kerning; getGlyph later
 * uses that DC to read a character on first use, and _buildOutline converts the outline.
 * measureText and forEachGlyph both walk the text through getGlyph, so they skip the same
 * characters and advance alike. These calls share the DC and the glyph cache without a lock, so a
 * font needs one thread at a time.
 */
#include "IGUI/Text/CUIFont.h"

#include "IGUI/Text/CUIFontManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CUCString.h"
#include "Platform/Gdi/CGdiFonts.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Orvane::Engine
{
    using namespace Orvane::Platform;

    CUIFont::CUIFont(CUIFontManager* manager, const CString& faceName, int height, bool bold, bool italic,
                     float quality)
        : m_manager(manager)
        , m_faceName(faceName)
        , m_height(height)
        , m_bold(bold)
        , m_italic(italic)
        , m_quality(quality)
    {
        m_dc = CGdiFonts::createCompatibleDC(nullptr);
        if (m_dc == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot create compatible DC\n");
        }
        const int charset = manager != nullptr && manager->m_charset != -1 ? manager->m_charset
                                                                            : static_cast<int>(DefaultCharset);
        m_font = CGdiFonts::createFontA(m_height, 0, 0, 0, m_bold ? 700 : 400, m_italic ? 1 : 0, 0, 0,
                                        static_cast<std::uint32_t>(charset), OutTtPrecis, 0, 5, 0,
                                        m_faceName.getBuffer());
        logPrint("Created UI font with face name '%s' and charset %d: handle %x\n", m_faceName.getBuffer(), charset,
                 static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(m_font)));
        // The destructor does not run when a constructor throws, so the DC is deleted here first.
        if (m_font == nullptr)
        {
            CGdiFonts::deleteDC(m_dc);
            m_dc = nullptr;
            ORVANE_RAISE(CInvalidOperationException, CString("Cannot create font ") + m_faceName + "\n");
        }
        // The face, metrics and kerning queries below read whatever font is selected, so this
        // comes first. GDI may substitute another font for an unknown face, so the logged face can
        // differ from the requested one.
        CGdiFonts::selectObject(m_dc, m_font);
        char face[256] = {};
        CGdiFonts::getTextFaceA(m_dc, 256, face);
        logPrint("  Logical font being used: %s\n", face);
        m_textMetrics = STextMetricA();
        CGdiFonts::getTextMetricsA(m_dc, &m_textMetrics);

        m_kerning.read(m_dc);
    }

    CUIFont::~CUIFont()
    {
        CGdiFonts::selectObject(m_dc, nullptr);
        CGdiFonts::deleteObject(m_font);
        CGdiFonts::deleteDC(m_dc);
    }

    // A quality below float epsilon, such as 0, means choose by height: 16 gives 0.95, 17 gives
    // 0.98, 64 gives 0.99 and 65 gives 0.999.
    float CUIFont::getEffectiveQuality() const
    {
        if (m_quality >= 1.1920929e-07f)
        {
            return m_quality;
        }
        if (m_height <= 16)
        {
            return 0.95f;
        }
        if (m_height <= 32)
        {
            return 0.98f;
        }
        if (m_height <= 64)
        {
            return 0.99f;
        }
        return 0.999f;
    }

    SUIFontGlyph& CUIFont::getGlyph(std::uint32_t code)
    {
        ORVANE_ASSERT(code < 65536);
        if (code >= 65536)
        {
            // Outside the UTF-16 range the cache would grow without bound: an empty, unbuilt glyph.
            m_outOfRangeGlyph = SUIFontGlyph();
            return m_outOfRangeGlyph;
        }
        CGdiFonts::selectObject(m_dc, m_font);
        // The cache is indexed directly by code, so asking for 20013 first makes 20014 entries.
        // Growing may move them: do not keep a returned reference across a later call with a
        // higher code.
        if (m_glyphs.getSize() < code + 1ull)
        {
            m_glyphs.setSize(code + 1ull);
        }
        SUIFontGlyph& glyph = m_glyphs[code];
        // m_path is set only after the size query succeeds, so a character whose widths or size
        // could not be read is tried again on the next call.
        if (glyph.m_path)
        {
            return glyph;
        }
        glyph.m_advance = 0.0f;
        SAbc abc;
        if (!CGdiFonts::getCharABCWidthsW(m_dc, code, code, &abc))
        {
            logPrint("Warning: cannot get glyph %d advance width\n", static_cast<int>(code));
            return glyph;
        }
        glyph.m_advance = static_cast<float>(abc.abcA) + static_cast<float>(abc.abcB) + static_cast<float>(abc.abcC);

        const SMat2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        glyph.m_metrics = SGlyphMetrics();
        const std::uint32_t size = CGdiFonts::getGlyphOutlineW(m_dc, code, GgoNative, &glyph.m_metrics, 0, nullptr, &identity);
        if (size == GdiError)
        {
            logPrint("Warning: cannot get glyph %d outline buffer size\n", static_cast<int>(code));
            return glyph;
        }
        glyph.m_path = CRefPtr<CUIPathContext>::adopt(new CUIPathContext());
        glyph.m_shape = CRefPtr<CUIShape>::adopt(new CUIShape(SColorF(1.0f, 1.0f, 1.0f, 1.0f)));
        // A blank such as a space has no outline but keeps its empty shape, which is what makes
        // the text walks count its advance.
        if (size == 0)
        {
            return glyph;
        }
        std::vector<std::uint8_t> buffer(size, 0);
        if (CGdiFonts::getGlyphOutlineW(m_dc, code, GgoNative, &glyph.m_metrics, size, buffer.data(), &identity) ==
            GdiError)
        {
            logPrint("Warning: cannot get glyph %d outline buffer data\n", static_cast<int>(code));
            return glyph;
        }
        _buildOutline(glyph, buffer.data(), size);
        return glyph;
    }

    void CUIFont::_buildOutline(SUIFontGlyph& glyph, const std::uint8_t* buffer, std::uint32_t size)
    {
        const double descent = m_textMetrics.tmDescent;
        // Font y runs up from the baseline. Negating it and subtracting the descent puts the cell
        // bottom at 0: with a descent of 4, y = 10 becomes -14 and y = -4 becomes 0.
        auto toPoint = [descent](const SPointFx& p) {
            return SVec3DD(fixedToFloat(p.x), -static_cast<double>(fixedToFloat(p.y)) - descent, 0.0);
        };
        CUIPathContext& path = *glyph.m_path;
        path.beginGroup(SUIPathBrush{true, SColorF(1.0f, 1.0f, 1.0f, 1.0f)});
        std::uint32_t at = 0;
        while (at + sizeof(STtPolygonHeader) <= size)
        {
            STtPolygonHeader header;
            std::memcpy(&header, buffer + at, sizeof(header));
            // The length in cb covers the header and its curve records. One smaller than the
            // header could stall the walk, and one beyond the buffer would read past its end.
            if (header.cb < sizeof(STtPolygonHeader) || at + header.cb > size)
            {
                break;
            }
            path.beginShape();
            path.moveTo(toPoint(header.pfxStart), false);
            std::uint32_t curveAt = at + sizeof(STtPolygonHeader);
            const std::uint32_t end = at + header.cb;
            while (curveAt + sizeof(STtPolyCurveHeader) <= end)
            {
                STtPolyCurveHeader curve;
                std::memcpy(&curve, buffer + curveAt, sizeof(curve));
                curveAt += sizeof(curve);
                if (curveAt + curve.cpfx * sizeof(SPointFx) > end)
                {
                    break;
                }
                std::vector<SPointFx> points(curve.cpfx);
                std::memcpy(points.data(), buffer + curveAt, curve.cpfx * sizeof(SPointFx));
                curveAt += static_cast<std::uint32_t>(curve.cpfx * sizeof(SPointFx));
                if (curve.wType == TtPrimLine)
                {
                    for (const SPointFx& p : points)
                    {
                        path.lineTo(toPoint(p), false);
                    }
                }
                else if (curve.wType == TtPrimQSpline)
                {
                    // In a spline record the last point is on the curve and the others are
                    // controls, with an implied on-curve point midway between neighbouring
                    // controls. Points A, B, C give two curves: control A to the middle of A and
                    // B, then control B to C.
                    for (int i = 0; i + 1 < curve.cpfx; ++i)
                    {
                        const SVec3DD control = toPoint(points[static_cast<std::size_t>(i)]);
                        const SVec3DD next = toPoint(points[static_cast<std::size_t>(i) + 1]);
                        const SVec3DD endPoint =
                            i < curve.cpfx - 2 ? (control + next).scaled(0.5) : next;
                        path.quadraticTo(control, endPoint, false);
                    }
                }
            }
            path.closeShape();
            at = end;
        }
        path.endGroup();

        CArray<CRefPtr<CUIShape>> shapes;
        path.buildShapes(shapes, getEffectiveQuality());
        ORVANE_ASSERT(shapes.getSize() == 1);
        if (!shapes.isEmpty())
        {
            glyph.m_shape = shapes[0];
            glyph.m_shape->tessellate();
        }
    }

    float CUIFont::measureText(const CString& text)
    {
        const CUCString wide(text);
        const char16_t* units = wide.getData();
        float width = 0.0f;
        for (int k = 0; k < wide.getLength(); ++k)
        {
            const std::uint32_t code = units[k];
            SUIFontGlyph& glyph = getGlyph(code);
            if (glyph.m_shape)
            {
                width += glyph.m_advance;
                // For the last unit, units[k + 1] is the one after the text, so the buffer needs a
                // terminator.
                width += m_kerning.amount(code, units[k + 1]);
            }
        }
        return width;
    }

    void CUIFont::forEachGlyph(float x, float y, const CString& text, const GlyphCallback& callback, float scale)
    {
        const CUCString wide(text);
        const char16_t* units = wide.getData();
        for (int k = 0; k < wide.getLength(); ++k)
        {
            const std::uint32_t code = units[k];
            SUIFontGlyph& glyph = getGlyph(code);
            if (glyph.m_shape)
            {
                // The callback sees the pen before this glyph's advance. m_advance is read after
                // it returns, so it must not grow the cache through getGlyph. With scale 2,
                // advance 10 and kerning -1, x moves by 18.
                callback(x, y, k, glyph, scale);
                x += scale * glyph.m_advance;
                x += scale * m_kerning.amount(code, units[k + 1]);
            }
        }
    }
} // namespace Orvane::Engine
