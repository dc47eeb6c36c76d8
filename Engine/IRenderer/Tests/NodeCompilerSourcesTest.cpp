/*
 * Compiles nodes that bring data into a material, such as texture samples, noise, function calls,
 * parameters, vertex values and camera or particle values, and compares the resulting shader text.
 * A sample first needs a texture record in m_context, which sample() writes together with creating
 * the node; value() then returns the expression and replaces m_statements. How a sample is written
 * depends on state in the context: the stage, the use count of the coordinate set, whether a
 * branch is open and whether locals are being declared. Tests set that state directly and then
 * check the text along with the locals, includes, parameters and flags left behind. Mistakes in a
 * graph are gathered in errors(), while misuse by calling code throws and is read through
 * messageOf.
 */
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeLogic.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeVertexInput.h"

#include "IKernel/Debugging/CException.h"

#include <gmock/gmock.h>

#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using T = TMaterialValueType;

using Orvane::Engine::Testing::messageOf;

namespace
{
    // Supplies texture samples that are ready to compile and a branch to compile them in, so a
    // test can compare the same sample inside and outside conditional code.
    class NodeCompilerSourcesTest : public NodeCompilerTest
    {
    protected:
        // A 2D sample of the texture, with its record in the context as the texture collection leaves it.
        CRefPtr<CMaterialNodeSampleTexture2D> sample(const char* texture, int uses)
        {
            CRefPtr<CMaterialNodeSampleTexture2D> node = m_manager->createSampleTexture2DNode();
            node->setTexture(texture);
            // Records are keyed by the variable's hash, so calling this twice for one texture
            // gives two nodes but a single record, and the use count of the later call stands.
            SMaterialTextureParam& entry = m_context.m_textures[variable(texture).getHash()];
            entry.m_name = variable(texture);
            entry.m_texture = texture;
            entry.m_uvUses[0] = uses;
            return node;
        }

        static CString variable(const char* texture)
        {
            CString name;
            // Must match the name the node builds for itself, otherwise the record is not found
            // and the sample reports an internal error.
            name.format("_orvane_tex2d_%x", CNameTag(texture).getID());
            return name;
        }

        // The node read through an if/else branch, as the value taken when the comparison holds.
        std::string inBranch(CMaterialNode* node)
        {
            CRefPtr<CMaterialNodeIfElse> branch = CMaterialManager::_registerNode(m_manager.get(), new CMaterialNodeIfElse());
            branch->setInput(0, code("a", T::Float).get(), T::SameAsSource);
            branch->setInput(1, code("b", T::Float).get(), T::SameAsSource);
            branch->setInput(2, node, T::SameAsSource);
            branch->setInput(3, code("E", T::Float4).get(), T::SameAsSource);
            // The returned expression is dropped on purpose. The branch assigns its values to a
            // result local, so the sample's text appears in the statements.
            value(branch.get(), T::Float4);
            return m_statements;
        }
    };
} // namespace

// A coordinate set has two channels, so asking for Z is an error, while Y is accepted and selected
// from the float2.
TEST_F(NodeCompilerSourcesTest, TexCoordsRegisterTheirSetAndCheckChannels)
{
    CRefPtr<CMaterialNodeTexCoord> uv = makeTexCoordNode(3);
    EXPECT_EQ(value(uv.get(), T::Z), "()");
    EXPECT_THAT(errors(), ElementsAre("Invalid channel type\n"));
    CRefPtr<CMaterialNodeFunctionCall> reader = makeFunctionCallNode("f", "", T::Float, {T::Float});
    reader->setInput(0, uv.get(), T::Y);
    EXPECT_EQ(input(reader.get(), 0), "(_orvane_input.uv3).y");
    // The mapper stores 4 for set 3, one more than the index that appears in the shader text.
    EXPECT_EQ(m_context.m_uvMapper[0].m_uvNumber, 4);
    EXPECT_EQ(m_context.m_uvMapper[0].m_componentCount, 2u);
    EXPECT_EQ(m_context.m_uvMapper[0].m_stageMask, 2u);
}

