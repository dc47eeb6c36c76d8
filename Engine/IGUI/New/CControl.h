#pragma once

#include "IGUI/New/CBrush.h"
#include "IGUI/New/CUIElementTemplate.h"
#include "IGUI/New/CWidget.h"
#include "IGUI/New/SThickness.h"

namespace Orvane::Engine
{
    // A widget whose child is made by its control template.
    class CControl : public CWidget
    {
    public:
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> ForegroundProperty;
        static CRefPtr<CDependencyProperty<SThickness<float>>> PaddingProperty;
        // Border's and Panel's properties with Control as another owner: one value each.
        static CRefPtr<CDependencyProperty<SThickness<float>>> BorderThicknessProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> BackgroundProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> BorderBrushProperty;
        static CRefPtr<CDependencyProperty<CRefPtr<CUIElementTemplate>>> ControlTemplateProperty;

        // The child made by the current template; null without one.
        CRefPtr<CDependencyObject> m_templateRoot;
    };

    // The ControlTemplate change callback: the old template's child goes, the new template's content
    // becomes the control's child. Objects that are not controls are left alone.
    void onControlTemplateChanged(CDependencyObject* object, const CDependencyProperty<CRefPtr<CUIElementTemplate>>* property,
                                  const CRefPtr<CUIElementTemplate>& oldTemplate,
                                  const CRefPtr<CUIElementTemplate>& newTemplate);

    // Owner "Orvane.Engine.Control"; Panel's and Border's properties must be registered first.
    void registerControlProperties();
} // namespace Orvane::Engine
