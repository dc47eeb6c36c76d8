/*
 * Compiles single material nodes and small graphs and compares the shader text they produce, for
 * parameters, clocks, camera position, cube and array textures, tri-planar mapping and normal
 * unpacking. A test links inputs made with code() to a node and passes the node to value(), which
 * returns the expression and leaves the statements it depends on in m_statements. Side effects
 * such as parameter records, includes and flags gather in the shared m_context and are checked
 * there. A texture node needs its record in the context before it is compiled, so collect must run
 * before value(). Errors pile up over several compiles until the context is reset or its error
 * list is cleared.
 */
#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeBasicMath.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeLogic.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureCube.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSceneInputs.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeTriPlanar.h"

#include "IKernel/Debugging/CException.h"

#include <gmock/gmock.h>

#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using T = TMaterialValueType;

namespace NodeCompilerSceneKindsTest
{
    class SceneKinds : public NodeCompilerTest
    {
    protected:
        // The new node goes straight into _registerNode and only the returned reference is kept,
        // so a test never holds a node the manager does not know.
        template <typename TNode> CRefPtr<TNode> make() { return CMaterialManager::_registerNode(m_manager.get(), new TNode()); }

        // The texture record the texture collection leaves for a variable.
        void collect(const CString& variable, const CNameTag& texture, int uvUses)
        {
            // The key is the hash of the shader variable's name, so the name passed in has to be
            // spelled exactly as the node spells it when it compiles. A second call for the same
            // variable overwrites the first record.
            SMaterialTextureParam& entry = m_context.m_textures[variable.getHash()];
            entry.m_name = variable;
            entry.m_texture = texture;
            // Only coordinate set 0 gets a use count. With a count of 1 the sample is written in
            // place.
            entry.m_uvUses[0] = uvUses;
        }

        // Returns a reference into the context's map and not a copy, so it is good only while that
        // entry stays in place.
        const SMaterialParameter& parameter(const char* name)
        {
            const auto found = m_context.m_parameters.find(CString(name).getHash());
            EXPECT_NE(found, m_context.m_parameters.end()) << name;
            return found->second;
        }

        // N is deduced from the braced list at the call, so the number of values written there
        // decides how much of the record is compared: 4 for a float, 8 for a clock, 16 for a
        // matrix. The comparison is exact, which suits values that are stored and never computed.
        template <std::size_t N> static void expectData(const SMaterialParameter& record, const float (&expected)[N])
        {
            float stored[N];
            // The record keeps its default as raw storage, and copying the bytes out avoids
            // reading it through a pointer of another type.
            std::memcpy(stored, record.m_data, sizeof(stored));
            for (std::size_t i = 0; i < N; ++i)
            {
                EXPECT_EQ(stored[i], expected[i]) << "component " << i;
            }
        }
    };
} // namespace NodeCompilerSceneKindsTest

using NodeCompilerSceneKindsTest::SceneKinds;

TEST_F(SceneKinds, UserFloatAndMatrixParametersDeclareTheirDefaults)
{
    CRefPtr<CMaterialNodeUserFloatParameter> gain = make<CMaterialNodeUserFloatParameter>();
    gain->m_name = "gain";
    gain->m_defaultValue = 0.5f;
    EXPECT_EQ(value(gain.get(), T::Float), "(gain)");
    EXPECT_EQ(parameter("gain").m_type, 7u);
    EXPECT_EQ(parameter("gain").m_scope, TMaterialParameterScope::User);
    EXPECT_EQ(parameter("gain").m_source, 1u);
    // A float default takes the first of four floats and the other three are zero, so the unused
    // part of the record is checked too.
    expectData(parameter("gain"), {0.5f, 0.0f, 0.0f, 0.0f});

    CRefPtr<CMaterialNodeUserMatrixParameter> frame = make<CMaterialNodeUserMatrixParameter>();
    frame->m_name = "frame";
    // Only element 12 is written. The expected ones at 0, 5, 10 and 15 show that the default
    // starts as identity, and the 7 at index 12 shows that the elements are stored in order,
    // without a transpose.
    frame->m_defaultValue.m[12] = 7.0f;
    EXPECT_EQ(value(frame.get(), T::Float4x4), "(frame)");
    EXPECT_EQ(parameter("frame").m_type, 1u);
    expectData(parameter("frame"), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1});

    CRefPtr<CMaterialNode> copy = gain->clone();
    EXPECT_EQ(static_cast<CMaterialNodeUserFloatParameter*>(copy.get())->m_defaultValue, 0.5f);
    EXPECT_TRUE(errors().empty());
}