TEST_F(NodeCompilerSourcesTest, SamplesWithDefaultCoordinates)
{
    const std::string tex = variable("rock.png").getBuffer();
    // With a single use there is nothing to share, so the sample is written straight into the
    // expression.
    CRefPtr<CMaterialNode> once = sample("rock.png", 1);
    EXPECT_EQ(value(once.get(), T::Float4), "(" + tex + ".Sample(" + tex + "_sampler, _orvane_input.uv0))");

    m_context.m_textures[variable("rock.png").getHash()].m_uvUses[0] = 2;
    // Two separate nodes read the same texture with the same coordinates. With a use count of 2
    // both resolve to one local, so the shader samples the texture once.
    CRefPtr<CMaterialNode> first = sample("rock.png", 2);
    CRefPtr<CMaterialNode> second = sample("rock.png", 2);
    EXPECT_EQ(value(first.get(), T::Float4), "(" + tex + "_local_uv0)");
    EXPECT_EQ(value(second.get(), T::Float4), "(" + tex + "_local_uv0)");
    ASSERT_EQ(m_context.m_locals.getSize(), 1u) << "one shared local holds the single sample";
    EXPECT_EQ(m_context.m_locals[0].m_type, 2);
    // The node compiled first creates the local and becomes its source; the second finds the local
    // already there and only reads it.
    EXPECT_EQ(m_context.m_locals[0].m_link->getSource(), first.get());

    // While locals are being declared the node has to write the sample itself. Otherwise the local
    // would be initialised from its own name.
    m_context.m_declaringLocals = true;
    EXPECT_EQ(value(first.get(), T::Float4), "(" + tex + ".Sample(" + tex + "_sampler, _orvane_input.uv0))");
    m_context.m_declaringLocals = false;

    // Sample depends on screen-space derivatives, which this stage does not have, so level 0 is
    // named explicitly. The record still counts two uses, yet the sample is written in place and
    // not through the shared local.
    m_context.m_stage = 0;
    m_context.m_stageMask = 1;
    EXPECT_EQ(value(once.get(), T::Float4), "(" + tex + ".SampleLevel(" + tex + "_sampler, _orvane_input.uv0, 0))");
    // Both stages have now read set 0, so their bits are combined: 2 | 1 = 3.
    EXPECT_EQ(m_context.m_uvMapper[0].m_stageMask, 3u);
    EXPECT_TRUE(errors().empty());
}

// Derivatives have to be taken outside conditional code, so a sample in a branch reads them from
// locals. An unlinked sample uses the default pair belonging to the coordinate set, while a linked
// one gets a coordinate and derivative locals named after its texture.
TEST_F(NodeCompilerSourcesTest, SamplesInsideBranchesUseGradients)
{
    const std::string tex = variable("rock.png").getBuffer();
    const std::string statements = inBranch(sample("rock.png", 1).get());
    EXPECT_THAT(statements, HasSubstr(tex + ".SampleGrad(" + tex + "_sampler, _orvane_input.uv0, _orvane_default_ddx_size3_index0, "
                                            "_orvane_default_ddy_size3_index0)"));
    EXPECT_NE(m_context.findLocal("_orvane_default_ddx_size3_index0"), nullptr);
    EXPECT_NE(m_context.findLocal("_orvane_default_ddy_size3_index0"), nullptr);

    CRefPtr<CMaterialNodeSampleTexture2D> linked = sample("rock.png", 1);
    linked->setInput(0, code("UV", T::Float2).get(), T::SameAsSource);
    EXPECT_THAT(inBranch(linked.get()), HasSubstr(tex + ".SampleGrad(" + tex + "_sampler, " + tex + "_uv0, " + tex + "_ddx0, " +
                                                  tex + "_ddy0)"));
    const SMaterialLocalVariable* uv = m_context.findLocal(CString((tex + "_uv0").c_str()));
    ASSERT_NE(uv, nullptr);
    // The coordinate local reads from the same source node as the sample's own input, so the two
    // must agree on what is sampled.
    EXPECT_EQ(uv->m_link->getSource(), linked->getInputSource(0));
    // The depth has to return to zero after the branch, or samples compiled later would be treated
    // as conditional too.
    EXPECT_EQ(m_context.m_branchDepth, 0);
    // Drops the links held by the locals. They share a source node with the sample, so this checks
    // that the release stops at the locals and does not unlink the graph itself.
    m_context._clearNodeValues();
    EXPECT_NE(linked->getInputLink(0), nullptr) << "clearing the locals leaves the sample's own input";
}

