/*
 * Tests the material node graph without compiling it: output types, links, cloning, disconnecting,
 * default names, builders and lifetime. Nodes come from the current material manager or from the
 * builder functions, and are joined by link objects that the input side and the source's output
 * list both refer to. Types are derived on request from the linked sources, so rewiring one node
 * changes what the nodes below it report. Nodes and links hold each other in cycles, so a graph
 * outlives its handles until the manager releases it. The helpers at the top supply sources of a
 * chosen type and binary nodes of a chosen operation.
 */
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "MaterialTestSupport.h"

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeDerivatives.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeInlineCode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <gmock/gmock.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::HasSubstr;
using T = TMaterialValueType;

using Orvane::Engine::Testing::messageOf;

namespace
{
    // A node of a fixed output type, to feed inputs with a chosen type.
    CRefPtr<CMaterialNode> typed(T type)
    {
        // An inline code node serves as the source because its output type is a plain field that
        // can be set to any value, with no inputs needed.
        CRefPtr<CMaterialNodeInlineCode> node = CMaterialManager::getCurrent()->createInlineCodeNode();
        node->m_outputType = type;
        return node;
    }

    CRefPtr<CMaterialNodeBinaryBasicMath> binaryOf(std::uint32_t operation, T a, T b)
    {
        // Building the node directly allows any operation id, and registering it with the manager
        // gives it the same standing as a node from a create function.
        CRefPtr<CMaterialNodeBinaryBasicMath> node =
            CMaterialManager::_registerNode(CMaterialManager::getCurrent(), new CMaterialNodeBinaryBasicMath(operation));
        // SameAsSource passes the type of the source through unchanged, so the node's type rules
        // see exactly a and b.
        node->setInput(0, typed(a).get(), T::SameAsSource);
        node->setInput(1, typed(b).get(), T::SameAsSource);
        return node;
    }

    class MaterialGraphTest : public MaterialTest
    {
    };
} // namespace

TEST(MaterialValueTypes, ComponentCountsRoundTrip)
{
    // Indexed by type value. Types 0 and 10 have no component count and give 0xFFFFFFFF, the five
    // entries from 4 to 8 count as one component, and the matrix has 16.
    const std::uint32_t counts[] = {0xFFFFFFFFu, 4, 3, 2, 1, 1, 1, 1, 1, 16, 0xFFFFFFFFu};
    for (std::uint32_t type = 0; type <= 10; ++type)
    {
        EXPECT_EQ(CMaterialNode::getComponentCount(toMaterialValueType(type)), counts[type]) << type;
    }
    EXPECT_EQ(CMaterialNode::getTypeFromComponentCount(5), T::None);
    // The way back loses detail: the single channel Y has one component, and one component always
    // maps to Float.
    EXPECT_EQ(CMaterialNode::getTypeFromComponentCount(CMaterialNode::getComponentCount(T::Y)), T::Float);
    EXPECT_EQ(CMaterialNode::getTypeFromComponentCount(16), T::Float4x4);
}

