/*
 * Shows an SVG image taken from the manager's cache. setSvg stores the shapes with their bounds;
 * measure reports the bounds' extent, and draw uses the same bounds to move and stretch the shapes
 * into the padded area.
 */
#include "IGUI/Controls/CUIShapeElement.h"

#include "IGUI/CGUIManager.h"
#include "IGUI/CUIRenderContext.h"
#include "IGUI/Path/CUISvgCache.h"
#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    CUIShapeElement::CUIShapeElement(CGUIManager* manager)
        : CUIControl(manager), AutoScale(this, CNameTag("CUIShapeElement.AutoScale"), true)
    {
    }

    void CUIShapeElement::setSvg(const CString& path, float quality)
    {
        CGUIManager* manager = getManager();
        // Without a manager there is no cache, and this ends in the same null case as a failed
        // lookup.
        const SUISvgCachedEntry* svgEntry = manager != nullptr ? manager->getSvgCache()->get(path, quality) : nullptr;
        ORVANE_ASSERT(svgEntry != nullptr);
        if (svgEntry == nullptr)
        {
            return;
        }
        // Bounds and shapes must change together, since draw scales the shapes by these bounds.
        m_bounds = svgEntry->m_bounds;
        m_shapes = svgEntry->m_shapes;
    }

    SVec2DF CUIShapeElement::measure()
    {
        if (m_shapes.isEmpty())
        {
            return SVec2DF(0.0f, 0.0f);
        }
        return SVec2DF(static_cast<float>(m_bounds.max.x - m_bounds.min.x),
                       static_cast<float>(m_bounds.max.y - m_bounds.min.y));
    }

    void CUIShapeElement::draw(CUIRenderContext* ctx)
    {
        CUIObject::draw(ctx);
        if (m_shapes.isEmpty())
        {
            return;
        }
        const SVec2DF& size = Size.getValue();
        // Only the element's own brush is painted; without one, what lies behind stays visible.
        if (const CRefPtr<CUIBrush>& own = BackgroundBrush.getValue())
        {
            ctx->setBrush(own.get());
            ctx->fillRect(0.0f, 0.0f, size.x, size.y);
        }
        const float w = static_cast<float>(m_bounds.max.x - m_bounds.min.x);
        const float h = static_cast<float>(m_bounds.max.y - m_bounds.min.y);
        ctx->setBrush(getForegroundBrush().get());
        const SVec4DF& p = Padding.getValue();
        // The matrix pushed last acts on the shapes first: move the bounds' corner to the origin,
        // scale, then shift by the padding. With bounds from 10 to 30 in x, a width of 50 and
        // padding 5 on both sides, the scale is 40 / 20 = 2, so 10 lands on 5 and 30 on 45.
        ctx->pushTranslation(p.x, p.y);
        const bool autoScale = AutoScale.getValue();
        if (autoScale)
        {
            SMatrix44F scale;
            scale(0, 0) = (size.x - (p.x + p.z)) / w;
            scale(1, 1) = (size.y - (p.y + p.w)) / h;
            ctx->pushMatrix(scale);
        }
        ctx->pushTranslation(static_cast<float>(-m_bounds.min.x), static_cast<float>(-m_bounds.min.y));
        for (std::uint64_t i = 0; i < m_shapes.getSize(); ++i)
        {
            ctx->drawShape(m_shapes[i].get());
        }
        // Pops must match the pushes, three with AutoScale and two without, or later drawing
        // inherits the transform.
        ctx->popMatrix();
        if (autoScale)
        {
            ctx->popMatrix();
        }
        ctx->popMatrix();
    }
} // namespace Orvane::Engine
