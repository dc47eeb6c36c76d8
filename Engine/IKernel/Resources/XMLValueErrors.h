#pragma once

#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    class CXMLNode;

    // The text of a refused value read from a document, naming where it came from:
    // "<what> '<text>' in <file name of the node's document>\n" ("(no file)" for a document parsed from memory).
    CString describeXMLValue(const CXMLNode& node, const char* what, const CString& text);

    // Throws CInvalidDataException with describeXMLValue's text.
    [[noreturn]] void raiseInvalidXMLValue(const CXMLNode& node, const char* what, const CString& text);

    // The same for a number read as floating point ("nan", "inf", "1e+30") or as an integer.
    [[noreturn]] void raiseInvalidXMLValue(const CXMLNode& node, const char* what, double value);
    [[noreturn]] void raiseInvalidXMLInteger(const CXMLNode& node, const char* what, long long value);
}
