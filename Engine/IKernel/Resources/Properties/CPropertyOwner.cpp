/*
 * Keeps an owner's properties in a table by name hash and ties both ends of each link together:
 * the owner enters itself in the manager, and the properties enter themselves here. The set that
 * writeChangedProperties produces has the layout that CPropertyManager::readProperties takes in.
 */
#include "IKernel/Resources/Properties/CPropertyOwner.h"

#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Properties/CPropertyBase.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IKernel/Resources/Properties/PropertyAssert.h"

namespace Orvane::Engine
{
    CPropertyOwner::CPropertyOwner(CPropertyManager* manager, std::uint32_t ownerID)
        : m_propMgr(manager)
        , m_ownerID(ownerID)
    {
        ORVANE_PROPERTY_ASSERT(manager != nullptr, "m_propMgr != nullptr");
        if (manager != nullptr)
        {
            // This lookup has to come before _addOwner, which would make it find this very owner.
            ORVANE_PROPERTY_ASSERT(manager->getOwner(ownerID) == nullptr, "!m_owners.exists(propOwnerID)");
            manager->_addOwner(this);
        }
    }

    CPropertyOwner::~CPropertyOwner()
    {
        for (auto& entry : m_propValues)
        {
            // A property may outlive its owner, so its back pointer is cleared; _writeRecord then
            // writes owner id 0 for it.
            entry.second->m_parent = nullptr;
        }
        m_propValues.clear();
        CPropertyManager* manager = m_propMgr.get();
        ORVANE_PROPERTY_ASSERT(manager != nullptr, "m_propMgr != nullptr");
        if (manager != nullptr)
        {
            ORVANE_PROPERTY_ASSERT(manager->getOwner(m_ownerID) != nullptr, "m_owners.exists(propOwnerID)");
            manager->_removeOwner(this);
        }
    }

    CPropertyBase* CPropertyOwner::getProperty(std::uint32_t nameHash) const
    {
        auto found = m_propValues.find(nameHash);
        return found != m_propValues.end() ? found->second : nullptr;
    }

    void CPropertyOwner::_addProperty(CPropertyBase* property)
    {
        bool exists = m_propValues.find(property->getNameHash()) != m_propValues.end();
        ORVANE_PROPERTY_ASSERT(!exists, "!m_propValues.exists(prop->m_nameHash)");
        // A refused duplicate goes on existing, but getProperty, ramping and
        // writeChangedProperties do not reach it.
        if (!exists)
        {
            m_propValues.emplace(property->getNameHash(), property);
        }
    }

    void CPropertyOwner::_removeProperty(CPropertyBase* property)
    {
        // A duplicate that was never registered must not take the first property's entry with it.
        auto found = m_propValues.find(property->getNameHash());
        if (found != m_propValues.end() && found->second == property)
        {
            m_propValues.erase(found);
        }
    }

    void CPropertyOwner::writeChangedProperties(CStream* stream)
    {
        // The count precedes the records, hence two passes; no value may change between them, or
        // the count would not match. Two changed float properties give 2 + 2 * (2 + 4 + 4) = 22
        // bytes.
        std::uint16_t count = 0;
        for (const auto& entry : m_propValues)
        {
            if (entry.second->isChanged())
            {
                ++count;
            }
        }
        stream->writeUInt16(count);
        for (const auto& entry : m_propValues)
        {
            if (entry.second->isChanged())
            {
                entry.second->write(stream);
            }
        }
    }
}
