#pragma once

#include "IGUI/New/CBinding.h"
#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/IKnownUIType.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <tuple>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace Orvane::Engine
{
    // The base of the dependency-property GUI's objects: a store of property values with defaults,
    // inheritance along a logical parent, change notifications and bindings. Objects are made only
    // by make_dependency_object; every read and notification checks that they were.
    class CDependencyObject : public CReferenced, public IKnownUIType
    {
    public:
        struct SDependencyValue
        {
            // Storage made by the metadata's createValue; owned by the entry.
            void* m_value = nullptr;
            CRefPtr<CDependencyPropertyBase> m_property;
            // Replaces the property's metadata for this object when set.
            CRefPtr<CPropertyMetadataBase> m_metadata;
            CRefPtr<CBinding> m_binding;
            // Bit 0: no local value, the storage holds the default.
            std::uint32_t m_flags = 1;
        };

        struct SSourceBinding
        {
            CRefPtr<CBinding> m_binding;
            CWeakPtr<CDependencyObject> m_target;
            const CDependencyPropertyBase* m_targetProperty = nullptr;
        };

        CDependencyObject() = default;
        ~CDependencyObject() override;
        CDependencyObject(const CDependencyObject&) = delete;
        CDependencyObject& operator=(const CDependencyObject&) = delete;

        int getKnownUIType() const override { return 0; }

        // Runs after every notified change, and for inherited values after the parent changed.
        virtual void onPropertyChanged(const CDependencyPropertyBase* property, const CPropertyMetadataBase* metadata);
        // Derived classes first add the values they rely on, then call this.
        virtual void markInitialized();
        virtual void setParent(CDependencyObject* parent, const CDependencyPropertyBase* parentProperty);

        // The effective value: the local one, else the nearest ancestor's for an inherited property,
        // else the default.
        template <typename T>
        const T& getValue(const CDependencyProperty<T>* property) const;
        // The value of a read-only property, reached through its key.
        template <typename T>
        const T& getValue(const CDependencyPropertyKey<T>* key) const;
        // Stores a local value; bit 0 of the change flags writes quietly (no callbacks, no bindings).
        template <typename T>
        void setValue(const CDependencyProperty<T>* property, const T& value, std::int32_t changeFlags);

        SDependencyValue& addValue(const CDependencyPropertyBase* property);
        void notifyValueChanged(const CDependencyPropertyBase* property, const CPropertyMetadataBase* metadata,
                                const void* oldValue, const void* newValue, const CBinding* causingBinding,
                                std::int32_t changeFlags);
        void addChild(CDependencyObject* child);
        void removeChild(CDependencyObject* child);
        // Called on the source object: brings the target's value in line with the source's.
        void updateBindingTarget(const CDependencyPropertyBase* sourceProperty, CDependencyObject* target,
                                 const CDependencyPropertyBase* targetProperty);

        // The parent reads as none once it has been destroyed.
        CDependencyObject* getParent() const { return m_parent.get(); }
        const CDependencyPropertyBase* getParentProperty() const { return m_parentProperty; }
        bool isInitialized() const { return (m_flags & 1) != 0; }

        // Internal access for the code that makes bindings.
        SDependencyValue* _findValue(std::uint64_t id);
        const SDependencyValue* _findValue(std::uint64_t id) const;
        CArray<SSourceBinding>& _getSourceBindings(std::uint64_t nameHash) { return m_sourceBindings[nameHash]; }
        // Marks a freshly built object as made by make_dependency_object.
        void _finishCreation();

    protected:
        void refreshValueOnParentChange(SDependencyValue& value);
        void propagateToAncestors(CArray<std::tuple<CDependencyObject*, const CDependencyPropertyBase*>>& chain,
                                  const CDependencyPropertyBase* property);
        static SDependencyValue* resolveBindingPath(CDependencyObject* object, const CArray<std::uint64_t>& path,
                                                    std::uint64_t firstIndex);

    private:
        using Chain = CArray<std::tuple<CDependencyObject*, const CDependencyPropertyBase*>>;

        [[noreturn]] static void _raiseNotInitialized();
        [[noreturn]] static void _raiseInvalidReadType();
        [[noreturn]] static void _raiseInvalidWriteType();
        [[noreturn]] static void _raiseMismatchOnRead();
        [[noreturn]] static void _raiseMismatchOnWrite();
        [[noreturn]] static void _raiseInvalidKey(bool nullKey);
        // Walks a source-binding list, dropping entries whose target is gone; calls f for live ones.
        template <typename F>
        static void _forEachLiveBinding(CArray<SSourceBinding>& list, F&& f);

        // Weak, so that a destroyed parent reads as none instead of a dangling link.
        CWeakPtr<CDependencyObject> m_parent;
        const CDependencyPropertyBase* m_parentProperty = nullptr;
        std::unordered_map<std::uint64_t, SDependencyValue> m_values;
        std::unordered_map<std::uint64_t, SDependencyValue*> m_valuesByName;
        std::unordered_map<std::uint64_t, CArray<SSourceBinding>> m_sourceBindings;
        Chain m_subPropertyChain;
        // Bit 0: initialised.
        std::uint32_t m_flags = 0;
    };

    // Builds a dependency object (its constructor writes its initial values quietly) and marks it
    // initialised.
    template <typename T, typename... Args>
    CRefPtr<T> make_dependency_object(Args&&... args)
    {
        auto object = CRefPtr<T>::adopt(new T(std::forward<Args>(args)...));
        object->_finishCreation();
        return object;
    }

    template <typename T>
    const T& CDependencyObject::getValue(const CDependencyProperty<T>* property) const
    {
        const CDependencyObject* current = this;
        for (;;)
        {
            if (!property->hasValueType(typeid(T)))
            {
                _raiseInvalidReadType();
            }
            if (!current->isInitialized())
            {
                _raiseNotInitialized();
            }
            const CPropertyMetadataBase* metadata = property->getMetadata();
            if (const SDependencyValue* entry = current->_findValue(property->m_id))
            {
                if ((entry->m_flags & 1) == 0)
                {
                    if (entry->m_property->m_id != property->m_id)
                    {
                        _raiseMismatchOnRead();
                    }
                    return *static_cast<const T*>(entry->m_value);
                }
                if (entry->m_metadata)
                {
                    metadata = entry->m_metadata.get();
                }
            }
            const CDependencyObject* parent = current->getParent();
            if (!metadata->isInherited() || parent == nullptr)
            {
                return static_cast<const CPropertyMetadata<T>*>(metadata)->getDefault();
            }
            current = parent;
        }
    }

    template <typename T>
    const T& CDependencyObject::getValue(const CDependencyPropertyKey<T>* key) const
    {
        if (key == nullptr)
        {
            _raiseInvalidKey(true);
        }
        const CDependencyProperty<T>* property = key->m_property.get();
        if (property == nullptr || property->m_readOnlyKey.get() != key)
        {
            _raiseInvalidKey(false);
        }
        return getValue<T>(property);
    }

    template <typename T>
    void CDependencyObject::setValue(const CDependencyProperty<T>* property, const T& value, std::int32_t changeFlags)
    {
        if (!property->hasValueType(typeid(T)))
        {
            _raiseInvalidWriteType();
        }
        const CPropertyMetadataBase* metadata = property->getMetadata();
        SDependencyValue* entry = _findValue(property->m_id);
        if (entry == nullptr)
        {
            entry = &addValue(property);
        }
        else if (entry->m_metadata)
        {
            metadata = entry->m_metadata.get();
        }
        if (entry->m_property->m_id != property->m_id)
        {
            _raiseMismatchOnWrite();
        }
        if (metadata->areEqual(entry->m_value, &value))
        {
            return;
        }
        T& stored = *static_cast<T*>(entry->m_value);
        T old = std::move(stored);
        stored = value;
        entry->m_flags &= ~1u;
        notifyValueChanged(property, metadata, &old, entry->m_value, nullptr, changeFlags);
    }
} // namespace Orvane::Engine
