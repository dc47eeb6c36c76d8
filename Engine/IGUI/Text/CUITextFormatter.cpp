/*
 * Turns a text into display lines: format() cuts it at the tags and hands the tag-free pieces to
 * _wrap(), which splits off one line that fits and calls itself on the rest. Both append to the
 * same array, so lines already in it stay and the order follows the text. Widths are measured with
 * the font and multiplied by the scale before they are compared with the limit.
 */
#include "IGUI/Text/CUITextFormatter.h"

#include "IKernel/Debugging/CException.h"

#include <cmath>
#include <string>

namespace Orvane::Engine
{
    namespace
    {
        // Bytes from..to-1 of the text, with its UTF-8 flag.
        CString part(const CString& text, int from, int to)
        {
            if (to <= from)
            {
                return CString();
            }
            // The slice has no terminating null of its own; the std::string copy supplies one for
            // c_str().
            const std::string bytes(text.getBuffer() + from, static_cast<std::size_t>(to - from));
            return CString(bytes.c_str(), text.isUTF8());
        }

        // Measuring without a font gives 0.
        float measure(CUIFont* font, const CString& text, float scale)
        {
            return font != nullptr ? font->measureText(text) * scale : 0.0f;
        }

        void appendLine(CArray<CArray<SUITextRun>>& lines, CUIFont* font, float width, const CString& text)
        {
            CArray<SUITextRun> line;
            line.add(SUITextRun{CRefPtr<CUIFont>(font), 0.0f, width, text});
            lines.add(line);
        }
    } // namespace

    void CUITextFormatter::format(CUIFont* font, float scale, CString& text, float maxWidth,
                                  CArray<CArray<SUITextRun>>& lines)
    {
        ORVANE_ASSERT(font != nullptr);
        const int tag = text.findNoCase("[br]");
        if (tag >= 0)
        {
            CString left = part(text, 0, tag);
            CString right = part(text, tag + 4, text.getLength());
            // The left piece holds no further tag, since this was the first, so only the right
            // piece is cut again. An empty piece measuring 0 still gives a line if the limit is
            // positive: "a[br][br]b" makes three.
            format(font, scale, left, maxWidth, lines);
            format(font, scale, right, maxWidth, lines);
            return;
        }
        _wrap(font, scale, text, maxWidth, lines);
    }

    void CUITextFormatter::_wrap(CUIFont* font, float scale, const CString& text, float maxWidth,
                                 CArray<CArray<SUITextRun>>& lines)
    {
        const float width = measure(font, text, scale);
        if (width < maxWidth)
        {
            appendLine(lines, font, width, text);
            return;
        }
        const int n = text.getLength();
        if (n == 0)
        {
            return;
        }
        // Guesses the break as if all bytes were equally wide: 20 bytes measuring 200 against a
        // limit of 100 start the search at byte 10. A width of 0 can make the quotient infinite or
        // NaN, which no int can hold, so the search then starts at 0.
        const float quotient = (maxWidth / width) * static_cast<float>(n);
        const int estimate = std::isfinite(quotient) ? static_cast<int>(quotient) : 0;
        const char* bytes = text.getBuffer();

        int breakPos = -1;
        if (estimate >= 0)
        {
            for (int p = estimate; p < n; ++p)
            {
                if (bytes[p] == ' ')
                {
                    // Later spaces only widen the prefix, so the search stops at the first that is
                    // too wide and keeps the last that fitted.
                    if (measure(font, part(text, 0, p), scale) > maxWidth)
                    {
                        break;
                    }
                    breakPos = p;
                }
            }
            if (breakPos < 0)
            {
                // The guess lay too far right; the nearest fitting space before it is taken
                // instead.
                for (int p = std::min(estimate, n - 1); p >= 0; --p)
                {
                    if (bytes[p] == ' ' && measure(font, part(text, 0, p), scale) < maxWidth)
                    {
                        breakPos = p;
                        break;
                    }
                }
            }
        }
        if (breakPos < 0)
        {
            appendLine(lines, font, width, text);
            return;
        }
        CString left = part(text, 0, breakPos);
        CString right = part(text, breakPos + 1, n);
        left.trim();
        right.trim();
        if (!left.isEmpty())
        {
            appendLine(lines, font, measure(font, left, scale), left);
        }
        if (!right.isEmpty())
        {
            // The rest begins after the space, so it is shorter on each call and the recursion
            // ends.
            _wrap(font, scale, right, maxWidth, lines);
        }
    }
} // namespace Orvane::Engine
