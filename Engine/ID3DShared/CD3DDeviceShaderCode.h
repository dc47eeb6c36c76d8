#pragma once

#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/Device/CRenderingSystem.h"
#include "Platform/D3DCompiler/CBlob.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Compiled shader code held in a compiler blob, with the entry point and stage it was made for.
    class CD3DDeviceShaderCode : public CDeviceShaderCode
    {
    public:
        // Adds a reference to the blob.
        CD3DDeviceShaderCode(D3DCompiler::CBlob* blob, const CString& entryPoint, std::uint32_t shaderType);
        ~CD3DDeviceShaderCode() override;

        const void* getBytes() const override;
        std::uint64_t getSize() const override;

        const CString& getEntryPoint() const { return m_entryPoint; }
        std::uint32_t getShaderType() const { return m_shaderType; }
        D3DCompiler::CBlob* getBlob() const { return m_blob; }

    private:
        CString m_entryPoint;
        std::uint32_t m_shaderType;
        D3DCompiler::CBlob* m_blob;
    };
} // namespace Orvane::Engine
