/*
 * Stores property values per object and carries each change to whatever depends on it.
 * notifyValueChanged is the hub: it moves the parent links of objects held as values, runs the
 * callbacks and the virtual hook, updates targets bound directly to the property, then climbs the
 * parents for bindings whose path leads down to this object. updateBindingTarget copies a value
 * and notifies the target in turn, so a change travels along chains of bindings. setParent
 * refreshes bound and inherited values, since these can depend on the place in the tree. Objects
 * must be marked initialized before they can notify.
 */
#include "IGUI/New/CDependencyObject.h"

#include "IKernel/Debugging/CLog.h"

#include <memory>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        const char* const NotInitializedMessage =
            "Properties aren't initialized. Please create CDependencyObject's using make_dependency_object().";

        // Deletes temporary values made by a metadata however the scope is left.
        struct SValueDeleter
        {
            // A plain pointer: the metadata must outlive the value it is to delete.
            const CPropertyMetadataBase* metadata;
            void operator()(void* value) const { metadata->deleteValue(value); }
        };
        using ScopedValue = std::unique_ptr<void, SValueDeleter>;
    } // namespace

    CDependencyObject::~CDependencyObject()
    {
        // A value is untyped memory that only metadata can delete. The entry's own metadata goes
        // first and the property's is the fallback, the same preference updateBindingTarget has
        // for a target.
        for (auto& [id, entry] : m_values)
        {
            const CPropertyMetadataBase* metadata =
                entry.m_metadata ? entry.m_metadata.get() : entry.m_property->getMetadata();
            metadata->deleteValue(entry.m_value);
            entry.m_value = nullptr;
        }
        m_subPropertyChain.clear();
        m_sourceBindings.clear();
        // The name table holds pointers into m_values, so it is emptied before the entries go.
        m_valuesByName.clear();
        m_values.clear();
    }

    void CDependencyObject::onPropertyChanged(const CDependencyPropertyBase*, const CPropertyMetadataBase*) {}

    void CDependencyObject::markInitialized()
    {
        // Bit 0 of the object's flags is what notifyValueChanged requires. It is unrelated to bit
        // 0 of a stored value's flags.
        m_flags |= 1u;
    }

    void CDependencyObject::_finishCreation()
    {
        markInitialized();
        m_flags &= ~2u;
    }

    void CDependencyObject::_raiseNotInitialized()
    {
        throw CInternalErrorException(makeRaiseMessage(NotInitializedMessage), ORVANE_SOURCE_FILE, __LINE__);
    }

    // A wrong value type raises CInvalidArgumentException on a read but CInvalidOperationException
    // on a write, while a property mismatch raises CInvalidArgumentException both ways. Code that
    // catches by type has to tell these apart.
    void CDependencyObject::_raiseInvalidReadType()
    {
        throw CInvalidArgumentException(makeRaiseMessage("Invalid value type.\n"), ORVANE_SOURCE_FILE, __LINE__);
    }

    void CDependencyObject::_raiseInvalidWriteType()
    {
        ORVANE_RAISE(CInvalidOperationException, "Invalid value type.\n");
    }

    void CDependencyObject::_raiseMismatchOnRead()
    {
        throw CInvalidArgumentException(makeRaiseMessage("Property mismatch.\n"), ORVANE_SOURCE_FILE, __LINE__);
    }

    void CDependencyObject::_raiseMismatchOnWrite()
    {
        ORVANE_RAISE(CInvalidArgumentException, "Property mismatch.\n");
    }

    void CDependencyObject::_raiseInvalidKey(bool nullKey)
    {
        if (nullKey)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot set the value of an invalid property key.\n");
        }
        ORVANE_RAISE(CInvalidOperationException, "Invalid property key.\n");
    }

    CDependencyObject::SDependencyValue* CDependencyObject::_findValue(std::uint64_t id)
    {
        auto found = m_values.find(id);
        return found != m_values.end() ? &found->second : nullptr;
    }

    const CDependencyObject::SDependencyValue* CDependencyObject::_findValue(std::uint64_t id) const
    {
        auto found = m_values.find(id);
        return found != m_values.end() ? &found->second : nullptr;
    }

    // Creates an entry with the value the property's metadata makes, and enters it by id and by
    // name hash. There must be no entry for the id yet; updateBindingTarget calls this only after
    // _findValue returned null.
    CDependencyObject::SDependencyValue& CDependencyObject::addValue(const CDependencyPropertyBase* property)
    {
        SDependencyValue entry;
        entry.m_value = property->getMetadata()->createValue();
        entry.m_property = const_cast<CDependencyPropertyBase*>(property);
        m_values.emplace(property->m_id, std::move(entry));
        SDependencyValue* added = _findValue(property->m_id);
        if (added == nullptr)
        {
            ORVANE_RAISE(CInternalErrorException, "Failed to add new value.\n");
        }
        // Path lookups go by name, so an entry missing from this table could not be reached by
        // resolveBindingPath.
        m_valuesByName.emplace(property->m_nameHash, added);
        return *added;
    }

    // Visits the bindings whose target still exists and drops the others on the way. With the list
    // A, dead, C, the dead entry at index 1 is removed, C moves to index 1 and is visited next, so
    // the index must not advance after a removal.
    template <typename F>
    void CDependencyObject::_forEachLiveBinding(CArray<SSourceBinding>& list, F&& f)
    {
        std::uint64_t i = 0;
        while (i < list.getSize())
        {
            CDependencyObject* target = list[i].m_target.get();
            if (target == nullptr)
            {
                list.removeAt(i);
                continue;
            }
            // Copies: the call may change the list.
            CRefPtr<CBinding> binding = list[i].m_binding;
            const CDependencyPropertyBase* targetProperty = list[i].m_targetProperty;
            // Advanced before the call, as nothing read from the list may be relied on afterwards.
            ++i;
            f(binding.get(), target, targetProperty);
        }
    }

    void CDependencyObject::notifyValueChanged(const CDependencyPropertyBase* property,
                                               const CPropertyMetadataBase* metadata, const void* oldValue,
                                               const void* newValue, const CBinding* causingBinding,
                                               std::int32_t changeFlags)
    {
        // Bit 0 of changeFlags silences the whole notification, the parent links included.
        // updateBindingTarget passes 2, which does not.
        if ((changeFlags & 1) != 0)
        {
            return;
        }
        if (!isInitialized())
        {
            ORVANE_RAISE(CInternalErrorException, NotInitializedMessage);
        }
        // The old object is detached before the new one is attached, and both before the
        // callbacks, which therefore already see the new object under this parent.
        if (CDependencyObject* oldObject = metadata->asDependencyObject(oldValue))
        {
            oldObject->setParent(nullptr, property);
        }
        if (CDependencyObject* newObject = metadata->asDependencyObject(newValue))
        {
            newObject->setParent(this, property);
        }
        metadata->invokeChangedCallbacks(this, oldValue, newValue);
        onPropertyChanged(property, metadata);

        auto local = m_sourceBindings.find(property->m_nameHash);
        if (local != m_sourceBindings.end())
        {
            _forEachLiveBinding(local->second, [&](CBinding* binding, CDependencyObject* target,
                                                   const CDependencyPropertyBase* targetProperty) {
                // Skipping the binding that caused this change keeps the value from being sent
                // back along it.
                if (binding == nullptr || binding->m_mode >= 2 || binding == causingBinding)
                {
                    return;
                }
                // propagateToAncestors searches the same lists for longer paths, so the length
                // tells the two kinds apart: only a path of exactly this one name is served here.
                if (binding->m_path.getSize() == 1 && binding->m_path[0] == property->m_nameHash)
                {
                    updateBindingTarget(property, target, targetProperty);
                }
            });
        }

        CDependencyObject* parent = getParent();
        // A child attached by addChild has a parent but no parent property, so its changes do not
        // climb.
        if (parent != nullptr && m_parentProperty != nullptr)
        {
            // The chain belongs to this object and is in use during a climb. If a target's update
            // changes this same object again before the climb ends, the second change raises here.
            if (!m_subPropertyChain.isEmpty())
            {
                ORVANE_RAISE(CInternalErrorException, "Expected sub-property collection size to be 0.\n");
            }
            m_subPropertyChain.add(std::make_tuple(this, property));
            // Emptied however the climb ends, so that one failure does not block every later change.
            struct SChainReset
            {
                Chain& chain;
                ~SChainReset() { chain.clear(); }
            } reset{m_subPropertyChain};
            parent->propagateToAncestors(m_subPropertyChain, m_parentProperty);
        }
    }

    // Climbs from the parent of the changed object and compares each ancestor's bindings with the
    // route taken so far. Say Color changes on a brush held in Foreground of a control: the chain
    // is (brush, Color), property is Foreground, and the control's bindings with the path
    // Foreground, Color match. If the control is itself held in Content, the next round adds
    // (control, Foreground) and looks for Content, Foreground, Color.
    void CDependencyObject::propagateToAncestors(Chain& chain, const CDependencyPropertyBase* property)
    {
        CDependencyObject* ancestor = this;
        const CDependencyPropertyBase* viaProperty = property;
        while (ancestor != nullptr)
        {
            // The newest link is the second name of a matching path, and the lists are searched
            // under that name.
            const CDependencyPropertyBase* last = std::get<1>(chain[chain.getSize() - 1]);
            const std::uint64_t pathLength = chain.getSize() + 1;
            auto list = ancestor->m_sourceBindings.find(last->m_nameHash);
            if (list != ancestor->m_sourceBindings.end())
            {
                _forEachLiveBinding(list->second, [&](CBinding* binding, CDependencyObject* target,
                                                      const CDependencyPropertyBase* targetProperty) {
                    if (binding == nullptr || binding->m_mode > 1 || binding->m_path.getSize() != pathLength ||
                        binding->m_path[0] != viaProperty->m_nameHash)
                    {
                        return;
                    }
                    for (std::uint64_t k = 1; k < pathLength; ++k)
                    {
                        // The chain runs from the changed object upwards and the path downwards,
                        // so they are compared in opposite directions. With two links and a path
                        // of three names, path[1] meets chain[1] and path[2] meets chain[0].
                        const CDependencyPropertyBase* link = std::get<1>(chain[chain.getSize() - k]);
                        if (binding->m_path[k] != link->m_nameHash)
                        {
                            return;
                        }
                    }
                    auto [origin, originProperty] = chain[0];
                    // The value is read from the object that changed, at the start of the chain,
                    // not from the ancestor holding the binding.
                    origin->updateBindingTarget(originProperty, target, targetProperty);
                });
            }
            CDependencyObject* next = ancestor->getParent();
            if (next == nullptr || ancestor->m_parentProperty == nullptr)
            {
                return;
            }
            // Added only once this ancestor is done, so the chain stays one shorter than the paths
            // being matched.
            chain.add(std::make_tuple(ancestor, viaProperty));
            viaProperty = ancestor->m_parentProperty;
            ancestor = next;
        }
    }

    // Copies this object's value of the source property into the target, or resets the target when
    // this object has no such value. The target is notified only if something changed, which also
    // ends a ring of bindings once the values agree.
    void CDependencyObject::updateBindingTarget(const CDependencyPropertyBase* sourceProperty,
                                                CDependencyObject* target,
                                                const CDependencyPropertyBase* targetProperty)
    {
        if (!sourceProperty->hasSameValueType(*targetProperty))
        {
            logPrint("Warning: Failed to update property target %s from source %s due to a mismatch in valuetype.\n",
                     targetProperty->m_name.getBuffer(), sourceProperty->m_name.getBuffer());
            return;
        }
        SDependencyValue* source = _findValue(sourceProperty->m_id);
        SDependencyValue* destination = target->_findValue(targetProperty->m_id);
        const CPropertyMetadataBase* metadata = targetProperty->getMetadata();
        // Metadata set on the target's entry takes precedence over that of its property.
        if (destination != nullptr && destination->m_metadata)
        {
            metadata = destination->m_metadata.get();
        }

        if (source != nullptr)
        {
            if (destination == nullptr)
            {
                destination = &target->addValue(targetProperty);
            }
            ScopedValue old(metadata->createValue(), SValueDeleter{metadata});
            const bool changed = metadata->setValueIfChanged(source->m_value, destination->m_value, old.get());
            // Bit 0 counts as a change even if the values are equal, because the inheritance step
            // in refreshValueOnParentChange depends on it.
            if (changed || (source->m_flags & 1) != (destination->m_flags & 1))
            {
                // Only bit 0 follows the source: source flags 1 and target flags 2 give 3.
                destination->m_flags = (destination->m_flags & ~1u) | (source->m_flags & 1u);
                target->notifyValueChanged(targetProperty, metadata, old.get(), destination->m_value, nullptr, 2);
            }
            return;
        }

        // The source has no stored value. A target without an entry, or with bit 0 already set,
        // needs no reset.
        if (destination == nullptr || (destination->m_flags & 1) != 0)
        {
            return;
        }
        destination->m_flags |= 1u;
        ScopedValue old(metadata->createValue(), SValueDeleter{metadata});
        // A newly made value stands in for the missing source and replaces the target's, with bit
        // 0 marking it as such.
        ScopedValue fresh(metadata->createValue(), SValueDeleter{metadata});
        if (metadata->setValueIfChanged(fresh.get(), destination->m_value, old.get()))
        {
            target->notifyValueChanged(targetProperty, metadata, old.get(), destination->m_value, nullptr, 2);
        }
    }

    void CDependencyObject::setParent(CDependencyObject* parent, const CDependencyPropertyBase* parentProperty)
    {
        // The same parent again changes nothing, so the property through which the object was
        // first attached stays as well.
        if (parent == getParent() || parent == this)
        {
            return;
        }
        // Both links are set before the refresh, which asks getParent whether bindings apply.
        m_parent = parent;
        m_parentProperty = parentProperty;
        // A refresh may run change hooks that write properties this object had no value for: the table
        // grows meanwhile, so the walk goes by a copy of the keys. Entries are nodes of their own and
        // stay where they are when the table grows.
        std::vector<std::uint64_t> ids;
        ids.reserve(m_values.size());
        for (const auto& entry : m_values)
        {
            ids.push_back(entry.first);
        }
        for (std::uint64_t id : ids)
        {
            // Looked up again for each key, since a hook run for an earlier one may have altered
            // the table.
            auto found = m_values.find(id);
            if (found != m_values.end())
            {
                refreshValueOnParentChange(found->second);
            }
        }
    }

    // Brings one value up to date after a move in the tree. A binding is followed only while there
    // is a parent; an unbound value with bit 0 set and inherited metadata only gets the hook call,
    // on detaching too.
    void CDependencyObject::refreshValueOnParentChange(SDependencyValue& value)
    {
        if (getParent() != nullptr && value.m_binding)
        {
            if (CDependencyObject* source = value.m_binding->m_source.get())
            {
                if (SDependencyValue* resolved = resolveBindingPath(source, value.m_binding->m_path, 0))
                {
                    source->updateBindingTarget(resolved->m_property.get(), this, value.m_property.get());
                }
                else
                {
                    logPrint("Warning: Failed to update the garget of a binding for property %s because the source "
                             "value could not be retrieved.\n",
                             value.m_property->m_name.getBuffer());
                }
            }
            else
            {
                // The source is gone, so the binding is dropped. The value counts as unbound from
                // here on and can still reach the inheritance step below.
                value.m_binding = nullptr;
            }
        }
        if (!value.m_binding && (value.m_flags & 1) != 0)
        {
            if (value.m_metadata && value.m_metadata->isInherited())
            {
                onPropertyChanged(value.m_property.get(), value.m_metadata.get());
            }
            else if (value.m_property->getMetadata()->isInherited())
            {
                onPropertyChanged(value.m_property.get(), value.m_property->getMetadata());
            }
        }
    }

    // Walks a path of name hashes to the entry it ends at. For Foreground, Color it finds the
    // Foreground entry, steps into the object held there and returns that object's Color entry.
    // The result is null for an empty path, for a name without a stored entry, and when a step
    // before the last holds no dependency object.
    CDependencyObject::SDependencyValue* CDependencyObject::resolveBindingPath(CDependencyObject* object,
                                                                               const CArray<std::uint64_t>& path,
                                                                               std::uint64_t firstIndex)
    {
        for (std::uint64_t i = firstIndex; i < path.getSize(); ++i)
        {
            auto found = object->m_valuesByName.find(path[i]);
            if (found == object->m_valuesByName.end())
            {
                return nullptr;
            }
            SDependencyValue* entry = found->second;
            if (i + 1 == path.getSize())
            {
                return entry;
            }
            object = entry->m_property->getMetadata()->asDependencyObject(entry->m_value);
            if (object == nullptr)
            {
                return nullptr;
            }
        }
        return nullptr;
    }

    void CDependencyObject::addChild(CDependencyObject* child)
    {
        CDependencyObject* current = child->getParent();
        if (current != nullptr && current != this)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Child already has a parent.\n");
        }
        // setParent would ignore this case silently; here it becomes an error.
        if (child == this)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Child cannot be == this.\n");
        }
        // The null property marks a plain child, not one held as a property value.
        child->setParent(this, nullptr);
    }

    void CDependencyObject::removeChild(CDependencyObject* child)
    {
        // A child without any parent passes this test, and setParent then returns at once, so
        // removing it twice does no harm.
        CDependencyObject* current = child->getParent();
        if (current != nullptr && current != this)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Child has a different parent.");
        }
        if (child == this)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Child cannot be == this.\n");
        }
        child->setParent(nullptr, nullptr);
    }
} // namespace Orvane::Engine