TEST_F(MaterialGraphTest, BinaryAndUnaryOutputTypes)
{
    struct SCase
    {
        std::uint32_t operation;
        T a, b, expected;
    };
    // Operation 2 is multiplication: a matrix combines with a Float3 or Float4, but with a Float2
    // there is no type. Operation 1 is addition, which accepts a matrix only with another matrix.
    // Between vectors the narrower one wins, so Float3 with Float2 gives Float2, whereas a single
    // Float is spread and leaves Float3 as it is. Single channels such as X and Z count as Float.
    const SCase binary[] = {
        {2, T::Float4x4, T::Float3, T::Float3},  {2, T::Float4x4, T::Float2, T::None},
        {2, T::Float4, T::Float4x4, T::Float4},  {2, T::Float, T::Float4x4, T::Float4x4},
        {1, T::Float4x4, T::Float4x4, T::Float4x4}, {19, T::Float4x4, T::Float4x4, T::Float4x4},
        {1, T::Float3, T::Float, T::Float3},     {1, T::Float3, T::Float2, T::Float2},
        {1, T::Float4, T::Float4x4, T::None},    {19, T::X, T::Z, T::Float},
        {4, T::Float4, T::Float3, T::Float3},
    };
    for (const SCase& c : binary)
    {
        CRefPtr<CMaterialNodeBinaryBasicMath> node = binaryOf(c.operation, c.a, c.b);
        EXPECT_EQ(node->getOutputType(), c.expected) << c.operation << " " << toUInt(c.a) << " " << toUInt(c.b);
    }

    // Operation 28 needs at least more than two components here, 63 reduces a Float3 to one value,
    // and 18 takes the matrix but refuses a Float4. A refused input shows up as type None, not as
    // an exception.
    const SCase unary[] = {
        {28, T::Float2, T::None, T::None},       {28, T::Float3, T::None, T::Float3},
        {63, T::Float3, T::None, T::Float},      {22, T::Y, T::None, T::Float},
        {18, T::Float4x4, T::None, T::Float4x4}, {18, T::Float4, T::None, T::None},
    };
    for (const SCase& c : unary)
    {
        CRefPtr<CMaterialNodeUnaryBasicMath> node =
            CMaterialManager::_registerNode(m_manager.get(), new CMaterialNodeUnaryBasicMath(c.operation));
        node->setInput(0, typed(c.a).get(), T::SameAsSource);
        EXPECT_EQ(node->getOutputType(), c.expected) << c.operation;
    }

    // With no inputs linked there is nothing to derive a type from, so None is the answer.
    CRefPtr<CMaterialNodeBinaryBasicMath> unlinked = m_manager->createAddNode();
    EXPECT_EQ(unlinked->getOutputType(), T::None);
}

TEST_F(MaterialGraphTest, OtherNodeOutputTypes)
{
    CRefPtr<CMaterialNodeInterpolate> lerp = makeLerpNode(typed(T::Float3), typed(T::Float3), typed(T::Float));
    EXPECT_EQ(lerp->getOutputType(), T::Float3);
    // All three inputs are required: removing just the blend factor makes the type None although
    // both end values are still linked.
    lerp->setInput(2, nullptr, T::None);
    EXPECT_EQ(lerp->getOutputType(), T::None);

    // The width is the number of valid letters before the first invalid one. "xq" therefore gives
    // one component and "xy!?" two, while "1xyz" gives none, although three valid letters follow
    // the digit.
    CRefPtr<CMaterialNodeSwizzle> swizzle = makeSwizzleNode(typed(T::Float4), "xq");
    EXPECT_EQ(swizzle->getOutputType(), T::Float);
    swizzle->setMask("rgba");
    EXPECT_EQ(swizzle->getOutputType(), T::Float4);
    swizzle->setMask("xy!?");
    EXPECT_EQ(swizzle->getOutputType(), T::Float2);
    swizzle->setMask("1xyz");
    EXPECT_EQ(swizzle->getOutputType(), T::None);
    // A valid mask cannot make up for a missing source; the type is None again.
    swizzle->setInput(0, nullptr, T::None);
    swizzle->setMask("xyzw");
    EXPECT_EQ(swizzle->getOutputType(), T::None);

    CRefPtr<CMaterialNodeTexCoord> uv = makeTexCoordNode(0);
    EXPECT_EQ(uv->getOutputType(), T::Float2);
    // Both values lie just outside the range of 1 to 4 components, and the node reports None for
    // them.
    for (std::uint32_t count : {0u, 5u})
    {
        uv->m_componentCount = count;
        EXPECT_EQ(uv->getOutputType(), T::None) << count;
    }

    CRefPtr<CMaterialNodeDDX> ddx = m_manager->createDDXNode();
    EXPECT_EQ(ddx->getOutputType(), T::None);
    ddx->setInput(0, typed(T::W).get(), T::SameAsSource);
    EXPECT_EQ(ddx->getOutputType(), T::Float);

    EXPECT_EQ(makeConstantParameterNode()->getOutputType(), T::Float);
    EXPECT_EQ(CMaterialNodeConstantParameter(12).getOutputType(), T::None);
    EXPECT_EQ(m_manager->createRidgedMultifractalNode()->getInputCount(), 8u);
    EXPECT_EQ(m_manager->createMultifractalNode()->getInputCount(), 6u);
}

