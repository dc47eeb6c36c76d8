#pragma once

#include "IKernel/Patterns/CReferenced.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace Orvane::Engine
{
    class CPropertyBase;
    class CPropertyOwner;
    class CStream;

    // The registry of property owners by id, with the per-name listeners and validators and the
    // manager-wide callbacks. Values reach callbacks as untyped pointers to a value of the property's
    // type; the context is whatever the caller of the operation passed (null for local assignments).
    // Refusals are answered with false; nothing here throws.
    class CPropertyManager : public CReferenced
    {
    public:
        // (property, old value, context)
        using TValueCallback = std::function<void(CPropertyBase*, const void*, void*)>;
        // (property, offered value, reason: 1 refused by a validator, 2 authority-only property, context)
        using TRejectCallback = std::function<void(CPropertyBase*, const void*, int, void*)>;
        // (property, new value, context) -> accepted
        using TValidator = std::function<bool(CPropertyBase*, const void*, void*)>;

        static constexpr int C_REJECTED_BY_VALIDATOR = 1;
        static constexpr int C_REJECTED_AUTHORITY_ONLY = 2;

        CPropertyManager() = default;
        ~CPropertyManager() override = default;

        // Reads a property set: a 16-bit count, then records of 16-bit owner id, 32-bit name hash and
        // value. Stops with false at the first unknown owner or name, or where the data ends early;
        // the records before it stay applied.
        bool readProperties(CStream* stream, void* context);
        // Ramps every property of every owner.
        void ramp(float timeStep);

        // One listener per name and table; an empty function removes the entry.
        void setChangedListener(std::uint32_t nameHash, TValueCallback listener);
        void setModifiedListener(std::uint32_t nameHash, TValueCallback listener);
        // Consulted on the authority only; an empty function removes the entry.
        void setValidator(std::uint32_t nameHash, TValidator validator);

        bool isAuthority() const { return m_isAuthority; }
        // Properties built afterwards with C_FLAG_REPLICATED take the authority flag from it.
        void setAuthority(bool authority) { m_isAuthority = authority; }

        CPropertyOwner* getOwner(std::uint32_t ownerID) const;

        bool _validateValue(std::uint32_t nameHash, CPropertyBase* property, const void* value, void* context);
        void _notifyValueChanged(std::uint32_t nameHash, CPropertyBase* property, const void* oldValue,
                                 void* context);
        void _notifyValueModified(std::uint32_t nameHash, CPropertyBase* property, const void* oldValue,
                                  void* context);
        // Owner registration; a second owner with the same id is not registered.
        void _addOwner(CPropertyOwner* owner);
        // Removes the owner's entry when the entry is this owner's own.
        void _removeOwner(CPropertyOwner* owner);

        // Run after a local assignment on a side that is not the property's authority.
        TValueCallback m_onLocalChange;
        // Run on the authority when a value from a peer is refused.
        TRejectCallback m_onRejected;
        // Run after the synced value of a property changed.
        TValueCallback m_onSyncedChange;

    private:
        std::unordered_map<std::uint32_t, CPropertyOwner*> m_owners;
        std::unordered_map<std::uint32_t, TValidator> m_validators;
        std::unordered_map<std::uint32_t, TValueCallback> m_changedListeners;
        std::unordered_map<std::uint32_t, TValueCallback> m_modifiedListeners;
        bool m_isAuthority = false;
    };
}
