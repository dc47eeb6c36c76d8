/*
 * Answers reflection queries from data decoded out of a compiled shader. The constructor of the
 * top-level object takes ownership of that data and builds a tree of wrappers over it: constant
 * buffers, their variables, and the variables' types with nested members. Each wrapper holds a raw
 * pointer into the data, and descriptions are filled from it on request, with names handed out as
 * borrowed C strings. Lookups walk this tree by index or by name and fall back to shared
 * placeholder objects. The data must therefore stay unchanged and outlive the wrappers.
 */
#include "Platform/D3DCompiler/CShaderReflection.h"

#include "Platform/D3DCompiler/Detail/ShaderCode.h"

#include <cstring>

namespace Orvane::D3DCompiler
{
    namespace
    {
        constexpr const char* Creator = "Orvane HLSL compiler (SPIR-V)";

        // Stand-ins answered for indices and names out of range: their getDesc fails.
        CShaderReflectionType g_invalidType(nullptr);
        // The buffer has to be defined before the variable below, which keeps its address, so
        // getBuffer on the placeholder variable still gives an object and not null.
        CShaderReflectionConstantBuffer g_invalidBuffer(nullptr);
        CShaderReflectionVariable g_invalidVariable(nullptr, &g_invalidBuffer);

        // Shared by the input and output signature queries, which check index and desc first. The
        // semantic name is borrowed from the reflection data, so it's valid as long as the
        // reflection object is.
        void fillParameter(const Detail::SReflParameter& p, SSignatureParameterDesc* desc)
        {
            desc->semanticName = p.semanticName.c_str();
            desc->semanticIndex = p.semanticIndex;
            desc->reg = p.reg;
            desc->systemValueType = p.systemValue;
            desc->componentType = p.componentType;
            desc->mask = p.mask;
            desc->readWriteMask = p.readWriteMask;
            desc->stream = p.stream;
            desc->minPrecision = 0;
        }
    } // namespace

    // Builds the whole subtree by recursion, one child per struct member. A null type gives a node
    // without children whose getDesc fails; the placeholder above and the type of a variable
    // without data are made this way. Child i wraps members[i], and the name lookups rely on
    // memberNames running in the same order.
    CShaderReflectionType::CShaderReflectionType(const Detail::SReflType* type) : m_type(type)
    {
        if (m_type != nullptr)
        {
            for (const Detail::SReflType& member : m_type->members)
            {
                m_members.push_back(std::make_unique<CShaderReflectionType>(&member));
            }
        }
    }

    CShaderReflectionType::~CShaderReflectionType() = default;

    TResult CShaderReflectionType::getDesc(SShaderTypeDesc* desc) const
    {
        if (m_type == nullptr || desc == nullptr)
        {
            return TResult::Fail;
        }
        desc->typeClass = m_type->typeClass;
        desc->type = m_type->type;
        desc->rows = m_type->rows;
        desc->columns = m_type->columns;
        desc->elements = m_type->elements;
        desc->members = std::uint32_t(m_type->members.size());
        desc->offset = m_type->offset;
        desc->name = m_type->name.c_str();
        return TResult::Ok;
    }

    CShaderReflectionType* CShaderReflectionType::getMemberTypeByIndex(std::uint32_t index)
    {
        return index < m_members.size() ? m_members[index].get() : &g_invalidType;
    }

    CShaderReflectionType* CShaderReflectionType::getMemberTypeByName(const char* name)
    {
        // The null tests sit in the loop condition, so a placeholder type or a null name skips the
        // search and falls through to the placeholder answer. Of members with equal names, the
        // first is found.
        for (std::size_t i = 0; m_type != nullptr && name != nullptr && i < m_members.size(); ++i)
        {
            if (m_type->memberNames[i] == name)
            {
                return m_members[i].get();
            }
        }
        return &g_invalidType;
    }