TEST_F(MaterialGraphTest, NodeConstructionFailures)
{
    EXPECT_THAT(messageOf([] { CMaterialNodeVector node(40); }), HasSubstr("Invalid id for a vector operation!"));
    CRefPtr<CMaterialNodeVector> vector = m_manager->createVectorNode();
    EXPECT_EQ(vector->getInputCount(), 3u);
    // Three inputs have the indices 0 to 2, so 3 is the first one out of range.
    EXPECT_THAT(messageOf([&] { vector->setInput(3, vector.get(), T::Float); }), HasSubstr("Invalid index!"));

    CRefPtr<CMaterialNodeFunctionCall> call = makeFunctionCallNode("f", "lib", T::Float3, {T::Float2, T::X});
    EXPECT_EQ(call->getInputCount(), 2u);
    EXPECT_EQ(call->getInput(1).valueType, T::X);
    // An argument's type has to be known when it is added, before anything is linked to it, so the
    // two types that stand for no type or a borrowed one are refused.
    for (T bad : {T::None, T::SameAsSource})
    {
        EXPECT_THAT(messageOf([&] { call->addArgument(bad); }), HasSubstr("Function call material node needs explicit link type"));
    }
    // The count is still 2, which shows that the type is checked before the argument is added.
    EXPECT_EQ(call->getInputCount(), 2u);

    CRefPtr<CMaterialNodeSampleTexture2D> sample = m_manager->createSampleTexture2DNode();
    // The empty and the unnamed tag are both refused, and the dummy name from construction stays
    // in place, so a failed call leaves the node usable.
    for (std::uint32_t id : {CNameTag::EmptyID, CNameTag::UnnamedID})
    {
        EXPECT_THAT(messageOf([&] { sample->setTexture(CNameTag::fromID(id)); }), HasSubstr("Texture must have a valid name"));
        EXPECT_EQ(sample->m_texture, CNameTag("_orvane_tex_dummy"));
    }
    EXPECT_THAT(messageOf([] { makeSampleTextureArray2DNode(CNameTag(), nullptr, nullptr); }),
                HasSubstr("Texture must have a valid name"));
    // Unlike the sampling nodes, the parameter builder does not throw on an unnamed texture but
    // falls back to the dummy.
    CRefPtr<CMaterialNodeTexture2DParameter> parameter = makeTexture2DParameterNode(CNameTag(), "tex", nullptr);
    EXPECT_EQ(parameter->m_defaultTexture, CNameTag("_orvane_tex_dummy"));
    EXPECT_EQ(parameter->m_name, "tex");
}

