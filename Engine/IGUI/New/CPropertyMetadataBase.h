#pragma once

#include "IKernel/Patterns/CReferenced.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDependencyObject;

    // The untyped face of property metadata: dependency objects keep values as opaque storage and
    // reach the value type's code only through these operations. "Value" is storage holding a T.
    class CPropertyMetadataBase : public CReferenced
    {
    public:
        virtual std::uint32_t getValueSize() const = 0;
        // New storage holding the default value.
        virtual void* createValue() const = 0;
        // Destroys storage made by createValue; null is ignored.
        virtual void deleteValue(void* value) const = 0;
        virtual std::int32_t getFlags() const = 0;
        // Copies newValue into stored unless they are equal; the replaced value is moved into oldValue
        // when given. True when stored changed.
        virtual bool setValueIfChanged(const void* newValue, void* stored, void* oldValue) const = 0;
        virtual void setValue(const void* newValue, void* stored, void* oldValue) const = 0;
        virtual CDependencyObject* asDependencyObject(const void* value) const = 0;
        virtual void getDefaultValue(void* out) const = 0;
        virtual void moveValue(void* source, void* destination) const = 0;
        virtual void invokeChangedCallbacks(CDependencyObject* object, const void* oldValue,
                                            const void* newValue) const = 0;
        virtual bool areEqual(const void* a, const void* b) const = 0;

        // Bit 0: values are inherited from the parent object.
        bool isInherited() const { return (getFlags() & 1) != 0; }
    };
} // namespace Orvane::Engine
