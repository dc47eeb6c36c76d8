#pragma once

#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"

namespace Orvane::Engine
{
    class CString;
    class CXMLNode;

    // Positions and rotations of actor descriptions. A child whose "Type" is "3dsMax" was written in
    // 3ds Max axes (z up): its y and z are exchanged.

    // The child's "X", "Y", "Z", each defaulting to the default's component.
    SVec3DD readXMLPosition(CXMLNode& element, const CString& childName, const SVec3DD& defaultValue);
    // The child "Rotation" with "X", "Y", "Z", "W". A 3ds Max rotation with w^2 >= 1 (no axis) stays the
    // identity.
    SQuaternionF readXMLRotation(CXMLNode& element, const SQuaternionF& defaultValue);
} // namespace Orvane::Engine
