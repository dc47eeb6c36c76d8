// Constant buffers of a pass: one buffer per parameter scope at a fixed register in every stage that
// reads the scope, and the per-instance array the draws index by instance id.

#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCodeBlock.h"

#include "IKernel/Debugging/CException.h"

#include <vector>

namespace Orvane::Engine
{
    namespace MaterialCompilerConstantBuffers
    {
        // What a scope becomes: its bit within a stage's group of flags, its buffer and register.
        struct SScopeBuffer
        {
            TMaterialParameterScope m_scope;
            // Position from 0 to 5 within the six flags of a stage. It is not the register: User
            // has flag bit 3 but register 2, and PerCamera the reverse.
            std::uint32_t m_flagBit;
            const char* m_buffer;
            // Equals the entry's position in Scopes for all six scopes, so shaders of different
            // passes find a scope at the same register.
            std::uint32_t m_register;
        };

        constexpr SScopeBuffer Global{TMaterialParameterScope::Global, 0, "cbGlobal", 0};
        constexpr SScopeBuffer PerObject{TMaterialParameterScope::PerObject, 1, "cbPerObject", 1};
        constexpr SScopeBuffer User{TMaterialParameterScope::User, 3, "cbUserVars", 2};
        constexpr SScopeBuffer PerCamera{TMaterialParameterScope::PerCamera, 2, "cbPerCamera", 3};
        constexpr SScopeBuffer PerInstance{TMaterialParameterScope::PerInstance, 4, "cbPerInstance", 4};
        constexpr SScopeBuffer LightInfo{TMaterialParameterScope::LightInfo, 5, "cbLightInfo", 5};
        // The order matters: emitConstantBuffers writes the first four entries as plain buffers by
        // index, and handles PerInstance and LightInfo on their own. An entry moved across that
        // border would be written twice or not at all.
        constexpr SScopeBuffer Scopes[] = {Global, PerObject, User, PerCamera, PerInstance, LightInfo};

        // Index into Scopes; the scope must be one of the six.
        std::size_t scopeIndex(TMaterialParameterScope scope)
        {
            for (std::size_t i = 0; i < std::size(Scopes); ++i)
            {
                if (Scopes[i].m_scope == scope)
                {
                    return i;
                }
            }
            // Raising here stops a parameter with an unknown scope from silently missing its
            // declaration.
            ORVANE_RAISE(CInvalidOperationException, "Invalid shader variable scope!\n");
        }

        // Each stage owns six consecutive bits, and the scope picks one of them. PerInstance in
        // stage 1 is bit 1 * 6 + 4 = 10, mask 0x400; LightInfo in stage 2 is bit 17.
        bool usedInStage(const SMaterialCompilerContext& context, const SScopeBuffer& scope, int stage)
        {
            return (context.m_parameterFlags & (1u << (stage * 6 + scope.m_flagBit))) != 0;
        }

        // 16-byte registers of one parameter: four per matrix, one per other element; a single
        // value (count 0 or 1) is one element.
        int registerCost(const SMaterialParameter& parameter)
        {
            // One register per element is the default, so small types are not packed together:
            // three separate floats count as three registers, and a Float array of 5 counts as
            // five. A Float4x4 array of 5 counts as 20.
            int perElement = 1;
            switch (static_cast<TShaderConstantType>(parameter.m_type))
            {
            case TShaderConstantType::Float4x4:
                perElement = 4;
                break;
            case TShaderConstantType::Float4:
            case TShaderConstantType::Int:
            case TShaderConstantType::Float3:
            case TShaderConstantType::Float2:
            case TShaderConstantType::Float:
            case TShaderConstantType::Int2:
            case TShaderConstantType::Int3:
            case TShaderConstantType::Int4:
            case TShaderConstantType::UInt2:
            case TShaderConstantType::UInt3:
            case TShaderConstantType::UInt4:
            case TShaderConstantType::UInt:
                break;
            // declareParameter accepts the same set of types, so a new type has to be added to
            // both switches.
            default:
                ORVANE_RAISE(CInvalidOperationException, "Unsupported parameter type!\n");
            }
            return perElement * static_cast<int>(parameter.m_count < 2 ? 1 : parameter.m_count);
        }
    } // namespace MaterialCompilerConstantBuffers

