/*
 * Drives the material compiler from a material graph to compiled targets and techniques, with a
 * recording renderer and a test compiler standing in for the real back end. The fixture builds
 * materials with usable targets, the compiler notes each pass it runs in m_passes, and the tests
 * read those notes together with the compiled result. They cover which subsystems are compiled,
 * which target serves a shader model, how flags and sort order come about, and what a recompile
 * replaces or restores. The last two tests call the include and velocity emitters directly and
 * compare the text. Compiler switches such as m_transparency and m_throw stay set until a test
 * changes them, so the order of steps within a test matters.
 */
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "RendererTestHelpers.h"

#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace MaterialCompilerDriverTest
{
    // A renderer (whose material manager is the current one) and a test compiler listed with it.
    class MaterialCompilerDriver : public ::testing::Test
    {
    protected:
        // The order is fixed by dependencies: names must be available before anything creates a
        // name tag, and the current material manager is fetched after the renderer's init. The two
        // compilers refer to each other, so the instruction compiler is built with a null compiler
        // and gets the real one through setCompiler once that exists.
        MaterialCompilerDriver()
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_manager = CMaterialManager::getCurrent();
            m_instructions = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
            m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_instructions.get(), m_renderer));
            m_instructions->setCompiler(m_compiler.get());
            m_compiler->setManager(m_manager);
        }
        // The handles are cleared by hand because members are destroyed only after this body. Left
        // alone, they would let go of the compilers when the renderer is already released and the
        // name manager uninstalled.
        ~MaterialCompilerDriver() override
        {
            m_compiler = nullptr;
            m_instructions = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        // A material with a usable target (its Diffuse linked) in each slot given.
        CRefPtr<CStandardMaterial> material(std::initializer_list<std::uint32_t> slots)
        {
            CRefPtr<CStandardMaterial> made = m_manager->createStandardMaterial();
            for (std::uint32_t slot : slots)
            {
                // Slots count from 0 and shader models from 1, so slot 4 holds the target of
                // shader model 5.
                CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(slot + 1);
                target->setInput(0, makeConstantVectorNode(1, 1, 1, 1).get(), TMaterialValueType::Float4);
                made->setTarget(target.get());
            }
            return made;
        }

        // Shader model -> slot of the target compiled for it, from the passes the compiler ran.
        std::map<int, std::uint32_t> slotsByModel(const CRenderMaterial& material) const
        {
            std::map<int, std::uint32_t> slots;
            for (const CTestMaterialCompiler::SPass& pass : m_compiler->m_passes)
            {
                // A pass records its target as a pointer, so the slot is found by comparing
                // addresses. Several passes of one model write the same key, which leaves one
                // entry per model.
                for (std::uint32_t slot = 0; slot < CRenderMaterial::TargetSlotCount; ++slot)
                {
                    if (material.getTargetSlot(slot).get() == pass.m_target)
                    {
                        slots[pass.m_shaderModel] = slot;
                    }
                }
            }
            return slots;
        }

        // Both are plain pointers: the renderer is released by the destructor, and the manager is
        // borrowed from it, so neither may be used after the fixture is torn down.
        CRecordingRenderer* m_renderer;
        CMaterialManager* m_manager;
        CRefPtr<CDX11MaterialCompiler> m_instructions;
        CRefPtr<CTestMaterialCompiler> m_compiler;
    };
} // namespace MaterialCompilerDriverTest

using MaterialCompilerDriverTest::MaterialCompilerDriver;

TEST_F(MaterialCompilerDriver, SubsystemsFollowRuntimeAndLightingModel)
{
    struct Case
    {
        int runtime;
        std::uint32_t lightingModel;
        std::vector<std::uint32_t> subsystems;
    };
    // Each row is runtime, lighting model and the subsystems expected. Lighting model 2 selects 6
    // and 7, even with runtime 0. In runtime 1, model 0 adds 8 and 9 to the range 0 to 5 while
    // model 5 stops at 5. In runtime 2, models 0 and 6 leave 0, 8 and 9. An unsupported
    // combination gives an empty list, not an error.
    const Case cases[] = {{1, 2, {6, 7}},          {2, 0, {0, 8, 9}},         {1, 0, {0, 1, 2, 3, 4, 5, 8, 9}},
                          {1, 5, {0, 1, 2, 3, 4, 5}}, {2, 6, {0, 8, 9}},      {2, 3, {}},
                          {0, 2, {6, 7}},          {1, 7, {}},                {3, 0, {}}};
    for (const Case& c : cases)
    {
        std::vector<std::uint32_t> compiled;
        // The loop runs past 9, the highest subsystem expected, so that 10 and 11 are shown to be
        // refused too.
        for (std::uint32_t subsystem = 0; subsystem < 12; ++subsystem)
        {
            if (m_compiler->isSubsystemSupported(c.runtime, c.lightingModel, subsystem))
            {
                compiled.push_back(subsystem);
            }
        }
        EXPECT_EQ(compiled, c.subsystems) << c.runtime << " " << c.lightingModel;
    }
    // Subsystems 4 and 5 are compiled in runtime 1 but take no light list, so being supported does
    // not imply having one.
    EXPECT_FALSE(m_compiler->_usesLightList(4));
    EXPECT_FALSE(m_compiler->_usesLightList(5));
    EXPECT_TRUE(m_compiler->_usesLightList(2));
}

