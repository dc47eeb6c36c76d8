#pragma once

#include "IGUI/Controls/CUIControl.h"
#include "IGUI/Text/CUIFont.h"
#include "IGUI/Text/CUITextFormatter.h"

#include <cstdint>

namespace Orvane::Engine
{
    enum class TUITextAlignmentHorizontal : std::int32_t
    {
        Left = 0,
        Right = 1,
        Center = 2,
    };

    enum class TUITextAlignmentVertical : std::int32_t
    {
        Top = 0,
        Bottom = 1,
        Center = 2,
    };

    // A text in one outline font, wrapped to the block's width when it is formatted, aligned per line
    // and as a block, with an optional shadow copy. Formatting is lazy: a change of the text, the
    // font or the scale marks it, the next layout formats once. A change of size alone does not
    // wrap again.
    class CUITextBlock : public CUIControl
    {
    public:
        explicit CUITextBlock(CGUIManager* manager);

        // The caption buttons and tool tips show: the manager's default font at the size in whole
        // pixels, centred vertically, with a shadow.
        static CRefPtr<CUITextBlock> createCaption(CGUIManager* manager, const CString& text, float fontSize,
                                                   TUITextAlignmentHorizontal alignment);

        void draw(CUIRenderContext* ctx) override;
        void layout() override;
        // The widest line by the number of lines times the line height; (0, 0) without a font.
        SVec2DF measure() override;

        // The font's pixel height times the scale.
        float getLineHeight() const;

        CUIPropertyValue<CString> Text;
        CUIPropertyValue<CRefPtr<CUIFont>> Font;
        CUIPropertyValue<float> FontScale;
        CUIPropertyValue<TUITextAlignmentHorizontal> HorizontalAlignment;
        CUIPropertyValue<TUITextAlignmentVertical> VerticalAlignment;
        // Shadow offset as a fraction of the line height.
        CUIPropertyValue<float> Outline;
        CUIPropertyValue<CRefPtr<CUIBrush>> OutlineBrush;
        CArray<CArray<SUITextRun>> m_lines;
        bool m_needsFormat = false;

    private:
        void _drawLines(CUIRenderContext* ctx, float offset);
    };
} // namespace Orvane::Engine
