/*
 * Fills the storage the base class set up for a structure-valued shader constant and deletes the
 * structure's type with it.
 */
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"

#include <cstring>

namespace Orvane::Engine
{
    CShaderConstantStruct::CShaderConstantStruct(const CString& name, std::uint32_t count, std::uint32_t stride,
                                                 CShaderConstantType* type, const void* initialValues, void* storage)
        : CShaderConstant(name, count, stride, storage), m_structType(type)
    {
        if (initialValues != nullptr)
        {
            std::memcpy(m_data, initialValues, getDataSize());
        }
        if (type == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader constant type!\n");
        }
    }

    CShaderConstantStruct::~CShaderConstantStruct()
    {
        // One type object must not be handed to two constants, since each would delete it in its
        // own destructor.
        delete m_structType;
    }
} // namespace Orvane::Engine
