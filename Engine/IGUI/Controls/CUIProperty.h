#pragma once

#include "IGUI/Controls/CUIPropertyOwner.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cmath>
#include <functional>

namespace Orvane::Engine
{
    // A named, observable setting of a UI object. It enters itself with its owner on construction and
    // leaves on destruction; callbacks run in the order added whenever the value really changes.
    class CUIProperty
    {
    public:
        using Callback = std::function<void(CUIProperty*)>;

        CUIProperty(CUIPropertyOwner* owner, const CNameTag& name);
        virtual ~CUIProperty();
        CUIProperty(const CUIProperty&) = delete;
        CUIProperty& operator=(const CUIProperty&) = delete;

        void addOnChanged(Callback&& callback);

        CWeakPtr<CUIPropertyOwner> m_owner;
        CNameTag m_name;
        CArray<Callback> m_callbacks;

    protected:
        // The count is read again before each call: a callback may add callbacks or set values.
        void _runCallbacks();
    };

    namespace UIPropertyEquality
    {
        // Differences up to 2^-23 count as equal; a NaN difference is not larger.
        constexpr float Tolerance = 1.0f / 8388608.0f;

        inline bool componentsEqual(float a, float b)
        {
            return !(std::fabs(a - b) > Tolerance);
        }

        template <typename T> bool equals(const T& a, const T& b)
        {
            return a == b;
        }
        // A NaN on either side counts as equal, so NaN never changes a value.
        inline bool equals(const float& a, const float& b)
        {
            return a == b || std::isnan(a) || std::isnan(b);
        }
        inline bool equals(const SVec2DF& a, const SVec2DF& b)
        {
            return componentsEqual(a.x, b.x) && componentsEqual(a.y, b.y);
        }
        inline bool equals(const SVec4DF& a, const SVec4DF& b)
        {
            return componentsEqual(a.x, b.x) && componentsEqual(a.y, b.y) && componentsEqual(a.z, b.z) &&
                   componentsEqual(a.w, b.w);
        }
        template <typename U> bool equals(const CRefPtr<U>& a, const CRefPtr<U>& b)
        {
            return a.get() == b.get();
        }
    } // namespace UIPropertyEquality

    template <typename T> class CUIPropertyValue : public CUIProperty
    {
    public:
        CUIPropertyValue(CUIPropertyOwner* owner, const CNameTag& name, const T& initial)
            : CUIProperty(owner, name), m_value(initial)
        {
        }

        // Stores a value that differs from the current one by the type's rule, then runs the callbacks.
        virtual void setValue(const T& value)
        {
            if (UIPropertyEquality::equals(value, m_value))
            {
                return;
            }
            m_value = value;
            _runCallbacks();
        }

        const T& getValue() const { return m_value; }

        T m_value;
    };
} // namespace Orvane::Engine