TEST_F(MaterialGraphTest, LinksFollowTheirSourceAndRelinkingMovesOutputLinks)
{
    CRefPtr<CMaterialNode> a = typed(T::Float4);
    CRefPtr<CMaterialNode> b = typed(T::Float3);
    // The same source feeds both inputs, which makes two separate links and two entries in its
    // output list.
    CRefPtr<CMaterialNodeBinaryBasicMath> sum = makeAddNode(a, a, T::SameAsSource);
    CRefPtr<CMaterialNodeUnaryBasicMath> saturate = makeSaturateNode(sum);
    EXPECT_EQ(saturate->getInputLink(0)->getValueType(), T::Float4);
    // Replacing input 1 takes its link away from a's list and adds one to b's. The sum of Float4
    // and Float3 is now Float3, and the link into the saturate node reports that without being
    // touched itself.
    sum->setInput(1, b.get(), T::SameAsSource);
    EXPECT_EQ(saturate->getInputLink(0)->getValueType(), T::Float3) << "a SameAsSource link follows its source";
    EXPECT_EQ(a->getOutputLinks().getSize(), 1u);
    EXPECT_EQ(b->getOutputLinks().getSize(), 1u);

    CRefPtr<CMaterialNodeUnaryBasicMath> narrow = makeSaturateNode(nullptr);
    // An explicit link type holds regardless of the source, so this link stays Float2 although a
    // delivers Float4.
    narrow->setInput(0, a.get(), T::Float2);
    EXPECT_EQ(narrow->getInputLink(0)->getValueType(), T::Float2);

    // A null source removes the link, also from the source's output list. Doing it again on the
    // empty input changes nothing.
    sum->setInput(0, nullptr, T::None);
    EXPECT_EQ(sum->getInputLink(0), nullptr);
    EXPECT_EQ(a->getOutputLinks().getSize(), 1u) << "only the link into 'narrow' is left";
    sum->setInput(0, nullptr, T::None);
    EXPECT_EQ(a->getOutputLinks().getSize(), 1u);

    // Relinking moves the entry from one source to the other: a is left with none, and b has its
    // link into the sum first and the new one appended at index 1.
    narrow->setInput(0, b.get(), T::SameAsSource);
    EXPECT_EQ(a->getOutputLinks().getSize(), 0u);
    EXPECT_EQ(b->getOutputLinks().getSize(), 2u);
    EXPECT_EQ(narrow->getInputSource(0), b.get());
    EXPECT_EQ(b->getOutputLinks()[1].get(), narrow->getInputLink(0));

    EXPECT_THAT(messageOf([] { CMaterialNodeLink link(nullptr, nullptr, T::Float); }),
                HasSubstr("CMaterialNodeLink must be created with valid nodes!"));
}

TEST_F(MaterialGraphTest, CloneIsDeepAndSplitsSharedNodes)
{
    // One node behind both inputs is the interesting case: cloning follows each input separately,
    // so the copy ends up with two constants where the original shares one. Code that clones a
    // graph must not expect sharing to survive, and heavily shared graphs grow.
    CRefPtr<CMaterialNodeConstantFloat> shared = makeConstantFloatNode(2.5f);
    CRefPtr<CMaterialNodeBinaryBasicMath> product = makeMulNode(shared, shared, T::Float);
    CRefPtr<CMaterialNode> copy = product->clone();

    EXPECT_EQ(copy->getOperationID(), 2u);
    EXPECT_EQ(copy->getManager(), m_manager.get());
    // Inputs are copied along with their sources, but links to consumers are not, so the copy
    // starts out feeding nothing.
    EXPECT_EQ(copy->getOutputLinks().getSize(), 0u);
    CMaterialNode* first = copy->getInputSource(0);
    CMaterialNode* second = copy->getInputSource(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first, shared.get());
    EXPECT_EQ(static_cast<CMaterialNodeConstantFloat*>(first)->m_value, 2.5f);
    EXPECT_EQ(copy->getInputLink(0)->getLinkType(), T::Float);
    EXPECT_EQ(shared->getOutputLinks().getSize(), 2u) << "the original is untouched";

    CRefPtr<CMaterialNodeParticleUserParam> particle = makeParticleUserParamNode();
    particle->m_index = 3;
    CRefPtr<CMaterialNode> particleCopy = particle->clone();
    EXPECT_EQ(static_cast<CMaterialNodeParticleUserParam*>(particleCopy.get())->m_index, 3u);
    // This copy comes back without a manager, while the product's copy above has one. Whether a
    // clone is listed with the manager thus depends on the kind of node, and this one must be kept
    // alive by its handle.
    EXPECT_EQ(particleCopy->getManager(), nullptr);

    CRefPtr<CMaterialNodeFunctionCall> call = makeFunctionCallNode("f", "lib", T::Float, {T::Float, T::Float});
    // Texture arguments are kept in their own list and do not count as inputs, so cloning has to
    // copy them in addition to the links; the input count stays 2.
    call->addTextureArgument("tex", 6, 2);
    CRefPtr<CMaterialNode> callCopy = call->clone();
    const auto& arguments = static_cast<CMaterialNodeFunctionCall*>(callCopy.get())->m_textureArguments;
    ASSERT_EQ(arguments.getSize(), 1u);
    EXPECT_EQ(arguments[0].name, "tex");
    EXPECT_EQ(arguments[0].type, 6u);
    EXPECT_EQ(arguments[0].scope, 2u);
    EXPECT_EQ(callCopy->getInputCount(), 2u);
}

