#pragma once

#include "IGUI/New/CDependencyPropertyBase.h"
#include "IGUI/New/CPropertyMetadata.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/System/CWin32RWLockFavorWriters.h"
#include "IKernel/System/CWriteLockGuard.h"

#include <cstdint>

namespace Orvane::Engine
{
    template <typename T>
    class CDependencyProperty;

    // Unlocks a read-only property; refers to it weakly, the property holds the key.
    template <typename T>
    class CDependencyPropertyKey : public CReferenced
    {
    public:
        explicit CDependencyPropertyKey(CDependencyProperty<T>* property) : m_property(property) {}

        CWeakPtr<CDependencyProperty<T>> m_property;
    };

    // A registered property with value type T. Properties are made only by the registration
    // operations and stay owned by their value type's registry until the process exits.
    template <typename T>
    class CDependencyProperty : public CDependencyPropertyBase
    {
    public:
        // Takes the metadata over: it must not belong to another property yet.
        CDependencyProperty(const char* name, const char* ownerTypeName, std::uint64_t key, std::uint64_t id,
                            const CRefPtr<CPropertyMetadata<T>>& metadata, std::int32_t flags)
            : CDependencyPropertyBase(typeid(T), name, ownerTypeName, key, id)
            , m_metadata(metadata)
            , m_flags(flags)
        {
            if (m_metadata->m_changedEntries.getSize() != 1 || m_metadata->m_changedEntries[0].m_property != nullptr)
            {
                ORVANE_RAISE(CInternalErrorException, "Property metadata cannot be shared.\n");
            }
            m_metadata->m_changedEntries[0].m_property = this;
        }

        ~CDependencyProperty() override
        {
            m_readOnlyKey = nullptr;
            m_metadata = nullptr;
        }

        CPropertyMetadataBase* getMetadata() const override { return m_metadata.get(); }
        CPropertyMetadata<T>* getTypedMetadata() const { return m_metadata.get(); }

        static void validateRegistration(const char* name, const char* ownerTypeName,
                                         const CPropertyMetadata<T>* metadata)
        {
            if (name == nullptr || name[0] == 0)
            {
                throw CInvalidArgumentException(makeRaiseMessage("Invalid property name.\n"), ORVANE_SOURCE_FILE,
                                                __LINE__);
            }
            if (ownerTypeName == nullptr || ownerTypeName[0] == 0)
            {
                throw CInvalidArgumentException(makeRaiseMessage("Invalid owner type name.\n"), ORVANE_SOURCE_FILE,
                                                __LINE__);
            }
            if (metadata == nullptr)
            {
                throw CInvalidArgumentException(makeRaiseMessage("Invalid metadata.\n"), ORVANE_SOURCE_FILE, __LINE__);
            }
        }

        static CRefPtr<CDependencyProperty> registerProperty(const char* name, const char* ownerTypeName,
                                                             const CRefPtr<CPropertyMetadata<T>>& metadata,
                                                             std::int32_t flags)
        {
            validateRegistration(name, ownerTypeName, metadata.get());
            const std::uint64_t key = makePropertyKey(name, ownerTypeName);
            auto property = CRefPtr<CDependencyProperty>::adopt(
                new CDependencyProperty(name, ownerTypeName, key, key, metadata, flags));
            _register(property);
            return property;
        }

        // Another owner type for this property: a new key, the same value id and flags; the new
        // metadata's own callback runs first, then this property's, each with its own property.
        CRefPtr<CDependencyProperty> addOwner(const char* ownerTypeName,
                                              const CRefPtr<CPropertyMetadata<T>>& metadata) const
        {
            const std::uint64_t key = makePropertyKey(m_name.getBuffer(), ownerTypeName);
            auto property = CRefPtr<CDependencyProperty>::adopt(
                new CDependencyProperty(m_name.getBuffer(), ownerTypeName, key, m_id, metadata, m_flags));
            const auto& sourceEntries = m_metadata->m_changedEntries;
            for (std::uint64_t i = 0; i < sourceEntries.getSize(); ++i)
            {
                metadata->m_changedEntries.add(sourceEntries[i]);
            }
            metadata->m_flags |= m_metadata->m_flags;
            _register(property);
            return property;
        }

        // Registers with flags 0 and hands out the key; the registry owns the property.
        static CRefPtr<CDependencyPropertyKey<T>> registerReadOnly(const char* name, const char* ownerTypeName,
                                                                   const CRefPtr<CPropertyMetadata<T>>& metadata)
        {
            validateRegistration(name, ownerTypeName, metadata.get());
            CRefPtr<CDependencyProperty> property = registerProperty(name, ownerTypeName, metadata, 0);
            auto key = CRefPtr<CDependencyPropertyKey<T>>::adopt(new CDependencyPropertyKey<T>(property.get()));
            property->m_readOnlyKey = key;
            return key;
        }

        // The value type's registry and its lock: built on first use, or before main in the order
        // of the registry list, and kept until exit.
        static Registry& _getRegistry()
        {
            static Registry s_registry(8);
            return s_registry;
        }
        static CWin32RWLockFavorWriters& _getRegistryLock()
        {
            static CWin32RWLockFavorWriters s_registryLock;
            return s_registryLock;
        }

        CRefPtr<CPropertyMetadata<T>> m_metadata;
        CRefPtr<CDependencyPropertyKey<T>> m_readOnlyKey;
        std::int32_t m_flags;

    private:
        static void _register(const CRefPtr<CDependencyProperty>& property)
        {
            CDependencyPropertyBase::_register(_getRegistry(), _getRegistryLock(), property);
        }
    };
} // namespace Orvane::Engine
