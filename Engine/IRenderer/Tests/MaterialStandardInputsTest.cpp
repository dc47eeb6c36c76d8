/*
 * Checks the shader text that the compiler writes for a material's surface inputs, and for a node
 * that calls another material. A test changes the settings, the target's links or the shared
 * compile context, compiles into a string writer and compares the text, then may look at the
 * flags, input id and errors left in the context. The context is not reset between compiles in one
 * test, so the order of the steps matters. A second fixture adds a called material and checks that
 * its surface is written under suffixed names and that the caller's context is put back
 * afterwards.
 */
#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeMaterialCall.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace MaterialStandardInputsTest
{
    // Starts each test in runtime 1 and subsystem 2 with a new target, so the defaults are written
    // until a test links an input. The context points at the settings and the target held here, so
    // changing either one takes effect at the next compile.
    class StandardInputs : public NodeCompilerTest
    {
    protected:
        StandardInputs() : m_target(m_manager->createStandardMaterialTarget(5))
        {
            m_context.m_settings = &m_settings;
            m_context.m_target = m_target.get();
            m_context.m_runtime = 1;
            m_context.m_subsystem = 2;
        }

        // Uses a new writer for each call, so the result holds only the text of that call, while
        // changes to m_context carry over. With a null normalSource the normal comes from the
        // interpolant or from the linked input.
        std::string inputs(const char* normalSource = nullptr)
        {
            CStringWriter text;
            m_compiler->compileStandardInputs(m_context, text, normalSource);
            return text.getString();
        }

        SMaterialSettings m_settings;
        CRefPtr<CMaterialTarget> m_target;
    };

    // The scale is brought into the range 0 to 1 before it is used: 1.7 acts as 1, -0.2 acts as 0
    // and 0.5 stays. Without a metallic input the specular scaling is the last statement written.
    TEST_F(StandardInputs, TheDiffuseScaleIsClampedAndTheSpecularScaledWithoutMetallic)
    {
        m_target->setInput(0, makeConstantVectorNode(1, 0.5f, 0.25f, 1).get(), TMaterialValueType::Float4);
        struct SCase
        {
            float m_scale;
            const char* m_line;
        };
        // A null line means that no diffuse multiplication may appear at all, which is the case
        // for 1.0 and for 1.7, as a factor of 1 changes nothing.
        for (const SCase& c : {SCase{1.0f, nullptr}, SCase{1.7f, nullptr}, SCase{-0.2f, "_orvane_diffuse *= 0.000000;\n"},
                               SCase{0.5f, "_orvane_diffuse *= 0.500000;\n"}})
        {
            m_settings.m_diffuseScale = c.m_scale;
            const std::string text = inputs();
            EXPECT_THAT(text, ::testing::EndsWith("_orvane_specular *= _ORVANE_MAX_SCHLICK_DIEL_IOR;\n")) << c.m_scale;
            EXPECT_THAT(text, HasSubstr("float3 _orvane_specular = float3(0.5, 0.5, 0.5);\n"));
            EXPECT_THAT(text, HasSubstr("float _orvane_specularPower = 1.0;\n"));
            // The linked input already declares the diffuse. The scaling must not declare it
            // again, as a second declaration of the same name would not compile.
            EXPECT_EQ(count(text, "float4 _orvane_diffuse = "), 1u) << text;
            if (c.m_line != nullptr)
            {
                EXPECT_THAT(text, HasSubstr(c.m_line)) << c.m_scale;
            }
            else
            {
                EXPECT_THAT(text, Not(HasSubstr("_orvane_diffuse *="))) << c.m_scale;
            }
        }

        // The metallic blend takes the clamped scale and replaces both scalings.
        m_settings.m_diffuseScale = 3.0f;
        // The scale 3 arrives in the call as 1.000000, clamped while the text is written. The
        // metallic value 0.75 is written inside a clamp instead, so the shader itself limits it.
        m_target->setInput(10, makeConstantFloatNode(0.75f).get(), TMaterialValueType::Float);
        const std::string metallic = inputs();
        EXPECT_THAT(metallic, ::testing::EndsWith("CalculateDiffuseSpecBlendProps(_orvane_diffuse, _orvane_specular, "
                                                  "clamp((0.750000), 0.0, 1.0), 1.000000, _orvane_diffuse, _orvane_specular);\n"));
        EXPECT_THAT(metallic, Not(HasSubstr("_ORVANE_MAX_SCHLICK_DIEL_IOR")));
        EXPECT_TRUE(errors().empty());
    }

    // An unlinked diffuse is written only if a later statement needs it: the default scale leaves
    // it out, while a scale of 0.5 or a metallic input first adds a black one with alpha 1.
    TEST_F(StandardInputs, AnUnlinkedDiffuseIsDeclaredBeforeTheScalingOrBlendWritesIt)
    {
        // Forward lighting model 0 declares no diffuse of its own without a link.
        EXPECT_THAT(inputs(), Not(HasSubstr("_orvane_diffuse")));
        m_settings.m_diffuseScale = 0.5f;
        EXPECT_THAT(inputs(), HasSubstr("float4 _orvane_diffuse = float4(0.0, 0.0, 0.0, 1.0);\n"
                                        "_orvane_diffuse *= 0.500000;\n"));
        m_settings.m_diffuseScale = 1.0f;
        m_target->setInput(10, makeConstantFloatNode(1.0f).get(), TMaterialValueType::Float);
        const std::string text = inputs();
        // Compares positions in the text. If the declaration were missing, find would return npos,
        // the largest value, and the check would fail.
        EXPECT_LT(text.find("float4 _orvane_diffuse = float4(0.0, 0.0, 0.0, 1.0);\n"), text.find("CalculateDiffuseSpecBlendProps("))
            << text;
    }

    // Each lighting model declares only the inputs it reads, with defaults of its own: the
    // refraction is 1 for model 1 and 1.5 for models 3 and 4. The runtime counts as well, since
    // model 1 has no diffuse or ambient occlusion in runtime 1 but gets both in runtime 2.
    TEST_F(StandardInputs, InputsPerLightingModelAndRuntime)
    {
        struct SCase
        {
            std::uint32_t m_model;
            int m_runtime;
            std::vector<const char*> m_present;
            // Some entries end in a space, such as "_orvane_specular ", so that they do not match
            // the longer name _orvane_specularPower.
            std::vector<const char*> m_absent;
        };
        const SCase cases[] = {
            {1, 1, {"float3 _orvane_specular = float3(1.0, 1.0, 1.0);\n", "float3 _orvane_refraction = float3(1, 1, 1);\n",
                    "float3 _orvane_absorption = float3(1, 1, 1);\n"},
             {"_orvane_diffuse", "_orvane_ambientOcclusion", "_ORVANE_MAX_SCHLICK_DIEL_IOR"}},
            {1, 2, {"float4 _orvane_diffuse = float4(0.0, 0.0, 0.0, 1.0);\n", "float _orvane_ambientOcclusion = 1;\n"}, {}},
            {3, 1, {"float3 _orvane_refraction = float3(1.5, 1.5, 1.5);\n"}, {"_orvane_specular ", "_orvane_absorption"}},
            {4, 1, {"float3 _orvane_specular = float3(1.0, 1.0, 1.0);\n", "float3 _orvane_refraction = float3(1.5, 1.5, 1.5);\n"},
             {"_orvane_absorption"}},
            {5, 1, {"float _orvane_specularPower = 1.0;\n"}, {"_orvane_specular ", "_orvane_refraction", "_orvane_diffuse"}},
            {6, 1, {"float _orvane_specularPower = 1.0;\n"}, {"_orvane_specular ", "_orvane_refraction", "_orvane_diffuse"}},
        };
        for (const SCase& c : cases)
        {
            m_settings.m_lightingModel = c.m_model;
            m_context.m_runtime = c.m_runtime;
            const std::string text = inputs();
            for (const char* part : c.m_present)
            {
                EXPECT_THAT(text, HasSubstr(part)) << c.m_model << " " << c.m_runtime;
            }
            for (const char* part : c.m_absent)
            {
                EXPECT_THAT(text, Not(HasSubstr(part))) << c.m_model << " " << c.m_runtime;
            }
        }

        // Forward passes read a linked ambient occlusion only where the surface sees the sky light;
        // a linked diffuse only in the models that read it.
        m_context.m_runtime = 1;
        m_target->setInput(7, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
        m_target->setInput(0, makeConstantVectorNode(1, 1, 1, 1).get(), TMaterialValueType::Float4);
        // The lighting model is still 6, left by the last row of the table, so only the subsystem
        // varies here.
        for (int subsystem = 0; subsystem <= 9; ++subsystem)
        {
            m_context.m_subsystem = subsystem;
            EXPECT_EQ(inputs().find("float _orvane_ambientOcclusion = ") != std::string::npos, subsystem >= 3 && subsystem <= 5)
                << subsystem;
        }
        // The subsystem is still 9 from the loop above, so only the model varies here.
        for (std::uint32_t model = 0; model <= 6; ++model)
        {
            m_settings.m_lightingModel = model;
            EXPECT_EQ(inputs().find("float4 _orvane_diffuse = ") != std::string::npos, model == 0 || model == 3 || model == 6)
                << model;
        }
        // The id comes from the last compile above, so another compile placed before this check
        // could change it.
        EXPECT_EQ(m_context.m_inputId, 3) << "errors of the last input compiled carry its id";
    }

    // Goes through the sources one after another: the interpolant, the flip for back faces, a
    // source named by the caller, a linked normal, and none. Each step builds on the settings left
    // by the one before.
    TEST_F(StandardInputs, TheNormalComesFromTheInterpolantTheSourceOrTheNormalPass)
    {
        m_settings.m_lightingModel = 6;
        EXPECT_THAT(inputs(), HasSubstr("float3 _orvane_normal = normalize(_orvane_input.normalViewSpace.xyz);\n"));
        // The text reads an interpolant, so compiling it must also mark that interpolant as
        // needed.
        EXPECT_TRUE(m_context.m_needsNormal[3]);
        // Has to be checked before the two-sided mode is turned on, because the flag is not
        // cleared between compiles.
        EXPECT_FALSE(m_context.m_needsViewDirection) << "culled back faces need no flip";

        // Without culling, back faces can be seen. The text then turns the normal round when its
        // dot product with the direction to the viewer is below zero, and so needs the view
        // direction.
        m_settings.m_cullMode = 0;
        m_settings.m_twoSidedMode = 1;
        EXPECT_THAT(inputs(), HasSubstr("if (dot(normalize(_orvane_input.viewSpaceSurfaceToViewDirection), "
                                        "_orvane_input.normalViewSpace) < 0.0)\n{\n\t_orvane_normal = -_orvane_normal;\n}\n"));
        EXPECT_TRUE(m_context.m_needsViewDirection);

        // No type stands before the name, so this is an assignment: the shader text around it must
        // already have declared _orvane_normal.
        EXPECT_THAT(inputs("_orvane_blendedNormal"), ::testing::StartsWith("_orvane_normal = _orvane_blendedNormal;\n"));
        m_target->setInput(1, makeConstantVectorNode(0, 0, 1, 0).get(), TMaterialValueType::Float3);
        EXPECT_THAT(inputs("_orvane_blendedNormal"), HasSubstr("_orvane_normal = BlendNormal(_orvane_blendedNormal, _orvane_normal);\n"))
            << "a linked normal goes through the normal pass, blended with the source";
        // Passing null removes the link, so the last check depends on m_usesTargetNormal alone,
        // which leaves the normal out altogether.
        m_target->setInput(1, nullptr, TMaterialValueType::Float3);
        m_context.m_usesTargetNormal = false;
        EXPECT_THAT(inputs(), Not(HasSubstr("_orvane_normal")));
    }

    // The writer stays empty until the context says that the pass has displacement. After that a
    // zero vector is written, or the linked value once there is one.
    TEST_F(StandardInputs, DisplacementOnlyWhenThePassHasIt)
    {
        CStringWriter none;
        m_compiler->compileDisplacementInput(m_context, none);
        EXPECT_STREQ(none.getString(), "");
        m_context.m_hasDisplacement = true;
        CStringWriter text;
        m_compiler->compileDisplacementInput(m_context, text);
        EXPECT_STREQ(text.getString(), "float3 _orvane_displacement = float3(0.0, 0.0, 0.0);\n");
        // The context records 16, although the link below goes into input 11 of the target. The
        // two numberings differ and must not be mixed.
        EXPECT_EQ(m_context.m_inputId, 16);
        m_target->setInput(11, makeConstantVectorNode(0, 2, 0, 0).get(), TMaterialValueType::Float3);
        CStringWriter linked;
        m_compiler->compileDisplacementInput(m_context, linked);
        EXPECT_THAT(linked.getString(), ::testing::StartsWith("float3 _orvane_displacement = "));
        // The 2 from the linked vector shows that the link has replaced the zero default.
        EXPECT_THAT(linked.getString(), HasSubstr("2.000000"));
    }

    // compileNode has to give the same expression as the fixture's input helper for the same
    // arguments. The add node holds 2 and 3, so finding 3.000000 shows that index 1 picks the
    // second operand.
    TEST_F(StandardInputs, CompileNodeWritesTheNodesInput)
    {
        CRefPtr<CMaterialNode> add = makeAddNode(makeConstantFloatNode(2.0f).get(), makeConstantFloatNode(3.0f).get(), TMaterialValueType::Float);
        CStringWriter expression;
        CStringWriter declarations;
        m_compiler->compileNode(m_context, expression, declarations, add.get(), 1, -1);
        EXPECT_EQ(std::string(expression.getString()), input(add.get(), 1, -1));
        EXPECT_THAT(expression.getString(), HasSubstr("3.000000"));
    }

    // A material whose surface another material calls.
    class MaterialCalls : public StandardInputs
    {
    protected:
        // The caller's name goes on the stack as if that material were being compiled, so a stack
        // size of 1 is the state each call has to return to. The called material has its own
        // lighting model, 6, set in its own settings.
        MaterialCalls()
        {
            m_called = CRefPtr<CStandardMaterial>::adopt(new CStandardMaterial(CNameTag("_test_calledMaterial"), nullptr));
            m_called->setTarget(m_manager->createStandardMaterialTarget(4).get());
            m_called->m_settings.m_lightingModel = 6;
            m_context.m_materialStack.push(CNameTag("_test_callingMaterial"));
            m_context.m_shaderModel = 5;
        }

        // The cycle test links a node that refers to the called material into that material's own
        // target. Clearing the inputs cuts this loop before the material is let go.
        ~MaterialCalls() override { m_called->getTargetSlot(3)->clearInputs(); }

        CRefPtr<CMaterialNodeMaterialCall> callNode(CRenderMaterial* material)
        {
            CRefPtr<CMaterialNodeMaterialCall> node = CMaterialManager::_registerNode(m_manager.get(), new CMaterialNodeMaterialCall());
            node->m_material = material;
            return node;
        }

        // Returns the expression that stands for the value of the call, and keeps the statements
        // that have to come before it in m_statements, which the next call overwrites. An empty
        // expression means that the call gave no value.
        std::string call(CMaterialNode* node)
        {
            CStringWriter expression;
            CStringWriter declarations;
            m_compiler->compileMaterialCall(m_context, expression, declarations, node);
            m_statements = declarations.getString();
            return expression.getString();
        }

        // The suffix is the id of the called material's name in lower-case hex, so an id of 26
        // would give "1a". The buffer has room for the eight digits of a 32-bit value and the
        // terminator.
        std::string suffix() const
        {
            char text[16];
            std::snprintf(text, sizeof(text), "%x", CNameTag("_test_calledMaterial").getID());
            return text;
        }

        // Inputs set on this target are the ones the called surface is compiled from.
        CMaterialTarget& calledTarget() { return *m_called->getTargetSlot(3); }

        CRefPtr<CStandardMaterial> m_called;
    };

    // In subsystem 2 the whole called surface goes into the statements, and the expression is just
    // the name of its result. The suffix keeps names such as _orvane_diffuse apart from the
    // caller's own.
    TEST_F(MaterialCalls, LightPassesInlineTheCalledSurfaceUnderSuffixedNames)
    {
        calledTarget().setInput(0, makeConstantVectorNode(0.25f, 0.5f, 1, 1).get(), TMaterialValueType::Float4);
        const std::string result = call(callNode(m_called.get()).get());
        EXPECT_EQ(result, "_orvane_matResult" + suffix());
        EXPECT_THAT(m_statements, HasSubstr("float4 _orvane_diffuse" + suffix() + " = "));
        // The normal is an exception to the suffix rule: it is assigned under the plain name, from
        // the blended normal.
        EXPECT_THAT(m_statements, HasSubstr("_orvane_normal = _orvane_blendedNormal;\n"));
        EXPECT_THAT(m_statements, HasSubstr("float _orvane_specularPower" + suffix() + " = 1.0;\n"));
        // The called surface is lit by the pass's light loop into its result.
        EXPECT_THAT(m_statements, HasSubstr("float3 _orvane_matResult" + suffix() + " = float3(0, 0, 0);\nfor(int _orvane_lightIndex = 0; "));
        // The text must end with the brace that closes the loop, so each light's share is added
        // inside it and nothing follows.
        EXPECT_THAT(m_statements, ::testing::EndsWith("_orvane_matResult" + suffix() + ".xyz += _orvane_lightResult;\n}\n"));
        EXPECT_EQ(calledTarget().getVariableName(CNameTag("BlendType")), CNameTag(("_orvane_blendType" + suffix()).c_str()));
        // The inputs were those of the called material's lighting model (6, Lambert); the caller's come back.
        EXPECT_EQ(m_context.m_settings, &m_settings);
        // The caller goes on compiling with this same context. A target or stack entry left over
        // from the call would make its next inputs come from the wrong material.
        EXPECT_EQ(m_context.m_target, m_target.get());
        EXPECT_EQ(m_context.m_materialStack.getSize(), 1u);
        EXPECT_TRUE(errors().empty());
    }

    // In these subsystems no light loop is written. The call gives the value of input 4, or
    // nothing if that input has no link.
    TEST_F(MaterialCalls, OtherPassesTakeTheEmissiveValue)
    {
        for (int subsystem : {0, 1, 8, 9})
        {
            m_context.m_subsystem = subsystem;
            EXPECT_EQ(call(callNode(m_called.get()).get()), "") << "no emissive input, no value";
            calledTarget().setInput(4, makeConstantVectorNode(1, 0.5f, 0.25f, 1).get(), TMaterialValueType::Float4);
            EXPECT_THAT(call(callNode(m_called.get()).get()), HasSubstr("0.250000")) << subsystem;
            EXPECT_THAT(m_statements, Not(HasSubstr("_orvane_matResult")));
            // Unlinked again, so that the next subsystem also starts with the empty case.
            calledTarget().setInput(4, nullptr, TMaterialValueType::Float4);
        }
    }

    TEST_F(MaterialCalls, CyclesAreRecordedPerCallSiteAndTheDeferredRuntimeRefused)
    {
        // The called material calls itself: the inner call site is refused, the outer one still writes.
        CRefPtr<CMaterialNodeMaterialCall> self = callNode(m_called.get());
        calledTarget().setInput(0, self.get(), TMaterialValueType::Float3);
        // A subsystem that compiles the called surface is needed here. In one that takes only the
        // emissive value, the Diffuse link would not be followed and the cycle would not be met.
        m_context.m_subsystem = 3;
        EXPECT_EQ(call(callNode(m_called.get()).get()), "_orvane_matResult" + suffix());
        EXPECT_THAT(errors(), ::testing::ElementsAre("There are cyclical material dependencies which will result in an infinite loop.\n"));
        // The error names the inner node, which closes the cycle, and not the outer node that the
        // test called.
        EXPECT_EQ(m_context.m_errors[0].m_nodeId, self->getManagedID());
        EXPECT_EQ(m_context.m_errors[0].m_inputId, 0) << "the Diffuse input was being compiled";

        // The material being compiled calling itself.
        m_context.m_materialStack.push(m_called->getName());
        // The outermost call is itself the cycle this time, so there is neither an expression nor
        // a statement, and the number of errors goes from 1 to 2.
        EXPECT_EQ(call(callNode(m_called.get()).get()), "");
        EXPECT_EQ(m_statements, "");
        EXPECT_EQ(m_context.m_errors.getSize(), 2u);
        // Taken off again, so that the call below is not a cycle as well.
        m_context.m_materialStack.pop();

        m_context.m_runtime = 2;
        // A wrong runtime throws, whereas a cycle is recorded in the context and compiling goes
        // on.
        EXPECT_EQ(messageOf([&] { call(callNode(m_called.get()).get()); }), "Invalid material runtime\n");
    }
} // namespace MaterialStandardInputsTest
