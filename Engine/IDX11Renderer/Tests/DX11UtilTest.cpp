/*
 * Checks the conversions from engine values to Direct3D 11 ones against tables of expected
 * results. Each test walks the accepted inputs and then tries values outside them, since the
 * functions differ in their answer: some throw with a fixed message, others fall back to a
 * default. The blend description test builds on the factor, operation and logic tables checked
 * before it. The tests share no state and can run in any order.
 */
#include "IDX11Renderer/CDX11Util.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Orvane::Engine::Testing
{
    TEST(DX11Util, PrimitiveTopologies)
    {
        EXPECT_EQ(CDX11Util::getPrimitiveTopology(TPrimitiveType::TriangleList), D3D11::TPrimitiveTopology::TriangleList);
        EXPECT_EQ(CDX11Util::getPrimitiveTopology(TPrimitiveType::TriangleStrip), D3D11::TPrimitiveTopology::TriangleStrip);
        EXPECT_EQ(CDX11Util::getPrimitiveTopology(TPrimitiveType::LineList), D3D11::TPrimitiveTopology::LineList);
        EXPECT_EQ(CDX11Util::getPrimitiveTopology(TPrimitiveType::LineStrip), D3D11::TPrimitiveTopology::LineStrip);
        EXPECT_EQ(CDX11Util::getPrimitiveTopology(TPrimitiveType::PointList), D3D11::TPrimitiveTopology::PointList);
        // These two values match no primitive type, so the conversion has to throw and must not
        // fall back to a topology. They are cast from integers because the enumeration has no
        // names for them.
        for (std::uint32_t type : {0u, 6u})
        {
            EXPECT_EQ(messageOf([&] { CDX11Util::getPrimitiveTopology(static_cast<TPrimitiveType>(type)); }),
                      "Unknown primitive topology!\n");
        }
    }

    TEST(DX11Util, CompileFlags)
    {
        // Pairs a set of engine flags with the complete compiler flag word expected for it, so an
        // extra bit fails the check as much as a missing one.
        struct SCase
        {
            std::uint32_t engine;
            std::uint32_t compiler;
        };
        // Bit 0x800 is in every result, even for no flags. Some flags override others: 0x10 alone
        // adds 0x4000, but together with 0x08 the result is 0x804 without it. Likewise 0x20
        // cancels 0x40, leaving 0x800, while 0x01 | 0x40 gives 0x800 + 0x2000 + 0xC000 = 0xE800.
        // The bits of 0xFF00 add nothing.
        const SCase cases[] = {
            {0x00, 0x800},  {0x08 | 0x10, 0x804}, {0x01 | 0x40, 0xE800}, {0x02, 0x800},  {0x04, 0x801},
            {0x10, 0x4800}, {0x20, 0x800},        {0x20 | 0x40, 0x800},  {0x80, 0x8800}, {0x40 | 0x80, 0xC800},
            {0xFF00, 0x800},
        };
        for (const SCase& c : cases)
        {
            EXPECT_EQ(CDX11Util::getShaderCompileFlags(c.engine), c.compiler) << std::hex << c.engine;
        }
    }

    TEST(DX11Util, ReflectedConstantTypesAndSizes)
    {
        using D3DCompiler::TVariableClass;
        using D3DCompiler::TVariableType;
        // Describes a reflected type, followed by the engine's type code and the byte size
        // expected for it. An element count of 0 means the variable is not an array.
        struct SCase
        {
            TVariableClass typeClass;
            TVariableType type;
            std::uint32_t rows, columns, elements;
            std::uint32_t code;
            std::uint32_t size;
        };
        // Array elements start 16 bytes apart and the last one is not padded, so the size is
        // (elements - 1) * 16 plus one element. Three ints take 2 * 16 + 4 = 36 bytes and four
        // float3 take 3 * 16 + 12 = 60. Bools are the exception: three of them still report 4. A
        // scalar double and a struct do not throw but report the size 0xFFFFFFFF. Row and column
        // matrices share code 1.
        const SCase cases[] = {
            {TVariableClass::Scalar, TVariableType::Bool, 1, 1, 0, 4, 4},
            {TVariableClass::Scalar, TVariableType::Bool, 1, 1, 3, 4, 4},
            {TVariableClass::Scalar, TVariableType::Int, 1, 1, 3, 3, 36},
            {TVariableClass::Scalar, TVariableType::Float, 1, 1, 1, 7, 4},
            {TVariableClass::Scalar, TVariableType::UInt, 1, 1, 2, 15, 20},
            {TVariableClass::Scalar, TVariableType::Double, 1, 1, 0, 0, 0xFFFFFFFF},
            {TVariableClass::Vector, TVariableType::Float, 1, 3, 4, 5, 60},
            {TVariableClass::Vector, TVariableType::Float, 1, 2, 0, 6, 8},
            {TVariableClass::Vector, TVariableType::Float, 1, 4, 2, 2, 32},
            {TVariableClass::Vector, TVariableType::Int, 1, 2, 2, 8, 24},
            {TVariableClass::Vector, TVariableType::UInt, 1, 4, 0, 14, 16},
            {TVariableClass::MatrixColumns, TVariableType::Float, 4, 4, 0, 1, 64},
            {TVariableClass::MatrixRows, TVariableType::Float, 4, 4, 3, 1, 192},
            {TVariableClass::Struct, TVariableType::Void, 0, 0, 2, 11, 0xFFFFFFFF},
        };
        for (const SCase& c : cases)
        {
            D3DCompiler::SShaderTypeDesc desc;
            desc.typeClass = c.typeClass;
            desc.type = c.type;
            desc.rows = c.rows;
            desc.columns = c.columns;
            desc.elements = c.elements;
            // The code is compared as a number because the table stores plain integers.
            EXPECT_EQ(static_cast<std::uint32_t>(CDX11Util::getShaderConstantType(desc)), c.code)
                << static_cast<int>(c.typeClass) << "/" << static_cast<int>(c.type) << "x" << c.columns;
            EXPECT_EQ(CDX11Util::getShaderConstantSize(desc), c.size)
                << static_cast<int>(c.typeClass) << "/" << static_cast<int>(c.type) << "x" << c.columns;
        }

        // Only 4x4 float matrices are accepted, and vectors need at least two columns. A double is
        // refused as a vector although it passes as a scalar above. The last two columns are
        // unused here, since both functions throw.
        const SCase refused[] = {
            {TVariableClass::MatrixColumns, TVariableType::Float, 3, 4, 0, 0, 0},
            {TVariableClass::MatrixRows, TVariableType::Int, 4, 4, 0, 0, 0},
            {TVariableClass::Vector, TVariableType::Double, 1, 2, 0, 0, 0},
            {TVariableClass::Vector, TVariableType::Float, 1, 1, 0, 0, 0},
            {TVariableClass::Object, TVariableType::Void, 0, 0, 0, 0, 0},
        };
        for (const SCase& c : refused)
        {
            D3DCompiler::SShaderTypeDesc desc;
            desc.typeClass = c.typeClass;
            desc.type = c.type;
            desc.rows = c.rows;
            desc.columns = c.columns;
            EXPECT_EQ(messageOf([&] { CDX11Util::getShaderConstantType(desc); }), "Unsupported shader type!\n");
            EXPECT_EQ(messageOf([&] { CDX11Util::getShaderConstantSize(desc); }), "Unsupported shader type!\n");
        }
    }

    TEST(DX11Util, BlendFactorsOperationsComparisonsAndLogicOperations)
    {
        using D3D11::TBlend;
        // The position in this array is the engine's factor number, so 8 is SrcAlpha and 9 is
        // InvSrcAlpha. The blend description test relies on these positions.
        const TBlend factors[] = {TBlend::Zero,     TBlend::One,          TBlend::DestColor,  TBlend::InvDestColor,
                                  TBlend::DestAlpha, TBlend::InvDestAlpha, TBlend::SrcColor,   TBlend::InvSrcColor,
                                  TBlend::SrcAlpha, TBlend::InvSrcAlpha,  TBlend::BlendFactor, TBlend::InvBlendFactor};
        for (std::uint32_t i = 0; i < 12; ++i)
        {
            EXPECT_EQ(CDX11Util::getBlendFactor(i), factors[i]) << i;
        }
        // One past the last factor falls back to One instead of throwing; operation 3 below falls
        // back to Add in the same way.
        EXPECT_EQ(CDX11Util::getBlendFactor(12), TBlend::One);
        EXPECT_EQ(CDX11Util::getBlendOperation(0), D3D11::TBlendOp::Add);
        EXPECT_EQ(CDX11Util::getBlendOperation(1), D3D11::TBlendOp::Subtract);
        EXPECT_EQ(CDX11Util::getBlendOperation(2), D3D11::TBlendOp::RevSubtract);
        EXPECT_EQ(CDX11Util::getBlendOperation(3), D3D11::TBlendOp::Add);

        // The expected values are a permutation of 1 to 8, so no two engine functions may give the
        // same result. Unlike the blend factors, a number past the end throws.
        const std::uint32_t comparisons[] = {1, 8, 2, 4, 3, 6, 7, 5};
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ(static_cast<std::uint32_t>(CDX11Util::getComparisonFunc(i)), comparisons[i]) << i;
        }
        EXPECT_EQ(messageOf([] { CDX11Util::getComparisonFunc(8); }), "Invalid comparison function.\n");

        // Again a permutation, here of 0 to 15. Entry 6 gives 10, which the blend description test
        // meets as Xor.
        const std::uint32_t logicOps[] = {0, 6, 12, 2, 13, 4, 10, 8, 9, 11, 5, 14, 3, 15, 7, 1};
        for (std::uint32_t i = 0; i < 16; ++i)
        {
            EXPECT_EQ(static_cast<std::uint32_t>(CDX11Util::getLogicOp(i)), logicOps[i]) << i;
        }
        EXPECT_EQ(messageOf([] { CDX11Util::getLogicOp(16); }), "Invalid logic operation.\n");
    }

    TEST(DX11Util, MipGenerationAddressModesAndMemoryTypes)
    {
        // Support follows a list of individual formats and not a range: 26 and 28 are accepted
        // while 27, between them, is refused.
        for (std::uint32_t format : {2u, 10u, 24u, 26u, 28u, 29u, 41u, 54u, 61u, 65u})
        {
            EXPECT_TRUE(CDX11Util::canGenerateMips(format)) << format;
        }
        for (std::uint32_t format : {0u, 1u, 3u, 27u, 40u, 45u, 87u, 91u})
        {
            EXPECT_FALSE(CDX11Util::canGenerateMips(format)) << format;
        }

        // Two functions share this mapping, one taking the engine's enumeration and one a plain
        // number. Both must agree on all four modes and refuse 4 with the same message.
        const D3D11::TTextureAddress modes[] = {D3D11::TTextureAddress::Wrap, D3D11::TTextureAddress::Mirror,
                                                D3D11::TTextureAddress::Clamp, D3D11::TTextureAddress::Border};
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(CDX11Util::getTextureAddressMode(static_cast<TTexAddressMode>(i)), modes[i]);
            EXPECT_EQ(CDX11Util::getDeviceAddressMode(i), modes[i]);
        }
        EXPECT_EQ(messageOf([] { CDX11Util::getTextureAddressMode(static_cast<TTexAddressMode>(4)); }),
                  "Unrecognized texture address mode!\n");
        EXPECT_EQ(messageOf([] { CDX11Util::getDeviceAddressMode(4); }), "Unrecognized texture address mode!\n");

        struct SCase
        {
            std::uint32_t type;
            D3D11::TUsage usage;
            std::uint32_t cpu;
        };
        // Types 1 and 2 both give staging memory and differ only in the direction of CPU access.
        // Type 4 allows the CPU no access at all.
        const SCase cases[] = {{1, D3D11::TUsage::Staging, D3D11::CpuAccess::Read},
                               {2, D3D11::TUsage::Staging, D3D11::CpuAccess::Write},
                               {3, D3D11::TUsage::Dynamic, D3D11::CpuAccess::Write},
                               {4, D3D11::TUsage::Default, 0}};
        for (const SCase& c : cases)
        {
            // The outputs start with values that no case expects, so a function that left one
            // unwritten would fail. A start of 0 for the access flags would hide that for type 4.
            D3D11::TUsage usage = D3D11::TUsage::Immutable;
            std::uint32_t cpu = 0xFFFF;
            CDX11Util::getTextureMemoryUsage(c.type, usage, cpu);
            EXPECT_EQ(usage, c.usage) << c.type;
            EXPECT_EQ(cpu, c.cpu) << c.type;
        }
        // The values on either side of the valid range 1 to 4. The outputs may stay uninitialised
        // because only the exception is examined.
        for (std::uint32_t type : {0u, 5u})
        {
            D3D11::TUsage usage;
            std::uint32_t cpu;
            EXPECT_EQ(messageOf([&] { CDX11Util::getTextureMemoryUsage(type, usage, cpu); }),
                      "Invalid memory type for texture 2D.\n");
        }
    }

    TEST(DX11Util, BlendDescriptions)
    {
        // Nine targets are one more than a Direct3D 11 blend description holds. They are identical
        // except for the alpha source factor, which equals the index and so reveals which target
        // an output slot was filled from.
        SPipelineBlendTargetDesc targets[9];
        for (std::uint32_t i = 0; i < 9; ++i)
        {
            targets[i].blendEnabled = true;
            targets[i].sourceColor = 8;
            targets[i].destinationColor = 9;
            targets[i].colorOperation = 1;
            targets[i].sourceAlpha = i;
            targets[i].destinationAlpha = 0;
            targets[i].alphaOperation = 2;
            targets[i].writeMask = 0x5;
        }
        // The description only points to the array above, so the array has to live as long as the
        // description is used.
        SPipelineBlendDesc desc;
        desc.alphaToCoverage = true;
        desc.targets = targets;
        desc.targetCount = 9;
        D3D11::SBlendDesc out;
        EXPECT_EQ(messageOf([&] { CDX11Util::getBlendDesc(desc, out); }), "Too many blend targets.\n");
        D3D11::SBlendDesc1 out1;
        EXPECT_EQ(messageOf([&] { CDX11Util::getBlendDesc1(desc, out1); }), "Too many blend targets.\n");

        // Without independent blending the first target goes everywhere.
        desc.targetCount = 3;
        CDX11Util::getBlendDesc(desc, out);
        EXPECT_EQ(out.m_alphaToCoverageEnable, 1u);
        EXPECT_EQ(out.m_independentBlendEnable, 0u);
        // All eight slots are visited, including 3 to 7 that lie beyond the target count. An alpha
        // source of Zero is factor 0, which only the first target has, so it proves that every
        // slot was copied from there.
        for (const D3D11::SRenderTargetBlendDesc& target : out.m_renderTarget)
        {
            EXPECT_EQ(target.m_blendEnable, 1u);
            EXPECT_EQ(target.m_srcBlend, D3D11::TBlend::SrcAlpha);
            EXPECT_EQ(target.m_destBlend, D3D11::TBlend::InvSrcAlpha);
            EXPECT_EQ(target.m_blendOp, D3D11::TBlendOp::Subtract);
            EXPECT_EQ(target.m_srcBlendAlpha, D3D11::TBlend::Zero);
            EXPECT_EQ(target.m_blendOpAlpha, D3D11::TBlendOp::RevSubtract);
            EXPECT_EQ(target.m_renderTargetWriteMask, 0x5u);
        }

        // Independent blending converts each target and leaves the rest at the defaults.
        desc.independentBlend = true;
        // Logic operations are set on the whole description but appear in each converted slot, and
        // only the extended description is checked for them.
        desc.logicOperationEnabled = true;
        desc.logicOperation = 6;
        CDX11Util::getBlendDesc1(desc, out1);
        EXPECT_EQ(out1.m_independentBlendEnable, 1u);
        EXPECT_EQ(out1.m_renderTarget[1].m_srcBlendAlpha, D3D11::TBlend::One);
        // Factor 2 is DestColor, so this slot came from the third target and not from the first.
        EXPECT_EQ(out1.m_renderTarget[2].m_srcBlendAlpha, D3D11::TBlend::DestColor);
        EXPECT_EQ(out1.m_renderTarget[2].m_logicOpEnable, 1u);
        EXPECT_EQ(out1.m_renderTarget[2].m_logicOp, D3D11::TLogicOp::Xor);
        // Slot 3 is the first beyond the target count of 3. Its logic operation stays disabled
        // although the description enables one, because the setting reaches converted targets
        // only.
        const D3D11::SRenderTargetBlendDesc1& rest = out1.m_renderTarget[3];
        EXPECT_EQ(rest.m_blendEnable, 0u);
        EXPECT_EQ(rest.m_srcBlend, D3D11::TBlend::One);
        EXPECT_EQ(rest.m_destBlend, D3D11::TBlend::Zero);
        EXPECT_EQ(rest.m_blendOp, D3D11::TBlendOp::Add);
        EXPECT_EQ(rest.m_renderTargetWriteMask, 0xFu);
        EXPECT_EQ(rest.m_logicOpEnable, 0u);
        EXPECT_EQ(rest.m_logicOp, D3D11::TLogicOp::Noop);

        // No targets: all eight at the defaults.
        desc.targetCount = 0;
        // The same output is used again, and the earlier call left blending enabled in all its
        // slots. Finding the defaults now shows that the conversion resets slots it has no target
        // for. Independent blending is still on here.
        CDX11Util::getBlendDesc(desc, out);
        for (const D3D11::SRenderTargetBlendDesc& target : out.m_renderTarget)
        {
            EXPECT_EQ(target.m_blendEnable, 0u);
            EXPECT_EQ(target.m_srcBlend, D3D11::TBlend::One);
            EXPECT_EQ(target.m_renderTargetWriteMask, 0xFu);
        }
    }

    TEST(DX11Util, ProfilesAndShaderModelDefines)
    {
        // The tables are indexed by shader model, from 0 to 6, one past the known models at both
        // ends. Models 2 and 3 share a profile, as with vs_4_0. The first geometry profile stands
        // at model 2 and the first compute profile at model 3.
        const char* const vertex[] = {"", "vs_4_0_level_9_3", "vs_4_0", "vs_4_0", "vs_4_1", "vs_5_0", ""};
        const char* const pixel[] = {"", "ps_4_0_level_9_3", "ps_4_0", "ps_4_0", "ps_4_1", "ps_5_0", ""};
        const char* const compute[] = {"", "", "", "cs_4_0", "cs_4_1", "cs_5_0", ""};
        const char* const geometry[] = {"", "", "gs_4_0", "gs_4_0", "gs_4_1", "gs_5_0", ""};
        for (std::int32_t model = 0; model <= 6; ++model)
        {
            EXPECT_STREQ(CDX11Util::getVertexShaderProfile(model), vertex[model]) << model;
            EXPECT_STREQ(CDX11Util::getPixelShaderProfile(model), pixel[model]) << model;
            EXPECT_STREQ(CDX11Util::getComputeShaderProfile(model), compute[model]) << model;
            EXPECT_STREQ(CDX11Util::getGeometryShaderProfile(model), geometry[model]) << model;
        }
        EXPECT_STREQ(CDX11Util::getHullShaderProfile(2), "hs_4_0");
        EXPECT_STREQ(CDX11Util::getDomainShaderProfile(4), "ds_4_1");
        // The general function picks the stage's own table, so its results must match those of the
        // separate functions for the same model.
        EXPECT_STREQ(CDX11Util::getShaderProfile(ShaderStage::Vertex, 1), "vs_4_0_level_9_3");
        EXPECT_STREQ(CDX11Util::getShaderProfile(ShaderStage::Domain, 5), "ds_5_0");
        // None of these numbers is accepted as a stage. The stage is what makes the call throw, as
        // model 5 is valid for the stages tested above.
        for (std::uint32_t stage : {0u, 3u, 64u})
        {
            EXPECT_EQ(messageOf([&] { CDX11Util::getShaderProfile(stage, 5); }), "Bad shader type.\n") << stage;
        }

        const D3DCompiler::SShaderMacro given[] = {{"A", "1"}, {"B", "two"}};
        // Expected definitions by model. The numbering is not one to one: model 1 gives "2", model
        // 2 gives "3", and models 3 and 4 both give "4". Models 0 and 6 give a null definition,
        // which EXPECT_STREQ accepts as equal to null.
        const char* const values[] = {nullptr, "2", "3", "4", "4", "5", nullptr};
        for (std::int32_t model = 0; model <= 6; ++model)
        {
            // Two given macros produce four entries: the copies in their original order, then
            // SHADER_MODEL, then an empty entry.
            D3DCompiler::SShaderMacro* macros = CDX11Util::createShaderMacros(2, given, model);
            EXPECT_STREQ(macros[0].name, "A");
            EXPECT_STREQ(macros[1].definition, "two");
            EXPECT_STREQ(macros[2].name, "SHADER_MODEL");
            EXPECT_STREQ(macros[2].definition, values[model]) << model;
            // The shader compiler takes no count and reads macros until it finds a null name, so
            // this last entry has to be there.
            EXPECT_EQ(macros[3].name, nullptr);
            EXPECT_EQ(macros[3].definition, nullptr);
            // The array comes from new[] and belongs to the caller, so each pass of the loop has
            // to free it.
            delete[] macros;
        }
    }
} // namespace Orvane::Engine::Testing
