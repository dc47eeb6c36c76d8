/*
 * Binds the shared curve templates to four-component values. The traits carry X, Y, Z and W
 * through XML, binary output and blending, and the methods hand the templates the parallel
 * parameter and value arrays with the default. The XML constructor and addKey share one insertion
 * routine, so a curve that was read and one built by hand obey the same ordering.
 */
#include "IKernel/Maths/Curves/CVec4DFLUT.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/Curves/LookupCurveDetail.h"

namespace Orvane::Engine
{
    namespace
    {
        // Must not return: the templates would otherwise carry on with the failed state.
        [[noreturn]] void raiseVec4DFLUTError(const char* message)
        {
            ORVANE_RAISE(CInvalidOperationException, message);
        }

        struct SVec4DFLUTTraits
        {
            // W is blended like the other components, with no renormalising. From (0, 0, 0, 1) to
            // (4, 8, 12, 1), f = 0.25 gives (1, 2, 3, 1).
            static SVec4DF blend(const SVec4DF& a, const SVec4DF& b, float f)
            {
                const float g = 1.0f - f;
                return SVec4DF(a.x * g, a.y * g, a.z * g, a.w * g) + SVec4DF(b.x * f, b.y * f, b.z * f, b.w * f);
            }

            // A component missing from the node is taken from the same component of the fallback,
            // which for keys is the curve's default.
            static SVec4DF readKey(CXMLNode& node, const SVec4DF& fallback)
            {
                return SVec4DF(node.getAttributeFloat("X", fallback.x), node.getAttributeFloat("Y", fallback.y),
                               node.getAttributeFloat("Z", fallback.z), node.getAttributeFloat("W", fallback.w));
            }

            static SVec4DF readDefault(CXMLNode& curve) { return readKey(*curve.getChild("Default"), SVec4DF()); }

            static void writeKey(CXMLNode& node, const SVec4DF& value)
            {
                node.setAttribute("X", CString(value.x));
                node.setAttribute("Y", CString(value.y));
                node.setAttribute("Z", CString(value.z));
                node.setAttribute("W", CString(value.w));
            }

            // Creates the child that readDefault looks up, so the two names have to match.
            static void writeDefault(CXMLNode& curve, const SVec4DF& value)
            {
                writeKey(*curve.createChild("Default"), value);
            }

            // The order X, Y, Z, W is part of the binary layout.
            static void writeBinary(CFile& file, const SVec4DF& value)
            {
                LookupCurveDetail::writeFloat(file, value.x);
                LookupCurveDetail::writeFloat(file, value.y);
                LookupCurveDetail::writeFloat(file, value.z);
                LookupCurveDetail::writeFloat(file, value.w);
            }
        };
    }

    CVec4DFLUT::CVec4DFLUT() = default;

    CVec4DFLUT::CVec4DFLUT(CXMLNode* owner, const CString& name)
    {
        LookupCurveDetail::readXML<SVec4DF, SVec4DFLUTTraits>(owner, name, m_params, m_values, m_default,
                                                              raiseVec4DFLUTError);
    }

    CVec4DFLUT::~CVec4DFLUT() = default;

    void CVec4DFLUT::toXML(CXMLNode* parent, const CString& name) const
    {
        LookupCurveDetail::writeXML<SVec4DF, SVec4DFLUTTraits>(parent, name, m_params, m_values, m_default);
    }

    // The default takes 16 bytes, the count 4 and each key 20, so two keys make 60 bytes.
    void CVec4DFLUT::serialize(CFile& file) const
    {
        LookupCurveDetail::serialize<SVec4DF, SVec4DFLUTTraits>(file, m_params, m_values, m_default);
    }

    void CVec4DFLUT::addKey(float param, const SVec4DF& value)
    {
        LookupCurveDetail::addKey(m_params, m_values, param, value, raiseVec4DFLUTError);
    }

    SVec4DF CVec4DFLUT::getValue(float param) const
    {
        return LookupCurveDetail::getValue<SVec4DF, SVec4DFLUTTraits>(m_params, m_values, m_default, param,
                                                                      raiseVec4DFLUTError);
    }
} // namespace Orvane::Engine