// The number in a clock's name is the count of global parameters already recorded, which is what
// keeps two time nodes from sharing one variable.
TEST_F(SceneKinds, TimeNodesGetClocksOfTheirOwn)
{
    CRefPtr<CMaterialNodeTime> first = make<CMaterialNodeTime>();
    first->m_rates = SVec4DF(1.0f, 0.5f, 0.0f, 2.0f);
    first->m_limits = SVec4DF(10.0f, 10.0f, 10.0f, 1.0f);
    CRefPtr<CMaterialNodeUserFloatParameter> user = make<CMaterialNodeUserFloatParameter>();
    CRefPtr<CMaterialNodeTime> second = make<CMaterialNodeTime>();

    EXPECT_EQ(value(first.get(), T::Float4), "(_orvane_time_0)");
    // Adds a user parameter between the two clocks. If that record were counted as well, the
    // second clock would be named _orvane_time_2.
    value(user.get(), T::Float);
    EXPECT_EQ(value(second.get(), T::Float4), "(_orvane_time_1)") << "only global parameters count";

    const SMaterialParameter& clocks = parameter("_orvane_time_0");
    EXPECT_EQ(clocks.m_type, 2u);
    EXPECT_EQ(clocks.m_scope, TMaterialParameterScope::Global);
    EXPECT_EQ(clocks.m_source, 2u);
    EXPECT_EQ(clocks.m_stageMask, 2u);
    // The four rates come first and the four limits after them, eight floats in one record.
    expectData(clocks, {1.0f, 0.5f, 0.0f, 2.0f, 10.0f, 10.0f, 10.0f, 1.0f});
    EXPECT_TRUE(errors().empty());
}

// With mode 0 the camera is the origin of view space, float4(0, 0, 0, 1), carried into the
// requested space by an inverse matrix; space 3 is view space itself and needs no matrix. With
// mode 1 the world position is read from a parameter, so space 3 is refused. A refused pair writes
// empty parentheses and reports one error.
TEST_F(SceneKinds, CameraPositionBySpaceAndMode)
{
    struct Case
    {
        std::uint32_t mode;
        std::uint32_t space;
        const char* expression;
        bool valid;
    };
    const Case cases[] = {
        {1, 1, "(_orvane_sceneCamPosWorld)", true},
        {1, 3, "()", false},
        {0, 0, "(mul(_orvane_mmg_invwv, float4(0, 0, 0, 1)))", true},
        {0, 1, "(mul(_orvane_matInvV, float4(0, 0, 0, 1)))", true},
        {0, 3, "(float4(0, 0, 0, 1))", true},
        {0, 2, "()", false},
        {0, 4, "()", false},
    };
    for (const Case& c : cases)
    {
        // Resetting first keeps an error of one case out of the next. The stage and its mask are
        // then set as a pair: stage 1 has bit 1 << 1 = 2.
        m_context.reset();
        m_context.m_stage = 1;
        m_context.m_stageMask = 2;
        CRefPtr<CMaterialNodeCameraPosition> camera = make<CMaterialNodeCameraPosition>();
        camera->m_useSceneCamera = c.mode;
        camera->m_space = c.space;
        EXPECT_EQ(value(camera.get(), T::Float4), c.expression) << "mode " << c.mode << " space " << c.space;
        if (c.valid)
        {
            EXPECT_TRUE(errors().empty());
        }
        else
        {
            EXPECT_THAT(errors(), ElementsAre("Operation invalid for this space coordinate system\n"));
        }
    }
    // Object space asks for the inverse world-view matrix; world space declares the inverse view.
    m_context.reset();
    m_context.m_stageMask = 2;
    CRefPtr<CMaterialNodeCameraPosition> world = make<CMaterialNodeCameraPosition>();
    // The space is left at the node's default, which this check relies on being world space. Had
    // it been object space, the matrix local would be declared here already and the last
    // comparison would find no statement.
    world->m_useSceneCamera = 0;
    value(world.get(), T::Float4);
    EXPECT_EQ(parameter("_orvane_matInvV").m_type, 1u);
    EXPECT_EQ(parameter("_orvane_matInvV").m_tracker, 9u);
    EXPECT_EQ(parameter("_orvane_matInvV").m_scope, TMaterialParameterScope::PerCamera);
    world->m_space = 0;
    value(world.get(), T::Float4);
    EXPECT_EQ(m_statements, "float4x4 _orvane_mmg_invwv = mul(_orvane_instances[_orvane_input.instanceID]._orvane_matInvW, _orvane_matInvV);\n");
}

