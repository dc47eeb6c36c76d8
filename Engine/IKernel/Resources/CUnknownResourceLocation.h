#pragma once

#include "IKernel/Resources/CResourceLocation.h"

namespace Orvane::Engine
{
    // A location that holds nothing; one instance lives for the whole process.
    class CUnknownResourceLocation : public CResourceLocation
    {
    public:
        static CUnknownResourceLocation* getInstance();

        CRefPtr<CStream> openStream() override;
        void snapshot() override {}
        bool hasChanged() override { return false; }
        TResourceLocationType getType() override { return TResourceLocationType::Unknown; }
        CXMLNode* toXML(CXMLNode* parent) override;
        std::uint64_t getModificationTime() override { return 0; }
    };
} // namespace Orvane::Engine
