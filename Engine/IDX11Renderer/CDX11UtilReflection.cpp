// Shader reflection into the renderer's constant buffers and the stages' binding tables.

#include "IDX11Renderer/CDX11Util.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/3DRenderer/CDX11Shader.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "Platform/D3DCompiler/CShaderReflection.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvane::Engine
{
    namespace DX11UtilReflectionDetail
    {
        struct SReflectedSampler
        {
            std::string m_name;
            std::uint32_t m_bindPoint;
            std::uint32_t m_count;
        };

        const char* nameOf(const char* name)
        {
            return name != nullptr ? name : "";
        }

        void freeMembers(CArray<SShaderConstantMemberInfo*>& members)
        {
            for (std::uint64_t i = 0; i < members.getSize(); ++i)
            {
                delete members[i];
            }
            members.clear();
        }

        void freeConstants(CArray<CShaderConstant*>& constants)
        {
            for (std::uint64_t i = 0; i < constants.getSize(); ++i)
            {
                delete constants[i];
            }
            constants.clear();
        }

        // The constant of one variable of a new buffer, with its storage in the buffer's block; null when its
        // descriptions cannot be read.
        CShaderConstant* makeConstant(const CString& shaderName, D3DCompiler::CShaderReflectionVariable* variable,
                                      std::uint8_t* block)
        {
            D3DCompiler::SShaderVariableDesc variableDesc;
            Platform::TResult result = variable->getDesc(&variableDesc);
            if (D3DCompiler::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to load variable description for shader '%s'!\n",
                                      shaderName.getBuffer());
                return nullptr;
            }
            D3DCompiler::CShaderReflectionType* type = variable->getType();
            D3DCompiler::SShaderTypeDesc typeDesc;
            result = type->getDesc(&typeDesc);
            if (D3DCompiler::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to load variable type description for shader '%s'!\n",
                                      shaderName.getBuffer());
                return nullptr;
            }
            const std::uint32_t count = std::max(typeDesc.elements, 1u);
            std::uint8_t* storage = block + variableDesc.startOffset;
            const CString name(nameOf(variableDesc.name));
            if (typeDesc.typeClass != D3DCompiler::TVariableClass::Struct)
            {
                return new CShaderConstant(name, CDX11Util::getShaderConstantType(typeDesc), count,
                                           variableDesc.defaultValue, storage);
            }
            const std::uint32_t size = CDX11Util::getStructSize(type);
            CArray<SShaderConstantMemberInfo*> members;
            try
            {
                CDX11Util::collectStructMembers(type, members);
                // A structure without members throws the range check here.
                (void)members[0];
                for (std::uint64_t i = 0; i < members.getSize(); ++i)
                {
                    if (std::uint64_t(members[i]->m_offset) + members[i]->m_elementSize > size)
                    {
                        ORVANE_RAISE(CInvalidOperationException, "Invalid member offset/size\n");
                    }
                }
            }
            catch (...)
            {
                freeMembers(members);
                throw;
            }
            CShaderConstantType* structType = CShaderConstantType::create(
                CString(nameOf(typeDesc.name)), members.getData(), static_cast<std::uint32_t>(members.getSize()));
            return new CShaderConstantStruct(name, count, size, structType, variableDesc.defaultValue, storage);
        }

        // A constant buffer seen for the first time: its constants, then the renderer's buffer (shared for
        // the per-instance and per-object buffers).
        SShaderConstantBufferBinding* makeBuffer(const CString& shaderName, C3DRenderer* renderer,
                                                 D3DCompiler::CShaderReflectionConstantBuffer* source,
                                                 const D3DCompiler::SShaderBufferDesc& desc, std::uint32_t stage)
        {
            std::uint8_t* block = CShaderConstantBuffer::allocateBlock(desc.size);
            CArray<CShaderConstant*> constants;
            try
            {
                for (std::uint32_t i = 0; i < desc.variables; ++i)
                {
                    if (CShaderConstant* constant = makeConstant(shaderName, source->getVariableByIndex(i), block))
                    {
                        constants.add(constant);
                    }
                }
                // A buffer without constants throws the range check here.
                (void)constants[0];
            }
            catch (...)
            {
                freeConstants(constants);
                CShaderConstantBuffer::freeBlock(block);
                throw;
            }
            const CString bufferName(nameOf(desc.name));
            const bool share = bufferName == CString("cbPerInstance") || bufferName == CString("cbPerObject");
            bool reused = false;
            CRefPtr<CShaderConstantBuffer> buffer = renderer->getShaderManager()->createConstantBuffer(
                bufferName, block, desc.size, constants.getData(), static_cast<std::uint32_t>(constants.getSize()),
                reused, share);
            if (reused)
            {
                freeConstants(constants);
                CShaderConstantBuffer::freeBlock(block);
            }
            auto* binding = new SShaderConstantBufferBinding();
            binding->m_buffer = buffer;
            binding->m_register = 0xFFFFFFFFu;
            binding->m_stages = stage;
            return binding;
        }

        template <typename T> void growTo(CArray<T*>& array, std::uint64_t size)
        {
            while (array.getSize() < size)
            {
                array.add(nullptr);
            }
        }
    } // namespace DX11UtilReflectionDetail

    CUCString CDX11Util::getSourceFolder(const CString& fileName)
    {
        CUCString folder;
        if (fileName.getLength() == 0)
        {
            return folder;
        }
        const std::string absolute =
            CFileUtils::combinePath(CFileUtils::getCurrentDirectory(), CFileUtils::expandAliases(fileName)).getBuffer();
        const std::size_t separator = absolute.find_last_of("/\\");
        if (separator != std::string::npos)
        {
            folder.assignUtf8(CString(absolute.substr(0, separator).c_str(), true));
        }
        return folder;
    }

    void CDX11Util::reflectShader(const CString& name, C3DRenderer* renderer,
                                  D3DCompiler::CShaderReflection* reflection, SShaderBindings& bindings,
                                  std::uint32_t stage)
    {
        
        bindings.m_constantBufferSlots = bindings.m_samplerSlots = bindings.m_uavSlots = bindings.m_resourceSlots = 0;
        D3DCompiler::SShaderDesc shaderDesc;
        Platform::TResult result = reflection->getDesc(&shaderDesc);
        if (D3DCompiler::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to load shader description for '%s'!\n", name.getBuffer());
            return;
        }

        auto& buffers = *bindings.m_constantBuffers;
        for (std::uint32_t i = 0; i < shaderDesc.constantBuffers; ++i)
        {
            D3DCompiler::CShaderReflectionConstantBuffer* source = reflection->getConstantBufferByIndex(i);
            D3DCompiler::SShaderBufferDesc desc;
            result = source->getDesc(&desc);
            if (D3DCompiler::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to load constant buffer description for shader '%s'!\n",
                                      name.getBuffer());
                continue;
            }
            if (desc.type != D3DCompiler::TCBufferType::CBuffer)
            {
                continue;
            }
            const std::uint32_t hash = CString(DX11UtilReflectionDetail::nameOf(desc.name)).getHash();
            const auto found = buffers.find(hash);
            if (found != buffers.end())
            {
                if (found->second->m_buffer && found->second->m_buffer->getByteSize() == desc.size)
                {
                    found->second->m_stages |= stage;
                }
                else
                {
                    logPrint("WARNING: Constant buffer size mismatch for buffer %s!\n", DX11UtilReflectionDetail::nameOf(desc.name));
                }
                continue;
            }
            buffers[hash] = DX11UtilReflectionDetail::makeBuffer(name, renderer, source, desc, stage);
        }

        // Textures made by this pass, by name without an index suffix.
        std::unordered_map<std::string, SShaderTextureBinding*> created;
        std::vector<DX11UtilReflectionDetail::SReflectedSampler> samplers;
        for (std::uint32_t i = 0; i < shaderDesc.boundResources; ++i)
        {
            D3DCompiler::SShaderInputBindDesc desc;
            result = reflection->getResourceBindingDesc(i, &desc);
            if (D3DCompiler::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to load resource binding description for shader '%s'!\n",
                                      name.getBuffer());
                continue;
            }
            const std::uint32_t count = std::max(desc.bindCount, 1u);
            const std::uint32_t end = desc.bindPoint + count;
            const std::string resourceName = DX11UtilReflectionDetail::nameOf(desc.name);
            switch (desc.type)
            {
            case D3DCompiler::TInputType::CBuffer:
            {
                bindings.m_constantBufferSlots = std::max(bindings.m_constantBufferSlots, desc.bindPoint + 1);
                const auto found = buffers.find(CString(resourceName.c_str()).getHash());
                if (found == buffers.end())
                {
                    logPrint("WARNING: Could not sent bind point for constant buffer %s!\n", resourceName.c_str());
                }
                else if (found->second->m_register == 0xFFFFFFFFu)
                {
                    found->second->m_register = desc.bindPoint;
                }
                else if (found->second->m_register != desc.bindPoint)
                {
                    logPrint("WARNING: Constant buffer bind point mismatch for buffer %s!\n", resourceName.c_str());
                }
                break;
            }
            case D3DCompiler::TInputType::Texture:
            case D3DCompiler::TInputType::Structured:
            {
                const std::uint32_t kind = desc.type == D3DCompiler::TInputType::Texture ? 1 : 2;
                CArray<SShaderTextureBinding*>& textures = *bindings.m_textures;
                DX11UtilReflectionDetail::growTo(textures, end);
                bindings.m_resourceSlots = std::max(bindings.m_resourceSlots, end);
                SShaderTextureBinding* entry = textures[desc.bindPoint];
                if (entry != nullptr)
                {
                    if (entry->m_unit != desc.bindPoint || entry->m_name != CString(resourceName.c_str()) ||
                        entry->m_kind != kind || entry->m_count != count)
                    {
                        logPrint("WARNING: Shader texture mismatch for texture %s!\n", resourceName.c_str());
                    }
                    entry->m_stages |= stage;
                    // This stage binds the whole entry, registers and samplers as another stage declared them.
                    bindings.m_resourceSlots = std::max(bindings.m_resourceSlots, entry->m_unit + entry->m_count);
                    if (entry->m_boundCount != 0)
                    {
                        bindings.m_samplerSlots =
                            std::max(bindings.m_samplerSlots, entry->m_boundUnit + entry->m_boundCount);
                    }
                    break;
                }
                const std::string baseName = resourceName.substr(0, std::min(resourceName.rfind('['), resourceName.size()));
                const auto known = created.find(baseName);
                if (known != created.end())
                {
                    if (known->second->m_stages == stage)
                    {
                        ++known->second->m_count;
                    }
                    break;
                }
                entry = new SShaderTextureBinding();
                entry->m_name = CString(baseName.c_str());
                entry->m_count = count;
                entry->m_unit = desc.bindPoint;
                entry->m_boundUnit = 0;
                entry->m_boundCount = 0;
                entry->m_kind = kind;
                entry->m_stages = stage;
                entry->m_sliceArray = desc.dimension == D3DCompiler::TResourceDimension::Texture2DArray;
                textures.set(desc.bindPoint, entry);
                created[baseName] = entry;
                break;
            }
            case D3DCompiler::TInputType::Sampler:
            {
                std::string samplerName = resourceName;
                std::int64_t index = -1;
                const std::size_t open = samplerName.rfind('[');
                if (open != std::string::npos && samplerName.find(']', open) != std::string::npos)
                {
                    index = std::strtol(samplerName.c_str() + open + 1, nullptr, 10);
                    samplerName.resize(open);
                }
                if (index > 0)
                {
                    if (samplers.empty())
                    {
                        logPrint("WARNING: Could not set sampler %s!\n", samplerName.c_str());
                    }
                    else
                    {
                        ++samplers.back().m_count;
                    }
                }
                else
                {
                    samplers.push_back({samplerName, desc.bindPoint, count});
                }
                bindings.m_samplerSlots = std::max(bindings.m_samplerSlots, end);
                break;
            }
            case D3DCompiler::TInputType::UavRwTyped:
            case D3DCompiler::TInputType::UavRwStructured:
            {
                if (bindings.m_uavs == nullptr)
                {
                    // Only compute shaders bind read-write resources here.
                    logPrint("WARNING: Ignoring read-write resource %s of shader '%s' outside a compute shader!\n",
                             resourceName.c_str(), name.getBuffer());
                    break;
                }
                std::uint32_t kind = 2;
                if (desc.type == D3DCompiler::TInputType::UavRwTyped)
                {
                    kind = desc.dimension == D3DCompiler::TResourceDimension::Buffer ||
                                   desc.dimension == D3DCompiler::TResourceDimension::BufferEx
                               ? 3
                               : 1;
                }
                CArray<SShaderUAVBinding*>& uavs = *bindings.m_uavs;
                DX11UtilReflectionDetail::growTo(uavs, end);
                bindings.m_uavSlots = std::max(bindings.m_uavSlots, end);
                const SShaderUAVBinding* entry = uavs[desc.bindPoint];
                if (entry != nullptr)
                {
                    if (entry->m_register != desc.bindPoint || entry->m_name != CString(resourceName.c_str()) ||
                        entry->m_kind != kind)
                    {
                        logPrint("WARNING: Shader uav mismatch for uav %s!\n", resourceName.c_str());
                    }
                    break;
                }
                auto* binding = new SShaderUAVBinding();
                binding->m_name = CString(resourceName.c_str());
                binding->m_register = desc.bindPoint;
                binding->m_kind = kind;
                binding->m_views.resize(count, CRefPtr<C3DRenderResource>());
                uavs.set(desc.bindPoint, binding);
                break;
            }
            default:
                break;
            }
        }

        // "<texture>_sampler" samples the texture of that name.
        for (const DX11UtilReflectionDetail::SReflectedSampler& sampler : samplers)
        {
            const std::size_t suffix = sampler.m_name.find("_sampler");
            if (suffix == std::string::npos)
            {
                continue;
            }
            const auto texture = created.find(sampler.m_name.substr(0, suffix));
            if (texture != created.end())
            {
                texture->second->m_boundUnit = sampler.m_bindPoint;
                texture->second->m_boundCount = sampler.m_count;
            }
        }
    }

    std::uint32_t CDX11Util::getStructSize(D3DCompiler::CShaderReflectionType* type)
    {
        D3DCompiler::SShaderTypeDesc desc;
        if (D3DCompiler::failed(type->getDesc(&desc)))
        {
            return 0;
        }
        std::uint32_t size = 0;
        std::uint32_t used = 0;
        for (std::uint32_t i = 0; i < desc.members; ++i)
        {
            D3DCompiler::CShaderReflectionType* member = type->getMemberTypeByIndex(i);
            D3DCompiler::SShaderTypeDesc memberDesc;
            const Platform::TResult result = member->getDesc(&memberDesc);
            if (D3DCompiler::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Could not get description of member '%s'",
                                      DX11UtilReflectionDetail::nameOf(type->getMemberTypeName(i)));
                continue;
            }
            if (memberDesc.typeClass == D3DCompiler::TVariableClass::Struct)
            {
                if (used > 0)
                {
                    size += 16 - 4 * used;
                }
                size += getStructSize(member);
                used = 0;
                continue;
            }
            const std::uint32_t bytes = getShaderConstantSize(memberDesc);
            if (bytes % 4 != 0)
            {
                ORVANE_RAISE(CInvalidOperationException, "Variable size isn't 4-bytes aligned..\n");
            }
            size += bytes;
            if (used + bytes / 4 <= 4)
            {
                used = (used + bytes / 4) % 4;
            }
            else
            {
                if (used > 0)
                {
                    size += 16 - 4 * used;
                }
                used = (bytes / 4) % 4;
            }
        }
        if (used > 0)
        {
            size += 16 - 4 * used;
        }
        return size;
    }

    void CDX11Util::collectStructMembers(D3DCompiler::CShaderReflectionType* type,
                                         CArray<SShaderConstantMemberInfo*>& members)
    {
        DX11UtilReflectionDetail::freeMembers(members);
        D3DCompiler::SShaderTypeDesc desc;
        if (D3DCompiler::failed(type->getDesc(&desc)))
        {
            return;
        }
        members.reserve(desc.members);
        for (std::uint32_t i = 0; i < desc.members; ++i)
        {
            D3DCompiler::CShaderReflectionType* member = type->getMemberTypeByIndex(i);
            D3DCompiler::SShaderTypeDesc memberDesc;
            const char* memberName = DX11UtilReflectionDetail::nameOf(type->getMemberTypeName(i));
            const Platform::TResult result = member->getDesc(&memberDesc);
            if (D3DCompiler::failed(result))
            {
                CD3DUtil::reportError(result, "Error: Could not get description of member '%s'", memberName);
                continue;
            }
            const TShaderConstantType code = getShaderConstantType(memberDesc);
            std::uint16_t elementSize = 0;
            switch (code)
            {
            case TShaderConstantType::Float4x4:
                elementSize = 64;
                break;
            case TShaderConstantType::Float4:
            case TShaderConstantType::Int4:
            case TShaderConstantType::UInt4:
                elementSize = 16;
                break;
            case TShaderConstantType::Float3:
            case TShaderConstantType::Int3:
            case TShaderConstantType::UInt3:
                elementSize = 12;
                break;
            case TShaderConstantType::Float2:
            case TShaderConstantType::Int2:
            case TShaderConstantType::UInt2:
                elementSize = 8;
                break;
            case TShaderConstantType::Int:
            case TShaderConstantType::Bool:
            case TShaderConstantType::Float:
            case TShaderConstantType::UInt:
                elementSize = 4;
                break;
            default:
                // Structures nested in structures included.
                ORVANE_RAISE(CInvalidOperationException, "Unknown shader constant type!\n");
            }
            auto* info = new SShaderConstantMemberInfo();
            info->m_name = CString(memberName);
            info->m_type = code;
            info->m_offset = memberDesc.offset;
            info->m_elementCount = static_cast<std::uint16_t>(std::max(memberDesc.elements, 1u));
            info->m_flags = memberDesc.typeClass == D3DCompiler::TVariableClass::MatrixColumns ? 0 : 8;
            info->m_elementSize = elementSize;
            members.add(info);
        }
    }
} // namespace Orvane::Engine