TEST_F(NodeCompilerSourcesTest, SampleFailuresWriteWhite)
{
    CRefPtr<CMaterialNodeSampleTexture2D> missing = m_manager->createSampleTexture2DNode();
    // Only the node is created here, with no record in the context, so the lookup fails with an
    // internal error and empty parentheses.
    missing->setTexture("nowhere.png");
    EXPECT_EQ(value(missing.get(), T::Float4), "()");
    CRefPtr<CMaterialNodeSampleTexture2D> other = sample("rock.png", 1);
    // Here the record exists but names no texture. That is a different failure: the node reports
    // it and writes white, so the expression stays a usable float4.
    m_context.m_textures[variable("rock.png").getHash()].m_texture = CNameTag::fromID(CNameTag::EmptyID);
    EXPECT_EQ(value(other.get(), T::Float4), "(float4(1, 1, 1, 1))");
    EXPECT_THAT(errors(), ElementsAre("An internal error within the material compiler has occured.\n",
                                      "Source texture does not exist!\n"));

    CRefPtr<CMaterialNodeSampleTextureArray2D> array = makeSampleTextureArray2DNode("layers.dds", nullptr, makeConstantFloatNode(2.7f));
    CString name;
    name.format("_orvane_texArray2d_%x", CNameTag("layers.dds").getID());
    SMaterialTextureParam& entry = m_context.m_textures[name.getHash()];
    // sample() makes 2D nodes only, so the record is written by hand. Just the texture is filled
    // in, which means the variable name in the expected text comes from the node and not from the
    // record.
    entry.m_texture = "layers.dds";
    EXPECT_EQ(value(array.get(), T::Float4),
              std::string("(") + name.getBuffer() + ".Sample(" + name.getBuffer() + "_sampler, float3(_orvane_input.uv0.xy, 2.0)))");
}

// A noise node writes its call into a numbered temporary and returns that temporary's name.
// Octaves, offset and linked inputs decide which function is called and with which arguments.
TEST_F(NodeCompilerSourcesTest, NoiseCallsTheNamedFunctions)
{
    CRefPtr<CMaterialNodeFbm> fbm = m_manager->createFbmNode();
    const std::uint32_t n = nodes().getTemporaryCounter();
    EXPECT_EQ(value(fbm.get(), T::Float), "(_noiseFbm" + std::to_string(n) + ")");
    EXPECT_EQ(m_statements, "float _noiseFbm" + std::to_string(n) + " = gpuNoise3DF(_orvane_input.positionObjectSpace);\n");
    EXPECT_TRUE(m_context.m_usesNoise);
    EXPECT_TRUE(m_context.m_needsPosition[0]);

    fbm->m_octaves = 4;
    // An offset of 1e-8 counts as zero and is left out of the text, while 1e-6 below is kept. That
    // is also about the smallest step that six decimals can show.
    fbm->m_offset = SVec3DF(0.0f, 1e-8f, 0.0f);
    value(fbm.get(), T::Float);
    EXPECT_THAT(m_statements, HasSubstr("gpuFBM3DF(4, _orvane_input.positionObjectSpace, 0.5, 2.0);\n"));
    fbm->m_offset = SVec3DF(0.0f, 1e-6f, 0.0f);
    value(fbm.get(), T::Float);
    EXPECT_THAT(m_statements, HasSubstr("positionObjectSpace + float3(0.000000, 0.000001, 0.000000), 0.5"));
    fbm->m_octaves = 1;
    // The octave field is back at 1, so it is the linked input that selects gpuFBM3DF here. Its
    // value is wrapped in int() because it arrives as a float.
    fbm->setInput(1, makeConstantFloatNode(3).get(), T::Float);
    EXPECT_THAT(value(fbm.get(), T::Float3), HasSubstr("float3(_noiseFbm"));
    EXPECT_THAT(m_statements, HasSubstr("gpuFBM3DF(int((3.000000)), "));

    // Replaces the function name written for kind 2, which the multifractal node picks up on its
    // next compile.
    nodes().setNoiseFunctionName(2, "gpuMultiFractal3DD");
    value(m_manager->createMultifractalNode().get(), T::Float);
    // The float nearest to 0.8 is about 0.800000012, which shows as 0.80000001 at eight decimals.
    // The one nearest to 0.05 is about 0.0500000007 and rounds back to 0.05.
    EXPECT_THAT(m_statements, HasSubstr("gpuMultiFractal3DD(1, _orvane_input.positionObjectSpace, 0.80000001, 2.0, 0.05)"));
    const std::string cell = value(m_manager->createCellNoiseNode().get(), T::Float3);
    // The numbers depend on earlier compiles, so only the pattern is checked. Unlike the fbm
    // result, this one needs no float3 constructor around it.
    EXPECT_THAT(cell, ::testing::MatchesRegex("\\(_noiseCell[0-9]+\\)"));
    value(m_manager->createCraterNoiseNode().get(), T::Float);
    EXPECT_THAT(m_statements, HasSubstr("gpuCellCrater3DF(_orvane_input.positionObjectSpace, 0.80000001, float4(-0.500000, 0.800000, "
                                        "3.000000, 0.500000));\n"));
}

