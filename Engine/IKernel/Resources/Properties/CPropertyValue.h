/*
 * Stores a replicated value and decides who may change it and who hears of it. A local assignment
 * enters through setValue, a value from a stream through read and receiveValue; the authority flag
 * then selects the checks and whether the synced value moves with the local one. Values are stored
 * before callbacks run, the manager's listener before the property's own, and the manager-wide
 * callback last. The old values are copied first, because callbacks receive them while the getters
 * already return the new ones.
 */
#pragma once

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Properties/CPropertyBase.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

namespace Orvane::Engine
{
    struct SColorB;
    struct SVec3DD;

    // Whether two property values differ: exact for integers, enumerations and bytes, IEEE for floating
    // point (a NaN differs from everything, itself included).
    template <typename T>
    bool propertyValuesDiffer(const T& a, const T& b)
    {
        return !(a == b);
    }
    // On an equally good match a plain function is preferred to a template, so comparisons of this
    // type come here and not to the == above.
    bool propertyValuesDiffer(const SColorB& a, const SColorB& b);
    // Differ when a component differs by more than 2^-23.
    bool propertyValuesDiffer(const SVec3DD& a, const SVec3DD& b);

    // A property holding a value of type T: the local value this side uses, the synced value last set
    // through the authority's path and the initial value it was built with. On the wire the value is
    // the bytes of T as a little-endian machine holds them.
    template <typename T>
    class CPropertyValue : public CPropertyBase
    {
        static_assert(std::is_trivially_copyable_v<T>, "property values travel as their bytes");
        // Values are copied to and from the stream without swapping bytes, so the machine's order
        // has to be that of the wire.
        static_assert(std::endian::native == std::endian::little, "the wire record is little-endian");

    public:
        using TValidator = std::function<bool(CPropertyValue<T>*, const T&, void*)>;
        // (property, old value, context)
        using TListener = std::function<void(CPropertyValue<T>*, const T&, void*)>;

        CPropertyValue(CPropertyOwner* owner, const CString& name, const T& initialValue, std::uint32_t flags)
            : CPropertyBase(owner, name, sizeof(T), flags)
            , m_initialValue(initialValue)
            , m_localValue(initialValue)
            , m_syncedValue(initialValue)
        {
        }

        ~CPropertyValue() override
        {
            m_validator = nullptr;
            m_onChanged = nullptr;
            m_onModified = nullptr;
        }

        bool read(CStream* stream, void* context) override
        {
            // The bytes are collected in full before anything is assigned, so a short read leaves
            // the property as it was.
            unsigned char bytes[sizeof(T)];
            if (stream->readBytes(bytes, sizeof(T)) != sizeof(T))
            {
                return false;
            }
            T value;
            if constexpr (std::is_same_v<T, bool>)
            {
                // Any byte but 0 is true; a raw copy of another byte would not be a valid bool.
                value = bytes[0] != 0;
            }
            else
            {
                std::memcpy(&value, bytes, sizeof(T));
            }
            receiveValue(value, context);
            // True means that the value was consumed, not that it was accepted: receiveValue may
            // have refused it.
            return true;
        }

        void write(CStream* stream) override
        {
            _writeRecord(stream, m_localValue, true);
        }

        void writeValue(CStream* stream) override
        {
            // This record starts with the name hash. Since read takes the value bytes only, the
            // hash must be consumed before it is called.
            _writeRecord(stream, m_localValue, false);
        }

        // There is nothing to batch here; the manager ramps every registered property, whatever
        // its kind.
        void ramp(float) override {}

        bool isChanged() const override
        {
            // A value that was changed and then set back to the initial one counts as unchanged.
            return propertyValuesDiffer(m_localValue, m_initialValue);
        }