TEST_F(SceneKinds, CubeSamplesReadFloat3Directions)
{
    CRefPtr<CMaterialNodeSampleTextureCube> sky = make<CMaterialNodeSampleTextureCube>();
    sky->setTexture("sky.dds");
    // The refused name leaves the node as it was, since the compile below still finds the record
    // of sky.dds.
    EXPECT_THAT([&] { sky->setTexture(CNameTag()); }, ::testing::Throws<CInvalidArgumentException>());
    CString variable;
    // The name is the tag's ID in hexadecimal behind a fixed prefix. The node builds the same
    // string to look up its record, so both formats must change together.
    variable.format("_orvane_texCube_%x", CNameTag("sky.dds").getID());
    const std::string tex = variable.getBuffer();
    collect(variable, "sky.dds", 1);

    // A cube lookup takes a three-component direction, so the float4 is cut to .xyz.
    sky->setInput(0, code("dir", T::Float4).get(), T::SameAsSource);
    EXPECT_EQ(value(sky.get(), T::Float4), "(" + tex + ".Sample(" + tex + "_sampler, (dir).xyz))");

    // Unlinked inside a branch: the default derivatives of a float3 coordinate over three components.
    sky->setInput(0, nullptr, T::SameAsSource);
    CRefPtr<CMaterialNodeIfElse> branch = make<CMaterialNodeIfElse>();
    branch->setInput(0, code("a", T::Float).get(), T::SameAsSource);
    branch->setInput(1, code("b", T::Float).get(), T::SameAsSource);
    // Input 2 is compiled inside the branch, where implicit derivatives are not reliable. The
    // sample therefore switches from Sample to SampleGrad and takes its derivatives from locals.
    branch->setInput(2, sky.get(), T::SameAsSource);
    branch->setInput(3, code("E", T::Float4).get(), T::SameAsSource);
    value(branch.get(), T::Float4);
    // The size2 in these names keeps them apart from the size3 locals that a 2D sample of the same
    // set uses.
    EXPECT_THAT(m_statements, HasSubstr(tex + ".SampleGrad(" + tex + "_sampler, _orvane_input.uv0, _orvane_default_ddx_size2_index0, "
                                              "_orvane_default_ddy_size2_index0)"));
    EXPECT_EQ(m_context.m_uvMapper[0].m_componentCount, 3u);
    EXPECT_TRUE(errors().empty());
}

TEST_F(SceneKinds, TextureArrayParametersSampleTheirLayer)
{
    CRefPtr<CMaterialNodeTextureArray2DParameter> layers = make<CMaterialNodeTextureArray2DParameter>();
    layers->m_name = "layers";
    layers->setDefaultTexture("terrain.dds");
    ASSERT_EQ(layers->getInputCount(), 2u);
    collect("layers", "terrain.dds", 1);
    layers->setInput(0, code("uv", T::Float2).get(), T::SameAsSource);
    // The fraction of a constant layer is dropped, not rounded: 2.7 becomes 2.0 in the text, where
    // rounding would give 3.0.
    layers->setInput(1, makeConstantFloatNode(2.7f).get(), T::SameAsSource);
    // The first .xy comes from converting the linked input and the second from the float3 that
    // joins coordinate and layer. Repeating the selector does not change the value.
    EXPECT_EQ(value(layers.get(), T::Float4), "(layers.Sample(layers_sampler, float3((uv).xy.xy, 2.0)))");

    CRefPtr<CMaterialNodeTextureArray2DParameter> other = make<CMaterialNodeTextureArray2DParameter>();
    other->m_name = "layers";
    other->setDefaultTexture("other.dds");
    // No second collect call is needed. The node finds terrain.dds recorded under the shared name,
    // reports the clash and falls back to white, which is still a valid float4.
    EXPECT_EQ(value(other.get(), T::Float4), "(float4(1, 1, 1, 1))");
    EXPECT_THAT(errors(), ElementsAre("A texture parameter of the same name but with a different source texture already exists!\n"));
}