    // Writes one declaration line: an optional qualifier, the type, the name and, for arrays, the
    // size. Vector and matrix type names come from the shading language object, while int, float
    // and uint are written directly. An unsupported type raises after the qualifier may already be
    // in the text.
    void CMaterialCompiler::declareParameter(SMaterialCompilerContext& context, CStringWriter& text, const SMaterialParameter& parameter)
    {
        CMaterialCompilerInstructions& language = *m_instructions;
        // A null qualifier means that nothing is put in front of the type.
        if (const char* qualifier = language.parameterQualifier(context, text, parameter))
        {
            text.printf("%s ", qualifier);
        }
        switch (static_cast<TShaderConstantType>(parameter.m_type))
        {
        case TShaderConstantType::Int:
            text.write("int ");
            break;
        case TShaderConstantType::Float:
            text.write("float ");
            break;
        case TShaderConstantType::UInt:
            text.write("uint ");
            break;
        case TShaderConstantType::Float4x4:
            text.printf("%s ", language.float4x4TypeName());
            break;
        case TShaderConstantType::Float4:
            text.printf("%s ", language.float4TypeName());
            break;
        case TShaderConstantType::Float3:
            text.printf("%s ", language.float3TypeName());
            break;
        case TShaderConstantType::Float2:
            text.printf("%s ", language.float2TypeName());
            break;
        case TShaderConstantType::Int2:
            text.printf("%s ", language.int2TypeName());
            break;
        case TShaderConstantType::Int3:
            text.printf("%s ", language.int3TypeName());
            break;
        case TShaderConstantType::Int4:
            text.printf("%s ", language.int4TypeName());
            break;
        case TShaderConstantType::UInt2:
            text.printf("%s ", language.uint2TypeName());
            break;
        case TShaderConstantType::UInt3:
            text.printf("%s ", language.uint3TypeName());
            break;
        case TShaderConstantType::UInt4:
            text.printf("%s ", language.uint4TypeName());
            break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unsupported parameter type!\n");
        }
        // Counts 0 and 1 both declare a plain variable, matching the single element that
        // registerCost charges for them; a count of 5 gives name[5].
        if (parameter.m_count < 2)
        {
            text.printf("%s;\n", parameter.m_name.getBuffer());
        }
        else
        {
            text.printf("%s[%i];\n", parameter.m_name.getBuffer(), static_cast<int>(parameter.m_count));
        }
    }