        // A value from a peer (or a stream): on the authority it passes the validators first.
        virtual void receiveValue(const T& value, void* context)
        {
            CPropertyManager* manager = _getManager();
            // Without the authority flag the value is taken over unchecked, even for an
            // authority-only property.
            if ((m_flags & C_FLAG_AUTHORITY) != 0)
            {
                // This test comes before the validators, which are therefore not consulted for a
                // value that no peer may set.
                if ((m_flags & C_FLAG_AUTHORITY_ONLY) != 0)
                {
                    _reject(manager, value, CPropertyManager::C_REJECTED_AUTHORITY_ONLY, context);
                    return;
                }
                if (!_validate(manager, value, context))
                {
                    _reject(manager, value, CPropertyManager::C_REJECTED_BY_VALIDATOR, context);
                    return;
                }
            }
            T oldLocal = m_localValue;
            T oldSynced = m_syncedValue;
            m_localValue = value;
            m_syncedValue = value;
            // The two values are compared separately because a local assignment may have moved
            // only one. With local 5 and synced 3, receiving 5 leaves the local value alone but
            // changes the synced one, so only the modified listeners run.
            if (propertyValuesDiffer(value, oldLocal))
            {
                _notifyChanged(manager, oldLocal, context);
            }
            if (propertyValuesDiffer(value, oldSynced))
            {
                _notifyModified(manager, oldSynced, context);
            }
        }

        // The game's assignment; false when this side may not change the value or a validator refuses.
        bool setValue(const T& value)
        {
            CPropertyManager* manager = _getManager();
            T oldLocal = m_localValue;
            // Away from the authority only the local value moves; the synced one stays until
            // receiveValue or setStoredValues replaces it. No validator is asked here.
            if ((m_flags & C_FLAG_AUTHORITY) == 0)
            {
                if ((m_flags & C_FLAG_AUTHORITY_ONLY) != 0)
                {
                    return false;
                }
                if ((m_flags & C_FLAG_SKIP_SAME_VALUE) != 0 && !propertyValuesDiffer(value, oldLocal))
                {
                    return true;
                }
                m_localValue = value;
                // Without C_FLAG_SKIP_SAME_VALUE the listeners run even when the new value equals
                // the old one, unlike in receiveValue.
                if (manager != nullptr)
                {
                    manager->_notifyValueChanged(m_nameHash, this, &oldLocal, nullptr);
                }
                if (m_onChanged)
                {
                    m_onChanged(this, oldLocal, nullptr);
                }
                if (manager != nullptr && manager->m_onLocalChange)
                {
                    manager->m_onLocalChange(this, &oldLocal, nullptr);
                }
                return true;
            }
            T oldSynced = m_syncedValue;
            // The authority compares with the synced value, where the branch above compares with
            // the local one.
            if ((m_flags & C_FLAG_SKIP_SAME_VALUE) != 0 && !propertyValuesDiffer(value, oldSynced))
            {
                return true;
            }
            // Validation precedes both assignments, so a refusal leaves the values untouched. It
            // is reported by the return value alone; m_onRejected is not run for local
            // assignments.
            if (!_validate(manager, value, nullptr))
            {
                return false;
            }
            m_syncedValue = value;
            m_localValue = value;
            // A listener that assigns again runs a complete nested setValue. This call then
            // continues with its own old values, so later listeners may find a newer current
            // value.
            if (manager != nullptr)
            {
                manager->_notifyValueChanged(m_nameHash, this, &oldLocal, nullptr);
                manager->_notifyValueModified(m_nameHash, this, &oldSynced, nullptr);
            }
            if (m_onChanged)
            {
                m_onChanged(this, oldLocal, nullptr);
            }
            if (m_onModified)
            {
                m_onModified(this, oldSynced, nullptr);
            }
            if (manager != nullptr && manager->m_onSyncedChange)
            {
                manager->m_onSyncedChange(this, &oldSynced, nullptr);
            }
            return true;
        }

        // Loading: every stored value becomes this one, without notification.
        void setStoredValues(const T& value)
        {
            // Moving the initial value too makes isChanged answer false after loading, except for
            // a value that differs from itself.
            m_initialValue = value;
            m_localValue = value;
            m_syncedValue = value;
        }

