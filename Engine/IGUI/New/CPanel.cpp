/*
 * Defines the property handles of the panel, border, stack panel and canvas types, with one
 * registration function for each type. A handle is empty until its function has run. The border
 * function also depends on the panel one, because it derives its Background from the panel's
 * property.
 */
#include "IGUI/New/CPanel.h"

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CPanel::BackgroundProperty;
    CRefPtr<CDependencyProperty<SThickness<float>>> CBorder::PaddingProperty;
    CRefPtr<CDependencyProperty<SThickness<float>>> CBorder::BorderThicknessProperty;
    CRefPtr<CDependencyProperty<SCornerRadius>> CBorder::CornerRadiusProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CBorder::BackgroundProperty;
    CRefPtr<CDependencyProperty<CRefPtr<CBrush>>> CBorder::BorderBrushProperty;
    CRefPtr<CDependencyProperty<TUIOrientation>> CStackPanel::OrientationProperty;
    CRefPtr<CDependencyProperty<float>> CCanvas::TopProperty;
    CRefPtr<CDependencyProperty<float>> CCanvas::LeftProperty;
    CRefPtr<CDependencyProperty<float>> CCanvas::RightProperty;
    CRefPtr<CDependencyProperty<float>> CCanvas::BottomProperty;

    namespace PanelRegistration
    {
        // T is deduced from defaultValue, so the argument's exact type picks the value type and
        // its registry: 0.0f gives a float property, a plain 0 would give an int one. The first
        // number goes into the metadata, registerFlag into the property itself.
        template <typename T>
        CRefPtr<CDependencyProperty<T>> add(const char* name, const char* owner, std::int32_t flags, T defaultValue,
                                            std::int32_t registerFlag)
        {
            return CDependencyProperty<T>::registerProperty(
                name, owner, make_property_metadata<T>(flags, nullptr, std::move(defaultValue)), registerFlag);
        }
    } // namespace PanelRegistration

    void registerPanelProperties()
    {
        CPanel::BackgroundProperty =
            PanelRegistration::add("Background", "Orvane.Engine.Panel", 8, CRefPtr<CBrush>(), 0);
    }

    // Call registerPanelProperties first, since addOwner is called through the panel's Background
    // handle.
    void registerBorderProperties()
    {
        using PanelRegistration::add;
        constexpr const char* owner = "Orvane.Engine.Border";
        // Properties of its own, apart from Block's of the same names.
        CBorder::PaddingProperty = add("Padding", owner, 10, SThickness<float>(), 0);
        CBorder::BorderThicknessProperty = add("BorderThickness", owner, 10, SThickness<float>(), 0);
        CBorder::CornerRadiusProperty = CDependencyProperty<SCornerRadius>::registerProperty(
            "CornerRadius", owner, make_property_metadata<SCornerRadius>(10, nullptr, SCornerRadius()), 0);
        // A value set through the panel's handle is also read through this one on the same object.
        // The default comes from the metadata made here, while the panel's metadata flags are ORed
        // in, so this owner can add flags but not drop any.
        CBorder::BackgroundProperty =
            CPanel::BackgroundProperty->addOwner(owner, make_property_metadata<CRefPtr<CBrush>>(8, nullptr, CRefPtr<CBrush>()));
        CBorder::BorderBrushProperty = add("BorderBrush", owner, 8, CRefPtr<CBrush>(), 0);
    }

    void registerStackPanelProperties()
    {
        // Instead of taking a default value, this metadata gets a function that writes Horizontal
        // into the value it is handed; the second function leaves its value untouched.
        auto metadata = CRefPtr<CPropertyMetadata<TUIOrientation>>::adopt(new CPropertyMetadata<TUIOrientation>(
            2, [](TUIOrientation& value) { value = TUIOrientation::Horizontal; }, [](TUIOrientation&) {}, nullptr));
        CStackPanel::OrientationProperty =
            CDependencyProperty<TUIOrientation>::registerProperty("Orientation", "Orvane.Engine.StackPanel", metadata, 0);
    }

    void registerCanvasProperties()
    {
        using PanelRegistration::add;
        constexpr const char* owner = "Orvane.Engine.Canvas";
        // These four pass 1 as the register flag, where the other direct registrations in this
        // file pass 0. It is stored in the property's m_flags, apart from the metadata flags, and
        // addOwner would copy it to a new owner.
        CCanvas::TopProperty = add("Top", owner, 0, 0.0f, 1);
        CCanvas::LeftProperty = add("Left", owner, 0, 0.0f, 1);
        CCanvas::RightProperty = add("Right", owner, 0, 0.0f, 1);
        CCanvas::BottomProperty = add("Bottom", owner, 0, 0.0f, 1);
    }
} // namespace Orvane::Engine
