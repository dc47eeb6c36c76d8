#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

#include "IKernel/Patterns/CNameManager.h"

#include <gmock/gmock.h>

#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::ElementsAre;

namespace MaterialVertexStageTest
{
    class VertexStage : public NodeCompilerTest
    {
    protected:
        std::string compileInput(int nodeId, CMaterialNodeLink* link, int channelType, int flags, const char* defaultValue)
        {
            CStringWriter text;
            m_compiler->compileInput(m_context, text, nodeId, link, "_orvane_v", channelType, flags, defaultValue);
            return text.getString();
        }
    };

    TEST_F(VertexStage, InputsFromDefaultsAndLinks)
    {
        const struct
        {
            int channelType;
            int flags;
            const char* defaultValue;
            const char* text;
        } cases[] = {
            {8, 0, "1.0", "float _orvane_v = 1.0;\n"},
            {8, 1, "1.0", "float _orvane_v = 1.0;\n_orvane_v.xyz *= _orvane_v.w; // pre-multiply alpha\n"},
            {1, 0, "0, 0, 0, 1", "float4 _orvane_v = float4(0, 0, 0, 1);\n"},
            {2, 0, "1, 1, 1", "float3 _orvane_v = float3(1, 1, 1);\n"},
            {1, 1, nullptr, ""},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(compileInput(7, nullptr, c.channelType, c.flags, c.defaultValue), c.text) << c.channelType << " " << c.flags;
        }
        EXPECT_EQ(m_context.m_inputId, 7);
        EXPECT_TRUE(errors().empty());

        CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(3);
        target->setInput(0, makeConstantVectorNode(0.5f, 0.5f, 0.5f, 1.0f).get(), TMaterialValueType::Float4);
        CMaterialNodeLink* link = target->getInputLink(0).get();
        const std::string linked = compileInput(0, link, 1, 0, "0");
        EXPECT_EQ(linked.rfind("float4 _orvane_v = ", 0), 0u) << linked;
        EXPECT_NE(linked.find("0.5"), std::string::npos) << linked;
        EXPECT_EQ(compileInput(0, link, 8, 0, nullptr).rfind("float _orvane_v = ", 0), 0u);

        EXPECT_EQ(compileInput(3, nullptr, 5, 0, "1"), "");
        EXPECT_EQ(compileInput(3, link, 5, 0, nullptr), "");
        ASSERT_EQ(m_context.m_errors.getSize(), 2u);
        EXPECT_EQ(m_context.m_errors[0].m_message, CString("Invalid channel type\n"));
        EXPECT_EQ(m_context.m_errors[0].m_nodeId, 0xFFFFFFFFu);
        EXPECT_EQ(m_context.m_errors[1].m_nodeId, link->getSource()->getManagedID());
        EXPECT_EQ(m_context.m_errors[1].m_inputId, 3);
        target->clearInputs();
    }

    TEST_F(VertexStage, DisplacementAndTextureCoordinates)
    {
        CStringWriter text;
        EXPECT_EQ(m_compiler->emitVertexDisplacement(m_context, text), nullptr);
        EXPECT_STREQ(text.getString(), "");

        CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(3);
        m_context.m_target = target.get();
        m_context.m_hasDisplacement = true;
        EXPECT_STREQ(m_compiler->emitVertexDisplacement(m_context, text), "_orvane_vertexDispObj");
        EXPECT_STREQ(text.getString(), "float3 _orvane_vertexDispObj = _orvane_input.positionObjectSpace + _orvane_displacement;\n");

        CStringWriter uv;
        m_context.m_stageMask = 1;
        m_compiler->emitTexCoord(m_context, uv, 2, 3);
        m_context.m_stageMask = 2;
        m_compiler->emitTexCoord(m_context, uv, 2, 2);
        m_compiler->emitTexCoord(m_context, uv, 5, 0);
        EXPECT_STREQ(uv.getString(), "_orvane_input.uv2_orvane_input.uv2_orvane_input.uv5");
        EXPECT_EQ(m_context.m_texCoordSlots[0].m_setId, 3);
        EXPECT_EQ(m_context.m_texCoordSlots[0].m_componentCount, 3u);
        EXPECT_EQ(m_context.m_texCoordSlots[0].m_stageMask, 3u);
        EXPECT_EQ(m_context.m_texCoordSlots[1].m_componentCount, 0u) << "a count of 0 registers nothing";
    }

    TEST_F(VertexStage, TemporariesAreDeclaredOnce)
    {
        EXPECT_STREQ(m_compiler->tempVec4(m_context, nullptr), "_orvane_tempVec4DF");
        EXPECT_STREQ(m_compiler->tempVec4(m_context, nullptr), "_orvane_tempVec4DF");
        EXPECT_STREQ(m_compiler->tempVec3(m_context, nullptr), "_orvane_tempVec3DF");
        EXPECT_STREQ(m_compiler->tempVec2(m_context, nullptr), "_orvane_tempVec2DF");
        ASSERT_EQ(m_context.m_locals.getSize(), 3u);
        EXPECT_EQ(m_context.m_locals[0].m_type, 2);
        EXPECT_EQ(m_context.m_locals[1].m_type, 5);
        EXPECT_EQ(m_context.m_locals[2].m_type, 6);
        EXPECT_TRUE(errors().empty());
    }

    TEST(InstanceDefaults, FillTheMembersTheFirstRecordHas)
    {
        CNameManager::install();
        CRecordingRenderer* renderer = new CRecordingRenderer();
        renderer->init();
        {
            auto* world = new SShaderConstantMemberInfo();
            world->m_name = "_orvane_matW";
            world->m_type = TShaderConstantType::Float4x4;
            world->m_elementSize = 64;
            auto* color = new SShaderConstantMemberInfo();
            color->m_name = "_orvane_particleColor";
            color->m_type = TShaderConstantType::Float4;
            color->m_offset = 64;
            color->m_elementSize = 16;
            SShaderConstantMemberInfo* members[] = {world, color};
            std::uint8_t zeros[2 * 96] = {};
            CShaderConstantStruct instances("_orvane_instances", 2, 96, CShaderConstantType::create("PerInstanceData", members, 2),
                                            zeros, nullptr);
            instances.clearDirty();
            CRefPtr<CShaderTechnique> technique = renderer->createShaderTechnique(
                CNameTag(), renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr, nullptr);
            technique->addConstant(&instances);

            auto instructions = CRefPtr<CTestMaterialCompilerInstructions>::adopt(new CTestMaterialCompilerInstructions());
            auto compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(instructions.get()));
            compiler->initInstanceDefaults(technique.get());

            float first[24];
            std::memcpy(first, instances.getData(), sizeof(first));
            const float expected[24] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0};
            EXPECT_EQ(std::memcmp(first, expected, sizeof(expected)), 0);
            EXPECT_EQ(std::memcmp(instances.getData() + 96, zeros, 96), 0) << "only the first record";
            EXPECT_TRUE(instances.isDirty());
            EXPECT_EQ(instances.getDirtyLength(), 96u);
            technique->clearConstants();
        }
        renderer->release();
        CNameManager::uninstall();
    }
} // namespace MaterialVertexStageTest
