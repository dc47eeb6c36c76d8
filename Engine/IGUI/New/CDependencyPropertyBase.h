#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <typeinfo>
#include <unordered_map>

namespace Orvane::Engine
{
    class CPropertyMetadataBase;
    class CWin32RWLockFavorWriters;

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

        // One value type's registry. Every value type has its own, but all share this map type: a map
        // type per value type cost the GUI's build more than the rest of its property code.
        using Registry = std::unordered_map<std::uint64_t, CRefPtr<CDependencyPropertyBase>>;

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

    protected:
        // Adds the property under its key, holding the lock for writing; a key already there raises
        // "Attempted to create a duplicate dependency property.\n" and leaves the earlier property.
        static void _register(Registry& registry, CWin32RWLockFavorWriters& lock,
                              const CRefPtr<CDependencyPropertyBase>& property);
    };
} // namespace Orvane::Engine
