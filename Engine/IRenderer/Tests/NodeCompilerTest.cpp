/*
 * Checks the general rules for turning a material graph into shader text: sharing of results,
 * conversion of inputs, arithmetic, constants, branches, selection and declaration of locals. Most
 * tests build a small graph from code() nodes, which stand for a named expression of a given type,
 * and read the result with value(), or a single converted input with input(). Both may leave
 * statements in m_statements that must come before the expression. Graph mistakes are added to
 * errors(), in the order they are met, while an unknown operation or an impossible request throws.
 * Temporaries take their numbers from a running counter, so tests read it just before compiling
 * and build the expected names from it.
 */
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeLogic.h"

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
    // The closing newline is part of the message, since the error texts are compared whole.
    constexpr const char* InvalidInput = "Invalid input, make sure all inputs are of the correct type.\n";

    // A node whose inputs expect the types given.
    CRefPtr<CMaterialNodeFunctionCall> consumer(std::initializer_list<T> inputs)
    {
        // The function name and empty include path do not matter, as only the expected input types
        // are used by the tests that read inputs through input().
        return makeFunctionCallNode("f", "", T::Float4, inputs);
    }
} // namespace

TEST_F(NodeCompilerTest, NodeReadTwiceIsComputedOnceIntoAReuseTemporary)
{
    CRefPtr<CMaterialNode> sum = makeAddNode(code("A", T::Float4), code("B", T::Float4), T::SameAsSource);
    // Linking one node to both operands gives it two readers, which is what makes the compiler
    // store its result.
    CRefPtr<CMaterialNode> product = makeMulNode(sum, sum, T::SameAsSource);
    const std::string text = value(product.get(), T::Float4);
    // The name uses the node's managed ID and not the running counter, so a later reader arrives
    // at the same temporary.
    const std::string temp = "_reuseTemp" + std::to_string(sum->getManagedID());
    EXPECT_EQ(m_statements, "float4 " + temp + " = ((A).xyzw + (B).xyzw);\n");
    EXPECT_EQ(text, "((" + temp + ").xyzw * (" + temp + ").xyzw)");

    CRefPtr<CMaterialNode> constant = makeConstantFloatNode(2.0f);
    CRefPtr<CMaterialNode> twice = makeAddNode(constant, constant, T::SameAsSource);
    EXPECT_EQ(value(twice.get(), T::Float), "((2.000000) + (2.000000))") << "constants are not shared";
    EXPECT_EQ(m_statements, "");
}

// An input is converted from what the source gives to what the slot expects. Vectors can be cut to
// fewer components and scalars can be repeated, but a vector is not padded and a matrix does not
// pass as a vector.
TEST_F(NodeCompilerTest, InputsAreResolvedForTheTypeTheyExpect)
{
    CRefPtr<CMaterialNode> vector = code("V", T::Float4);
    CRefPtr<CMaterialNodeFunctionCall> node = consumer({T::Float, T::Float, T::Float3, T::Float4x4, T::Float3});
    node->setInput(0, vector.get(), T::Y);
    node->setInput(1, vector.get(), T::SameAsSource);
    node->setInput(2, vector.get(), T::SameAsSource);
    node->setInput(3, code("P", T::Float3).get(), T::SameAsSource);
    node->setInput(4, code("M", T::Float4x4).get(), T::SameAsSource);

    EXPECT_EQ(input(node.get(), 0), "(V).y");
    // Without a chosen channel a float4 goes into a float slot uncut and without an error; only
    // the Y link above writes a selector.
    EXPECT_EQ(input(node.get(), 1), "(V)");
    EXPECT_EQ(input(node.get(), 2), "(V).xyz");
    // The last argument narrows the request further, so the float3 slot delivers just two
    // components.
    EXPECT_EQ(input(node.get(), 2, 2), "(V).xy");
    EXPECT_TRUE(errors().empty());
    // A refused conversion writes an empty text and adds one error, so this call, the next one and
    // the float2 below account for the three messages.
    EXPECT_EQ(input(node.get(), 3), "");
    EXPECT_EQ(input(node.get(), 4), "");
    node->setInput(2, code("UV", T::Float2).get(), T::SameAsSource);
    EXPECT_EQ(input(node.get(), 2), "") << "a float2 never widens into a float3";
    EXPECT_THAT(errors(), ElementsAre(InvalidInput, InvalidInput, InvalidInput));
    // The error carries the ID of the node that reads the input, not of the source that has the
    // wrong type.
    EXPECT_EQ(m_context.m_errors[0].m_nodeId, node->getManagedID());

    CRefPtr<CMaterialNodeFunctionCall> wide = consumer({T::Float4});
    wide->setInput(0, code("S", T::Float).get(), T::SameAsSource);
    const std::uint32_t counter = nodes().getTemporaryCounter();
    const std::string temp = "_tempVar" + std::to_string(counter);
    // The scalar appears four times in the constructor, so it is evaluated once into a temporary.
    // That uses up one number, as the last check shows.
    EXPECT_EQ(input(wide.get(), 0), "float4(" + temp + ", " + temp + ", " + temp + ", " + temp + ")");
    EXPECT_EQ(m_statements, "float " + temp + " = (S);\n");
    EXPECT_EQ(nodes().getTemporaryCounter(), counter + 1);
}

