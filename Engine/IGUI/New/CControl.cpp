/*
 * Registers the properties of controls and swaps a control's child when its template changes.
 * Setting ControlTemplate runs onControlTemplateChanged, which removes the child made by the old
 * template, instantiates the new one for this control and attaches the result. The control owns
 * that child through m_templateRoot, while addChild and removeChild keep the parent link in step
 * with it.
 */
#include "IGUI/New/CControl.h"

#include "IGUI/New/CPanel.h"

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CControl::ForegroundProperty;
    CRefPtr<CDependencyProperty<SThickness<float>>> CControl::PaddingProperty;
    CRefPtr<CDependencyProperty<SThickness<float>>> CControl::BorderThicknessProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CControl::BackgroundProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CControl::BorderBrushProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CUIElementTemplate>>> CControl::ControlTemplateProperty;

    void onControlTemplateChanged(CDependencyObject* object, const CDependencyProperty<CRefPtr<CUIElementTemplate>>*,
                                  const CRefPtr<CUIElementTemplate>&, const CRefPtr<CUIElementTemplate>& newTemplate)
    {
        auto* control = dynamic_cast<CControl*>(object);
        if (control == nullptr)
        {
            return;
        }
        if (control->m_templateRoot)
        {
            // The local reference keeps the old root alive until removeChild is done. The member
            // is already empty by then, so hooks run by the parent change do not find the outgoing
            // root in it.
            CRefPtr<CDependencyObject> old = std::move(control->m_templateRoot);
            control->m_templateRoot = nullptr;
            control->removeChild(old.get());
        }
        // Clearing the template ends here, with the old child gone and m_templateRoot null.
        if (!newTemplate)
        {
            return;
        }
        control->m_templateRoot = newTemplate->instantiate(control);
        // An instantiation that yields nothing leaves the control without a child; addChild reads
        // the child's parent and must not get null.
        if (control->m_templateRoot)
        {
            control->addChild(control->m_templateRoot.get());
        }
    }

    void registerControlProperties()
    {
        constexpr const char* owner = "Orvane.Engine.Control";
        using Brush = CRefPtr<CBrush>;
        CControl::ForegroundProperty = CDependencyProperty<Brush>::registerProperty(
            "Foreground", owner, make_property_metadata<Brush>(8, nullptr, Brush()), 0);
        // Padding is registered as Control's own property, whereas the border and background
        // properties below are shared with their first owners.
        CControl::PaddingProperty = CDependencyProperty<SThickness<float>>::registerProperty(
            "Padding", owner, make_property_metadata<SThickness<float>>(16, nullptr, SThickness<float>()), 0);
        // addOwner is called through Border's handle, as through Panel's below, so both must have
        // been filled by their own registrations.
        CControl::BorderThicknessProperty = CBorder::BorderThicknessProperty->addOwner(
            owner, make_property_metadata<SThickness<float>>(0, nullptr, SThickness<float>()));
        CControl::BackgroundProperty =
            CPanel::BackgroundProperty->addOwner(owner, make_property_metadata<Brush>(0, nullptr, Brush()));
        CControl::BorderBrushProperty =
            CBorder::BorderBrushProperty->addOwner(owner, make_property_metadata<Brush>(0, nullptr, Brush()));
        using Template = CRefPtr<CUIElementTemplate>;
        auto metadata = CRefPtr<CPropertyMetadata<Template>>::adopt(new CPropertyMetadata<Template>(
            2, [](Template& value) { value = nullptr; }, [](Template&) {}, &onControlTemplateChanged));
        CControl::ControlTemplateProperty =
            CDependencyProperty<Template>::registerProperty("ControlTemplate", owner, metadata, 0);
    }
} // namespace Orvane::Engine
