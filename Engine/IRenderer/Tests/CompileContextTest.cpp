#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"

#include "IKernel/Debugging/CException.h"

#include <gmock/gmock.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using T = TMaterialValueType;

using Orvane::Engine::Testing::messageOf;

namespace
{
    // Fills in just the fields these tests vary. The type defaults to 2, so a call that passes
    // another type is one meant to clash.
    SMaterialParameter record(const char* name, TMaterialParameterScope scope, std::uint32_t stageMask, std::uint32_t type = 2)
    {
        SMaterialParameter parameter;
        parameter.m_name = name;
        parameter.m_type = type;
        parameter.m_stageMask = stageMask;
        parameter.m_scope = scope;
        return parameter;
    }

    using CompileContextTest = NodeCompilerTest;
} // namespace

TEST_F(CompileContextTest, ResetAndClearKeepWhatTheVertexShaderNeeds)
{
    // The fields get values that differ from those expected after reset, so a field that reset
    // forgets shows up.
    m_context.m_runtime = 2;
    m_context.m_subsystem = 3;
    m_context.m_shaderModel = 5;
    m_context.m_usesTargetNormal = false;
    m_context.m_renderTargetCount = 5;
    m_context.m_scopeCounter = 4;
    m_context.m_nDotLScope = 2;
    m_context.m_shadowScope = 1;
    m_context.m_needsPosition[3] = true;
    m_context.reset();
    EXPECT_EQ(m_context.m_runtime, 1);
    EXPECT_EQ(m_context.m_subsystem, -1);
    EXPECT_EQ(m_context.m_shaderModel, 2);
    EXPECT_TRUE(m_context.m_usesTargetNormal);
    EXPECT_EQ(m_context.m_renderTargetCount, 1);
    EXPECT_EQ(m_context.m_scopeCounter, 0);
    EXPECT_EQ(m_context.m_nDotLScope, -1);
    EXPECT_EQ(m_context.m_shadowScope, -1);
    EXPECT_FALSE(m_context.m_needsPosition[3]);

    m_context.m_stageMask = 2;
    // The map is keyed by the hash of the name, so the test has to use the same key.
    m_context.m_textures[CString("tex").getHash()].m_name = "tex";
    // The input id comes before the node id: 3 and 7 here are read back as m_inputId and m_nodeId
    // below.
    m_compiler->addError(m_context, 3, 7, "broken");
    m_context.registerInclude("$StdShaderLib\\lighting.h", 2);
    m_compiler->declareLocalVariable(nullptr, "_orvane_x", m_context, 7, "1.0");
    m_context.m_functionIds.add(1);
    m_context.m_needsViewDirection = true;
    // clear is narrower than reset: textures, errors and the view direction flag survive, while
    // includes, locals and function ids are dropped.
    m_context.clear();
    EXPECT_EQ(m_context.m_textures.size(), 1u);
    EXPECT_THAT(errors(), ElementsAre("broken\n"));
    EXPECT_EQ(m_context.m_errors[0].m_nodeId, 7u);
    EXPECT_EQ(m_context.m_errors[0].m_inputId, 3);
    EXPECT_EQ(m_context.m_includes.getSize(), 0u);
    EXPECT_EQ(m_context.m_locals.getSize(), 0u);
    EXPECT_EQ(m_context.m_functionIds.getSize(), 0u);
    EXPECT_TRUE(m_context.m_needsViewDirection);
}

TEST_F(CompileContextTest, ClearingLocalsTakesApartOnlyTheGraphsTheyOwn)
{
    // This node feeds two graphs, so it has two output links: one into the exp2 node under owned
    // and one into kept.
    CRefPtr<CMaterialNode> shared = makeConstantFloatNode(1);
    CRefPtr<CMaterialNode> owned = makeSaturateNode(makeExp2Node(shared));
    CRefPtr<CMaterialNode> kept = makeSaturateNode(shared);
    // The link has a source but no target node, as it stands for the value of a local. It is also
    // entered in the source's output list, so clearing has a link to take out there.
    CRefPtr<CMaterialNodeLink> ownedLink = CRefPtr<CMaterialNodeLink>::adopt(new CMaterialNodeLink(owned.get(), nullptr, T::Float));
    owned->_addOutputLink(ownedLink.get());
    CRefPtr<CMaterialNodeLink> keptLink = CRefPtr<CMaterialNodeLink>::adopt(new CMaterialNodeLink(kept.get(), nullptr, T::Float));
    kept->_addOutputLink(keptLink.get());
    // A second reader of kept besides the local; its link must survive the clearing.
    CRefPtr<CMaterialNode> reader = makeExp2Node(kept);
    // The last argument says whether the local owns the graph behind its link: true here, false
    // for _kept.
    m_compiler->defineLocalVariable(nullptr, "_owned", m_context, 7, ownedLink.get(), true);
    m_compiler->defineLocalVariable(nullptr, "_kept", m_context, 7, keptLink.get(), false);

    m_context._clearNodeValues();
    EXPECT_EQ(m_context.m_locals.getSize(), 0u);
    // The owned graph is taken apart down to its inputs, which also removes its link from shared.
    EXPECT_EQ(owned->getInputLink(0), nullptr);
    EXPECT_EQ(owned->getOutputLinks().getSize(), 0u);
    EXPECT_EQ(shared->getOutputLinks().getSize(), 1u) << "only the link into 'kept' is left";
    EXPECT_EQ(kept->getInputSource(0), shared.get());
    ASSERT_EQ(kept->getOutputLinks().getSize(), 1u) << "the local's own link is gone, the reader's stays";
    EXPECT_EQ(reader->getInputSource(0), kept.get());
}