TEST_F(NodeCompilerSourcesTest, FunctionCallsConvertTheirResult)
{
    // The path is written with a backslash, and the include recorded below has a forward slash, so
    // two spellings of one header end up the same.
    CRefPtr<CMaterialNodeFunctionCall> scalar = makeFunctionCallNode("noise", "$StdShaderLib\\n.h", T::Float, {T::Float2, T::Float});
    scalar->setInput(0, code("UV", T::Float2).get(), T::SameAsSource);
    scalar->setInput(1, code("S", T::Float).get(), T::SameAsSource);
    // One texture argument becomes two in the call, the texture and its sampler, placed after the
    // ordinary inputs.
    scalar->addTextureArgument("_orvane_tex", 1, 1);
    const std::string t = "_tempVar" + std::to_string(nodes().getTemporaryCounter());
    // Widening a scalar repeats it, so the result is kept in a temporary first and the function is
    // called once, not twice.
    EXPECT_EQ(value(scalar.get(), T::Float2), "(float2(" + t + ", " + t + "))");
    EXPECT_EQ(m_statements, "float " + t + " = noise((UV).xy,(S),_orvane_tex, _orvane_tex_sampler);\n");
    ASSERT_EQ(m_context.m_includes.getSize(), 1u);
    EXPECT_EQ(m_context.m_includes[0].m_path, "$StdShaderLib/n.h");
    EXPECT_THAT(value(scalar.get(), T::Y), ::testing::MatchesRegex("\\(_tempVar[0-9]+\\)"));

    CRefPtr<CMaterialNodeFunctionCall> vector = makeFunctionCallNode("colour", "", T::Float4, {});
    EXPECT_EQ(value(vector.get(), T::Z), "(colour().z)");
    // Reading a float4 result as a plain float without choosing a channel reports an error,
    // although the call is still written. Choosing Z in the line before is accepted.
    EXPECT_EQ(value(vector.get(), T::Float), "(colour())");
    EXPECT_THAT(errors(), ElementsAre("Operation does not support this type\n"));

    vector->addTextureArgument("", 1, 1);
    // An empty texture name is a mistake of the code that built the node, so it throws and does
    // not join the error list.
    EXPECT_THAT(messageOf([&] { value(vector.get(), T::Float4); }),
                HasSubstr("Function call material node has an empty texture parameter argument"));
}

TEST_F(NodeCompilerSourcesTest, ParametersAndVertexInputs)
{
    CRefPtr<CMaterialNodeUserVectorParameter> tint = makeUserVectorParameterNode("tint", SVec4DF(0.25f, 0.5f, 0.75f, 1.0f), 8);
    EXPECT_EQ(value(tint.get(), T::Float3), "(tint.xyz)");
    ASSERT_EQ(m_context.m_parameters.size(), 1u);
    const SMaterialParameter& parameter = m_context.m_parameters.begin()->second;
    EXPECT_EQ(parameter.m_type, 2u);
    EXPECT_EQ(parameter.m_scope, TMaterialParameterScope::User);
    EXPECT_EQ(parameter.m_stageMask, 2u);
    float stored[4];
    std::memcpy(stored, parameter.m_data, sizeof(stored));
    // The expression above asks only for xyz, but the default is stored whole, so it does not
    // depend on which components are read.
    EXPECT_EQ(stored[2], 0.75f);

    CRefPtr<CMaterialNodeVariableVectorParameter> planet = m_manager->createVariableVectorParameterNode();
    planet->m_componentSelection = 7;
    EXPECT_EQ(value(planet.get(), T::Float2), "(Unknown1.zw)");
    // These parameters are recorded in a list of their own, apart from m_parameters.
    EXPECT_EQ(m_context.m_variableParameters.size(), 1u);

    auto vertex = [&](std::uint32_t operation, TMaterialSpaceCoord space)
    { return CMaterialManager::_registerNode(m_manager.get(), new CMaterialNodeVertexInput(operation, space)); };
    EXPECT_EQ(value(vertex(34, TMaterialSpaceCoord::Tangent).get(), T::Float3), "(_orvane_input.normalObjectSpace)");
    EXPECT_TRUE(m_context.m_needsNormal[2]);
    EXPECT_EQ(value(vertex(33, TMaterialSpaceCoord::Tangent).get(), T::Float4), "(_orvane_input.positionTangentSpace)");
    EXPECT_EQ(value(vertex(6, TMaterialSpaceCoord::Object).get(), T::Float4), "(_orvane_input.color)");
    EXPECT_TRUE(m_context.m_needsVertexColor);
    // The value 5 lies outside the coordinate spaces the compiler handles. It can only come from a
    // cast, so it throws.
    EXPECT_THAT(messageOf([&] { value(vertex(33, static_cast<TMaterialSpaceCoord>(5)).get(), T::Float4); }),
                HasSubstr("spaceCoord was an invalid argument!"));

    CStringWriter name;
    CMaterialCompilerInstructions::writeBuiltinValueName(name, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object, 3);
    EXPECT_STREQ(name.getString(), "uv3");
    EXPECT_THAT(messageOf([&] {
                    CMaterialCompilerInstructions::writeBuiltinValueName(name, static_cast<TMaterialBuiltinValue>(15),
                                                                         TMaterialSpaceCoord::Object, 0);
                }),
                HasSubstr("paramName was an invalid argument!"));
    EXPECT_STREQ(m_instructions->previousViewProjectionMatrixName(), "_orvane_matPrevVP");
}