TEST_F(MaterialGraphTest, DisconnectAndDisconnectUpstream)
{
    CRefPtr<CMaterialNode> a = makeConstantFloatNode(1.0f);
    CRefPtr<CMaterialNode> b = makeSaturateNode(a);
    CRefPtr<CMaterialNode> c = makeExp2Node(b);
    CRefPtr<CMaterialNode> consumer = makeSaturateNode(c);
    // Cuts the input links of c and of the nodes above it, so the chain a, b, c falls apart into
    // single nodes. The link from c to its consumer is not upstream and survives.
    c->disconnectUpstream();
    EXPECT_EQ(b->getInputLink(0), nullptr);
    EXPECT_EQ(c->getInputLink(0), nullptr);
    EXPECT_EQ(a->getOutputLinks().getSize(), 0u);
    EXPECT_EQ(b->getOutputLinks().getSize(), 0u);
    EXPECT_EQ(c->getOutputLinks().getSize(), 1u);

    // Now c has three output links: the consumer and both inputs of the add node. Disconnecting
    // must remove all of them, even two that lead to the same node.
    CRefPtr<CMaterialNode> twice = makeAddNode(c, c, T::SameAsSource);
    c->disconnect();
    EXPECT_EQ(twice->getInputLink(0), nullptr);
    EXPECT_EQ(twice->getInputLink(1), nullptr);
    EXPECT_EQ(consumer->getInputLink(0), nullptr);
    EXPECT_EQ(c->getOutputLinks().getSize(), 0u);
}

TEST_F(MaterialGraphTest, ParameterNodesGetTheSmallestFreeUnknownName)
{
    CRefPtr<CMaterialNodeUserVectorParameter> first = m_manager->createUserVectorParameterNode();
    CRefPtr<CMaterialNodeTexture2DParameter> second = m_manager->createTexture2DParameterNode();
    EXPECT_EQ(first->m_name, "Unknown1");
    EXPECT_EQ(second->m_name, "Unknown2");
    first->m_name = "Named";
    // The number is the smallest one not used by a parameter node at this moment. Renaming the
    // first node freed Unknown1, so it is handed out again, although Unknown2 is still taken by a
    // node of another class.
    EXPECT_EQ(m_manager->createVariableVectorParameterNode()->m_name, "Unknown1");

    first->m_name = "Unknown1";
    // Leaves a gap: with 1 and 3 in use, the next default name has to be Unknown2 and not
    // Unknown4.
    second->m_name = "Unknown3";
    EXPECT_EQ(makeUserVectorParameterNode("", SVec4DF(0, 0, 0, 1), 0)->m_name, "");
    CRefPtr<CMaterialNodeVariableVectorParameter> third = m_manager->createVariableVectorParameterNode();
    EXPECT_EQ(third->m_name, "Unknown2");
}

