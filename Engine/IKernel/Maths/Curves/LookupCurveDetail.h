/*
 * Keeps a curve as two parallel arrays in ascending parameter order. addKey finds the insertion
 * point and readXML feeds its keys through it, while getValue bisects that order to find the pair
 * of keys to blend. The writers walk the arrays as stored.
 */
#pragma once

// Shared implementation of the three lookup curves; included by their .cpp files only. Traits give
// the value type's XML, binary and arithmetic forms; raise throws from the curve's own source file.

#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFile.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdlib>

namespace Orvane::Engine::LookupCurveDetail
{
    using RaiseFunction = void (*)(const char* message);

    template <class T>
    void addKey(CArray<float>& params, CArray<T>& values, float param, const T& value, RaiseFunction raise)
    {
        const std::uint64_t n = params.getSize();
        std::uint64_t at;
        if (n == 0)
        {
            at = 0;
        }
        else if (n == 1)
        {
            at = param >= params[0] ? 1 : 0;
        }
        else if (!(param >= params[0]))
        {
            at = 0;
        }
        else if (param > params[n - 1])
        {
            at = n;
        }
        else
        {
            // Here n is at least 2 and param lies within the ends. param never exceeds params[hi],
            // so hi closes in on the first later key not below it. With keys 0, 10, 20, adding 10
            // gives index 1, before the existing 10; adding 0 also gives 1, after the first key.
            std::uint64_t lo = 0;
            std::uint64_t hi = n - 1;
            while (hi - lo > 1)
            {
                const std::uint64_t mid = (lo + hi) / 2;
                if (param > params[mid])
                {
                    lo = mid;
                }
                else
                {
                    hi = mid;
                }
            }
            if (hi != lo + 1)
            {
                raise("Invalid LUT index\n");
            }
            at = hi;
        }
        // Both inserts use one index, or values would no longer match their parameters.
        params.insertAt(at, param);
        values.insertAt(at, value);
    }

    template <class T, class Traits>
    T getValue(const CArray<float>& params, const CArray<T>& values, const T& defaultValue, float t,
               RaiseFunction raise)
    {
        const std::uint64_t n = params.getSize();
        const float* p = params.getData();
        // A single key is not enough to interpolate, so even its own parameter gives the default.
        // Both ends count as inside; the negated test also sends a NaN here.
        if (n < 2 || !(t >= p[0]) || t > p[n - 1])
        {
            return defaultValue;
        }
        std::uint64_t lo = 0;
        std::uint64_t hi = n - 1;
        // With keys 0, 10, 20, t = 12.5 ends at lo = 1, hi = 2 and f = 0.25. A t equal to an inner
        // key ends with that key as hi.
        while (hi - lo > 1)
        {
            const std::uint64_t mid = (lo + hi) / 2;
            if (t > p[mid])
            {
                lo = mid;
            }
            else
            {
                hi = mid;
            }
        }
        if (hi != lo + 1)
        {
            raise("Invalid LUT index\n");
        }
        if (t < p[lo] || t > p[hi])
        {
            raise("Invalid LUT param\n");
        }
        const float d = p[hi] - p[lo];
        // Keys no further apart than float epsilon would make the division meaningless, so their
        // values are averaged.
        const float f = d > 1.1920929e-7f ? MSaturate((t - p[lo]) / d) : 0.5f;
        return Traits::blend(values.getData()[lo], values.getData()[hi], f);
    }

    template <class T, class Traits>
    void readXML(CXMLNode* owner, const CString& name, CArray<float>& params, CArray<T>& values, T& defaultValue,
                 RaiseFunction raise)
    {
        if (owner == nullptr)
        {
            return;
        }
        CXMLNode* curve = owner->getChild(name);
        // A missing element is recognised by an empty node, not a null pointer.
        if (curve->isEmpty())
        {
            return;
        }
        const int count = std::atoi(curve->getAttribute("NbKeys", "").getBuffer());
        // Read before the keys, which use it as their fallback.
        defaultValue = Traits::readDefault(*curve);
        CArray<CXMLNode*> keys = curve->getChildren("Key");
        // A negative count turns into the largest 64-bit value, which no real key list matches. A
        // missing or non-numeric count reads as 0 and fits only a curve without keys.
        if (keys.getSize() != static_cast<std::uint64_t>(count < 0 ? -1 : count))
        {
            raise("Invalid number of keys in curve\n");
        }
        for (std::uint64_t i = 0; i < keys.getSize(); ++i)
        {
            CXMLNode* key = keys[i];
            // Inserting by parameter means the keys may stand in any order in the XML.
            addKey(params, values, key->getAttributeFloat("Param", 0.0f), Traits::readKey(*key, defaultValue), raise);
        }
    }

    template <class T, class Traits>
    void writeXML(CXMLNode* parent, const CString& name, const CArray<float>& params, const CArray<T>& values,
                  const T& defaultValue)
    {
        CXMLNode* curve = parent->createChild(name);
        // readXML compares this number with the Key children, so it must equal the number written
        // below.
        curve->setAttributeUInt64("NbKeys", params.getSize());
        Traits::writeDefault(*curve, defaultValue);
        for (std::uint64_t i = 0; i < params.getSize(); ++i)
        {
            CXMLNode* key = curve->createChild("Key");
            key->setAttribute("Param", CString(params[i]));
            Traits::writeKey(*key, values[i]);
        }
    }

    inline void writeFloat(CFile& file, float value)
    {
        // Writes the bytes as they lie in memory, so the file takes the host's byte order.
        file.write(&value, sizeof(value));
    }

    template <class T, class Traits>
    void serialize(CFile& file, const CArray<float>& params, const CArray<T>& values, const T& defaultValue)
    {
        Traits::writeBinary(file, defaultValue);
        // The loop runs to the narrowed count, so the number stored matches the keys that follow.
        const std::uint32_t count = static_cast<std::uint32_t>(params.getSize());
        file.write(&count, sizeof(count));
        for (std::uint32_t i = 0; i < count; ++i)
        {
            writeFloat(file, params[i]);
            Traits::writeBinary(file, values[i]);
        }
    }
} // namespace Orvane::Engine::LookupCurveDetail