TEST_F(MaterialCompilerDriver, TargetsAreChosenPerShaderModel)
{
    struct Case
    {
        std::vector<std::uint32_t> slots;
        int index;
        std::map<int, std::uint32_t> expected;
    };
    // Index 0 compiles shader models 2 to 5, any other index just that model. With slots 1 and 4
    // filled, models 2 and 5 have their own targets, while 3 and 4 have none and take the nearest
    // lower one, slot 1. With slot 3 alone, models 2 and 3 find nothing lower and take the higher
    // target. Slot 0 belongs to model 1 and serves no model at all, so the fourth row compiles
    // nothing.
    const Case cases[] = {
        {{3}, 0, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {{1, 4}, 0, {{2, 1}, {3, 1}, {4, 1}, {5, 4}}},
        {{1}, 3, {{3, 1}}},
        {{0}, 2, {}},
        {{4}, 5, {{5, 4}}},
    };
    for (const Case& c : cases)
    {
        // The compiler keeps adding to its pass list, so the passes of the previous case have to
        // go before slotsByModel reads it.
        m_compiler->m_passes.clear();
        CRefPtr<CStandardMaterial> made = m_manager->createStandardMaterial();
        for (std::uint32_t slot : c.slots)
        {
            CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(slot + 1);
            target->setInput(0, makeConstantVectorNode(1, 1, 1, 1).get(), TMaterialValueType::Float4);
            made->setTarget(target.get());
        }
        CRefPtr<CCompiledMaterial> compiled = m_compiler->compile(*made, c.index);
        EXPECT_EQ(slotsByModel(*made), c.expected) << "index " << c.index;
        // When no target can serve the request, compile returns a null handle instead of an empty
        // material.
        EXPECT_EQ(static_cast<bool>(compiled), !c.expected.empty());
        for (const auto& [model, slot] : c.expected)
        {
            ASSERT_TRUE(compiled->getTargetExact(model)) << model;
        }
    }

    // A lighting-model-2 target needs no linked input to be compiled.
    CRefPtr<CStandardMaterial> empty = m_manager->createStandardMaterial();
    empty->m_settings.m_lightingModel = 2;
    empty->getOrCreateTarget(5);
    EXPECT_TRUE(m_compiler->compile(*empty, 5));
}

TEST_F(MaterialCompilerDriver, EachSubsystemGetsItsShaderPairAndTechnique)
{
    CRefPtr<CStandardMaterial> made = material({4});
    made->m_compiledName = "hull";
    CRefPtr<CCompiledMaterial> compiled = m_compiler->compile(*made, 5);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->getName(), CNameTag("hull"));
    EXPECT_EQ(compiled->getRuntime(), 2);
    CCompiledMaterialTarget* target = compiled->getTargetExact(5).get();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getManager(), static_cast<CManager*>(m_manager)) << "listed with the compiler's manager";
    // The default settings lead to runtime 2, so techniques exist for 0, 8 and 9 and the other
    // subsystems yield null.
    for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
    {
        CShaderTechnique* technique = target->getTechnique(subsystem);
        const bool expected = subsystem == 0 || subsystem == 8 || subsystem == 9;
        ASSERT_EQ(technique != nullptr, expected) << subsystem;
        if (technique != nullptr)
        {
            // The cast is unchecked and relies on the recording renderer having created the
            // shader. The recorded code spells out stage, shader model and subsystem, such as "ps
            // 5 8", so a technique that got the shader of another subsystem would be noticed.
            const auto* pixel = static_cast<CRecordingShader<CPixelShader>*>(technique->getPixelShader());
            EXPECT_EQ(std::string(pixel->m_code.begin(), pixel->m_code.end()), "ps 5 " + std::to_string(subsystem));
            EXPECT_TRUE(technique->getName().isEmptyOrUnnamed());
        }
    }

    // Unnamed materials are named by a random number; a failing subsystem drops the target.
    made->m_compiledName = CNameTag();
    CRefPtr<CCompiledMaterial> random = m_compiler->compile(*made, 5);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the name begins with the prefix.
    EXPECT_EQ(std::string(random->getName().getString().getBuffer()).rfind("Material_", 0), 0u);
    // Subsystems 0 and 9 would still compile, but one failure discards the whole target. As model
    // 5 is the only model requested, nothing remains and the result is null.
    m_compiler->m_failSubsystem = 8;
    EXPECT_FALSE(m_compiler->compile(*made, 5));

    SMaterialCompilerContext context;
    // Called directly, because the refusal belongs to the per-model step and not to compile.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] {
                  m_compiler->compileTargetForShaderModel(context, made->getTargetSlot(4).get(), made->m_settings, 1, 2, CNameTag("x"));
              }),
              "Material compiler does not support old targets anymore");
}

