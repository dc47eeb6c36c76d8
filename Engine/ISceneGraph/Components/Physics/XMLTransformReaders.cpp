/*
 * Reads positions and rotations from XML child elements and converts those marked as 3ds Max by
 * exchanging y and z. Both readers take the raw values first and look at the mark afterwards, so
 * defaults filled in for missing components are exchanged as well.
 */
#include "ISceneGraph/Components/Physics/XMLTransformReaders.h"

#include "IKernel/Resources/CXMLNode.h"

#include <cmath>
#include <utility>

namespace Orvane::Engine
{
    namespace
    {
        bool isMaxAxes(const CXMLNode& child)
        {
            return child.getAttribute("Type", CString()) == CString("3dsMax");
        }
    } // namespace

    SVec3DD readXMLPosition(CXMLNode& element, const CString& childName, const SVec3DD& defaultValue)
    {
        SVec3DD position = element.getVec3DD(childName, defaultValue);
        if (isMaxAxes(*element.getChild(childName)))
        {
            // For example, (1, 2, 3) becomes (1, 3, 2).
            std::swap(position.y, position.z);
        }
        return position;
    }

    SQuaternionF readXMLRotation(CXMLNode& element, const SQuaternionF& defaultValue)
    {
        const SVec4DF read = element.getChildVec4DF("Rotation", SVec4DF(defaultValue.x, defaultValue.y, defaultValue.z,
                                                                       defaultValue.w));
        SQuaternionF rotation(read.x, read.y, read.z, read.w);
        if (!isMaxAxes(*element.getChild("Rotation")))
        {
            return rotation;
        }
        // Without an axis there is no turn to convert (its normalised zero axis would give no number).
        if (rotation.w * rotation.w >= 1.0f)
        {
            return SQuaternionF();
        }
        // The turn is split into axis and angle so that the exchange touches only the axis. A
        // quarter turn about z, (0, 0, 0.707, 0.707), comes out as a quarter turn about y, (0,
        // 0.707, 0, 0.707).
        SVec3DF axis;
        const float angle = quaternionToAxisAngle(rotation, axis);
        std::swap(axis.y, axis.z);
        const float s = std::sin(angle * 0.5f);
        return SQuaternionF(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    }
} // namespace Orvane::Engine
