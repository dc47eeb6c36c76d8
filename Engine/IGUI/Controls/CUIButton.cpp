/*
 * Draws a framed button whose colours follow its state and runs a callback when clicked. Mouse and
 * hover events only change flags; the update hook turns those flags into the background and
 * foreground brushes that draw uses. Input goes to child objects first, and the button acts only
 * on what they leave. RaiseOnDown chooses whether the callback runs on press or on release.
 */
#include "IGUI/Controls/CUIButton.h"

#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Controls/CUITextBlock.h"
#include "IGUI/Text/CUIFontManager.h"

namespace Orvane::Engine
{
    namespace
    {
        CRefPtr<CUIBrush> newButtonBrush(float r, float g, float b, float a)
        {
            return CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(r, g, b, a)));
        }
    }

    CUIButton::CUIButton(CGUIManager* manager)
        : CUIControl(manager), RaiseOnDown(this, CNameTag("CUIButton.RaiseOnDown"), false),
          NormalBackgroundBrush(this, CNameTag("CUIButton.NormalBackgroundBrush"), newButtonBrush(0.0f, 0.0f, 0.0f, 1.0f)),
          HoverBackgroundBrush(this, CNameTag("CUIButton.HoverBackgroundBrush"), newButtonBrush(0.05f, 0.05f, 0.05f, 1.0f)),
          ClickedBackgroundBrush(this, CNameTag("CUIButton.ClickedBackgroundBrush"),
                                 newButtonBrush(0.25f, 0.25f, 0.25f, 1.0f)),
          NormalForegroundBrush(this, CNameTag("CUIButton.NormalForegroundBrush"), newButtonBrush(1.0f, 1.0f, 1.0f, 1.0f)),
          HoverForegroundBrush(this, CNameTag("CUIButton.HoverForegroundBrush"), newButtonBrush(1.0f, 1.0f, 1.0f, 1.0f)),
          ClickedForegroundBrush(this, CNameTag("CUIButton.ClickedForegroundBrush"),
                                 newButtonBrush(1.0f, 1.0f, 1.0f, 1.0f))
    {
        // Runs on update and overwrites BackgroundBrush and ForegroundBrush, so a lasting colour
        // has to be set on the state brushes instead. Replacing m_onUpdate stops the state colours
        // from being applied.
        m_onUpdate = [this](CUIObject*, float) {
            _applyStateBrush(BackgroundBrush, NormalBackgroundBrush, HoverBackgroundBrush, ClickedBackgroundBrush);
            _applyStateBrush(ForegroundBrush, NormalForegroundBrush, HoverForegroundBrush, ClickedForegroundBrush);
        };
    }

    void CUIButton::_applyStateBrush(CUIPropertyValue<CRefPtr<CUIBrush>>& target,
                                     const CUIPropertyValue<CRefPtr<CUIBrush>>& normal,
                                     const CUIPropertyValue<CRefPtr<CUIBrush>>& hover,
                                     const CUIPropertyValue<CRefPtr<CUIBrush>>& clicked)
    {
        // Pressed wins over hover, and hover over normal. With m_pressed and m_hover both true,
        // the clicked brush is taken.
        CRefPtr<CUIBrush> brush = m_pressed ? clicked.getValue() : (m_hover ? hover.getValue() : normal.getValue());
        if (!brush)
        {
            // A state without a brush borrows the normal one; if that is null as well, the target
            // keeps what it had.
            brush = normal.getValue();
            if (!brush)
            {
                return;
            }
        }
        if (!Active.getValue())
        {
            const SVec4DF& c = brush->getColor();
            // The colour is changed on a copy because the state property still holds the original;
            // dimming that one would darken it again on each update. White at full alpha becomes
            // 0.25 grey at alpha 0.5.
            brush = brush->clone();
            brush->setColor(SVec4DF(c.x * 0.25f, c.y * 0.25f, c.z * 0.25f, c.w * 0.5f));
        }
        target.setValue(brush);
    }

    void CUIButton::setOnClick(std::function<void(CUIButton*)>&& onClick)
    {
        m_onClick = std::move(onClick);
    }

    void CUIButton::setContent(CUIObject* content)
    {
        _replaceContent(m_content, content);
    }

    void CUIButton::setText(const CString& text, float fontSize)
    {
        // The local reference holds the new caption until setContent has taken it over.
        CRefPtr<CUITextBlock> block = CUITextBlock::createCaption(getManager(), text, fontSize, TUITextAlignmentHorizontal::Center);
        setContent(block.get());
    }

    void CUIButton::draw(CUIRenderContext* ctx)
    {
        CUIObject::draw(ctx);
        const SVec2DF& size = Size.getValue();
        ctx->setBrush(getBackgroundBrush().get());
        ctx->fillRect(0.0f, 0.0f, size.x, size.y);
        ctx->setBrush(getForegroundBrush().get());
        // The border follows the fill, and drawLine flushes, so the fill lands underneath. For 100
        // by 50 the lines lie at x 0 and 99 and at y 0 and 49.
        ctx->drawLine(0.0f, 0.0f, size.x - 1.0f, 0.0f);
        ctx->drawLine(0.0f, 0.0f, 0.0f, size.y - 1.0f);
        ctx->drawLine(size.x - 1.0f, 0.0f, size.x - 1.0f, size.y - 1.0f);
        ctx->drawLine(0.0f, size.y - 1.0f, size.x, size.y - 1.0f);
    }

    void CUIButton::onResize()
    {
        if (m_content)
        {
            const SVec4DF& p = Padding.getValue();
            const SVec2DF& size = Size.getValue();
            m_content->Position.setValue(SVec2DF(p.x, p.y));
            // The content fills what the padding leaves: a 200 by 40 button with padding 5 on each
            // side gives it 190 by 30 at (5, 5).
            m_content->Size.setValue(SVec2DF(size.x - (p.x + p.z), size.y - (p.y + p.w)));
        }
    }

    void CUIButton::setHover(bool hover, bool recursive)
    {
        CUIControl::setHover(hover, recursive);
        if (!hover)
        {
            // Once the cursor leaves, the clicked brush must not linger, even if the mouse button
            // is still held.
            m_pressed = false;
        }
    }

    bool CUIButton::onMouseButtonDown(int button, int x, int y)
    {
        // A child that consumes the press ends it here: the button neither looks pressed nor runs
        // its callback.
        if (CUIObject::onMouseButtonDown(button, x, y))
        {
            return true;
        }
        // Returning false leaves the event unconsumed, so a hidden or inactive button, or one shut
        // out by a modal window, doesn't swallow it.
        if (!Visible.getValue() || !Active.getValue() || !_isInputAllowed())
        {
            return false;
        }
        m_pressed = true;
        // The mouse button number isn't examined, so a press of any of them counts. The release
        // handler makes the opposite test of RaiseOnDown, so one setting doesn't fire on both
        // events.
        if (m_onClick && RaiseOnDown.getValue())
        {
            m_onClick(this);
        }
        return true;
    }

    bool CUIButton::onMouseButtonUp(int button, int x, int y)
    {
        // Cleared before the early returns, so the pressed look ends even when a child consumes
        // the release or the button was hidden or deactivated while held.
        m_pressed = false;
        if (CUIObject::onMouseButtonUp(button, x, y))
        {
            return true;
        }
        if (!Visible.getValue() || !Active.getValue() || !_isInputAllowed())
        {
            return false;
        }
        if (m_onClick && !RaiseOnDown.getValue())
        {
            m_onClick(this);
        }
        return true;
    }

    SVec2DF CUIButton::measure()
    {
        // Without content there is nothing to measure, so the present size is kept.
        return m_content ? m_content->measure() : Size.getValue();
    }
} // namespace Orvane::Engine