        const T& getValue() const { return m_localValue; }
        const T& getSyncedValue() const { return m_syncedValue; }
        const T& getInitialValue() const { return m_initialValue; }

        void setValidator(TValidator validator) { m_validator = std::move(validator); }
        void setOnChanged(TListener listener) { m_onChanged = std::move(listener); }
        void setOnModified(TListener listener) { m_onModified = std::move(listener); }

    protected:
        void _writeRecord(CStream* stream, const T& value, bool withOwner)
        {
            if (withOwner)
            {
                // A property detached from its owner writes id 0.
                std::uint32_t ownerID = m_parent != nullptr ? m_parent->getPropertyOwnerID() : 0;
                // The cast below keeps the low 16 bits, so 65537 would be written as 1; an id out
                // of range is reported first.
                if (ownerID >= 65536)
                {
                    logCurrentCallStack();
                    logAssertFailure("m_parent->getPropertyOwnerID() < 65536", ORVANE_SOURCE_FILE, __LINE__);
                    breakIntoAttachedDebugger();
                }
                stream->writeUInt16(static_cast<std::uint16_t>(ownerID));
            }
            stream->writeUInt32(m_nameHash);
            // The hash is written ahead of the value because it selects the property that knows
            // the value's size. A double takes 2 + 4 + 8 = 14 bytes with the owner id and 12
            // without.
            stream->writeBytes(&value, sizeof(T));
        }

        bool _validate(CPropertyManager* manager, const T& value, void* context)
        {
            // Both validators must accept. The manager's goes first, and its refusal keeps the
            // property's own from being called.
            if (manager != nullptr && !manager->_validateValue(m_nameHash, this, &value, context))
            {
                return false;
            }
            return !m_validator || m_validator(this, value, context);
        }

        void _reject(CPropertyManager* manager, const T& value, int reason, void* context)
        {
            // This only reports: the caller leaves the values as they are, and without a callback
            // the refusal passes silently.
            if (manager != nullptr && manager->m_onRejected)
            {
                manager->m_onRejected(this, &value, reason, context);
            }
        }

        void _notifyChanged(CPropertyManager* manager, const T& oldLocal, void* context)
        {
            if (manager != nullptr)
            {
                // The pointer refers to a copy on the caller's stack, so a listener that needs the
                // old value later must copy it.
                manager->_notifyValueChanged(m_nameHash, this, &oldLocal, context);
            }
            if (m_onChanged)
            {
                m_onChanged(this, oldLocal, context);
            }
        }

        void _notifyModified(CPropertyManager* manager, const T& oldSynced, void* context)
        {
            if (manager != nullptr)
            {
                manager->_notifyValueModified(m_nameHash, this, &oldSynced, context);
            }
            if (m_onModified)
            {
                m_onModified(this, oldSynced, context);
            }
            // The manager-wide callback follows both listeners and, like them, receives the old
            // synced value.
            if (manager != nullptr && manager->m_onSyncedChange)
            {
                manager->m_onSyncedChange(this, &oldSynced, context);
            }
        }

        T m_initialValue;
        T m_localValue;
        T m_syncedValue;
        TValidator m_validator;
        TListener m_onChanged;
        TListener m_onModified;
    };

    // Compiled once in the kernel for its own value types.
    extern template class CPropertyValue<unsigned char>;
    extern template class CPropertyValue<bool>;
    extern template class CPropertyValue<unsigned short>;
    extern template class CPropertyValue<int>;
    extern template class CPropertyValue<unsigned int>;
    extern template class CPropertyValue<float>;
    extern template class CPropertyValue<double>;
    // SColorB and SVec3DD are only forward declared in this header, so they cannot be listed here:
    // the size and copy checks of the class need the complete types.
    extern template class CPropertyValue<std::uint64_t>;
}