TEST_F(CompileContextTest, IncludesAndTexCoordSlotsMerge)
{
    m_context.registerInclude("$StdShaderLib\\Noise\\lib.h", 1);
    // Backslashes are turned into slashes before comparing, so both spellings give one include,
    // and the stage masks 1 and 2 merge to 3.
    m_context.registerInclude("$StdShaderLib/Noise/lib.h", 2);
    ASSERT_EQ(m_context.m_includes.getSize(), 1u);
    EXPECT_EQ(m_context.m_includes[0].m_path, "$StdShaderLib/Noise/lib.h");
    EXPECT_EQ(m_context.m_includes[0].m_stageMask, 3u);

    CShaderStageUVMapper& uvs = m_context.m_uvMapper;
    EXPECT_EQ(uvs.addUV(1, 2, 2), 0);
    // A channel that is already present returns its slot again. It keeps the larger component
    // count, 3 over 2, and the union of the stage masks, 2 | 1 = 3.
    EXPECT_EQ(uvs.addUV(1, 3, 1), 0);
    EXPECT_EQ(uvs[0].m_componentCount, 3u);
    EXPECT_EQ(uvs[0].m_stageMask, 3u);
    EXPECT_EQ(uvs.addUV(0, 2, 2), -1) << "a named channel needs a name";
    // Component counts of 5 and 0 are both refused, even with a name.
    EXPECT_EQ(uvs.addUV(0, 5, 2, "named"), -1);
    EXPECT_EQ(uvs.addUV(0, 0, 2, "named"), -1);
    // Set 0 marks a named channel, found again by its name; it takes slot 1, the next free one.
    EXPECT_EQ(uvs.addUV(0, 2, 2, "named"), 1);
    EXPECT_EQ(uvs.addUV(0, 1, 1, "named"), 1);
    EXPECT_EQ(uvs[1].m_stageMask, 3u);
    // Slots 0 and 1 are taken, so sets 3 to 16 fill slots 2 to 15 and the table is full at
    // sixteen.
    for (int set = 3; set <= 16; ++set)
    {
        EXPECT_EQ(uvs.addUV(set, 1, 2), set - 1);
    }
    EXPECT_TRUE(uvs.isUsed(15));
    EXPECT_EQ(uvs.addUV(17, 1, 2), -1) << "a seventeenth channel finds no entry";
    // Valid slot indices run from 0 to 15. An index outside raises an exception instead of
    // answering false.
    EXPECT_EQ(messageOf([&] { uvs.isUsed(16); }), "Invalid UV index!");
    // reset empties the slot table as well.
    m_context.reset();
    EXPECT_FALSE(uvs.isUsed(0));
}

