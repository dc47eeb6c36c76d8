/*
 * Decides, per value type, when two property values count as the same and whether a value refers
 * to a dependency object. The choice is made at compile time: a type with its own STraits
 * specialization gets its rule, and the rest fall back to ==. Vectors, colours and matrices allow
 * a small tolerance, while single floats, thicknesses and corner radii must match exactly, with
 * NaN equal to NaN. Only counted references can yield a dependency object; the other types answer
 * null.
 */
#pragma once

#include "IGUI/New/SCornerRadius.h"
#include "IGUI/New/SSvgGradientStop.h"
#include "IGUI/New/SThickness.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace Orvane::Engine
{
    // A declaration is enough here, as only pointers to it are handed out.
    class CDependencyObject;

    namespace PropertyValues
    {
        // 2^-23: vectors, colours and matrices compare with this tolerance per component.
        inline constexpr float Epsilon = 1.1920929e-7f;

        // Equal, or both NaN: a property holding a NaN can still be told apart from every number.
        inline bool floatEqual(float a, float b)
        {
            // Plain == makes 0.0 and -0.0 equal, but a NaN unequal even to itself, hence the
            // second test.
            return a == b || (std::isnan(a) && std::isnan(b));
        }

        // The tolerance is absolute, not relative. 1.0 and the next float above it differ by
        // exactly 2^-23 and pass; from 2.0 upward neighbouring floats are at least 2^-22 apart, so
        // only identical values pass.
        inline bool nearlyEqual(const float* a, const float* b, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                // Written as a negated <= so that a NaN difference counts as unequal; a plain >
                // would let it through.
                if (!(std::fabs(a[i] - b[i]) <= Epsilon))
                {
                    return false;
                }
            }
            return true;
        }

        inline bool exactlyEqual(const float* a, const float* b, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                if (!floatEqual(a[i], b[i]))
                {
                    return false;
                }
            }
            return true;
        }

        template <typename T>
        struct SIsRefPtr : std::false_type
        {
        };
        // Matches the bare CRefPtr type only; a const or reference-qualified one falls to the
        // false case above. Object names the type pointed to.
        template <typename X>
        struct SIsRefPtr<CRefPtr<X>> : std::true_type
        {
            using Object = X;
        };

        // How property values of type T compare and whether they hold a dependency object.
        // Enumerations, integers and bool compare with ==.
        template <typename T>
        struct STraits
        {
            static bool areEqual(const T& a, const T& b) { return a == b; }
            static CDependencyObject* asDependencyObject(const T&) { return nullptr; }
        };

        // Without this specialization the general == would make a NaN property differ from itself.
        template <>
        struct STraits<float>
        {
            static bool areEqual(float a, float b) { return floatEqual(a, b); }
            static CDependencyObject* asDependencyObject(float) { return nullptr; }
        };

        template <>
        struct STraits<SVec2DF>
        {
            // Reads x and y as an array of two floats, so they must stay adjacent and in this
            // order.
            static bool areEqual(const SVec2DF& a, const SVec2DF& b) { return nearlyEqual(&a.x, &b.x, 2); }
            static CDependencyObject* asDependencyObject(const SVec2DF&) { return nullptr; }
        };

        template <>
        struct STraits<SColorF>
        {
            static bool areEqual(const SColorF& a, const SColorF& b) { return nearlyEqual(&a.r, &b.r, 4); }
            static CDependencyObject* asDependencyObject(const SColorF&) { return nullptr; }
        };

        template <>
        struct STraits<SMatrix44F>
        {
            static bool areEqual(const SMatrix44F& a, const SMatrix44F& b) { return nearlyEqual(a.m, b.m, 16); }
            static CDependencyObject* asDependencyObject(const SMatrix44F&) { return nullptr; }
        };

        template <>
        struct STraits<SThickness<float>>
        {
            static bool areEqual(const SThickness<float>& a, const SThickness<float>& b)
            {
                // Walks left, top, right and bottom as four consecutive floats; a field added to
                // the struct needs a new count here.
                return exactlyEqual(&a.left, &b.left, 4);
            }
            static CDependencyObject* asDependencyObject(const SThickness<float>&) { return nullptr; }
        };

        template <>
        struct STraits<SCornerRadius>
        {
            static bool areEqual(const SCornerRadius& a, const SCornerRadius& b)
            {
                // Relies on the four radii being consecutive floats, starting at topLeft.
                return exactlyEqual(&a.topLeft, &b.topLeft, 4);
            }
            static CDependencyObject* asDependencyObject(const SCornerRadius&) { return nullptr; }
        };

        // A string without a block answers one shared empty text for its buffer.
        inline bool hasBuffer(const CString& s)
        {
            static const CString withoutBlock;
            // Compares addresses, not text, so an empty string with a block of its own still
            // answers true.
            return s.getBuffer() != withoutBlock.getBuffer();
        }

        template <>
        struct STraits<CString>
        {
            // An empty string that owns a block is not the same value as one that owns none.
            static bool areEqual(const CString& a, const CString& b)
            {
                if (hasBuffer(a) != hasBuffer(b))
                {
                    return false;
                }
                // Both sides are in the same state here: two strings without a block are equal,
                // two with one compare by content.
                return !hasBuffer(a) || a == b;
            }
            static CDependencyObject* asDependencyObject(const CString&) { return nullptr; }
        };

        template <>
        struct STraits<CArray<SSvgGradientStop>>
        {
            static bool areEqual(const CArray<SSvgGradientStop>& a, const CArray<SSvgGradientStop>& b)
            {
                if (&a == &b)
                {
                    return true;
                }
                // Compares bytes, so 0.0 and -0.0 differ while identical NaN bits match. Three
                // stops make 3 * 20 = 60 bytes; the asserted size leaves no padding beside the
                // floats. Two empty arrays are equal without their data pointers reaching memcmp.
                return a.getSize() == b.getSize() &&
                       (a.getSize() == 0 ||
                        std::memcmp(a.getData(), b.getData(), a.getSize() * sizeof(SSvgGradientStop)) == 0);
            }
            static CDependencyObject* asDependencyObject(const CArray<SSvgGradientStop>&) { return nullptr; }
        };

        // Counted references compare by object; those to dependency objects (brushes, widgets) hand
        // the object out so that it can be linked to its holder.
        template <typename X>
        struct STraits<CRefPtr<X>>
        {
            // Two separate objects with the same contents are different values.
            static bool areEqual(const CRefPtr<X>& a, const CRefPtr<X>& b) { return a.get() == b.get(); }
            static CDependencyObject* asDependencyObject(const CRefPtr<X>& value)
            {
                // Decided at compile time, so the pointer conversion is not compiled for unrelated
                // types. X must be a complete type where this is used, or its base class cannot be
                // determined.
                if constexpr (std::is_base_of_v<CDependencyObject, X>)
                {
                    return value.get();
                }
                else
                {
                    return nullptr;
                }
            }
        };
    } // namespace PropertyValues
} // namespace Orvane::Engine
