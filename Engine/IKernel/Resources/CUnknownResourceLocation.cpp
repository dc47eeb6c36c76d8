#include "IKernel/Resources/CUnknownResourceLocation.h"

#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/CXMLNode.h"

namespace Orvane::Engine
{
    CUnknownResourceLocation* CUnknownResourceLocation::getInstance()
    {
        // Never released: callers may hold it until the very end of the process.
        static CUnknownResourceLocation* instance = new CUnknownResourceLocation();
        return instance;
    }

    CRefPtr<CStream> CUnknownResourceLocation::openStream()
    {
        return nullptr;
    }

    CXMLNode* CUnknownResourceLocation::toXML(CXMLNode* parent)
    {
        return parent->createChild("UnknownResourceLocation");
    }
} // namespace Orvane::Engine
