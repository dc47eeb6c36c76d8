#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    class CFile;
    class CString;
    class CXMLNode;

    // SVec3DF curve: piecewise-linear between keys sorted by parameter, the default outside them.
    class CVec3DFLUT
    {
    public:
        CVec3DFLUT();
        // Reads the child curve of that name ("NbKeys", a "Default" child and "Key" children with "Param"
        // and X, Y, Z); a missing element gives an empty curve. A key count that disagrees with the keys raises.
        CVec3DFLUT(CXMLNode* owner, const CString& name);
        virtual ~CVec3DFLUT();

        virtual void toXML(CXMLNode* parent, const CString& name) const;
        // Default, key count (u32), then parameter and value per key, little-endian.
        virtual void serialize(CFile& file) const;

        void addKey(float param, const SVec3DF& value);
        SVec3DF getValue(float param) const;

        const SVec3DF& getDefault() const { return m_default; }
        void setDefault(const SVec3DF& value) { m_default = value; }
        std::uint32_t getKeyCount() const { return static_cast<std::uint32_t>(m_params.getSize()); }
        float getKeyParam(std::uint32_t index) const { return m_params[index]; }
        const SVec3DF& getKeyValue(std::uint32_t index) const { return m_values[index]; }

    private:
        SVec3DF m_default;
        CArray<SVec3DF> m_values;
        CArray<float> m_params;
    };
} // namespace Orvane::Engine
