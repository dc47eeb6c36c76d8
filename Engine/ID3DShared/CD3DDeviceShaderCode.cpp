/*
 * Ties a compiler blob's lifetime to the object that exposes its bytes: the constructor takes one
 * reference and the destructor gives it back. A null blob is accepted and reads as a null pointer
 * with size 0.
 */
#include "ID3DShared/CD3DDeviceShaderCode.h"

namespace Orvane::Engine
{
    CD3DDeviceShaderCode::CD3DDeviceShaderCode(D3DCompiler::CBlob* blob, const CString& entryPoint,
                                               std::uint32_t shaderType)
        : m_entryPoint(entryPoint), m_shaderType(shaderType), m_blob(blob)
    {
        if (m_blob != nullptr)
        {
            m_blob->addRef();
        }
    }

    CD3DDeviceShaderCode::~CD3DDeviceShaderCode()
    {
        if (m_blob != nullptr)
        {
            m_blob->release();
        }
    }

    const void* CD3DDeviceShaderCode::getBytes() const
    {
        return m_blob != nullptr ? m_blob->getBufferPointer() : nullptr;
    }

    std::uint64_t CD3DDeviceShaderCode::getSize() const
    {
        return m_blob != nullptr ? m_blob->getBufferSize() : 0;
    }
} // namespace Orvane::Engine
