/*
 * Binds the shared curve templates to three-component values. The traits split a vector into X, Y
 * and Z for XML and binary output and blend it component by component, while key order, searching
 * and error checks stay in the templates. The parameter and value arrays run in parallel, so they
 * are always passed on together.
 */
#include "IKernel/Maths/Curves/CVec3DFLUT.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/Curves/LookupCurveDetail.h"

namespace Orvane::Engine
{
    namespace
    {
        // Must not return, since the templates do not stop by themselves after calling it.
        [[noreturn]] void raiseVec3DFLUTError(const char* message)
        {
            ORVANE_RAISE(CInvalidOperationException, message);
        }

        struct SVec3DFLUTTraits
        {
            // The weights g and f add up to 1. From (0, 0, 0) to (10, 20, 30), f = 0.25 gives
            // (2.5, 5, 7.5).
            static SVec3DF blend(const SVec3DF& a, const SVec3DF& b, float f)
            {
                const float g = 1.0f - f;
                return SVec3DF(a.x * g + b.x * f, a.y * g + b.y * f, a.z * g + b.z * f);
            }

            // Each component falls back separately, so a key that gives only X keeps the default's
            // Y and Z.
            static SVec3DF readKey(CXMLNode& node, const SVec3DF& fallback)
            {
                return SVec3DF(node.getAttributeFloat("X", fallback.x), node.getAttributeFloat("Y", fallback.y),
                               node.getAttributeFloat("Z", fallback.z));
            }

            // The default sits in a child node, not an attribute, because it has three components;
            // it is read with the same attribute names as a key.
            static SVec3DF readDefault(CXMLNode& curve) { return readKey(*curve.getChild("Default"), SVec3DF()); }

            static void writeKey(CXMLNode& node, const SVec3DF& value)
            {
                node.setAttribute("X", CString(value.x));
                node.setAttribute("Y", CString(value.y));
                node.setAttribute("Z", CString(value.z));
            }

            static void writeDefault(CXMLNode& curve, const SVec3DF& value)
            {
                writeKey(*curve.createChild("Default"), value);
            }

            // The order X, Y, Z is part of the binary layout.
            static void writeBinary(CFile& file, const SVec3DF& value)
            {
                LookupCurveDetail::writeFloat(file, value.x);
                LookupCurveDetail::writeFloat(file, value.y);
                LookupCurveDetail::writeFloat(file, value.z);
            }
        };
    }

    CVec3DFLUT::CVec3DFLUT() = default;

    CVec3DFLUT::CVec3DFLUT(CXMLNode* owner, const CString& name)
    {
        LookupCurveDetail::readXML<SVec3DF, SVec3DFLUTTraits>(owner, name, m_params, m_values, m_default,
                                                              raiseVec3DFLUTError);
    }

    CVec3DFLUT::~CVec3DFLUT() = default;

    void CVec3DFLUT::toXML(CXMLNode* parent, const CString& name) const
    {
        LookupCurveDetail::writeXML<SVec3DF, SVec3DFLUTTraits>(parent, name, m_params, m_values, m_default);
    }

    // The default takes 12 bytes, the count 4 and each key 16, so two keys make 48 bytes.
    void CVec3DFLUT::serialize(CFile& file) const
    {
        LookupCurveDetail::serialize<SVec3DF, SVec3DFLUTTraits>(file, m_params, m_values, m_default);
    }

    void CVec3DFLUT::addKey(float param, const SVec3DF& value)
    {
        LookupCurveDetail::addKey(m_params, m_values, param, value, raiseVec3DFLUTError);
    }

    SVec3DF CVec3DFLUT::getValue(float param) const
    {
        return LookupCurveDetail::getValue<SVec3DF, SVec3DFLUTTraits>(m_params, m_values, m_default, param,
                                                                      raiseVec3DFLUTError);
    }
} // namespace Orvane::Engine
