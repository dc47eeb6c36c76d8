/*
 * Routes property traffic by number: an owner id leads to an owner, and a name hash to a property,
 * a listener or a validator. Incoming records go from readProperties through the owner to the
 * property's read, which can come back here through _validateValue and the two notify methods. The
 * owner table holds plain pointers, which owners enter and remove from their own constructor and
 * destructor. Listeners and validators are kept by name hash alone, so one entry serves that name
 * in every owner.
 */
#include "IKernel/Resources/Properties/CPropertyManager.h"

#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Properties/CPropertyBase.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"

#include <utility>

namespace Orvane::Engine
{
    namespace
    {
        // Little-endian field of a record; false when the stream ends inside it.
        template <typename T>
        bool readField(CStream* stream, T& value)
        {
            value = T{};
            return stream->readBytes(&value, sizeof(T)) == sizeof(T);
        }

        template <typename Function>
        void store(std::unordered_map<std::uint32_t, Function>& table, std::uint32_t nameHash, Function function)
        {
            // The lookups below call a found entry without testing it, and calling an empty
            // std::function throws, so an empty one must not be stored.
            if (function)
            {
                table[nameHash] = std::move(function);
            }
            else
            {
                table.erase(nameHash);
            }
        }
    }

    bool CPropertyManager::readProperties(CStream* stream, void* context)
    {
        std::uint16_t count = 0;
        if (!readField(stream, count))
        {
            return false;
        }
        for (std::uint16_t i = 0; i < count; ++i)
        {
            std::uint16_t ownerID = 0;
            if (!readField(stream, ownerID))
            {
                return false;
            }
            CPropertyOwner* owner = getOwner(ownerID);
            if (owner == nullptr)
            {
                // Only the property knows how long its value is, so a record without a known owner
                // or name cannot be skipped to reach the next one.
                return false;
            }
            std::uint32_t nameHash = 0;
            if (!readField(stream, nameHash))
            {
                return false;
            }
            CPropertyBase* property = owner->getProperty(nameHash);
            // The property consumes the value bytes itself. A value it refuses still counts as
            // read, so the remaining records are processed.
            if (property == nullptr || !property->read(stream, context))
            {
                return false;
            }
        }
        return true;
    }

    void CPropertyManager::ramp(float timeStep)
    {
        for (const auto& owner : m_owners)
        {
            // A ramp can run listeners through setValue. They must not add or remove owners or
            // properties, since that can invalidate the iterators of these two loops.
            for (const auto& property : owner.second->getProperties())
            {
                property.second->ramp(timeStep);
            }
        }
    }

    void CPropertyManager::setChangedListener(std::uint32_t nameHash, TValueCallback listener)
    {
        store(m_changedListeners, nameHash, std::move(listener));
    }

    void CPropertyManager::setModifiedListener(std::uint32_t nameHash, TValueCallback listener)
    {
        store(m_modifiedListeners, nameHash, std::move(listener));
    }

    void CPropertyManager::setValidator(std::uint32_t nameHash, TValidator validator)
    {
        store(m_validators, nameHash, std::move(validator));
    }

    CPropertyOwner* CPropertyManager::getOwner(std::uint32_t ownerID) const
    {
        auto found = m_owners.find(ownerID);
        return found != m_owners.end() ? found->second : nullptr;
    }

    bool CPropertyManager::_validateValue(std::uint32_t nameHash, CPropertyBase* property, const void* value,
                                          void* context)
    {
        auto found = m_validators.find(nameHash);
        // A name without a validator accepts every value.
        return found == m_validators.end() || found->second(property, value, context);
    }

    void CPropertyManager::_notifyValueChanged(std::uint32_t nameHash, CPropertyBase* property, const void* oldValue,
                                               void* context)
    {
        auto found = m_changedListeners.find(nameHash);
        if (found != m_changedListeners.end())
        {
            found->second(property, oldValue, context);
        }
    }

    void CPropertyManager::_notifyValueModified(std::uint32_t nameHash, CPropertyBase* property, const void* oldValue,
                                                void* context)
    {
        auto found = m_modifiedListeners.find(nameHash);
        if (found != m_modifiedListeners.end())
        {
            found->second(property, oldValue, context);
        }
    }

    void CPropertyManager::_addOwner(CPropertyOwner* owner)
    {
        // emplace leaves an existing entry alone, so the first owner of an id keeps it.
        m_owners.emplace(owner->getPropertyOwnerID(), owner);
    }

    void CPropertyManager::_removeOwner(CPropertyOwner* owner)
    {
        // A duplicate id that was never registered must not take the first owner's entry with it.
        auto found = m_owners.find(owner->getPropertyOwnerID());
        if (found != m_owners.end() && found->second == owner)
        {
            m_owners.erase(found);
        }
    }
}
