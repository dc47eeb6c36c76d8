#pragma once

#include "IGUI/New/CDependencyObject.h"
#include "IGUI/New/TUIWindow.h"
#include "IKernel/Maths/3D/SMatrix44F.h"

namespace Orvane::Engine
{
    // The visual element: a dependency object with a visual parent apart from its logical one.
    class CWidget : public CDependencyObject
    {
    public:
        static CRefPtr<CDependencyProperty<float>> OpacityProperty;
        static CRefPtr<CDependencyProperty<TWidgetVisibility>> VisibilityProperty;
        static CRefPtr<CDependencyProperty<SMatrix44F>> RenderTransformProperty;
        static CRefPtr<CDependencyProperty<bool>> IsHitTestVisibleProperty;

        // Throws CInternalErrorException "Cannot add a visual child who already has a parent." when the child
        // has any visual parent (this one included).
        void addVisualChild(CWidget* child);
        // Throws CInternalErrorException "Cannot remove a visual child who isn't a child." unless this is the
        // child's visual parent.
        void removeVisualChild(CWidget* child);

        CWidget* getVisualParent() const { return m_visualParent; }

        // Not counted.
        CWidget* m_visualParent = nullptr;
    };

    // Owner "Orvane.Engine.Widget": Opacity, Visibility, RenderTransform, IsHitTestVisible.
    void registerWidgetProperties();
} // namespace Orvane::Engine
