/*
 * Holds the comparisons for the two struct types and the instantiations that the header's extern
 * template declarations refer to.
 */
#include "IKernel/Resources/Properties/CPropertyValue.h"

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/SColorB.h"

#include <cmath>

namespace Orvane::Engine
{
    bool propertyValuesDiffer(const SColorB& a, const SColorB& b)
    {
        return a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
    }

    bool propertyValuesDiffer(const SVec3DD& a, const SVec3DD& b)
    {
        // The tolerance applies to each component by itself, not to the distance. A NaN component
        // makes its comparison false and so counts as no difference, unlike a NaN in a scalar
        // property.
        constexpr double C_EPSILON = 1.1920928955078125e-7;
        return std::fabs(a.x - b.x) > C_EPSILON || std::fabs(a.y - b.y) > C_EPSILON ||
               std::fabs(a.z - b.z) > C_EPSILON;
    }

    template class CPropertyValue<unsigned char>;
    template class CPropertyValue<bool>;
    template class CPropertyValue<unsigned short>;
    template class CPropertyValue<int>;
    template class CPropertyValue<unsigned int>;
    template class CPropertyValue<float>;
    template class CPropertyValue<double>;
    template class CPropertyValue<std::uint64_t>;
    template class CPropertyValue<SColorB>;
    template class CPropertyValue<SVec3DD>;
}
