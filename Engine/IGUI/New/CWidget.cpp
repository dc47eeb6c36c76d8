/*
 * Keeps the visual parent link of widgets and registers their four visual properties. A link is a
 * single pointer in the child, set by addVisualChild and cleared by removeVisualChild, so a widget
 * has at most one visual parent. registerWidgetProperties must run before the static properties
 * are used.
 */
#include "IGUI/New/CWidget.h"

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<float>> CWidget::OpacityProperty;
    CRefPtr<CDependencyProperty<TWidgetVisibility>> CWidget::VisibilityProperty;
    CRefPtr<CDependencyProperty<SMatrix44F>> CWidget::RenderTransformProperty;
    CRefPtr<CDependencyProperty<bool>> CWidget::IsHitTestVisibleProperty;

    void CWidget::addVisualChild(CWidget* child)
    {
        // Checked before the link is written, so a failed call changes nothing. To move a child,
        // remove it from its old parent first.
        if (child->m_visualParent != nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot add a visual child who already has a parent.");
        }
        // Only the child records the link; the parent stores nothing here. The child must not be
        // null.
        child->m_visualParent = this;
    }

    void CWidget::removeVisualChild(CWidget* child)
    {
        if (child->m_visualParent != this)
        {
            ORVANE_RAISE(CInternalErrorException, "Cannot remove a visual child who isn't a child.");
        }
        child->m_visualParent = nullptr;
    }

    void registerWidgetProperties()
    {
        constexpr const char* owner = "Orvane.Engine.Widget";
        CWidget::OpacityProperty = CDependencyProperty<float>::registerProperty(
            "Opacity", owner, make_property_metadata<float>(8, nullptr, 1.0f), 0);
        CWidget::VisibilityProperty = CDependencyProperty<TWidgetVisibility>::registerProperty(
            "Visibility", owner, make_property_metadata<TWidgetVisibility>(8, nullptr, TWidgetVisibility::Visible), 0);
        // The default is whatever a default-constructed SMatrix44F holds.
        CWidget::RenderTransformProperty = CDependencyProperty<SMatrix44F>::registerProperty(
            "RenderTransform", owner, make_property_metadata<SMatrix44F>(8, nullptr, SMatrix44F()), 0);
        CWidget::IsHitTestVisibleProperty = CDependencyProperty<bool>::registerProperty(
            "IsHitTestVisible", owner, make_property_metadata<bool>(0, nullptr, true), 0);
    }
} // namespace Orvane::Engine
