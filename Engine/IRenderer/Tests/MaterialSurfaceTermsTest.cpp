/*
 * Checks the statements that the compiler writes for lighting terms such as N.H and E.L, and the
 * declarations of the locals behind them. A term is written once per value of the context's scope
 * counter, and asking again gives no text unless it is forced. Terms other than E.L register a
 * local when they are written, and declareLocals writes the declarations afterwards, so the tests
 * emit first and declare last. The final test covers variable parameters that cannot be resolved
 * and end up as recorded errors.
 */
#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gmock/gmock.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class MaterialSurfaceTermsTest : public NodeCompilerTest
    {
    protected:
        // Runs the callable on a new writer and returns just what it wrote. The context is not
        // reset, so what earlier calls have written still counts.
        template <typename TWrite> std::string write(TWrite emit)
        {
            CStringWriter text;
            emit(text);
            return text.getString();
        }
    };
} // namespace

TEST_F(MaterialSurfaceTermsTest, TermsAreWrittenOncePerLightScopeUnlessForced)
{
    // Two calls give one set of lines, since the second finds the term already written in this
    // scope. The half vector comes first because N.H is computed from it.
    const std::string first = write([&](CStringWriter& t) {
        m_compiler->emitNDotH(m_context, t, false);
        m_compiler->emitNDotH(m_context, t, false);
    });
    EXPECT_EQ(first, "_orvane_halfVec = normalize(_orvane_lightDir + _orvane_camDir);\n"
                     "_orvane_NDotH = clamp(dot(_orvane_halfVec.xyz, _orvane_normal.xyz), 0.0, 1.0);\n");
    EXPECT_TRUE(m_context.m_hasSpecular && m_context.m_needsCameraDirection) << "the half vector needs the light vectors";

    // A new counter value makes the earlier terms count as unwritten, the half vector included, so
    // the complete text comes out again.
    ++m_context.m_scopeCounter;
    EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitNDotH(m_context, t, false); }), first) << "a new light scope";

    const std::string nDotE = write([&](CStringWriter& t) { m_compiler->emitNDotE(m_context, t, false); });
    EXPECT_EQ(nDotE, "_orvane_NDotE = abs(dot(_orvane_normal.xyz, _orvane_camDir.xyz));\n"
                     "_orvane_NDotE = min(_orvane_NDotE, 1.0);\n");
    EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitNDotE(m_context, t, false); }), "");
    // Forcing repeats the statements within the scope but adds no second local, as the list of
    // declarations at the end shows.
    EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitNDotE(m_context, t, true); }), nDotE);

    // E.H reuses the half vector of the scope; forcing E.H does not force the half vector.
    EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitHalfVectorAndEDotH(m_context, t, true); }),
              "_orvane_EDotH = abs(dot(_orvane_halfVec.xyz, _orvane_camDir.xyz));\n"
              "_orvane_EDotH = clamp(_orvane_EDotH, -1.0, 1.0);\n");
    EXPECT_EQ(write([&](CStringWriter& t) {
                  // L.R brings its own helper, the reflection vector, while N.L needs none, so the
                  // two calls give three lines.
                  m_compiler->emitLDotR(m_context, t, false);
                  m_compiler->emitNDotL(m_context, t, false);
              }),
              "_orvane_reflectVec = reflect(_orvane_normal.xyz, _orvane_camDir.xyz);\n"
              "_orvane_LDotR = clamp(dot(_orvane_lightDir.xyz, _orvane_reflectVec.xyz), 0.0, 1.0);\n"
              "_orvane_NDotL = clamp(dot(_orvane_lightDir, _orvane_normal), 0.0, 1.0);\n");

    // Every term became a local, declared once, in the order first asked for.
    EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->declareLocals(m_context, t); }),
              "float3 _orvane_halfVec;\nfloat _orvane_NDotH;\nfloat _orvane_NDotE;\nfloat _orvane_EDotH;\n"
              "float3 _orvane_reflectVec;\nfloat _orvane_LDotR;\nfloat _orvane_NDotL;\n\n");
    EXPECT_TRUE(errors().empty());
}

