/*
 * Checks the constant buffer text generated from registered parameters, both single declarations
 * and whole buffers per stage. Tests register parameters in the shared context, then the buffers
 * helper emits them into a code block and hands back one string per stage. Parameters are grouped
 * by scope, each scope having its own buffer and register, and a stage receives a buffer when at
 * least one parameter of that scope is meant for it. Emission also writes the per-instance size
 * and the instance limit back to the context, so those are read only after buffers has run.
 */
#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/Materials/SMaterialCodeBlock.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gmock/gmock.h>

#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::HasSubstr;

namespace MaterialConstantBuffersTest
{
    class ConstantBuffers : public NodeCompilerTest
    {
    protected:
        struct STexts
        {
            std::string m_vertex;
            std::string m_pixel;
            std::string m_third;
        };

        // The texts are copied into strings because the block that holds them ends with this
        // function.
        STexts buffers()
        {
            SMaterialCodeBlock block(m_context, *m_compiler);
            m_compiler->emitConstantBuffers(m_context, block);
            return STexts{block.m_texts[0].getString(), block.m_texts[1].getString(), block.m_texts[2].getString()};
        }

        // Skips registration and declares one hand-made parameter, so types that no scope uses can
        // be tested as well.
        std::string declaration(const char* name, std::uint32_t type, std::uint32_t count)
        {
            SMaterialParameter parameter;
            parameter.m_name = name;
            parameter.m_type = type;
            parameter.m_count = count;
            CStringWriter text;
            m_compiler->declareParameter(m_context, text, parameter);
            return text.getString();
        }
    };

    TEST_F(ConstantBuffers, DeclarationsByTypeAndCount)
    {
        const struct
        {
            std::uint32_t type;
            std::uint32_t count;
            // Counts of 0 and 1 both give a plain variable; an array suffix appears from 2
            // upwards.
            const char* text;
        } cases[] = {
            {1, 1, "float4x4 p;\n"}, {2, 5, "float4 p[5];\n"}, {3, 0, "int p;\n"},    {5, 2, "float3 p[2];\n"},
            {6, 1, "float2 p;\n"},   {7, 1, "float p;\n"},     {8, 1, "int2 p;\n"},   {9, 1, "int3 p;\n"},
            {10, 1, "int4 p;\n"},    {12, 1, "uint2 p;\n"},    {13, 1, "uint3 p;\n"}, {14, 3, "uint4 p[3];\n"},
            {15, 1, "uint p;\n"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(declaration("p", c.type, c.count), c.text) << c.type;
        }
        for (std::uint32_t refused : {0u, 4u, 11u, 16u})
        {
            EXPECT_EQ(messageOf([&] { declaration("p", refused, 1); }), "Unsupported parameter type!\n") << refused;
        }
    }

    TEST_F(ConstantBuffers, EachScopeHasItsBufferInTheStagesThatReadIt)
    {
        // Registered out of hash order, in both stages and in one.
        const char* globals[] = {"_orvane_b", "_orvane_a", "_orvane_c"};
        for (const char* name : globals)
        {
            // "_orvane_" is eight characters long, so name[8] is the letter after it. Only the "a"
            // parameter is meant for the vertex stage, yet both stages are expected to list all
            // three, because a shared buffer needs the same layout wherever it is bound.
            m_compiler->addGlobalParameter(m_context, name, 2, name[8] == 'a' ? 1 : 2, 0, 1, 0);
        }
        m_compiler->addCameraParameter(m_context, "_orvane_matV", 1, 2, 5, 1, 0);
        m_compiler->addLightParameter(m_context, "_orvane_lightProperties", 2, 1, 0, 5, 0);
        const STexts texts = buffers();

        // Declarations follow the order of the parameter map, not that of registration, so the
        // expected text is built by walking the same map.
        std::string ordered;
        for (const auto& [key, parameter] : m_context.m_parameters)
        {
            if (parameter.m_scope == TMaterialParameterScope::Global)
            {
                ordered += "float4 " + std::string(parameter.m_name.getBuffer()) + ";\n";
            }
        }
        const std::string global = "cbuffer cbGlobal : register(b0)\n{\n" + ordered + "};\n";
        EXPECT_EQ(texts.m_pixel, global + "cbuffer cbPerCamera : register(b3)\n{\nfloat4x4 _orvane_matV;\n};\n\n");
        EXPECT_EQ(texts.m_vertex, global + "cbuffer cbLightInfo : register(b5)\n{\nfloat4 _orvane_lightProperties[5];\n};\n\n");
        EXPECT_EQ(texts.m_third, "") << "no stage 4 parameter, no text and no newline";
        // Without per-instance parameters the limit stays at a single instance.
        EXPECT_EQ(m_context.m_maxInstances, 1);
    }

    TEST_F(ConstantBuffers, PerInstanceDataIsAnArrayOfStructuresSizedToTheBuffer)
    {
        // The matrix is registered for stage mask 1 only, but the colour's mask of 3 brings the
        // structure into the pixel stage, and then all of its members come along.
        m_compiler->addPerInstanceParameter(m_context, "_orvane_matW", 1, 1, 0, 1, 0);
        m_compiler->addPerInstanceParameter(m_context, "_orvane_particleColor", 2, 3, 0, 1, 0);
        m_compiler->addPerInstanceParameter(m_context, "_orvane_bones", 1, 1, 0, 10, 0);
        // A global meant for the vertex stage alone, so the pixel text must not contain the global
        // buffer.
        m_compiler->addGlobalParameter(m_context, "_orvane_screenSize", 2, 1, 14, 1, 0);
        const STexts texts = buffers();
        // 4 + 1 + 40 registers: 4096 / 45 = 91, capped at 64.
        EXPECT_EQ(m_context.m_instanceDataSize, 45);
        EXPECT_EQ(m_context.m_maxInstances, 64);
        EXPECT_THAT(texts.m_vertex, HasSubstr("struct PerInstanceData\n{\n"));
        EXPECT_THAT(texts.m_vertex, HasSubstr("float4x4 _orvane_bones[10];\n"));
        EXPECT_THAT(texts.m_vertex, HasSubstr("};\ncbuffer cbPerInstance : register(b4)\n{\nPerInstanceData _orvane_instances[64];\n};\n"));
        EXPECT_THAT(texts.m_pixel, HasSubstr("_orvane_matW;\n")) << "a structure has one layout in every stage";
        EXPECT_EQ(texts.m_pixel.find("cbGlobal"), std::string::npos);
    }

    TEST_F(ConstantBuffers, ASecondScopeOfOneNameOpensItsBufferEmpty)
    {
        // The first registration of a name wins and keeps its scope. The second still marks the
        // per-object scope as used by the pixel stage, which is why its buffer is opened but has
        // no members.
        m_compiler->addGlobalParameter(m_context, "_orvane_shared", 2, 2, 0, 1, 0);
        m_compiler->addPerObjectParameter(m_context, "_orvane_shared", 2, 2, 0, 1, 0);
        ASSERT_EQ(m_context.m_parameters.size(), 1u);
        EXPECT_EQ(m_context.m_parameters.begin()->second.m_scope, TMaterialParameterScope::Global);
        EXPECT_EQ(buffers().m_pixel, "cbuffer cbGlobal : register(b0)\n{\nfloat4 _orvane_shared;\n};\n"
                                     "cbuffer cbPerObject : register(b1)\n{\n};\n\n");
    }
}
