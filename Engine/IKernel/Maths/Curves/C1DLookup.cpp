/*
 * Binds the shared curve templates to float values: the methods forward the key arrays and the
 * default, and S1DLookupTraits supplies the steps that depend on the value type. New keys enter
 * through the shared addKey, from the XML constructor too, which keeps them in the order that
 * getValue's search relies on.
 */
#include "IKernel/Maths/Curves/C1DLookup.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/Curves/LookupCurveDetail.h"

namespace Orvane::Engine
{
    namespace
    {
        // Has to throw: the templates call it through a plain function pointer and would run on if
        // it returned.
        [[noreturn]] void raise1DLookupError(const char* message)
        {
            ORVANE_RAISE(CInvalidOperationException, message);
        }

        struct S1DLookupTraits
        {
            // f = 0 gives a and f = 1 gives b; blend(2, 4, 0.25) is 1.5 + 1 = 2.5.
            static float blend(float a, float b, float f) { return a * (1.0f - f) + b * f; }
            static float readDefault(CXMLNode& curve) { return curve.getAttributeFloat("Default", 0.0f); }
            // The curve's default is the fallback for a key without a value.
            static float readKey(CXMLNode& key, float defaultValue) { return key.getAttributeFloat("Value", defaultValue); }
            static void writeDefault(CXMLNode& curve, float value) { curve.setAttribute("Default", CString(value)); }
            static void writeKey(CXMLNode& key, float value) { key.setAttribute("Value", CString(value)); }
            static void writeBinary(CFile& file, float value) { LookupCurveDetail::writeFloat(file, value); }
        };
    }

    C1DLookup::C1DLookup() = default;

    C1DLookup::C1DLookup(CXMLNode* owner, const CString& name)
    {
        LookupCurveDetail::readXML<float, S1DLookupTraits>(owner, name, m_params, m_values, m_default,
                                                           raise1DLookupError);
    }

    C1DLookup::C1DLookup(const C1DLookup& other) = default;

    C1DLookup::~C1DLookup() = default;

    void C1DLookup::toXML(CXMLNode* parent, const CString& name) const
    {
        LookupCurveDetail::writeXML<float, S1DLookupTraits>(parent, name, m_params, m_values, m_default);
    }

    // Two keys take 4 + 4 + 2 * 8 = 24 bytes.
    void C1DLookup::serialize(CFile& file) const
    {
        LookupCurveDetail::serialize<float, S1DLookupTraits>(file, m_params, m_values, m_default);
    }

    void C1DLookup::addKey(float param, float value)
    {
        LookupCurveDetail::addKey(m_params, m_values, param, value, raise1DLookupError);
    }

    float C1DLookup::getValue(float param) const
    {
        return LookupCurveDetail::getValue<float, S1DLookupTraits>(m_params, m_values, m_default, param,
                                                                   raise1DLookupError);
    }
} // namespace Orvane::Engine
