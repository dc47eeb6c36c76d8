// Transform matrices and per-instance data of the generated shaders.

#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec4DF.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace MaterialCompilerMatrices
    {
        // Shader constant types of the temporaries.
        constexpr int LocalFloat4 = 2;
        constexpr int LocalFloat3 = 5;
        constexpr int LocalFloat2 = 6;

        const char* temporary(CMaterialCompiler& compiler, SMaterialCompilerContext& context, CMaterialNode* owner,
                              const CString& name, int type)
        {
            if (!compiler.hasLocalVariable(name, context))
            {
                compiler.declareLocalVariable(owner, name, context, type, nullptr);
            }
            return name.getBuffer();
        }

        // Copies a default into one member of the first per-instance element, when the element has it.
        void writeDefault(const CShaderConstantType& type, std::uint8_t* element, std::uint32_t stride, const char* member,
                          const void* value, std::uint32_t size)
        {
            const SShaderConstantMemberInfo* info = type.findMember(CString(member).getHash());
            if (info == nullptr)
            {
                return;
            }
            if (info->m_elementSize != 0 && info->m_elementSize < size)
            {
                size = info->m_elementSize;
            }
            if (info->m_offset >= stride)
            {
                return;
            }
            if (size > stride - info->m_offset)
            {
                size = stride - info->m_offset;
            }
            std::memcpy(element + info->m_offset, value, size);
        }
    } // namespace MaterialCompilerMatrices

    const char* CMaterialCompiler::tempVec4(SMaterialCompilerContext& context, CMaterialNode* owner)
    {
        static const CString name("_orvane_tempVec4DF");
        return MaterialCompilerMatrices::temporary(*this, context, owner, name, MaterialCompilerMatrices::LocalFloat4);
    }

    const char* CMaterialCompiler::tempVec3(SMaterialCompilerContext& context, CMaterialNode* owner)
    {
        static const CString name("_orvane_tempVec3DF");
        return MaterialCompilerMatrices::temporary(*this, context, owner, name, MaterialCompilerMatrices::LocalFloat3);
    }

    const char* CMaterialCompiler::tempVec2(SMaterialCompilerContext& context, CMaterialNode* owner)
    {
        static const CString name("_orvane_tempVec2DF");
        return MaterialCompilerMatrices::temporary(*this, context, owner, name, MaterialCompilerMatrices::LocalFloat2);
    }

    void CMaterialCompiler::initInstanceDefaults(CShaderTechnique* technique)
    {
        using MaterialCompilerMatrices::writeDefault;
        CShaderConstant* constant = nullptr;
        if (technique == nullptr || technique->findConstantId("_orvane_instances", &constant) == CShaderTechnique::InvalidConstantID ||
            constant == nullptr || !constant->isStruct())
        {
            return;
        }
        const CShaderConstantType* type = static_cast<CShaderConstantStruct*>(constant)->getStructType();
        const std::uint32_t stride = constant->getStride();
        std::uint8_t* element = constant->getData();
        if (type == nullptr || element == nullptr || stride == 0)
        {
            return;
        }
        constant->markDirty(0, stride);
        const SMatrix44F identity;
        const SVec4DF uvs(0.0f, 0.0f, 1.0f, 1.0f);
        const SVec4DF ones(1.0f, 1.0f, 1.0f, 1.0f);
        writeDefault(*type, element, stride, "_orvane_matW", &identity, sizeof(identity));
        writeDefault(*type, element, stride, "_orvane_particleUVs", &uvs, sizeof(uvs));
        writeDefault(*type, element, stride, "_orvane_particleColor", &ones, sizeof(ones));
        writeDefault(*type, element, stride, "_orvane_particleSize", &ones, sizeof(ones));
    }
} // namespace Orvane::Engine