TEST_F(MaterialCompilerDriver, FlagsAndOrderFollowTheCompiledInputs)
{
    struct Case
    {
        bool transparency;
        bool emissive;
        std::int32_t order;
        std::uint8_t lightProbePass;
        std::uint32_t blendMode;
        float softDepth;
        std::uint32_t flags;
        int expectedOrder;
    };
    // Transparency gives 0x8, an emissive input 0x1 and 0x4 together, and a light probe pass of 0
    // gives 0x10. Soft depth gives 0x20 only along with blend mode 1, as the last two rows show. A
    // sort order of -1 means automatic: 1000 for transparency and 0 otherwise, while an explicit 7
    // is kept.
    const Case cases[] = {
        {true, false, -1, 1, 0, 0.0f, 0x8, 1000},     {true, false, 7, 1, 0, 0.0f, 0x8, 7},
        {false, true, -1, 1, 0, 0.0f, 0x1 | 0x4, 0},  {false, false, -1, 0, 0, 0.0f, 0x10, 0},
        {false, false, -1, 1, 1, 0.5f, 0x20, 0},      {false, false, -1, 1, 0, 0.5f, 0x0, 0},
    };
    for (const Case& c : cases)
    {
        CRefPtr<CStandardMaterial> made = material({4});
        made->m_settings.m_sortOrder = c.order;
        made->m_settings.m_lightProbePass = c.lightProbePass;
        made->m_settings.m_blendMode = c.blendMode;
        made->m_settings.m_softDepthScale = c.softDepth;
        // Both switches are written for each case because the compiler outlives the loop body and
        // would carry them into the next row.
        m_compiler->m_transparency = c.transparency;
        m_compiler->m_emissive = c.emissive;
        CRefPtr<CCompiledMaterial> compiled = m_compiler->compile(*made, 5);
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->getFlags(), c.flags) << c.flags;
        EXPECT_EQ(compiled->getSortOrder(), c.expectedOrder) << c.flags;
        EXPECT_EQ(compiled->getRuntime(), c.blendMode == 1 ? 1 : 2) << "blend mode 1 forces the forward runtime";
    }
}

TEST_F(MaterialCompilerDriver, RecompileReplacesTargetsAndRestoresTheNameWhenItThrows)
{
    // Two filled slots are enough for four compiled targets, since models 2 and 4 borrow a
    // neighbour's target.
    CRefPtr<CStandardMaterial> made = material({2, 4});
    made->m_compiledName = "plate";
    CRefPtr<CCompiledMaterial> compiled = m_compiler->compile(*made, 0);
    ASSERT_TRUE(compiled);
    ASSERT_EQ(compiled->getTargets().getSize(), 4u);
    // Holding a reference keeps the old target alive, so its address cannot be reused and the
    // later inequality check really proves that a new object was made.
    CRefPtr<CCompiledMaterialTarget> old = compiled->getTargetExact(5);
    CRefPtr<CCompiledMaterialInstance> instance = compiled->getDefaultInstance();
    ASSERT_EQ(instance->getTarget(5)->getTarget(), old.get());

    m_compiler->m_transparency = true;
    // Index 5 rebuilds shader model 5 alone; the other three targets stay in place. The compiled
    // material object also stays the same, so handles to it and to its default instance remain
    // valid.
    EXPECT_TRUE(m_compiler->recompile(compiled.get(), made.get(), 5));
    EXPECT_EQ(compiled->getTargets().getSize(), 4u) << "the new target replaces the old one of its model";
    EXPECT_NE(compiled->getTargetExact(5).get(), old.get());
    EXPECT_EQ(instance->getTarget(5)->getTarget(), compiled->getTargetExact(5).get()) << "the default instance follows";
    EXPECT_EQ(compiled->getSortOrder(), 1000);
    EXPECT_EQ(made->m_compiledName, CNameTag("plate"));

    m_compiler->m_throw = true;
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { m_compiler->recompile(compiled.get(), made.get(), 0); }),
              "test pass failure\n");
    EXPECT_EQ(made->m_compiledName, CNameTag("plate")) << "a throwing recompile gives the material its name back";
    // The throw switch is still on here, so getting these messages instead of the pass failure
    // shows that both arguments are checked before any pass runs.
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { m_compiler->recompile(nullptr, made.get(), 0); }),
              "Invalid compiled material!");
    EXPECT_EQ(thrownMessage<CInvalidArgumentException>([&] { m_compiler->recompile(compiled.get(), nullptr, 0); }),
              "Invalid material!");
}

