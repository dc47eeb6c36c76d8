/*
 * Checks the byte programs that a graph of material nodes compiles to when it feeds a height
 * input, along with the compiler's choice of noise functions and supported subsystems. The fixture
 * builds nodes, keeps them alive and links the last one to a stand-alone input; compile() returns
 * the raw bytes for comparison with hand-built programs. Some errors are recorded in the shared
 * context and read through errors(), others are thrown and caught by messageOf. The context is not
 * emptied between compiles, so recorded errors pile up within a test and the order of checks
 * matters.
 */
#include "HeightProgram.h"

#include "IPlanet/Materials/CPlanetMaterialCompiler.h"

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeBasicMath.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeLogic.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/Types/CNameTag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using TBytes = std::vector<std::uint8_t>;

    // A maths node of any operation and input count that claims a scalar output whatever its inputs.
    class CScalarMathNode : public CMaterialNode
    {
    public:
        CScalarMathNode(std::uint32_t operation, std::uint32_t inputs) : m_operation(operation)
        {
            for (std::uint32_t i = 0; i < inputs; ++i)
            {
                _declareInput(TMaterialValueType::SameAsSource);
            }
        }
        std::uint32_t m_operation;
        std::uint32_t getOperationID() const override { return m_operation; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float; }
        CRefPtr<CMaterialNode> clone() const override { return CRefPtr<CMaterialNode>(); }
    };

    // Holds one compiler and one context for a single test, since googletest builds a fresh
    // fixture for each. Nodes made through make() live until the fixture goes, so tests can pass
    // plain pointers around.
    class HeightCompilerTest : public ::testing::Test
    {
    protected:
        HeightCompilerTest()
            : m_compiler(CRefPtr<CPlanetMaterialCompiler>::adopt(
                  new CPlanetMaterialCompiler(nullptr, CNameTag::fromID(CNameTag::UnnamedID), nullptr)))
        {
            m_context.m_inputId = 5;
        }

        ~HeightCompilerTest() override
        {
            // This body runs before the members are destroyed, so the links between nodes are cut
            // while m_nodes still holds each one.
            for (CRefPtr<CMaterialNode>& node : m_nodes)
            {
                node->disconnect();
            }
        }

        template <typename TNode, typename... TArgs> TNode* make(TArgs... args)
        {
            // adopt takes over the creation reference without adding another; the copy in m_nodes
            // keeps the node alive once the local pointer goes.
            CRefPtr<CMaterialNode> node = CRefPtr<CMaterialNode>::adopt(new TNode(args...));
            m_nodes.push_back(node);
            return static_cast<TNode*>(node.get());
        }

        CMaterialNodeConstantFloat* constant(float value)
        {
            auto* node = make<CMaterialNodeConstantFloat>();
            node->m_value = value;
            return node;
        }

        CMaterialNodeConstantVector4DF* vector(float x, float y, float z, float w)
        {
            auto* node = make<CMaterialNodeConstantVector4DF>();
            node->m_value = SVec4DF(x, y, z, w);
            return node;
        }

        // The program of the node linked to the height input with the given link type.
        TBytes compile(CMaterialNode* node, TMaterialValueType type = TMaterialValueType::Float)
        {
            // The link has a source and a type but no target node. Float takes the value as it is,
            // while X or Y makes the compiler append a channel instruction.
            CRefPtr<CMaterialNodeLink> link = CRefPtr<CMaterialNodeLink>::adopt(new CMaterialNodeLink(node, nullptr, type));
            CRefPtr<CPlanetHeightGenerator> generator = m_compiler->compileHeightGenerator(m_context, link.get());
            if (!generator)
            {
                return {};
            }
            return TBytes(generator->getProgram(), generator->getProgram() + generator->getLength());
        }

        std::vector<std::string> errors() const
        {
            std::vector<std::string> result;
            for (std::uint64_t i = 0; i < m_context.m_errors.getSize(); ++i)
            {
                // EXPECT rather than ASSERT, because ASSERT returns without a value and this
                // method must return one.
                EXPECT_EQ(m_context.m_errors[i].m_inputId, 5);
                result.emplace_back(m_context.m_errors[i].m_message.getBuffer());
            }
            return result;
        }

        static const std::string kTypeError;

        CRefPtr<CPlanetMaterialCompiler> m_compiler;
        SMaterialCompilerContext m_context;
        std::vector<CRefPtr<CMaterialNode>> m_nodes;
    };

    const std::string HeightCompilerTest::kTypeError = "Invalid input, make sure all inputs are of the correct type.\n";
} // namespace

TEST_F(HeightCompilerTest, DefaultFbmCompilesToTheKnownBytes)
{
    // Position (1 byte), octaves 1.0 (1 + 8), a zero offset vector (1 + 32), gain 0.5 (9),
    // lacunarity 2.0 (9) and the noise opcode (1) make 62. Doubles are little-endian, so 1.0 ends
    // in F0 3F. Literal bytes pin the encoding itself, because CHeightProgram takes its push
    // opcodes from the engine's own constants.
    TBytes expected = {0x0C, 0x0A, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x09};
    expected.insert(expected.end(), 32, 0);
    const TBytes tail = {0x0A, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x0D};
    expected.insert(expected.end(), tail.begin(), tail.end());
    const TBytes program = compile(make<CMaterialNodeFbm>());
    EXPECT_EQ(program.size(), 62u);
    EXPECT_EQ(program, expected);
    EXPECT_TRUE(errors().empty());
}