// E.L puts its type into its first statement instead of becoming a local. Neither a forced write
// nor a new scope repeats the type, so the first statement has to stand where the later ones can
// still see the variable.
TEST_F(MaterialSurfaceTermsTest, EDotLIsDeclaredInPlaceTheFirstTime)
{
    const char* assignment = "_orvane_EDotL = clamp(dot(_orvane_lightDir.xyz, _orvane_camDir.xyz), 0.0, 1.0);\n";
    EXPECT_EQ(write([&](CStringWriter& t) {
                  m_compiler->emitEDotL(m_context, t, false);
                  m_compiler->emitEDotL(m_context, t, false);
              }),
              std::string("float ") + assignment);
    EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitEDotL(m_context, t, true); }), assignment);
    ++m_context.m_scopeCounter;
    EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitEDotL(m_context, t, false); }), assignment);
    // As it is not registered as a local, declareLocals will not declare it a second time.
    EXPECT_FALSE(m_compiler->hasLocalVariable("_orvane_EDotL", m_context));
}

// The type number decides the declaration: 2 gives float4, 5 float3, 6 float2 and 7 float. A local
// declared with a null value gets no initial value, while one defined from a link is set to the
// compiled link.
TEST_F(MaterialSurfaceTermsTest, LocalsAreDeclaredInCreationOrderWithTheirValues)
{
    CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(5);
    target->setInput(3, makeConstantFloatNode(0.25f).get(), TMaterialValueType::Float);
    target->setInput(0, makeConstantVectorNode(1, 2, 3, 4).get(), TMaterialValueType::Float4);

    m_compiler->declareLocalVariable(nullptr, "_a", m_context, 2, "float4(1, 1, 1, 1)");
    m_compiler->declareLocalVariable(nullptr, "_b", m_context, 7, nullptr);
    m_compiler->declareLocalVariable(nullptr, "_c", m_context, 6, nullptr);
    m_compiler->defineLocalVariable(nullptr, "_d", m_context, 7, target->getInputLink(3).get(), false);
    m_compiler->defineLocalVariable(nullptr, "_e", m_context, 5, target->getInputLink(0).get(), false);
    const std::string text = write([&](CStringWriter& t) { m_compiler->declareLocals(m_context, t); });
    EXPECT_THAT(text, ::testing::StartsWith("float4 _a = float4(1, 1, 1, 1);\nfloat _b;\nfloat2 _c;\nfloat _d = "));
    EXPECT_THAT(text, ::testing::HasSubstr("0.25"));
    // The linked vector has four components, but _e is declared as float3 because its own type
    // number, 5, decides. The pattern also requires the blank line that ends the block.
    EXPECT_THAT(text, ::testing::MatchesRegex("(.|\n)*float3 _e = [^\n]*;\n\n"));
    EXPECT_FALSE(m_context.m_declaringLocals);

    // Type 3 is accepted when the local is declared and refused only when declareLocals comes to
    // write it.
    m_compiler->declareLocalVariable(nullptr, "_f", m_context, 3, nullptr);
    EXPECT_EQ(messageOf([&] { write([&](CStringWriter& t) { m_compiler->declareLocals(m_context, t); }); }),
              "The specified material local variable type isn't supported!\n");
    // The flag has to be cleared even when declareLocals throws, or the context would still be
    // marked as declaring.
    EXPECT_FALSE(m_context.m_declaringLocals);
}

TEST_F(MaterialSurfaceTermsTest, VariableParametersTheKindDoesNotKnowAreRecorded)
{
    SMaterialParameter parameter;
    parameter.m_type = 2;
    parameter.m_stageMask = 2;
    for (const char* name : {"planetPos", "planetRadius"})
    {
        // The same object is reused for both names, and both turn up in the errors, so registering
        // has to keep its own record of each parameter.
        parameter.m_name = name;
        m_compiler->registerVariableParameter(m_context, parameter);
    }
    // Set after registering, which shows that the errors take the input id in force when the
    // parameters are written out.
    m_context.m_inputId = 4;
    EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitVariableParameters(m_context, t); }), "");
    // Compared without regard to order, so the test does not fix the order in which the parameters
    // are visited.
    EXPECT_THAT(errors(), ::testing::UnorderedElementsAre("Unknown variable parameter: planetPos\n",
                                                          "Unknown variable parameter: planetRadius\n"));
    EXPECT_EQ(m_context.m_errors[0].m_inputId, 4);
    // These errors belong to no node, which the id with all bits set stands for.
    EXPECT_EQ(m_context.m_errors[0].m_nodeId, 0xFFFFFFFFu);
}
