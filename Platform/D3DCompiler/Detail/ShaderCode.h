#pragma once
// The compiled code object: a small header, our reflection data and the SPIR-V module, each in a tagged
// section, and the reflection model both the compiler and the translation build from SPIR-V.
//
// Layout (little-endian): "OVSC", format version, shader kind, section count, then per section a tag, a byte
// size and the bytes padded to 4. Sections: "RDEF" reflection, "SPRV" module, "SDBG" source text (debug only).

#include "Platform/D3DCompiler/ShaderTranslation.h"
#include "Platform/D3DCompiler/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::D3DCompiler::Detail
{
    struct SReflType
    {
        TVariableClass typeClass = TVariableClass::Scalar;
        TVariableType type = TVariableType::Void;
        std::uint32_t rows = 0;
        std::uint32_t columns = 0;
        std::uint32_t elements = 0;
        std::uint32_t offset = 0;
        std::string name;
        std::vector<std::string> memberNames;
        std::vector<SReflType> members;
    };

    struct SReflVariable
    {
        std::string name;
        std::uint32_t startOffset = 0;
        std::uint32_t size = 0;
        std::uint32_t flags = 0;
        SReflType type;
    };

    struct SReflCBuffer
    {
        std::string name;
        TCBufferType type = TCBufferType::CBuffer;
        std::uint32_t size = 0;
        std::uint32_t flags = 0;
        std::vector<SReflVariable> variables;
    };

    struct SReflBinding
    {
        std::string name;
        TInputType type = TInputType::CBuffer;
        std::uint32_t bindPoint = 0;
        std::uint32_t bindCount = 1;
        std::uint32_t flags = 0;
        TReturnType returnType = TReturnType::None;
        TResourceDimension dimension = TResourceDimension::Unknown;
        std::uint32_t numSamples = 0;
    };

    struct SReflParameter
    {
        std::string semanticName; // upper case, without the index
        std::uint32_t semanticIndex = 0;
        std::uint32_t reg = 0;
        TSystemValue systemValue = TSystemValue::Undefined;
        TComponentType componentType = TComponentType::Unknown;
        std::uint8_t mask = 0;
        std::uint8_t readWriteMask = 0;
        std::uint32_t stream = 0;
    };

    struct SReflection
    {
        std::uint32_t version = 0;
        std::uint32_t flags = 0;
        std::uint32_t instructionCount = 0;
        std::vector<SReflCBuffer> cbuffers;
        std::vector<SReflBinding> bindings;
        std::vector<SReflParameter> inputs;
        std::vector<SReflParameter> outputs;
        std::uint32_t threadGroup[3] = {0, 0, 0};
        TPrimitive inputPrimitive = TPrimitive::Undefined;
        TPrimitiveTopology outputTopology = TPrimitiveTopology::Undefined;
        std::uint32_t maxOutputVertices = 0;
    };

    struct SCodeObject
    {
        TShaderKind kind = TShaderKind::Vertex;
        bool hasReflection = false;
        std::vector<std::uint8_t> reflection; // serialised SReflection
        std::vector<std::uint32_t> spirv;
        bool hasDebug = false;
        std::string debugSource;
    };

    std::vector<std::uint8_t> writeCodeObject(const SCodeObject& object);
    bool readCodeObject(const void* data, std::size_t size, SCodeObject& object, std::string& error);

    std::vector<std::uint8_t> writeReflection(const SReflection& reflection);
    bool readReflection(const std::vector<std::uint8_t>& bytes, SReflection& reflection);

    // Removes source text and line instructions from a SPIR-V module, keeping names and decorations.
    std::vector<std::uint32_t> stripSpirvDebug(const std::vector<std::uint32_t>& spirv);
} // namespace Orvane::D3DCompiler::Detail
