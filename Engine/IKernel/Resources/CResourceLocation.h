#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CStream;
    class CXMLNode;

    enum class TResourceLocationType : std::uint32_t
    {
        Unknown = 1,
        File = 2,
        Memory = 3,
        Uri = 5,
        Nested = 6,
    };

    // Where the bytes of a resource come from; opens streams on them and tells whether they changed.
    class CResourceLocation : public CManaged
    {
    public:
        // A new counted stream on the bytes, or null.
        virtual CRefPtr<CStream> openStream() = 0;
        // Records what hasChanged compares against.
        virtual void snapshot() = 0;
        virtual bool hasChanged() = 0;
        virtual TResourceLocationType getType() = 0;
        // A new element under the parent that describes the location.
        virtual CXMLNode* toXML(CXMLNode* parent) = 0;
        // Seconds since 1970, 0 when there is none.
        virtual std::uint64_t getModificationTime() = 0;
    };
} // namespace Orvane::Engine
