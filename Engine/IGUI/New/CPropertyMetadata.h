#pragma once

#include "IGUI/New/CPropertyMetadataBase.h"
#include "IGUI/New/PropertyValueTraits.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace Orvane::Engine
{
    template <typename T>
    class CDependencyProperty;

    // Metadata of a property with value type T: how values are made, compared, copied and destroyed,
    // the default value, the flags and the change callbacks. Entry 0 of the change entries is the
    // metadata's own; entries behind it come from the properties it was added as owner to.
    template <typename T>
    class CPropertyMetadata : public CPropertyMetadataBase
    {
    public:
        using CreateCallback = std::function<void(T&)>;
        using DeleteCallback = std::function<void(T&)>;
        using ChangedCallback =
            std::function<void(CDependencyObject*, const CDependencyProperty<T>*, const T&, const T&)>;

        struct SPropertyChangedEntry
        {
            const CDependencyProperty<T>* m_property = nullptr;
            ChangedCallback m_callback;
        };

        CPropertyMetadata(std::int32_t flags, CreateCallback create, DeleteCallback destroy, ChangedCallback changed)
            : m_createCallback(std::move(create))
            , m_deleteCallback(std::move(destroy))
            , m_defaultValue()
            , m_flags(flags)
        {
            m_changedEntries.add(SPropertyChangedEntry{});
            if (!m_createCallback || !m_deleteCallback)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Must have create and delete callbacks.\n");
            }
            m_changedEntries[0].m_callback = std::move(changed);
            m_createCallback(m_defaultValue);
        }

        ~CPropertyMetadata() override
        {
            if (m_deleteCallback)
            {
                m_deleteCallback(m_defaultValue);
            }
        }

        std::uint32_t getValueSize() const override { return sizeof(T); }

        void* createValue() const override
        {
            T* value = new T();
            m_createCallback(*value);
            return value;
        }

        void deleteValue(void* value) const override { delete static_cast<T*>(value); }

        std::int32_t getFlags() const override { return m_flags; }

        bool setValueIfChanged(const void* newValue, void* stored, void* oldValue) const override
        {
            if (areEqual(newValue, stored))
            {
                return false;
            }
            setValue(newValue, stored, oldValue);
            return true;
        }

        void setValue(const void* newValue, void* stored, void* oldValue) const override
        {
            if (oldValue != nullptr)
            {
                moveValue(stored, oldValue);
            }
            *static_cast<T*>(stored) = *static_cast<const T*>(newValue);
        }

        CDependencyObject* asDependencyObject(const void* value) const override
        {
            return PropertyValues::STraits<T>::asDependencyObject(*static_cast<const T*>(value));
        }

        void getDefaultValue(void* out) const override { *static_cast<T*>(out) = m_defaultValue; }

        void moveValue(void* source, void* destination) const override
        {
            *static_cast<T*>(destination) = std::move(*static_cast<T*>(source));
        }

        // The entry count is read again before every entry, so entries a callback adds run too.
        void invokeChangedCallbacks(CDependencyObject* object, const void* oldValue,
                                    const void* newValue) const override
        {
            const T& oldTyped = *static_cast<const T*>(oldValue);
            const T& newTyped = *static_cast<const T*>(newValue);
            for (std::uint64_t i = 0; i < m_changedEntries.getSize(); ++i)
            {
                // A copy: a callback may add entries and move the array.
                SPropertyChangedEntry entry = m_changedEntries[i];
                if (entry.m_callback)
                {
                    entry.m_callback(object, entry.m_property, oldTyped, newTyped);
                }
            }
        }

        bool areEqual(const void* a, const void* b) const override
        {
            return PropertyValues::STraits<T>::areEqual(*static_cast<const T*>(a), *static_cast<const T*>(b));
        }

        const T& getDefault() const { return m_defaultValue; }

        CreateCallback m_createCallback;
        DeleteCallback m_deleteCallback;
        CArray<SPropertyChangedEntry> m_changedEntries;
        T m_defaultValue;
        std::int32_t m_flags;
    };

    // Metadata whose values start as a copy of defaultValue; nothing runs on deletion. The helper's
    // flags are fixed for three value types: 8 for 2D vectors and gradient stops, 0 for strings.
    template <typename T>
    CRefPtr<CPropertyMetadata<T>> make_property_metadata(std::int32_t flags,
                                                         typename CPropertyMetadata<T>::ChangedCallback changed,
                                                         T defaultValue)
    {
        if constexpr (std::is_same_v<T, SVec2DF> || std::is_same_v<T, CArray<SSvgGradientStop>>)
        {
            flags = 8;
        }
        else if constexpr (std::is_same_v<T, CString>)
        {
            flags = 0;
        }
        auto create = [defaultValue = std::move(defaultValue)](T& value) { value = defaultValue; };
        auto destroy = [](T&) {};
        return CRefPtr<CPropertyMetadata<T>>::adopt(
            new CPropertyMetadata<T>(flags, std::move(create), std::move(destroy), std::move(changed)));
    }
} // namespace Orvane::Engine
