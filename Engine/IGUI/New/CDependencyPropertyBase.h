#pragma once

#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <typeinfo>

namespace Orvane::Engine
{
    class CPropertyMetadataBase;

    // The per-string half of a property key: CityHash64 of the bytes, then CityHash's 128-to-64 mix
    // with a zero high half (CityHash64WithSeed with seed 0).
    std::uint64_t makePropertyNameHash(const char* text);

    // The registry key of (name, owner type name): the two per-string hashes XORed, so swapping the
    // two strings gives the same key and a name equal to its owner gives 0.
    std::uint64_t makePropertyKey(const char* name, const char* ownerTypeName);

    // The untyped part of a registered dependency property.
    class CDependencyPropertyBase : public CReferenced
    {
    public:
        CDependencyPropertyBase(const std::type_info& valueType, const char* name, const char* ownerTypeName,
                                std::uint64_t key, std::uint64_t id);
        ~CDependencyPropertyBase() override;

        virtual CPropertyMetadataBase* getMetadata() const = 0;

        bool hasValueType(const std::type_info& type) const { return *m_valueType == type; }
        bool hasSameValueType(const CDependencyPropertyBase& other) const { return *m_valueType == *other.m_valueType; }

        const std::type_info* m_valueType;
        CString m_name;
        CString m_ownerTypeName;
        // Identifies (name, owner type name) within one value type's registry.
        std::uint64_t m_key;
        // The value-store id; add-owner copies share their source's id, so both reach one stored value.
        std::uint64_t m_id;
        std::uint64_t m_nameHash;
    };
} // namespace Orvane::Engine