TEST_F(HeightCompilerTest, ConstantsAndChannels)
{
    EXPECT_EQ(compile(constant(2.5f)), CHeightProgram().value(2.5).bytes());

    auto* colour = make<CMaterialNodeConstantColor>();
    colour->m_value = SVec4DF(0.5f, 0.5f, 0.5f, 0.5f);
    const TBytes colourProgram = compile(colour, TMaterialValueType::Y);
    // Colour channels are converted to linear, ((0.5 + 0.055) / 1.055)^2.4 = 0.214041, while alpha
    // stays 0.5. The trailing 0x11 picks the Y channel that the link asked for.
    const double linear = sRGBToLinear(0.5);
    EXPECT_NEAR(linear, 0.214041, 1e-6);
    EXPECT_EQ(colourProgram, CHeightProgram().vector(linear, linear, linear, 0.5).op(0x11).bytes());

    EXPECT_TRUE(errors().empty());
    // A vector linked as a plain Float records an error but is still emitted whole, with no
    // channel instruction. The emptiness check has to come first, as this error stays in the
    // context.
    EXPECT_EQ(compile(vector(1, 2, 3, 4)), CHeightProgram().vector(1, 2, 3, 4).bytes());
    EXPECT_EQ(errors(), std::vector<std::string>{kTypeError});
}

TEST_F(HeightCompilerTest, MathsNodesPickTheFormOfTheirInputs)
{
    auto* mixed = make<CMaterialNodeBinaryBasicMath>(1u);
    mixed->setInput(0, constant(1.0f), TMaterialValueType::SameAsSource);
    mixed->setInput(1, vector(1, 2, 3, 4), TMaterialValueType::SameAsSource);
    // Operation 23 on a vector gives the four-channel instruction 0x28, and the X link adds 0x10
    // after it.
    auto* sqrtVector = make<CMaterialNodeUnaryBasicMath>(23u);
    sqrtVector->setInput(0, vector(4, 9, 16, 25), TMaterialValueType::SameAsSource);
    auto* lerp = make<CMaterialNodeInterpolate>();
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        lerp->setInput(i, constant(float(i)), TMaterialValueType::SameAsSource);
    }

    const TBytes sqrtProgram = compile(sqrtVector, TMaterialValueType::X);
    EXPECT_EQ(sqrtProgram, CHeightProgram().vector(4, 9, 16, 25).op(0x28).op(0x10).bytes());
    EXPECT_EQ(compile(lerp), CHeightProgram().value(0).value(1).value(2).op(0x25).bytes());
    EXPECT_TRUE(errors().empty());

    // One vector and one scalar: the error lands on input 0's source and the scalar form is still emitted.
    const TBytes mixedProgram = compile(mixed, TMaterialValueType::X);
    ASSERT_FALSE(mixedProgram.empty());
    EXPECT_EQ(errors(), std::vector<std::string>{kTypeError});
    // Index 0 is this error only because nothing had been recorded before the mixed compile.
    EXPECT_EQ(m_context.m_errors[0].m_nodeId, mixed->getInputSource(0)->getManagedID());
}

TEST_F(HeightCompilerTest, SharedNodesAreEmittedAtEveryUse)
{
    auto* noise = make<CMaterialNodeRidgedFbm>();
    auto* multiply = make<CMaterialNodeBinaryBasicMath>(2u);
    multiply->setInput(0, noise, TMaterialValueType::SameAsSource);
    multiply->setInput(1, noise, TMaterialValueType::SameAsSource);
    const TBytes program = compile(multiply);
    CHeightProgram one;
    one.op(0x0C).value(1.0).vector(0, 0, 0, 0).value(0.5).value(2.0).value(2.0).op(0x1B);
    // A node that feeds two inputs is compiled twice, so a shared subtree costs its full size at
    // each use. Here 71 bytes of noise appear twice, followed by one byte for the multiply, 143 in
    // all.
    TBytes expected = one.bytes();
    expected.insert(expected.end(), one.bytes().begin(), one.bytes().end());
    expected.push_back(0x03);
    EXPECT_EQ(program, expected);

    // Linked noise inputs replace the defaults.
    auto* fbm = make<CMaterialNodeFbm>();
    // Input 1 is the octave count and input 4 the lacunarity; the unlinked inputs 0, 2 and 3 keep
    // the default position, offset and gain.
    fbm->setInput(1, constant(4.0f), TMaterialValueType::SameAsSource);
    fbm->setInput(4, constant(3.0f), TMaterialValueType::SameAsSource);
    EXPECT_EQ(compile(fbm), CHeightProgram().op(0x0C).value(4.0).vector(0, 0, 0, 0).value(0.5).value(3.0).op(0x0D).bytes());
}

