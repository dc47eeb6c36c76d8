#pragma once

#include "IKernel/Maths/2D/SVec2DD.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/3D/SVec4DI.h"

namespace Orvane::Engine
{
    class CString;
    class CXMLNode;

    // The maths value types as XML: the child of that name (not searched recursively) holds one
    // attribute per component, "X", "Y", "Z" and "W". A missing child or attribute keeps the default's
    // component; text that is no number reads as 0.

    // Float components through CXMLNode::getAttributeFloat.
    SVec2DF getVec2DF(CXMLNode& parent, const CString& childName, const SVec2DF& defaultValue);
    SVec3DF getVec3DF(CXMLNode& parent, const CString& childName, const SVec3DF& defaultValue);
    SVec4DF getChildVec4DF(CXMLNode& parent, const CString& childName, const SVec4DF& defaultValue);
    // Double and integer components read with atof and atoi; an empty attribute also keeps the default.
    SVec2DD getVec2DD(CXMLNode& parent, const CString& childName, const SVec2DD& defaultValue);
    SVec3DD getVec3DD(CXMLNode& parent, const CString& childName, const SVec3DD& defaultValue);
    SVec4DI getVec4DI(CXMLNode& parent, const CString& childName, const SVec4DI& defaultValue);

    // Creates the child and writes the components in the engine's number formats ("%.8f" for float,
    // "%.14lf" for double, trailing zeros trimmed). Returns the child.
    CXMLNode* writeVec3DF(CXMLNode& parent, const CString& childName, const SVec3DF& value);
    CXMLNode* writeVec3DD(CXMLNode& parent, const CString& childName, const SVec3DD& value);
    CXMLNode* writeVec4DF(CXMLNode& parent, const CString& childName, const SVec4DF& value);
} // namespace Orvane::Engine