TEST_F(MaterialGraphTest, BuildersWireTheirInputs)
{
    CRefPtr<CMaterialNode> x = makeConstantFloatNode(1.0f);
    CRefPtr<CMaterialNode> y = makeConstantFloatNode(2.0f);
    CRefPtr<CMaterialNode> z = makeConstantFloatNode(3.0f);
    // Expands into two nodes, x * y as input 0 of an addition and z as input 1. The returned node
    // is the addition, and the requested link type is applied to the inner product as well.
    CRefPtr<CMaterialNodeBinaryBasicMath> mulAdd = makeMulAddNode(x, y, z, T::Float);
    EXPECT_EQ(mulAdd->getOperationID(), 1u);
    CMaterialNode* product = mulAdd->getInputSource(0);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->getOperationID(), 2u);
    EXPECT_EQ(product->getInputSource(0), x.get());
    EXPECT_EQ(product->getInputSource(1), y.get());
    EXPECT_EQ(mulAdd->getInputSource(1), z.get());
    EXPECT_EQ(mulAdd->getInputLink(0)->getLinkType(), T::Float);
    EXPECT_EQ(product->getInputLink(1)->getLinkType(), T::Float);

    // The arguments are shifted by one: input 0 stays unlinked, x goes to input 1 and y, the
    // fourth argument, to input 4. The null second argument leaves input 2 open instead of
    // failing.
    CRefPtr<CMaterialNodeVector> vector = makeVectorNode(x, nullptr, z, y);
    EXPECT_EQ(vector->getOperationID(), 39u);
    EXPECT_EQ(vector->getInputLink(0), nullptr);
    EXPECT_EQ(vector->getInputLink(2), nullptr);
    EXPECT_EQ(vector->getInputSource(4), y.get());
    EXPECT_EQ(vector->getInputLink(1)->getLinkType(), T::Float);

    // Arguments and inputs do not line up here: z is the fourth argument but arrives at input 4,
    // while input 2 stays unlinked. The coordinates are linked as Float3 although the texture
    // coordinate node delivers Float2.
    CRefPtr<CMaterialNodeFbm> fbm = makeFbmNode(makeTexCoordNode(1), x, y, z, nullptr);
    EXPECT_EQ(fbm->getInputLink(2), nullptr);
    EXPECT_EQ(fbm->getInputLink(0)->getLinkType(), T::Float3);
    EXPECT_EQ(fbm->getInputSource(4), z.get());
    EXPECT_EQ(fbm->m_parameters.getSize(), 2u);

    CRefPtr<CMaterialNodeCameraDistance> distance = makeCameraDistanceNode(0.001f);
    EXPECT_EQ(distance->m_useSceneCamera, 0u);
    EXPECT_EQ(distance->m_space, 1u);
    // A null mask is accepted and gives a full mask of four letters.
    EXPECT_EQ(makeSwizzleNode(x, nullptr)->getMaskLength(), 4u);
    EXPECT_EQ(makeSwizzleNode(x, "zyxwv")->m_mask[3], 'w');
}

TEST_F(MaterialGraphTest, SharedSubGraphsAreFreedWhenTheManagerReleasesAll)
{
    // Weak pointers observe the nodes without keeping them alive, so they can tell whether the
    // graph itself does.
    CWeakPtr<CMaterialNode> sharedWatch;
    CWeakPtr<CMaterialNode> headWatch;
    {
        // The constant reaches the head directly, through the product, and through the saturate
        // node inside the product. Such sharing is where a release that walks the graph naively
        // could free a node twice or miss one.
        CRefPtr<CMaterialNode> shared = makeConstantVectorNode(1, 2, 3, 4);
        CRefPtr<CMaterialNode> left = makeMulNode(shared, makeSaturateNode(shared), T::SameAsSource);
        CRefPtr<CMaterialNode> right = makeLerpNode(shared, left, makeConstantFloatNode(0.5f));
        sharedWatch = shared.get();
        headWatch = right.get();
    }
    EXPECT_TRUE(sharedWatch.isAlive()) << "the graph keeps itself alive through its cycles";
    EXPECT_GT(m_manager->getLinks().getSize(), 0u);
    // Dropping the handles was not enough because of the cycles between nodes and links; releasing
    // everything through the manager breaks them.
    m_manager->releaseAll();
    EXPECT_FALSE(sharedWatch.isAlive());
    EXPECT_FALSE(headWatch.isAlive());
    // The node list may keep its length, but its entries are null afterwards, so code that walks
    // it has to expect null entries.
    for (std::uint32_t i = 0; i < m_manager->getNodes().getSize(); ++i)
    {
        EXPECT_EQ(m_manager->getNodes()[i], nullptr);
    }
}