TEST_F(SceneKinds, TriPlanarMapping)
{
    CRefPtr<CMaterialNodeTriPlanar> node = make<CMaterialNodeTriPlanar>();
    node->setInput(0, code("n", T::Float4).get(), T::SameAsSource);
    node->setInput(1, code("x", T::Float3).get(), T::SameAsSource);
    node->setInput(2, code("y", T::Float).get(), T::SameAsSource);
    EXPECT_EQ(value(node.get(), T::Float3), "()");
    EXPECT_THAT(errors(), ElementsAre("A required input is missing.\n"));
    // Without this the last check of the test would find two errors in the list.
    m_context.m_errors.clear();

    node->setInput(3, code("z", T::Float3).get(), T::SameAsSource);
    EXPECT_EQ(node->getOutputType(), T::Float3) << "the widest projected value";
    // Read directly before compiling, because the compile takes this number for its temporary and
    // moves the counter on.
    const std::uint32_t counter = nodes().getTemporaryCounter();
    const std::string weights = "_triPlanarWeights" + std::to_string(counter);
    // The scalar projection is multiplied without a selector, while the two float3 ones are cut to
    // .xyz.
    EXPECT_EQ(value(node.get(), T::Float3),
              "((" + weights + ".x * (x).xyz + " + weights + ".y * (y) + " + weights + ".z * (z).xyz))");
    EXPECT_EQ(m_statements, "float3 " + weights + " = TriPlanarMappingWeights((n).xyz);\n");
    ASSERT_EQ(m_context.m_includes.getSize(), 1u);
    EXPECT_STREQ(m_context.m_includes[0].m_path.getBuffer(), "$StdShaderLib/lightingHelpers.$ShaderHeaderExt");

    node->m_mode = CMaterialNodeTriPlanar::NormalMapping;
    node->setInput(2, code("y", T::Float3).get(), T::SameAsSource);
    EXPECT_EQ(value(node.get(), T::Float3),
              "(TriPlanarNormalMapping((n).xyz, (x).xyz, (y).xyz, (z).xyz, _orvane_input.matObjectToTangent))");
    EXPECT_TRUE(m_context.m_needsObjectToTangent);

    // Mode 2 is neither of the two modes compiled above, so it ends in a reported error and not in
    // an exception.
    node->m_mode = 2;
    value(node.get(), T::Float3);
    EXPECT_THAT(errors(), ElementsAre("Operation does not support this type\n"));
}

// Two 8-bit channels of a normal map unpack to x and y in [-1, 1], and z = sqrt(1 - x^2 - y^2) from them: a steep
// normal stored as 218/255 twice reads back as 0.7098 each, past the unit circle, and the root is clamped at 0
// there rather than NaN.
TEST_F(SceneKinds, NormalUnpackingClampsTheRootAtZero)
{
    CRefPtr<CMaterialNodeBinaryBasicMath> node =
        CMaterialManager::_registerNode(m_manager.get(), new CMaterialNodeBinaryBasicMath(83));
    node->setInput(0, code("r", T::Float).get(), T::SameAsSource);
    node->setInput(1, code("g", T::Float).get(), T::SameAsSource);
    const std::string name = "_unpackNormal" + std::to_string(nodes().getTemporaryCounter());
    // For 218/255 in both channels the dot product is about 1.0076, so 1.0 minus it is about
    // -0.0076, and max lifts that to 0 before the root is taken.
    EXPECT_EQ(value(node.get(), T::Float3),
              "(float3(" + name + ".x, " + name + ".y, sqrt(max(1.0 - dot(" + name + ", " + name + "), 0.0))))");
    // The temporary holds both channels, so the expression can read them four times without
    // repeating the unpacking. The text ends without a newline and the comparison is exact.
    EXPECT_EQ(m_statements, "float2 " + name + " = float2(((r)) * 2.0 - 1.0, ((g)) * 2.0 - 1.0);");
    EXPECT_TRUE(errors().empty());
}