    // Unlike the type lookups this answers null for an index out of range, so callers must test
    // the result before using it as a string.
    const char* CShaderReflectionType::getMemberTypeName(std::uint32_t index) const
    {
        return m_type != nullptr && index < m_type->memberNames.size() ? m_type->memberNames[index].c_str() : nullptr;
    }

    // The type wrapper is a direct member, so getType has an object to give even for a variable
    // without data; its own getDesc then fails.
    CShaderReflectionVariable::CShaderReflectionVariable(const Detail::SReflVariable* variable,
                                                         CShaderReflectionConstantBuffer* buffer)
        : m_variable(variable), m_buffer(buffer), m_type(variable != nullptr ? &variable->type : nullptr)
    {
    }

    TResult CShaderReflectionVariable::getDesc(SShaderVariableDesc* desc) const
    {
        if (m_variable == nullptr || desc == nullptr)
        {
            return TResult::Fail;
        }
        *desc = SShaderVariableDesc();
        desc->name = m_variable->name.c_str();
        desc->startOffset = m_variable->startOffset;
        desc->size = m_variable->size;
        desc->flags = m_variable->flags;
        return TResult::Ok;
    }

    CShaderReflectionConstantBuffer::CShaderReflectionConstantBuffer(const Detail::SReflCBuffer* buffer)
        : m_buffer(buffer)
    {
        if (m_buffer != nullptr)
        {
            for (const Detail::SReflVariable& v : m_buffer->variables)
            {
                // Each variable keeps a pointer back to this buffer. Buffers therefore must not
                // move once built, which is why the reflection object holds them through
                // unique_ptr.
                m_variables.push_back(std::make_unique<CShaderReflectionVariable>(&v, this));
            }
        }
    }

    TResult CShaderReflectionConstantBuffer::getDesc(SShaderBufferDesc* desc) const
    {
        if (m_buffer == nullptr || desc == nullptr)
        {
            return TResult::Fail;
        }
        desc->name = m_buffer->name.c_str();
        desc->type = m_buffer->type;
        desc->variables = std::uint32_t(m_buffer->variables.size());
        desc->size = m_buffer->size;
        desc->flags = m_buffer->flags;
        return TResult::Ok;
    }

    CShaderReflectionVariable* CShaderReflectionConstantBuffer::getVariableByIndex(std::uint32_t index)
    {
        return index < m_variables.size() ? m_variables[index].get() : &g_invalidVariable;
    }

    CShaderReflectionVariable* CShaderReflectionConstantBuffer::getVariableByName(const char* name)
    {
        for (std::size_t i = 0; m_buffer != nullptr && name != nullptr && i < m_variables.size(); ++i)
        {
            if (m_buffer->variables[i].name == name)
            {
                return m_variables[i].get();
            }
        }
        return &g_invalidVariable;
    }

    // The data must not be null, as it is read at once and by later calls without a test. The
    // wrappers point into its vectors, so nothing may be added to or removed from them afterwards.
    // In the class m_data is declared before m_buffers, so the wrappers are destroyed first.
    CShaderReflection::CShaderReflection(std::unique_ptr<Detail::SReflection> data) : m_data(std::move(data))
    {
        for (const Detail::SReflCBuffer& cb : m_data->cbuffers)
        {
            m_buffers.push_back(std::make_unique<CShaderReflectionConstantBuffer>(&cb));
        }
    }

    // Defined here because the header only declares SReflection, and unique_ptr needs the complete
    // type to delete it.
    CShaderReflection::~CShaderReflection() = default;

    TResult CShaderReflection::getDesc(SShaderDesc* desc) const
    {
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        *desc = SShaderDesc();
        desc->version = m_data->version;
        desc->creator = Creator;
        desc->flags = m_data->flags;
        desc->constantBuffers = std::uint32_t(m_data->cbuffers.size());
        desc->boundResources = std::uint32_t(m_data->bindings.size());
        desc->inputParameters = std::uint32_t(m_data->inputs.size());
        desc->outputParameters = std::uint32_t(m_data->outputs.size());
        desc->instructionCount = m_data->instructionCount;
        desc->inputPrimitive = m_data->inputPrimitive;
        desc->gsOutputTopology = m_data->outputTopology;
        desc->gsMaxOutputVertexCount = m_data->maxOutputVertices;
        return TResult::Ok;
    }