TEST_F(HeightCompilerTest, CellCraterAndVariables)
{
    auto* world = make<CMaterialNodeVariableVectorParameter>();
    // This name maps to 0x15, whereas the unlinked position below falls back to 0x0C.
    world->m_name = "planetPosWorld";
    auto* cell = make<CMaterialNodeCellNoise>();
    cell->setInput(0, world, TMaterialValueType::SameAsSource);
    EXPECT_EQ(compile(cell), (TBytes{0x15, 0x19}));
    EXPECT_EQ(compile(make<CMaterialNodeCellNoise>()), (TBytes{0x0C, 0x19}));
    // The f suffixes matter: the node's floats are widened to double, and 0.8f becomes about
    // 0.80000001, whose bytes differ from those of 0.8.
    EXPECT_EQ(compile(make<CMaterialNodeCraterNoise>()),
              CHeightProgram().op(0x0C).value(0.8f).vector(-0.5f, 0.8f, 3.0f, 0.5f).op(0x1A).bytes());

    auto* unknown = make<CMaterialNodeVariableVectorParameter>();
    unknown->m_name = "elsewhere";
    // The unknown name is recorded, not thrown, so a one-byte program still comes back.
    EXPECT_TRUE(compile(unknown, TMaterialValueType::X).size() == 1u);
    EXPECT_EQ(errors(), std::vector<std::string>{"Unknown variable parameter\n"});
}

TEST_F(HeightCompilerTest, StructuralErrorsThrowAndMissingInputsAreRecorded)
{
    // For the maths nodes the input count is checked before the inputs themselves: theirs are all
    // unlinked, yet no missing input is recorded, as the exact error list further down shows.
    EXPECT_EQ(messageOf([&] { compile(make<CScalarMathNode>(16u, 2u)); }), "Invalid input count for ternary operation!\n");
    EXPECT_EQ(messageOf([&] { compile(make<CMaterialNodeConstantParameter>()); }),
              "Unsupported material node for heightmap generation!\n");
    EXPECT_EQ(messageOf([&] { compile(make<CScalarMathNode>(1u, 3u)); }), "Invalid input count for binary operation!\n");
    EXPECT_EQ(messageOf([&] { compile(make<CScalarMathNode>(23u, 2u)); }), "Invalid input count for unary operation!\n");
    // A node whose output type hides an unlinked input: recorded, nothing read from the missing link.
    auto* halfLinked = make<CScalarMathNode>(1u, 2u);
    halfLinked->setInput(0, constant(1.0f), TMaterialValueType::SameAsSource);
    EXPECT_TRUE(compile(halfLinked).empty());
    EXPECT_EQ(errors(), std::vector<std::string>{"A required input is missing.\n"});
    EXPECT_FALSE(m_compiler->compileHeightGenerator(m_context, nullptr));
}

TEST_F(HeightCompilerTest, NoisePrecisionIsLoweredToWhatTheDeviceCarries)
{
    struct SCase
    {
        TNoisePrecision requested;
        std::uint32_t shaderModel;
        TNoisePrecision used;
        const char* fbm;
    };
    // Without a device reporting double support the double mode is emulated.
    const SCase cases[] = {
        {TNoisePrecision::Double, 5, TNoisePrecision::EmulatedDouble, "gpuFBM3DE"},
        {TNoisePrecision::EmulatedDouble, 2, TNoisePrecision::Float, "gpuFBM3DF"},
        {TNoisePrecision::Double, 2, TNoisePrecision::Float, "gpuFBM3DF"},
        {TNoisePrecision::Float, 5, TNoisePrecision::Float, "gpuFBM3DF"},
    };
    for (const SCase& c : cases)
    {
        // The same field carries the request in and the choice out, so it has to be set again for
        // every case.
        m_compiler->m_noisePrecision = c.requested;
        m_compiler->selectNoiseFunctions(c.shaderModel);
        EXPECT_EQ(m_compiler->m_noisePrecision, c.used);
        EXPECT_STREQ(m_compiler->getNodeCompiler()->getNoiseFunctionName(0), c.fbm);
        const std::string cellName = m_compiler->getNodeCompiler()->getNoiseFunctionName(4);
        EXPECT_EQ(cellName.substr(cellName.size() - 3), "_F2");
    }
}

TEST_F(HeightCompilerTest, ForwardPassesSkipSubsystemsFourAndFive)
{
    // With 1 as the first argument, subsystems 4 and 5 are refused for the second arguments tried,
    // while 3 passes. Subsystem 6 with second argument 2 is accepted when the first is 0 and
    // refused when it is 2.
    EXPECT_FALSE(m_compiler->isSubsystemSupported(1, 0, 4));
    EXPECT_FALSE(m_compiler->isSubsystemSupported(1, 3, 5));
    EXPECT_TRUE(m_compiler->isSubsystemSupported(1, 0, 3));
    EXPECT_TRUE(m_compiler->isSubsystemSupported(2, 0, 0));
    EXPECT_TRUE(m_compiler->isSubsystemSupported(0, 2, 6));
    EXPECT_FALSE(m_compiler->isSubsystemSupported(2, 2, 6));
}
