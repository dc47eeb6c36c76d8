#pragma once

#include "IKernel/Resources/Properties/CPropertyValue.h"

namespace Orvane::Engine
{
    // A property whose changes are batched: the game writes the cached value freely and the property
    // takes it over at most once per ramp period. The wire record carries the cached value.
    template <typename T>
    class CPropertyCValue : public CPropertyValue<T>
    {
        using CPropertyBase::C_FLAG_AUTHORITY;
        using CPropertyBase::C_FLAG_AUTHORITY_ONLY;

    public:
        CPropertyCValue(CPropertyOwner* owner, const CString& name, const T& initialValue, std::uint32_t flags,
                        float rampPeriod)
            : CPropertyValue<T>(owner, name, initialValue, flags)
            , m_cachedValue(initialValue)
            , m_rampPeriod(rampPeriod)
            , m_rampTime(0.0f)
        {
        }

        void write(CStream* stream) override
        {
            this->_writeRecord(stream, m_cachedValue, true);
        }

        void writeValue(CStream* stream) override
        {
            this->_writeRecord(stream, m_cachedValue, false);
        }

        void ramp(float timeStep) override
        {
            m_rampTime += timeStep;
            if (!(m_rampTime > m_rampPeriod))
            {
                return;
            }
            m_rampTime = 0.0f;
            _takeOver();
        }

        // A received value also becomes the cached one, even when it was refused.
        void receiveValue(const T& value, void* context) override
        {
            CPropertyValue<T>::receiveValue(value, context);
            m_cachedValue = this->m_localValue;
        }

        // Takes the cached value over now.
        virtual void pushCachedValue()
        {
            m_rampTime = 0.0f;
            _takeOver();
        }

        // Ignored for an authority-only property on a side that is not the authority.
        void setCachedValue(const T& value)
        {
            if ((this->m_flags & C_FLAG_AUTHORITY_ONLY) != 0 && (this->m_flags & C_FLAG_AUTHORITY) == 0)
            {
                return;
            }
            m_cachedValue = value;
        }

        // Loading: every stored value, the cached one included, becomes this one, without notification.
        void setStoredValues(const T& value)
        {
            CPropertyValue<T>::setStoredValues(value);
            m_cachedValue = value;
        }

        const T& getCachedValue() const { return m_cachedValue; }

    private:
        void _takeOver()
        {
            if (!propertyValuesDiffer(m_cachedValue, this->m_localValue))
            {
                return;
            }
            this->setValue(m_cachedValue);
            if (propertyValuesDiffer(m_cachedValue, this->m_localValue))
            {
                logCurrentCallStack();
                logAssertFailure("m_cachedValue == m_localValue", ORVANE_SOURCE_FILE, __LINE__);
                breakIntoAttachedDebugger();
            }
        }

        T m_cachedValue;
        float m_rampPeriod;
        float m_rampTime;
    };

    extern template class CPropertyCValue<unsigned short>;
    extern template class CPropertyCValue<unsigned int>;
    extern template class CPropertyCValue<float>;
    extern template class CPropertyCValue<double>;
}