TEST_F(CompileContextTest, ParameterRegistrationChecksScopeAndAgreement)
{
    m_compiler->registerGlobalParameter(m_context, record("_orvane_g", TMaterialParameterScope::Global, 1));
    // Differs from the first record just in its stage mask, so the two merge into one parameter
    // with mask 1 | 2 = 3.
    m_compiler->registerGlobalParameter(m_context, record("_orvane_g", TMaterialParameterScope::Global, 2));
    ASSERT_EQ(m_context.m_parameters.size(), 1u);
    EXPECT_EQ(m_context.m_parameters.begin()->second.m_stageMask, 3u);
    // The flags hold one group of scope bits per stage, six bits apart. The global scope is bit 0
    // of its group, so the two stages set bits 0 and 6.
    EXPECT_EQ(m_context.m_parameterFlags, (1u << 0) | (1u << 6));

    // Each registration call checks that the record's scope is its own before it stores anything
    // under the name.
    EXPECT_THAT(messageOf([&] { m_compiler->registerGlobalParameter(m_context, record("_orvane_u", TMaterialParameterScope::User, 1)); }),
                HasSubstr("Invalid global parameter!"));
    EXPECT_THAT(messageOf([&] { m_compiler->registerUserParameter(m_context, record("_orvane_u", TMaterialParameterScope::Global, 1)); }),
                HasSubstr("Invalid per-light parameter!"));
    EXPECT_THAT(
        messageOf([&] { m_compiler->registerGlobalParameter(m_context, record("_orvane_g", TMaterialParameterScope::Global, 1, 7)); }),
        HasSubstr("Global parameter already exists and isn't compatible"));
    m_compiler->addCameraParameter(m_context, "_orvane_sceneCamPosWorld", 2, 2, 0, 1, 8);
    // Just the fourth argument differs from the call above, 9 instead of 0, and that is enough to
    // make the two incompatible.
    EXPECT_THAT(messageOf([&] { m_compiler->addCameraParameter(m_context, "_orvane_sceneCamPosWorld", 2, 2, 9, 1, 8); }),
                HasSubstr("Per-camera parameter already exists and isn't compatible"));
    EXPECT_THAT(messageOf([&] { m_compiler->addPerInstanceParameter(m_context, "", 2, 2, 0, 1, 0); }),
                HasSubstr("Name cannot be nullptr or 0 length!"));
    // The per-camera scope is bit 2 of its group, and the pixel group starts at 6, so this tests
    // bit 8.
    EXPECT_NE(m_context.m_parameterFlags & (1u << (6 + 2)), 0u) << "per-camera bit of the pixel group";

    // Variable parameters are kept in a map of their own, apart from m_parameters, but follow the
    // same rule: the same name with another type, 1 instead of 2, is refused.
    m_compiler->registerVariableParameter(m_context, record("planetPos", TMaterialParameterScope::Variable, 2));
    EXPECT_EQ(m_context.m_variableParameters.size(), 1u);
    EXPECT_THAT(messageOf([&] {
                    m_compiler->registerVariableParameter(m_context, record("planetPos", TMaterialParameterScope::Variable, 2, 1));
                }),
                HasSubstr("Variable parameter already exists and isn't compatible"));
}

TEST_F(CompileContextTest, LocalsOfOneNameMustAgree)
{
    CRefPtr<CMaterialNode> owner = makeConstantFloatNode(1);
    m_compiler->declareLocalVariable(owner.get(), "_orvane_x", m_context, 7, nullptr);
    // Repeating an identical declaration is silent and adds no second local.
    m_compiler->declareLocalVariable(owner.get(), "_orvane_x", m_context, 7, nullptr);
    EXPECT_TRUE(m_compiler->hasLocalVariable("_orvane_x", m_context));
    EXPECT_FALSE(m_compiler->hasLocalVariable("_orvane_y", m_context));
    // The same name with 2 in place of 7 is a conflict. It records the first error and leaves the
    // existing local in place.
    m_compiler->declareLocalVariable(owner.get(), "_orvane_x", m_context, 2, nullptr);

    // The target is here to supply two links with different sources, which serve as two different
    // values for one local.
    CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(5);
    target->setInput(0, owner.get(), T::Float);
    target->setInput(1, makeConstantFloatNode(2).get(), T::Float);
    m_compiler->defineLocalVariable(owner.get(), "_orvane_v", m_context, 7, target->getInputLink(0).get(), false);
    // The same link again is accepted. The next call passes the other link, which is the second
    // conflict.
    m_compiler->defineLocalVariable(owner.get(), "_orvane_v", m_context, 7, target->getInputLink(0).get(), false);
    m_compiler->defineLocalVariable(owner.get(), "_orvane_v", m_context, 7, target->getInputLink(1).get(), false);
    // One local for each name, _orvane_x and _orvane_v; the refused calls added none.
    EXPECT_EQ(m_context.m_locals.getSize(), 2u);
    EXPECT_THAT(errors(), ElementsAre("Attempted to create a local variable with a duplicate name but a different value. This "
                                      "may be a bug with the material compiler.\n",
                                      "Attempted to initialize a local variable with two different values. This may be a bug "
                                      "in the material compiler.\n"));
    // The error carries the id of the node passed as owner, so a message can be traced back to its
    // node.
    EXPECT_EQ(m_context.m_errors[0].m_nodeId, owner->getManagedID());
}