TEST_F(MaterialCompilerDriver, IncludesAreWrittenPerStageWithTheNoiseLibraryFirst)
{
    SMaterialCompilerContext context;
    context.reset();
    // The two spellings differ only in the slash and count as one include, whose stage masks are
    // merged: 1 | 2 covers both stages.
    context.registerInclude("$StdShaderLib\\lightingHelpers.$ShaderHeaderExt", 1);
    context.registerInclude("$StdShaderLib/lightingHelpers.$ShaderHeaderExt", 2);
    context.registerInclude("$StdShaderLib/shadowing.$ShaderHeaderExt", 1);
    // The noise library goes to the front although it is registered fourth. The next call names an
    // include that is already listed, so that one keeps its place and just gains the pixel stage.
    // Five calls therefore leave three entries.
    context.registerIncludeFirst("$StdShaderLib/Noise/O-Noise_lib.$ShaderExt");
    context.registerIncludeFirst("$StdShaderLib/shadowing.$ShaderHeaderExt");
    ASSERT_EQ(context.m_includes.getSize(), 3u);

    CStringWriter pixel;
    // The stage is an index while the registered masks are bits: stage 1 picks includes with bit
    // 2, and stage 0 those with bit 1. The noise library lacks bit 1 and is missing from the
    // vertex text.
    context.m_stage = 1;
    m_compiler->emitIncludes(context, pixel);
    EXPECT_STREQ(pixel.getString(), "#include \"$StdShaderLib/Noise/O-Noise_lib.$ShaderExt\"\n"
                                    "#include \"$StdShaderLib/lightingHelpers.$ShaderHeaderExt\"\n"
                                    "#include \"$StdShaderLib/shadowing.$ShaderHeaderExt\"\n");
    CStringWriter vertex;
    context.m_stage = 0;
    m_compiler->emitIncludes(context, vertex);
    EXPECT_STREQ(vertex.getString(), "#include \"$StdShaderLib/lightingHelpers.$ShaderHeaderExt\"\n"
                                     "#include \"$StdShaderLib/shadowing.$ShaderHeaderExt\"\n");
}

TEST_F(MaterialCompilerDriver, VelocityIsZeroBehindTheCameraAndTheScreenDeltaOtherwise)
{
    SMaterialCompilerContext context;
    context.reset();
    CStringWriter text;
    m_compiler->emitVelocity(context, text, "c", "p");
    EXPECT_TRUE(context.m_needsPreviousPosition);
    // Only the previous position is tested for being behind the camera. Scaling by 0.5 and -0.5
    // turns the clip range of -1 to 1 into a span of one with y flipped; the usual offset of 0.5
    // is left out because it would cancel in the subtraction. With w = 1, moving from x = 0.1 to x
    // = 0.2 gives 0.1 - 0.05 = 0.05.
    EXPECT_STREQ(text.getString(), "if (p.z / p.w < 0.0) {\n"
                                   "_orvane_output.renderTarget4.xy = EncodeVelocity(float2(0.0, 0.0));\n"
                                   "} else {\n"
                                   "float2 curPos = ((c.xy * float2(0.5, -0.5)) / c.w);\n"
                                   "float2 prevPos = ((p.xy * float2(0.5, -0.5)) / p.w);\n"
                                   "_orvane_output.renderTarget4.xy = EncodeVelocity(curPos - prevPos);\n"
                                   "}\n");
}
