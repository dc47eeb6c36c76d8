/*
 * Builds the message for a bad XML value and throws it as CInvalidDataException. The numeric
 * variants only format their number as text and hand it to the CString overload, so one wording
 * serves them all.
 */
#include "IKernel/Resources/XMLValueErrors.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"

#include <cstdio>

namespace Orvane::Engine
{
    CString describeXMLValue(const CXMLNode& node, const char* what, const CString& text)
    {
        const CXML* document = node.getDocument();
        const CString file = document != nullptr ? document->getFileName() : CString();
        return CString(what) + " '" + text + "' in " + (file.isEmpty() ? CString("(no file)") : file) + "\n";
    }

    void raiseInvalidXMLValue(const CXMLNode& node, const char* what, const CString& text)
    {
        ORVANE_RAISE(CInvalidDataException, describeXMLValue(node, what, text));
    }

    void raiseInvalidXMLValue(const CXMLNode& node, const char* what, double value)
    {
        // %g keeps six significant digits: 1234567 is reported as 1.23457e+06, well within the 64
        // bytes.
        char text[64];
        std::snprintf(text, sizeof(text), "%g", value);
        raiseInvalidXMLValue(node, what, CString(text));
    }

    void raiseInvalidXMLInteger(const CXMLNode& node, const char* what, long long value)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%lld", value);
        raiseInvalidXMLValue(node, what, CString(text));
    }
}