TEST_F(NodeCompilerTest, UnknownOperationsThrow)
{
    for (std::uint32_t id : {0u, 61u, 86u})
    {
        // Both inputs are valid, so the replaced operation ID is the only thing that can fail.
        // These three IDs have no operation behind them, and such a node throws where a bad link
        // would report an error.
        CRefPtr<CMaterialNodeBinaryBasicMath> node = makeAddNode(code("A", T::Float), code("B", T::Float), T::SameAsSource);
        node->m_operation = id;
        CStringWriter expression;
        CStringWriter statements;
        EXPECT_THAT(messageOf([&] { nodes().compileNode(m_context, expression, statements, node.get(), T::Float); }),
                    HasSubstr("Unknown material node ID!"))
            << id;
    }
}

TEST_F(NodeCompilerTest, ConstantsFollowTheRequestedType)
{
    CRefPtr<CMaterialNodeConstantVector4DF> vector = makeConstantVectorNode(1.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(value(vector.get(), T::Float3), "(float3(1.000000, 0.500000, 0.250000))");
    EXPECT_EQ(value(vector.get(), T::Z), "(0.250000)");
    CRefPtr<CMaterialNodeFunctionCall> node = consumer({T::Float});
    node->setInput(0, vector.get(), T::Z);
    EXPECT_EQ(input(node.get(), 0), "(0.250000)") << "no selector after a constant's single component";
    // Reading one channel is possible, as with Z above, but a plain float does not say which
    // component is meant, so the compiler throws.
    EXPECT_THAT(messageOf([&] { value(vector.get(), T::Float); }), HasSubstr("Unsupported output type for constant vec4df!"));

    struct SCase
    {
        float channel;
        const char* linear;
    };
    // The channels are converted from sRGB to linear. 0.5 gives ((0.5 + 0.055) / 1.055)^2.4 =
    // 0.214041, while 0.04 lies on the straight part of the curve and gives 0.04 / 12.92 =
    // 0.003096. Values outside 0 to 1 are clamped, so 1.5 becomes 1 and -1 becomes 0.
    const SCase colours[] = {{0.5f, "0.214041"}, {0.04f, "0.003096"}, {1.5f, "1.000000"}, {-1.0f, "0.000000"}};
    for (const SCase& c : colours)
    {
        CRefPtr<CMaterialNodeConstantColor> colour =
            CMaterialManager::_registerNode(m_manager.get(), new CMaterialNodeConstantColor());
        colour->m_value = SVec4DF(c.channel, c.channel, c.channel, 0.5f);
        EXPECT_EQ(value(colour.get(), T::X), std::string("(") + c.linear + ")");
        EXPECT_EQ(value(colour.get(), T::W), "(0.500000)") << "alpha stays as given";
    }
    // A literal costs nothing to repeat, so widening it needs no temporary.
    EXPECT_EQ(value(makeConstantFloatNode(0.5f).get(), T::Float2), "(float2(0.500000, 0.500000))");
}

TEST_F(NodeCompilerTest, ArithmeticCutsOperandsToTheResultWidth)
{
    CRefPtr<CMaterialNode> a = code("A", T::Float4);
    // Both operands are cut to the narrower vector, float3. A scalar operand, as in the next line,
    // does not narrow the result and is written without a selector.
    EXPECT_EQ(value(makeAddNode(a, code("B", T::Float3), T::SameAsSource).get(), T::Float3), "((A).xyz + (B).xyz)");
    EXPECT_EQ(value(makeAddNode(a, code("S", T::Float), T::SameAsSource).get(), T::Float4), "((A).xyzw + (S))");
    // The base is raised to at least 0 because pow of a negative base is not defined in shader
    // code.
    EXPECT_EQ(value(makePowNode(code("X", T::Float), code("Y", T::Float)).get(), T::Float), "(pow(max((X), 0.0), (Y)))");
    EXPECT_EQ(value(makeSaturateNode(a).get(), T::Float4), "(clamp((A).xyzw, 0, 1))");
    CRefPtr<CMaterialNodeUnaryBasicMath> oneMinus = makeSaturateNode(code("S", T::Float));
    // The operation can be changed on an existing node, and the next compile follows it. The
    // inputs stay linked.
    oneMinus->m_operation = 70;
    EXPECT_EQ(value(oneMinus.get(), T::Float), "((1 - ((S))))");
    oneMinus->m_operation = 27;
    EXPECT_EQ(value(oneMinus.get(), T::Float), "(frac((S)))");

    CRefPtr<CMaterialNode> vector = code("V", T::Float3);
    CRefPtr<CMaterialNode> matrix = code("M", T::Float4x4);
    // A float3 is treated as a direction: the matrix is reduced to its 3x3 part, so a translation
    // has no effect. The float4 below is multiplied by the whole matrix.
    EXPECT_EQ(value(makeMulNode(vector, matrix, T::SameAsSource).get(), T::Float3), "(mul((float3x3)(M), (V).xyz))");
    EXPECT_EQ(value(makeMulNode(code("W", T::Float4), matrix, T::SameAsSource).get(), T::Float4), "(mul((M), (W)))");
    // The matrix has to be the second operand of the node, even though it comes first in the
    // written mul. The reversed order throws.
    EXPECT_THAT(messageOf([&] { value(makeMulNode(matrix, vector, T::SameAsSource).get(), T::Float3); }),
                HasSubstr("Cannot transform the direction of a non-matrix or non-vector type!"));

    CRefPtr<CMaterialNodeBinaryBasicMath> dot = makeAddNode(a, a, T::SameAsSource);
    dot->m_operation = 8;
    // The result of dot is a scalar, and it is returned as it is even though float4 was asked for.
    EXPECT_EQ(value(dot.get(), T::Float4), "(dot((A).xyzw, (A).xyzw))");
    dot->m_operation = 73;
    EXPECT_EQ(value(dot.get(), T::Float4), "(BlendLinearDodge((A).xyzw, (A).xyzw))");
    // The blend function lives in a helper header, and of all the operations compiled in this test
    // it is the only one that adds an include.
    ASSERT_EQ(m_context.m_includes.getSize(), 1u);
    EXPECT_EQ(m_context.m_includes[0].m_path, "$StdShaderLib/lightingHelpers.$ShaderHeaderExt");
    EXPECT_EQ(m_context.m_includes[0].m_stageMask, 2u);
}

TEST_F(NodeCompilerTest, MissingInputsAreReportedAndWriteNothing)
{
    CRefPtr<CMaterialNodeBinaryBasicMath> sum = makeAddNode(code("A", T::Float), nullptr, T::SameAsSource);
    CStringWriter expression;
    CStringWriter statements;
    // Called directly with writers of its own to see what the operation itself writes, since
    // value() gives an empty string for this node.
    nodes().compileNode(m_context, expression, statements, sum.get(), T::Float);
    EXPECT_STREQ(expression.getString(), "()");
    EXPECT_THAT(errors(), ElementsAre("A required input is missing.\n"));
    EXPECT_EQ(value(sum.get(), T::Float), "") << "a node without output type writes nothing";
}

TEST_F(NodeCompilerTest, VectorsTakeLeadingComponentsFromInputZero)
{
    // Inputs 0 and 1 start empty. Linking a float2 to input 0 then fills x and y together, so
    // input 1 is not needed and inputs 2 and 3 supply z and w.
    CRefPtr<CMaterialNodeVector> vector = makeVectorNode(nullptr, nullptr, makeConstantFloatNode(3), makeConstantFloatNode(4));
    vector->setInput(0, code("UV", T::Float2).get(), T::SameAsSource);
    EXPECT_EQ(value(vector.get(), T::Float4), "(float4((UV).xy, (3.000000), (4.000000)))");
    EXPECT_EQ(value(makeVectorNode(nullptr, nullptr, nullptr, nullptr).get(), T::Float4), "(float4(0, 0, 0, 0))");
    // A matrix cannot be cut to leading components, so the whole vector is given up and not just
    // that input.
    vector->setInput(0, code("M", T::Float4x4).get(), T::SameAsSource);
    EXPECT_EQ(value(vector.get(), T::Float4), "()");
    EXPECT_THAT(errors(), ElementsAre(InvalidInput));
}

TEST_F(NodeCompilerTest, SwizzleWritesItsMaskLetters)
{
    // The fourth letter is not a component. A float3 request reads only the first three letters
    // and succeeds, while float4 reaches the fourth and fails, so the mask is checked as far as it
    // is used.
    CRefPtr<CMaterialNodeSwizzle> swizzle = makeSwizzleNode(code("V", T::Float4), "zyx!");
    EXPECT_EQ(value(swizzle.get(), T::Float3), "((V).zyx)");
    EXPECT_EQ(value(swizzle.get(), T::Float4), "()");
    EXPECT_THAT(errors(), ElementsAre("Invalid vector component swizzling.\n"));
}

TEST_F(NodeCompilerTest, IfElseWritesABranchIntoAResultLocal)
{
    auto ifElse = [&](CRefPtr<CMaterialNode> left, CRefPtr<CMaterialNode> right, CRefPtr<CMaterialNode> then,
                      CRefPtr<CMaterialNode> otherwise)
    {
        CRefPtr<CMaterialNodeIfElse> node = CMaterialManager::_registerNode(m_manager.get(), new CMaterialNodeIfElse());
        node->m_comparison = CMaterialNodeIfElse::TComparison::Less;
        node->setInput(0, left.get(), T::SameAsSource);
        node->setInput(1, right.get(), T::SameAsSource);
        node->setInput(2, then.get(), T::SameAsSource);
        node->setInput(3, otherwise.get(), T::SameAsSource);
        return node;
    };
    // The two sides differ in width. The result follows the float2, and the float4 of the else
    // side is cut to .xy before it is assigned.
    CRefPtr<CMaterialNode> first = ifElse(code("a", T::Float), code("b", T::Float), code("T", T::Float2), code("E", T::Float4));
    CRefPtr<CMaterialNode> second = ifElse(code("c", T::X), code("d", T::Float), code("U", T::Float2), code("F", T::Float2));
    const std::string text = value(makeAddNode(first, second, T::SameAsSource).get(), T::Float2);
    EXPECT_EQ(text, "((_orvane_ifResult_0).xy + (_orvane_ifResult_1).xy)") << "each if/else node has its own result";
    EXPECT_EQ(m_statements, "if((a) < (b))\n{\n_orvane_ifResult_0 = (T);\n}\nelse\n{\n_orvane_ifResult_0 = float2((E).xy);\n}\n"
                            "if((c).x < (d))\n{\n_orvane_ifResult_1 = (U);\n}\nelse\n{\n_orvane_ifResult_1 = (F);\n}\n");
    // The branches only assign to the result variables, so the declarations have to come from this
    // list, with one entry per if/else node.
    ASSERT_EQ(m_context.m_locals.getSize(), 2u);
    EXPECT_EQ(m_context.m_locals[1].m_type, 6);
    EXPECT_EQ(m_context.m_branchDepth, 0);

    // The comparison needs scalars on both sides, so the float3 is refused. The next check leaves
    // out the else value, which is refused as well; both write empty parentheses.
    EXPECT_EQ(value(ifElse(code("a", T::Float3), code("b", T::Float), code("T", T::Float), code("E", T::Float)).get(), T::Float),
              "()");
    EXPECT_EQ(value(ifElse(code("a", T::Float), code("b", T::Float), code("T", T::Float), nullptr).get(), T::Float), "()");
    EXPECT_THAT(errors(), ElementsAre("If statements must operate on a scalar value.\n", "Missing if...else statement.\n"));
}

// Input 0 is the selector and the later inputs are the choices. The choice at input k is taken
// while the selector is below k - 0.0001, and the last linked choice has no test and catches
// everything above.
TEST_F(NodeCompilerTest, SelectThresholdsFollowInputPositions)
{
    CRefPtr<CMaterialNodeSelect> select = CMaterialManager::_registerNode(m_manager.get(), new CMaterialNodeSelect());
    select->setInput(0, code("s", T::Float).get(), T::SameAsSource);
    select->setInput(1, code("A", T::Float3).get(), T::SameAsSource);
    const std::uint32_t n = nodes().getTemporaryCounter();
    auto temp = [&](std::uint32_t k) { return "_tempVar" + std::to_string(n + k); };
    // With a single choice there is nothing to compare, yet the selector still takes the first
    // temporary, so the choice is number 1.
    EXPECT_EQ(value(select.get(), T::Float3), "(" + temp(1) + ")");

    select->setInput(2, code("B", T::Float3).get(), T::SameAsSource);
    // Input 3 stays empty and gets neither a temporary nor a test. A selector of 0.5 gives A, 1
    // gives B because it is not below 0.9999, and 2 or more gives C.
    select->setInput(4, code("C", T::Float3).get(), T::SameAsSource);
    const std::uint32_t m = nodes().getTemporaryCounter();
    auto next = [&](std::uint32_t k) { return "_tempVar" + std::to_string(m + k); };
    EXPECT_EQ(value(select.get(), T::Float3), "(((" + next(0) + " < 0.999900) ? " + next(1) + " : ((" + next(0) +
                                                  " < 1.999900) ? " + next(2) + " : " + next(3) + ")))");
    EXPECT_EQ(m_statements, "float " + next(0) + " = (s);\nfloat3 " + next(1) + " = (A).xyz;\nfloat3 " + next(2) +
                                " = (B).xyz;\nfloat3 " + next(3) + " = (C).xyz;\n");
}

TEST_F(NodeCompilerTest, LocalDeclarationsConvertTheLinkValue)
{
    // The target only serves as an owner for the link, since the functions under test take a link
    // and not a node.
    CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(5);
    auto declare = [&](T type, std::uint32_t size)
    {
        target->setInput(0, code("X", type).get(), T::SameAsSource);
        CStringWriter declarations;
        CStringWriter statements;
        // Fetched again after each setInput, because the link belongs to the target and describes
        // the input just set.
        CMaterialNodeLink* link = target->getInputLink(0).get();
        switch (size)
        {
        case 4:
            nodes().declareFloat4Local(m_context, declarations, statements, link, "v");
            break;
        case 3:
            nodes().declareFloat3Local(m_context, declarations, statements, link, "v");
            break;
        case 2:
            nodes().declareFloat2Local(m_context, declarations, statements, link, "v");
            break;
        default:
            // This function writes a bare expression and no declaration, so the expected texts for
            // size 1 have neither a type nor a semicolon.
            nodes().writeFloatValue(m_context, declarations, statements, link);
            break;
        }
        return std::string(declarations.getString());
    };
    EXPECT_EQ(declare(T::Float4, 4), "float4 v = (X).xyzw;\n");
    // Components that the source lacks are filled with 0, w included, so a widened position does
    // not get a w of 1.
    EXPECT_EQ(declare(T::Float3, 4), "float4 v = float4((X).xyz, 0.0f);\n");
    EXPECT_EQ(declare(T::Float2, 4), "float4 v = float4((X).xy, 0.0f,  0.0f);\n");
    // The scalar goes into one shared variable before it is repeated. That variable is assigned
    // here but not declared, and the flag checked below records that it was used.
    EXPECT_EQ(declare(T::Float, 3), "_orvane_scalarTemp = (X);\nfloat3 v = float3(_orvane_scalarTemp, _orvane_scalarTemp, "
                                    "_orvane_scalarTemp);\n");
    EXPECT_TRUE(m_context.m_usesScalarTemp);
    EXPECT_EQ(declare(T::Float4, 3), "float3 v = (X).xyz;\n");
    EXPECT_EQ(declare(T::Float3, 2), "float2 v = (X).xy;\n");
    EXPECT_EQ(declare(T::Float4, 1), "(X).x");
    // The error is reported, but the end of the declaration is still written, leaving a lone
    // semicolon. The float version in the next line leaves nothing.
    EXPECT_EQ(declare(T::Float4x4, 4), ";\n");
    EXPECT_EQ(declare(T::Float4x4, 1), "");
    EXPECT_THAT(errors(), ElementsAre("Cannot convert return type to Vec4DF!\n", "Cannot convert return type to float!\n"));
}
