#pragma once

#include "IKernel/Patterns/CWeakPtr.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    class CPropertyBase;
    class CPropertyManager;
    class CStream;

    // An object that owns named properties and is known to its property manager by an owner id. Ids
    // travel as 16 bits, so they must stay below 65536. The properties are not owned: they register
    // themselves from their construction to their destruction.
    class CPropertyOwner
    {
    public:
        // The manager must outlive the owner; the id must be unique within it.
        CPropertyOwner(CPropertyManager* manager, std::uint32_t ownerID);
        // Detaches the properties still registered, then leaves the manager.
        virtual ~CPropertyOwner();
        CPropertyOwner(const CPropertyOwner&) = delete;
        CPropertyOwner& operator=(const CPropertyOwner&) = delete;

        std::uint32_t getPropertyOwnerID() const { return m_ownerID; }
        CPropertyManager* getPropertyManager() const { return m_propMgr.get(); }
        // The property registered under the name hash, or null.
        CPropertyBase* getProperty(std::uint32_t nameHash) const;
        const std::unordered_map<std::uint32_t, CPropertyBase*>& getProperties() const { return m_propValues; }

        // A property set of the properties whose value differs from their initial one.
        void writeChangedProperties(CStream* stream);

        // Registration by CPropertyBase; a second property with the same name hash is not registered.
        void _addProperty(CPropertyBase* property);
        // Removes the property's entry when the entry is this property's own.
        void _removeProperty(CPropertyBase* property);

    private:
        CWeakPtr<CPropertyManager> m_propMgr;
        std::uint32_t m_ownerID;
        std::unordered_map<std::uint32_t, CPropertyBase*> m_propValues;
    };
}