TEST_F(NodeCompilerSourcesTest, CameraAndParticleValues)
{
    CRefPtr<CMaterialNodeCameraDistance> distance = makeCameraDistanceNode(1.0f);
    distance->m_space = 3;
    // In view space the camera sits at the origin, so the distance is the length of the position.
    // A scale of 1 leaves out the multiplication, while 0.001 below writes it.
    EXPECT_EQ(value(distance.get(), T::Float), "((length(_orvane_input.positionViewSpace.xyz)))");
    distance->m_scale = 0.001f;
    EXPECT_EQ(value(distance.get(), T::Float), "((length(_orvane_input.positionViewSpace.xyz) * 0.001000))");

    distance->m_space = 0;
    value(distance.get(), T::Float);
    // Copied because the next value() call replaces m_statements.
    const std::string first = m_statements;
    value(distance.get(), T::Float);
    EXPECT_EQ(first, "float4x4 _orvane_mmg_invwv = mul(_orvane_instances[_orvane_input.instanceID]._orvane_matInvW, _orvane_matInvV);\n");
    EXPECT_EQ(m_statements, "") << "the matrix is declared once per stage";

    CRefPtr<CMaterialNodeCameraDistance> scene = makeCameraDistanceNode(1.0f);
    scene->m_useSceneCamera = 1;
    // The scene camera is not the origin of the view being drawn, so its world position has to be
    // subtracted first. This is why view space is refused for it below.
    EXPECT_EQ(value(scene.get(), T::Float), "((length((_orvane_input.positionWorldSpace).xyz - (_orvane_sceneCamPosWorld.xyz))))");
    scene->m_space = 3;
    EXPECT_EQ(value(scene.get(), T::Float), "(())");
    EXPECT_THAT(errors(), ElementsAre("Operation invalid for this space coordinate system\n"));

    CRefPtr<CMaterialNodeParticleUserParam> user = makeParticleUserParamNode();
    user->m_index = 2;
    EXPECT_EQ(value(user.get(), T::Float), "(_orvane_instances[_orvane_input.instanceID]._orvane_particleUserParam2)");
    // The value is read through the instance array, but the parameter is recorded under its bare
    // name.
    EXPECT_NE(m_context.m_parameters.find(CString("_orvane_particleUserParam2").getHash()), m_context.m_parameters.end());
    // A plain read can be repeated at no risk of extra work, so widening to float2 takes no
    // temporary here, unlike the function call result.
    EXPECT_EQ(value(makeParticleUIDNode().get(), T::Float2),
              "(float2(_orvane_instances[_orvane_input.instanceID]._orvane_particlePos.w, "
              "_orvane_instances[_orvane_input.instanceID]._orvane_particlePos.w))");

    EXPECT_EQ(value(makeConstantParameterNode().get(), T::Float), "(_orvane_lightocc_factor)");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check and the rest of the loop is left open.
    EXPECT_EQ(m_statements.rfind("_orvane_lightocc_factor = 1.0;\nfor (int ocid = 0; ocid < _orvane_lightoccsph_count; ++ocid)\n", 0),
              0u)
        << m_statements;
}
