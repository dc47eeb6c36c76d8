#pragma once

#include "IGUI/New/CDependencyObject.h"
#include "IKernel/Types/CString.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace Orvane::Engine::Tests
{
    // One registered property as a table states it: its handle, names, flags and default.
    struct SPropertyRow
    {
        const CDependencyPropertyBase* property;
        const char* name;
        std::int32_t metadataFlags;
        std::int32_t registerFlag;
        const std::type_info* valueType;
        std::int32_t actualRegisterFlag;
        // Whether the object reads the table's default.
        std::function<bool(const CDependencyObject&)> readsDefault;
    };

    // Floats by their bits (so NaN patterns count), strings by text, references by object, the
    // rest by bytes.
    template <typename T>
    bool sameValue(const T& a, const T& b)
    {
        if constexpr (std::is_same_v<T, float>)
        {
            return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
        }
        else if constexpr (std::is_same_v<T, CString>)
        {
            return a.getLength() == b.getLength() && std::strcmp(a.getBuffer(), b.getBuffer()) == 0;
        }
        else if constexpr (PropertyValues::SIsRefPtr<T>::value)
        {
            return a.get() == b.get();
        }
        else
        {
            static_assert(std::is_trivially_copyable_v<T>);
            return std::memcmp(&a, &b, sizeof(T)) == 0;
        }
    }

    template <typename T>
    SPropertyRow propertyRow(const CRefPtr<CDependencyProperty<T>>& property, const char* name,
                             std::int32_t metadataFlags, std::int32_t registerFlag, T expected)
    {
        const CDependencyProperty<T>* raw = property.get();
        return SPropertyRow{raw, name, metadataFlags, registerFlag, &typeid(T), raw != nullptr ? raw->m_flags : -1,
                            [raw, expected](const CDependencyObject& object) {
                                return sameValue(object.getValue<T>(raw), expected);
                            }};
    }

    // Checks every row: the handle is registered under (name, owner), the flags, and the default
    // that a fresh object without parent reads.
    inline void expectPropertyTable(const char* owner, const std::vector<SPropertyRow>& rows)
    {
        auto object = make_dependency_object<CDependencyObject>();
        for (const SPropertyRow& row : rows)
        {
            ASSERT_NE(row.property, nullptr) << row.name;
            EXPECT_STREQ(row.property->m_name.getBuffer(), row.name);
            EXPECT_STREQ(row.property->m_ownerTypeName.getBuffer(), owner) << row.name;
            EXPECT_EQ(row.property->m_key, makePropertyKey(row.name, owner)) << row.name;
            EXPECT_TRUE(row.property->hasValueType(*row.valueType)) << row.name;
            EXPECT_EQ(row.property->getMetadata()->getFlags(), row.metadataFlags) << row.name;
            EXPECT_EQ(row.actualRegisterFlag, row.registerFlag) << row.name;
            EXPECT_TRUE(row.readsDefault(*object)) << row.name;
        }
    }
} // namespace Orvane::Engine::Tests
