#pragma once
// Reflection of a compiled code object: constant buffers with their variables laid out as Direct3D packs
// them, bound resources by register, and the input and output signatures. Child objects belong to the
// reflection and live as long as it does; asking for an index out of range gives an object whose getDesc
// fails, so chained calls never dereference null.

#include "Platform/D3DCompiler/CBlob.h"
#include "Platform/D3DCompiler/Types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Orvane::D3DCompiler
{
    namespace Detail
    {
        struct SReflection;
        struct SReflType;
        struct SReflVariable;
        struct SReflCBuffer;
    } // namespace Detail

    class CShaderReflectionConstantBuffer;

    class CShaderReflectionType
    {
    public:
        explicit CShaderReflectionType(const Detail::SReflType* type);
        ~CShaderReflectionType();
        TResult getDesc(SShaderTypeDesc* desc) const;
        CShaderReflectionType* getMemberTypeByIndex(std::uint32_t index);
        CShaderReflectionType* getMemberTypeByName(const char* name);
        const char* getMemberTypeName(std::uint32_t index) const;

    private:
        const Detail::SReflType* m_type;
        std::vector<std::unique_ptr<CShaderReflectionType>> m_members;
    };

    class CShaderReflectionVariable
    {
    public:
        CShaderReflectionVariable(const Detail::SReflVariable* variable, CShaderReflectionConstantBuffer* buffer);
        TResult getDesc(SShaderVariableDesc* desc) const;
        CShaderReflectionType* getType() { return &m_type; }
        CShaderReflectionConstantBuffer* getBuffer() { return m_buffer; }

    private:
        const Detail::SReflVariable* m_variable;
        CShaderReflectionConstantBuffer* m_buffer;
        CShaderReflectionType m_type;
    };

    class CShaderReflectionConstantBuffer
    {
    public:
        explicit CShaderReflectionConstantBuffer(const Detail::SReflCBuffer* buffer);
        TResult getDesc(SShaderBufferDesc* desc) const;
        CShaderReflectionVariable* getVariableByIndex(std::uint32_t index);
        CShaderReflectionVariable* getVariableByName(const char* name);

    private:
        const Detail::SReflCBuffer* m_buffer;
        std::vector<std::unique_ptr<CShaderReflectionVariable>> m_variables;
    };

    class CShaderReflection : public CObject
    {
    public:
        explicit CShaderReflection(std::unique_ptr<Detail::SReflection> data);

        TResult getDesc(SShaderDesc* desc) const;
        CShaderReflectionConstantBuffer* getConstantBufferByIndex(std::uint32_t index);
        CShaderReflectionConstantBuffer* getConstantBufferByName(const char* name);
        // A variable of any constant buffer, by name.
        CShaderReflectionVariable* getVariableByName(const char* name);
        TResult getResourceBindingDesc(std::uint32_t index, SShaderInputBindDesc* desc) const;
        TResult getResourceBindingDescByName(const char* name, SShaderInputBindDesc* desc) const;
        TResult getInputParameterDesc(std::uint32_t index, SSignatureParameterDesc* desc) const;
        TResult getOutputParameterDesc(std::uint32_t index, SSignatureParameterDesc* desc) const;
        // Compute shaders: the thread-group size; answers the product of the three.
        std::uint32_t getThreadGroupSize(std::uint32_t* x, std::uint32_t* y, std::uint32_t* z) const;

    private:
        ~CShaderReflection() override;

        std::unique_ptr<Detail::SReflection> m_data;
        std::vector<std::unique_ptr<CShaderReflectionConstantBuffer>> m_buffers;
    };
} // namespace Orvane::D3DCompiler
