#pragma once

#include "IGUI/Text/CUIFont.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    // One piece of text on a line.
    struct SUITextRun
    {
        CRefPtr<CUIFont> m_font;
        float m_offset = 0.0f;
        // Measured width times the scale.
        float m_width = 0.0f;
        CString m_text;
    };

    // Breaks a text into display lines: at every "[br]" (any case), and at spaces so that each line
    // fits the maximum width. Every line holds one run; a word wider than the line is never split.
    class CUITextFormatter : public CReferenced
    {
    public:
        // Appends the lines; maxWidth is in the scaled units of the run widths.
        virtual void format(CUIFont* font, float scale, CString& text, float maxWidth,
                            CArray<CArray<SUITextRun>>& lines);

    private:
        void _wrap(CUIFont* font, float scale, const CString& text, float maxWidth, CArray<CArray<SUITextRun>>& lines);
    };
} // namespace Orvane::Engine
