#pragma once

#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    class CFile;
    class CString;
    class CXMLNode;

    // Float curve: piecewise-linear between keys sorted by parameter, the default outside them.
    class C1DLookup
    {
    public:
        C1DLookup();
        // Reads the child curve of that name ("NbKeys", "Default", "Key" children with "Param" and
        // "Value"); a missing element gives an empty curve. A key count that disagrees with the keys raises.
        C1DLookup(CXMLNode* owner, const CString& name);
        C1DLookup(const C1DLookup& other);
        C1DLookup& operator=(const C1DLookup& other) = default;
        virtual ~C1DLookup();

        virtual void toXML(CXMLNode* parent, const CString& name) const;
        // Default, key count (u32), then parameter and value per key, little-endian.
        virtual void serialize(CFile& file) const;

        void addKey(float param, float value);
        float getValue(float param) const;

        float getDefault() const { return m_default; }
        void setDefault(float value) { m_default = value; }
        std::uint32_t getKeyCount() const { return static_cast<std::uint32_t>(m_params.getSize()); }
        float getKeyParam(std::uint32_t index) const { return m_params[index]; }
        float getKeyValue(std::uint32_t index) const { return m_values[index]; }

    private:
        float m_default = 0.0f;
        CArray<float> m_values;
        CArray<float> m_params;
    };
} // namespace Orvane::Engine
