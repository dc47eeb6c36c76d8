/*
 * Registers the X, Y and Z properties of the translate and scale transforms. Both register
 * functions go through one helper and differ only in owner name and default, and each must run
 * before its transform's properties are used.
 */
#include "IGUI/New/CUITransform.h"

namespace Orvane::Engine
{
    CRefPtr<CDependencyProperty<float>> CUITransformTranslate::XProperty;
    CRefPtr<CDependencyProperty<float>> CUITransformTranslate::YProperty;
    CRefPtr<CDependencyProperty<float>> CUITransformTranslate::ZProperty;
    CRefPtr<CDependencyProperty<float>> CUITransformScale::XProperty;
    CRefPtr<CDependencyProperty<float>> CUITransformScale::YProperty;
    CRefPtr<CDependencyProperty<float>> CUITransformScale::ZProperty;

    namespace UITransformRegistration
    {
        // The same short names serve both transforms, so the owner is what tells one X from the
        // other.
        CRefPtr<CDependencyProperty<float>> axis(const char* name, const char* owner, float defaultValue)
        {
            return CDependencyProperty<float>::registerProperty(
                name, owner, make_property_metadata<float>(8, nullptr, defaultValue), 0);
        }
    } // namespace UITransformRegistration

    void registerUITransformTranslateProperties()
    {
        constexpr const char* owner = "Orvane.Engine.UITransformTranslate";
        CUITransformTranslate::XProperty = UITransformRegistration::axis("X", owner, 0.0f);
        CUITransformTranslate::YProperty = UITransformRegistration::axis("Y", owner, 0.0f);
        CUITransformTranslate::ZProperty = UITransformRegistration::axis("Z", owner, 0.0f);
    }

    void registerUITransformScaleProperties()
    {
        constexpr const char* owner = "Orvane.Engine.UITransformScale";
        // The default is 1 because scaling multiplies: 5 times 1 stays 5, while a default of 0
        // would flatten the content. A translation adds, so there the neutral value is 0.
        CUITransformScale::XProperty = UITransformRegistration::axis("X", owner, 1.0f);
        CUITransformScale::YProperty = UITransformRegistration::axis("Y", owner, 1.0f);
        CUITransformScale::ZProperty = UITransformRegistration::axis("Z", owner, 1.0f);
    }
} // namespace Orvane::Engine
