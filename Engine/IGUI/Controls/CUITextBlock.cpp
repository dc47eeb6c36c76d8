/*
 * Formats a text into lines of runs and draws them aligned in the block. Changes of text, font or
 * scale only raise m_needsFormat; layout does the formatting when next called, so several changes
 * cost one pass. measure and draw both call layout before they read m_lines.
 */
#include "IGUI/Controls/CUITextBlock.h"

#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Text/CUIFontManager.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace
    {
        // An Outline no larger than this counts as none, and draw skips the extra pass.
        constexpr float UITextBlockMinimumOutline = 1.0f / 8388608.0f;

        float lineWidthOf(const CArray<SUITextRun>& line)
        {
            if (line.isEmpty())
            {
                return 0.0f;
            }
            // The last run ends the line, which relies on runs being stored from left to right:
            // offset 40 and width 25 give 65.
            const SUITextRun& last = line[line.getSize() - 1];
            return last.m_offset + last.m_width;
        }
    }

    CUITextBlock::CUITextBlock(CGUIManager* manager)
        : CUIControl(manager), Text(this, CNameTag("CUITextBlock.Text"), CString()),
          Font(this, CNameTag("CUITextBlock.Font"), nullptr), FontScale(this, CNameTag("CUITextBlock.FontScale"), 1.0f),
          HorizontalAlignment(this, CNameTag("CUITextBlock.HorizontalAlignment"), TUITextAlignmentHorizontal::Center),
          VerticalAlignment(this, CNameTag("CUITextBlock.VerticalAlignment"), TUITextAlignmentVertical::Center),
          Outline(this, CNameTag("CUITextBlock.Outline"), 0.0f),
          OutlineBrush(this, CNameTag("CUITextBlock.OutlineBrush"),
                       CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(0.0f, 0.0f, 0.0f, 1.0f))))
    {
        Font.addOnChanged([this](CUIProperty*) { m_needsFormat = true; });
        Text.addOnChanged([this](CUIProperty*) { m_needsFormat = true; });
        FontScale.addOnChanged([this](CUIProperty*) { m_needsFormat = true; });
    }

    CRefPtr<CUITextBlock> CUITextBlock::createCaption(CGUIManager* manager, const CString& text, float fontSize,
                                                      TUITextAlignmentHorizontal alignment)
    {
        auto block = CRefPtr<CUITextBlock>::adopt(new CUITextBlock(manager));
        block->Text.setValue(text);
        block->HorizontalAlignment.setValue(alignment);
        block->VerticalAlignment.setValue(TUITextAlignmentVertical::Center);
        if (manager != nullptr)
        {
            // The cast drops the fraction, so 14.9 asks for size 14. Without a manager the font
            // stays null, and the block measures (0, 0) and draws no text.
            block->Font.setValue(
                manager->getFontManager()->getDefaultFont(static_cast<int>(fontSize), false, false, 0.0f));
        }
        block->Outline.setValue(0.05f);
        return block;
    }

    float CUITextBlock::getLineHeight() const
    {
        const CRefPtr<CUIFont>& font = Font.getValue();
        return font ? static_cast<float>(font->m_height) * FontScale.getValue() : 0.0f;
    }

    void CUITextBlock::layout()
    {
        CUIObject::layout();
        if (m_needsFormat)
        {
            // Cleared even without a font, so no lines of a former font remain. Setting a font
            // later raises the flag again.
            m_lines.clear();
            if (CUIFont* font = Font.getValue().get())
            {
                CString text = Text.getValue();
                CUITextFormatter formatter;
                formatter.format(font, FontScale.getValue(), text, Size.getValue().x, m_lines);
            }
        }
        m_needsFormat = false;
    }

    SVec2DF CUITextBlock::measure()
    {
        layout();
        if (!Font.getValue())
        {
            return SVec2DF(0.0f, 0.0f);
        }
        float width = 0.0f;
        for (std::uint64_t i = 0; i < m_lines.getSize(); ++i)
        {
            width = std::max(width, lineWidthOf(m_lines[i]));
        }
        // Empty lines add height but no width: three lines of height 20 give 60.
        return SVec2DF(width, static_cast<float>(m_lines.getSize()) * getLineHeight());
    }

    void CUITextBlock::draw(CUIRenderContext* ctx)
    {
        CUIObject::draw(ctx);
        if (!Font.getValue())
        {
            return;
        }
        layout();
        if (Outline.getValue() > UITextBlockMinimumOutline && OutlineBrush.getValue())
        {
            ctx->setBrush(OutlineBrush.getValue().get());
            // The outline is one copy of the text, shifted right and down by a share of the line
            // height (20 * 0.05 = 1). It is drawn first so that the text covers it.
            _drawLines(ctx, getLineHeight() * Outline.getValue());
        }
        ctx->setBrush(getForegroundBrush().get());
        _drawLines(ctx, 0.0f);
    }

    void CUITextBlock::_drawLines(CUIRenderContext* ctx, float offset)
    {
        CUIFont* font = Font.getValue().get();
        const float h = getLineHeight();
        const SVec2DF& size = Size.getValue();
        const float n = static_cast<float>(m_lines.getSize());
        float y = 0.0f;
        // y is where the pen stands for the first line, one line height below the line's top. With
        // height 100, h = 20 and n = 3, Top starts at 20, Bottom at 60 so that the last line
        // stands at 100, and Center at 50 - 30 + 20 = 40.
        switch (VerticalAlignment.getValue())
        {
        case TUITextAlignmentVertical::Top:
            y = h;
            break;
        case TUITextAlignmentVertical::Bottom:
            y = size.y - (n - 1.0f) * h;
            break;
        case TUITextAlignmentVertical::Center:
            y = size.y * 0.5f - h * 0.5f * n + h;
            break;
        }
        const float scale = FontScale.getValue();
        const CUIFont::GlyphCallback drawGlyph = [ctx](float x, float penY, int, SUIFontGlyph& glyph, float glyphScale) {
            // The translation goes outside the scale, so the glyph grows about its pen position
            // and the position itself is not scaled.
            ctx->pushTranslation(x, penY);
            if (glyphScale != 1.0f)
            {
                ctx->pushScale(glyphScale);
            }
            ctx->drawShape(glyph.m_shape.get());
            if (glyphScale != 1.0f)
            {
                ctx->popMatrix();
            }
            ctx->popMatrix();
        };
        for (std::uint64_t i = 0; i < m_lines.getSize(); ++i)
        {
            const CArray<SUITextRun>& line = m_lines[i];
            const float w = lineWidthOf(line);
            // Zero serves left alignment. A line wider than the block gets a negative start: 120
            // centred in 100 begins at -10 and overhangs both sides equally.
            float x0 = 0.0f;
            if (HorizontalAlignment.getValue() == TUITextAlignmentHorizontal::Right)
            {
                x0 = size.x - w;
            }
            else if (HorizontalAlignment.getValue() == TUITextAlignmentHorizontal::Center)
            {
                x0 = size.x * 0.5f - w * 0.5f;
            }
            for (std::uint64_t r = 0; r < line.getSize(); ++r)
            {
                // The offset is added to both axes here, after alignment, so both passes share the
                // same line positions.
                font->forEachGlyph(x0 + line[r].m_offset + offset, y + offset, line[r].m_text, drawGlyph, scale);
            }
            y += h;
        }
    }
} // namespace Orvane::Engine