    // Sorts the parameters by scope, then writes the four plain buffers, the per-instance struct
    // with the array built from it, and the light buffer. Stages share the work through
    // block.m_open, which tells declareAll where to write; it must be false for every stage when a
    // scope starts, so each step closes what it opened.
    void CMaterialCompiler::emitConstantBuffers(SMaterialCompilerContext& context, SMaterialCodeBlock& block)
    {
        using namespace MaterialCompilerConstantBuffers;
        // The lists hold pointers into context.m_parameters, so no parameter may be added or
        // removed until the method is done.
        std::vector<const SMaterialParameter*> lists[std::size(Scopes)];
        for (auto& list : lists)
        {
            // Room for all parameters, since a single scope may hold every one of them.
            list.reserve(context.m_parameters.size());
        }
        for (const auto& [key, parameter] : context.m_parameters)
        {
            lists[scopeIndex(parameter.m_scope)].push_back(&parameter);
        }

        // Writes each parameter of the scope to every open stage, even a stage that does not read
        // that parameter, so the buffer has the same layout wherever it is declared. The register
        // cost is added once per parameter, outside the stage loop, and is counted even when no
        // stage is open.
        auto declareAll = [&](std::size_t scope) {
            for (const SMaterialParameter* parameter : lists[scope])
            {
                for (int stage = 0; stage < SMaterialCodeBlock::StageCount; ++stage)
                {
                    if (block.m_open[stage])
                    {
                        declareParameter(context, block.m_texts[stage], *parameter);
                    }
                }
                context.m_instanceDataSize += registerCost(*parameter);
            }
        };
        // Opens the buffer in the stages that read the scope, declares its parameters there, then
        // closes it. A scope that no stage reads writes no text but still adds to
        // m_instanceDataSize, which is why that counter is set to zero before the per-instance
        // parameters.
        auto writeBuffer = [&](std::size_t scope) {
            for (int stage = 0; stage < SMaterialCodeBlock::StageCount; ++stage)
            {
                if (usedInStage(context, Scopes[scope], stage))
                {
                    m_instructions->beginConstantBuffer(block.m_texts[stage], Scopes[scope].m_buffer, Scopes[scope].m_register);
                    block.m_open[stage] = true;
                }
            }
            declareAll(scope);
            for (int stage = 0; stage < SMaterialCodeBlock::StageCount; ++stage)
            {
                if (block.m_open[stage])
                {
                    m_instructions->endConstantBuffer(block.m_texts[stage]);
                    block.m_open[stage] = false;
                }
            }
        };

        // Covers Global, PerObject, User and PerCamera, the first four entries of Scopes.
        for (std::size_t scope = 0; scope < 4; ++scope)
        {
            writeBuffer(scope);
        }

        const std::size_t perInstance = scopeIndex(TMaterialParameterScope::PerInstance);
        for (int stage = 0; stage < SMaterialCodeBlock::StageCount; ++stage)
        {
            if (usedInStage(context, PerInstance, stage))
            {
                // The struct has to come before the buffer, whose array uses it as element type.
                // The array size is not known yet either, because it follows from the registers
                // counted while the struct is filled.
                m_instructions->beginStruct(block.m_texts[stage], "PerInstanceData");
                block.m_open[stage] = true;
            }
        }
        // Only the per-instance registers decide how many instances one draw takes.
        context.m_instanceDataSize = 0;
        // Counts as it declares: a per-instance Float4x4 and a Float4 leave m_instanceDataSize at
        // 4 + 1 = 5 registers per instance.
        declareAll(perInstance);
        for (int stage = 0; stage < SMaterialCodeBlock::StageCount; ++stage)
        {
            if (block.m_open[stage])
            {
                m_instructions->endStruct(block.m_texts[stage]);
                block.m_open[stage] = false;
            }
        }
        // Has to stay between the counting above and the array below, which is declared with
        // m_maxInstances elements.
        computeMaxInstances(context);
        for (int stage = 0; stage < SMaterialCodeBlock::StageCount; ++stage)
        {
            // The flag is tested again because the m_open marks were cleared when the struct was
            // closed.
            if (usedInStage(context, PerInstance, stage))
            {
                CStringWriter& text = block.m_texts[stage];
                m_instructions->beginConstantBuffer(text, PerInstance.m_buffer, PerInstance.m_register);
                text.printf("%s %s[%i];\n", "PerInstanceData", "_orvane_instances", context.m_maxInstances);
                m_instructions->endConstantBuffer(text);
            }
        }

        // Written after computeMaxInstances on purpose of the count: declareAll adds the light
        // registers to m_instanceDataSize as well, and before that call they would be taken for
        // instance data.
        writeBuffer(scopeIndex(TMaterialParameterScope::LightInfo));

        for (int stage : {1, 0, 2})
        {
            // Only stages that already have text get the separating blank line, so a stage without
            // constants stays empty.
            if (block.m_texts[stage].getPosition() != 0)
            {
                block.m_texts[stage].write("\n");
            }
        }
    }
} // namespace Orvane::Engine