    CShaderReflectionConstantBuffer* CShaderReflection::getConstantBufferByIndex(std::uint32_t index)
    {
        return index < m_buffers.size() ? m_buffers[index].get() : &g_invalidBuffer;
    }

    CShaderReflectionConstantBuffer* CShaderReflection::getConstantBufferByName(const char* name)
    {
        for (std::size_t i = 0; name != nullptr && i < m_buffers.size(); ++i)
        {
            if (m_data->cbuffers[i].name == name)
            {
                return m_buffers[i].get();
            }
        }
        return &g_invalidBuffer;
    }

    CShaderReflectionVariable* CShaderReflection::getVariableByName(const char* name)
    {
        for (auto& buffer : m_buffers)
        {
            CShaderReflectionVariable* v = buffer->getVariableByName(name);
            // The search tells a miss from a hit by the address of the shared placeholder, so the
            // buffer lookup has to keep returning exactly that object. When two buffers have a
            // variable of the same name, the earlier buffer wins.
            if (v != &g_invalidVariable)
            {
                return v;
            }
        }
        return &g_invalidVariable;
    }

    TResult CShaderReflection::getResourceBindingDesc(std::uint32_t index, SShaderInputBindDesc* desc) const
    {
        if (desc == nullptr || index >= m_data->bindings.size())
        {
            return TResult::InvalidArg;
        }
        const Detail::SReflBinding& b = m_data->bindings[index];
        desc->name = b.name.c_str();
        desc->type = b.type;
        desc->bindPoint = b.bindPoint;
        desc->bindCount = b.bindCount;
        desc->flags = b.flags;
        desc->returnType = b.returnType;
        desc->dimension = b.dimension;
        desc->numSamples = b.numSamples;
        return TResult::Ok;
    }

    // Finds the position by name and leaves the filling, and the test for a null desc, to the
    // lookup by index. If several bindings share a name, the first one answers.
    TResult CShaderReflection::getResourceBindingDescByName(const char* name, SShaderInputBindDesc* desc) const
    {
        for (std::size_t i = 0; name != nullptr && i < m_data->bindings.size(); ++i)
        {
            if (m_data->bindings[i].name == name)
            {
                return getResourceBindingDesc(std::uint32_t(i), desc);
            }
        }
        return TResult::InvalidArg;
    }

    TResult CShaderReflection::getInputParameterDesc(std::uint32_t index, SSignatureParameterDesc* desc) const
    {
        if (desc == nullptr || index >= m_data->inputs.size())
        {
            return TResult::InvalidArg;
        }
        fillParameter(m_data->inputs[index], desc);
        return TResult::Ok;
    }

    TResult CShaderReflection::getOutputParameterDesc(std::uint32_t index, SSignatureParameterDesc* desc) const
    {
        if (desc == nullptr || index >= m_data->outputs.size())
        {
            return TResult::InvalidArg;
        }
        fillParameter(m_data->outputs[index], desc);
        return TResult::Ok;
    }

    // Any of the three pointers may be null when the caller doesn't need that dimension. A group
    // of 8 by 8 by 1 gives 64, whichever pointers are passed.
    std::uint32_t CShaderReflection::getThreadGroupSize(std::uint32_t* x, std::uint32_t* y, std::uint32_t* z) const
    {
        if (x != nullptr)
        {
            *x = m_data->threadGroup[0];
        }
        if (y != nullptr)
        {
            *y = m_data->threadGroup[1];
        }
        if (z != nullptr)
        {
            *z = m_data->threadGroup[2];
        }
        return m_data->threadGroup[0] * m_data->threadGroup[1] * m_data->threadGroup[2];
    }
} // namespace Orvane::D3DCompiler
