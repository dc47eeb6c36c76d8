/*
 * Compiles the batched property template once for four number types and the SVec3DD vector, for
 * other units to link against.
 */
#include "IKernel/Resources/Properties/CPropertyCValue.h"

#include "IKernel/Maths/3D/SVec3DD.h"

namespace Orvane::Engine
{
    template class CPropertyCValue<unsigned short>;
    template class CPropertyCValue<unsigned int>;
    template class CPropertyCValue<float>;
    template class CPropertyCValue<double>;
    template class CPropertyCValue<SVec3DD>;
}
