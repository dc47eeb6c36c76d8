/*
 * Gives dependency properties their identity and files them in the registry of their value type. A
 * name and an owner type name are hashed into one key, the constructor stores it beside the value
 * id, and _register inserts the property under it with the write lock held. A constant at
 * namespace scope also forces the registries and locks of the listed value types into existence
 * before main.
 */
#include "IGUI/New/CDependencyPropertyBase.h"

#include "IGUI/New/CBrush.h"
#include "IGUI/New/CDependencyProperty.h"
#include "IGUI/New/CFontFamily.h"
#include "IGUI/New/CResourceDictionary.h"
#include "IGUI/New/SCornerRadius.h"
#include "IGUI/New/SThickness.h"
#include "IGUI/New/TFlowDirection.h"
#include "IGUI/New/TFontStretch.h"
#include "IGUI/New/TFontStyle.h"
#include "IGUI/New/TFontTypography.h"
#include "IGUI/New/TTextAlignment.h"
#include "IGUI/New/TUIAlignment.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CWin32RWLockFavorWriters.h"
#include "IKernel/System/CWriteLockGuard.h"
#include "IKernel/Types/HashString64.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Builds the registry and then the lock of every property value type before main, in one
        // fixed order, so that exit tears them down in the reverse order. Kept in this file because
        // every program that registers a property links it. A value type whose class joins the
        // module later gets its place in this list.
        template <typename... T>
        struct SRegistryOrder
        {
            // Only the side effect of these calls matters: the first call to an accessor
            // constructs its function-local static. The comma fold runs left to right, so list
            // order is construction order, except for a static that an earlier initialiser has
            // already touched.
            SRegistryOrder()
            {
                ((CDependencyProperty<T>::_getRegistry(), CDependencyProperty<T>::_getRegistryLock()), ...);
            }
        };

        const SRegistryOrder<SColorF, CArray<SSvgGradientStop>, SVec2DF, float, unsigned int, TFontStyle, TFontStretch,
                             CRefPtr<CBrush>, CRefPtr<CFontFamily>, TFlowDirection, bool, SThickness<float>, SCornerRadius, TTextAlignment,
                             TLineStackingStrategy, TUIHorizontalAlignment, TUIVerticalAlignment, CString,
                             CRefPtr<CResourceDictionary>, int, TFontFraction, TFontVariants,
                             TFontCapitals, TFontNumeralStyle, TFontNumeralAlignment, TFontEastAsianWidths,
                             TFontEastAsianLanguage, SMatrix44F>
            s_registryOrder;
    } // namespace

    // The text must not be null, because strlen reads it.
    std::uint64_t makePropertyNameHash(const char* text)
    {
        constexpr std::uint64_t k2 = 0x9ae16a3b2f90404full;
        constexpr std::uint64_t kMul = 0x9ddfea08eb382d69ull;
        const std::uint64_t h = hashString64(text, std::strlen(text));
        // The general mix XORs the high half in before each of the first two multiplications; with
        // a zero high half both XORs drop out. The subtraction may wrap, which is well defined for
        // unsigned values.
        std::uint64_t a = (h - k2) * kMul;
        a ^= a >> 47;
        std::uint64_t b = a * kMul;
        b ^= b >> 47;
        return b * kMul;
    }

    std::uint64_t makePropertyKey(const char* name, const char* ownerTypeName)
    {
        return makePropertyNameHash(name) ^ makePropertyNameHash(ownerTypeName);
    }

    // A fresh registration passes the same number as key and id, while addOwner passes a new key
    // with the source's id. The name hash leaves the owner out, so properties of the same name
    // share it.
    CDependencyPropertyBase::CDependencyPropertyBase(const std::type_info& valueType, const char* name,
                                                     const char* ownerTypeName, std::uint64_t key, std::uint64_t id)
        : m_valueType(&valueType)
        , m_name(name)
        , m_ownerTypeName(ownerTypeName)
        , m_key(key)
        , m_id(id)
        , m_nameHash(makePropertyNameHash(name != nullptr ? name : ""))
    {
    }

    CDependencyPropertyBase::~CDependencyPropertyBase() = default;

    void CDependencyPropertyBase::_register(Registry& registry, CWin32RWLockFavorWriters& lock,
                                            const CRefPtr<CDependencyPropertyBase>& property)
    {
        // The inner scope releases the lock before the result is checked, so the exception is
        // raised with the lock free.
        bool inserted = false;
        {
            CWriteLockGuard guard(&lock);
            inserted = registry.emplace(property->m_key, property).second;
        }
        if (!inserted)
        {
            // A clash needs the same value type, since each has its own map. Name "A" with owner
            // "B" also clashes with name "B" and owner "A".
            ORVANE_RAISE(CInternalErrorException, "Attempted to create a duplicate dependency property.\n");
        }
    }
} // namespace Orvane::Engine
