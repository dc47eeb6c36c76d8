/*
 * Keeps a tool tip exactly as large as its content. setText builds a caption block and passes it
 * to setContent, which swaps it in and calls onResize; that measures the content, copies the
 * result to the panel's Size and gives the content the same Size at the origin. draw fills the
 * background at that size.
 */
#include "IGUI/Controls/CUIToolTip.h"

#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CUIProperty.h"
#include "IGUI/Controls/CUITextBlock.h"
#include "IGUI/Text/CUIFontManager.h"

namespace Orvane::Engine
{
    void CUIToolTip::setContent(CUIObject* content)
    {
        _replaceContent(m_content, content);
        onResize();
    }

    void CUIToolTip::setText(const CString& text, float fontSize)
    {
        // This local reference keeps the new block alive while setContent takes it as a plain
        // pointer.
        CRefPtr<CUITextBlock> block = CUITextBlock::createCaption(getManager(), text, fontSize, TUITextAlignmentHorizontal::Left);
        setContent(block.get());
    }

    void CUIToolTip::draw(CUIRenderContext* ctx)
    {
        CUIObject::draw(ctx);
        const SVec2DF& size = Size.getValue();
        ctx->setBrush(getBackgroundBrush().get());
        ctx->fillRect(0.0f, 0.0f, size.x, size.y);
    }

    void CUIToolTip::onResize()
    {
        if (!m_content)
        {
            return;
        }
        const SVec2DF natural = m_content->measure();
        if (!UIPropertyEquality::equals(natural, Size.getValue()))
        {
            Size.setValue(natural);
        }
        m_content->Position.setValue(SVec2DF(0.0f, 0.0f));
        m_content->Size.setValue(Size.getValue());
    }

    SVec2DF CUIToolTip::measure()
    {
        // Without content the panel reports the Size it already has.
        return m_content ? m_content->measure() : Size.getValue();
    }
} // namespace Orvane::Engine
