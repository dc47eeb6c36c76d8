#pragma once

#include "IRenderer/3DRenderer/CShaderConstant.h"

namespace Orvane::Engine
{
    class CShaderConstantType;

    // A constant whose value is a structure, or an array of them; it owns the structure's type.
    class CShaderConstantStruct : public CShaderConstant
    {
    public:
        // Takes the type. Storage is external (inside a buffer's value block) or, when null, owned;
        // initial values (count × stride bytes) are copied into it when given.
        CShaderConstantStruct(const CString& name, std::uint32_t count, std::uint32_t stride, CShaderConstantType* type,
                              const void* initialValues, void* storage);
        ~CShaderConstantStruct() override;

        bool isStruct() const override { return true; }
        const CShaderConstantType* getStructType() const { return m_structType; }

    private:
        CShaderConstantType* m_structType;
    };
} // namespace Orvane::Engine
