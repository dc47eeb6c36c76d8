/*
 * Compiles small material targets one pass at a time and checks what the compiler leaves in the
 * context and in the two shader texts. The fixture ties a standard-kind compiler to a DX11 one and
 * lets each test build a target and run a pass for a chosen runtime and subsystem. Each pass
 * starts from a reset context, so flags, parameters and errors belong to the latest pass alone.
 * The tests cover the input flags, the built-in light parameters, blended targets, and targets or
 * runtimes the compiler refuses.
 */
#include "MaterialTestSupport.h"

#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace StandardMaterialCompilerTest
{
    // The standard kind with the passes other parts of the compiler write left empty.
    class CStandardKind : public CStandardMaterialCompiler
    {
    public:
        // No material name is needed here, so the unnamed tag is passed; the instructions pointer
        // is the DX11 compiler the fixture owns.
        explicit CStandardKind(CMaterialCompilerInstructions* instructions)
            : CStandardMaterialCompiler(nullptr, CNameTag::fromID(CNameTag::UnnamedID), instructions)
        {
        }
        void emitMatrix(SMaterialCompilerContext&, CStringWriter&, std::uint32_t) override {}
        void emitTargetInputs(SMaterialCompilerContext&, CStringWriter&, int, int) override {}
        void emitTargetEmissive(SMaterialCompilerContext&, CStringWriter&, const char*) override {}
        void emitTargetTransparency(SMaterialCompilerContext&, CStringWriter&, const char*) override {}
        void gatherCalledMaterial(CMaterialNode*, SMaterialCompilerContext&) override {}
    };

    // Holds both compilers, the settings and the context for the whole test, so several passes can
    // run in one test body. After a pass the results are read from m_context, m_vertexText and
    // m_pixelText.
    class StandardMaterialCompiler : public MaterialTest
    {
    protected:
        StandardMaterialCompiler()
            : m_hlsl(CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr))),
              m_compiler(CRefPtr<CStandardKind>::adopt(new CStandardKind(m_hlsl.get())))
        {
            // The two compilers refer to each other: the standard kind took the DX11 one in its
            // constructor, and the way back can only be set once both exist.
            m_hlsl->setCompiler(m_compiler.get());
        }

        // A standard target with the slots given linked.
        CRefPtr<CMaterialTarget> standardTarget(std::initializer_list<std::uint32_t> slots)
        {
            CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(4);
            for (std::uint32_t slot : slots)
            {
                // Each slot gets the same 1.0 constant typed as Float, so targets differ only in
                // which slots are linked, not in what the inputs hold.
                target->setInput(slot, makeConstantFloatNode(1.0f).get(), TMaterialValueType::Float);
            }
            return target;
        }

        // Runs one pass and keeps its output as std::string, which lets the tests search the text
        // and print it on failure.
        void pass(CMaterialTarget* target, int runtime, std::uint32_t subsystem)
        {
            // Without the reset, flags and errors of an earlier pass would still be there: the
            // fluid pass below leaves one error, and the next pass expects exactly three. The
            // settings are attached after the reset so that the pass sees them.
            m_context.reset();
            m_context.m_settings = &m_settings;
            CString vertex;
            CString pixel;
            m_compiler->compileTargetPass(m_context, target, vertex, pixel, runtime, subsystem);
            m_vertexText = vertex.getBuffer();
            m_pixelText = pixel.getBuffer();
        }

        // Turns the context's flags into one string, so a single comparison also catches flags
        // that should have stayed off.
        std::string flags() const
        {
            const SMaterialCompilerContext& c = m_context;
            std::string text;
            // The row order fixes the letter order, so expected strings must follow D N S P E U R
            // A O T X. Emissive, unlit, transparency and displacement together read "EUTX".
            const std::pair<bool, const char*> all[] = {
                {c.m_hasDiffuse, "D"},      {c.m_hasNormal, "N"},        {c.m_hasSpecular, "S"},
                {c.m_hasSpecPower, "P"},    {c.m_hasEmissive, "E"},      {c.m_isUnlit, "U"},
                {c.m_hasIndexOfRefraction, "R"}, {c.m_hasAbsorption, "A"}, {c.m_hasAmbientOcclusion, "O"},
                {c.m_hasTransparency, "T"}, {c.m_hasDisplacement, "X"},
            };
            for (const auto& [set, letter] : all)
            {
                text += set ? letter : "";
            }
            return text;
        }

        // Must stay declared before m_compiler: members are initialized in declaration order, and
        // m_compiler's initializer already uses this pointer.
        CRefPtr<CDX11MaterialCompiler> m_hlsl;
        CRefPtr<CStandardKind> m_compiler;
        SMaterialSettings m_settings;
        SMaterialCompilerContext m_context;
        std::string m_vertexText;
        std::string m_pixelText;
    };

    // The same links give different flags from pass to pass. In runtime 1, slots 0, 1 and 7 give
    // "DNS" in subsystem 2 but "DNSO" in subsystem 3, and subsystems 6 and 7 set nothing even with
    // slots 0, 2 and 4 linked.
    TEST_F(StandardMaterialCompiler, InputFlagsFollowTheLinkedSlotsPerRuntimeAndSubsystem)
    {
        struct SCase
        {
            int m_runtime;
            std::uint32_t m_subsystem;
            std::initializer_list<std::uint32_t> m_slots;
            // Expected result of flags(), letters in its table order; an empty string means that
            // no flag may be set.
            const char* m_flags;
        };
        // Slots: 0 Diffuse, 1 Normal, 2 Specular, 4 Emissive, 7 AmbientOcclusion, 8 Transparency, 11 Displacement.
        // The light vectors of the lit passes (2 to 5) also set Specular.
        const SCase cases[] = {
            {1, 6, {0, 2, 4}, ""},
            {1, 7, {0, 2, 4}, ""},
            {1, 0, {0, 2}, "DS"},
            {1, 2, {0, 1, 7}, "DNS"},
            {1, 3, {0, 1, 7}, "DNSO"},
            {1, 5, {7}, "SUO"},
            {1, 0, {4, 8, 11}, "EUTX"},
            {2, 0, {0, 7}, "DO"},
            {2, 8, {2, 7, 8}, "SOT"},
        };
        for (const SCase& c : cases)
        {
            CRefPtr<CMaterialTarget> target = standardTarget(c.m_slots);
            pass(target.get(), c.m_runtime, c.m_subsystem);
            EXPECT_EQ(flags(), c.m_flags) << "runtime " << c.m_runtime << " subsystem " << c.m_subsystem;
            // A pass can record an error and still produce text, so the error count and both texts
            // are checked separately.
            EXPECT_EQ(m_context.m_errors.getSize(), 0u);
            EXPECT_FALSE(m_vertexText.empty());
            EXPECT_FALSE(m_pixelText.empty());
        }
    }

    // Parameters and textures are looked up by the hash of their name, as that is the key of both
    // maps. Only slot 0 is linked, so the light entries can't come from the target's own inputs.
    TEST_F(StandardMaterialCompiler, EveryPassRegistersTheBuiltinLightParameters)
    {
        CRefPtr<CMaterialTarget> target = standardTarget({0});
        pass(target.get(), 1, 3);
        EXPECT_EQ(m_context.m_parameters.count(CString("_orvane_lightCount").getHash()), 1u);
        EXPECT_EQ(m_context.m_textures.count(CString("_orvane_lightShadowMap").getHash()), 1u);
        EXPECT_NE(m_pixelText.find("_orvane_lightCount"), std::string::npos) << m_pixelText;
        // This call resets the context, so the shadow cube view found afterwards was registered by
        // the runtime 2 pass itself.
        pass(target.get(), 2, 9);
        EXPECT_EQ(m_context.m_parameters.count(CString("_orvane_lightShadowCubeView").getHash()), 1u);
    }

    TEST_F(StandardMaterialCompiler, BlendedTargetsTakeTheirNormalFlagFromTheBlendedNormal)
    {
        // Slot 0 is linked with a Float3 vector, yet the flag expected below is N and not D.
        // Subsystem 2 would also set S on a standard target, and here it doesn't.
        CRefPtr<CMaterialTarget> blended = CRefPtr<CMaterialTarget>::adopt(new CBlendedMaterialTarget(4));
        blended->setInput(0, makeConstantVectorNode(0, 0, 1, 0).get(), TMaterialValueType::Float3);
        pass(blended.get(), 1, 2);
        EXPECT_EQ(flags(), "N") << "a blended target writes its blended result, not the light loop";
        pass(blended.get(), 1, 6);
        EXPECT_EQ(flags(), "");
    }

    // A refused target type and a refused runtime end differently: the first records one error and
    // still yields pixel text, the second records three and yields none.
    TEST_F(StandardMaterialCompiler, UnsupportedTargetsAndRuntimesAreRecorded)
    {
        CRefPtr<CMaterialTarget> fluid = m_manager->createFluidMaterialTarget(4);
        pass(fluid.get(), 1, 0);
        ASSERT_EQ(m_context.m_errors.getSize(), 1u);
        EXPECT_EQ(m_context.m_errors[0].m_message, "Target type isn't supported by material compiler.\n");
        EXPECT_FALSE(m_pixelText.empty()) << "the pass is still assembled";

        // The target preparation, the built-in parameters and the assembly each refuse the runtime.
        CRefPtr<CMaterialTarget> target = standardTarget({0});
        // Runtime 3 is the refused value; the target itself is a plain standard one, so the errors
        // can only be about the runtime.
        pass(target.get(), 3, 0);
        ASSERT_EQ(m_context.m_errors.getSize(), 3u);
        for (std::uint64_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(m_context.m_errors[i].m_message, "Material runtime isn't supported by material compiler.\n");
        }
        EXPECT_TRUE(m_pixelText.empty());

        // Calls the runtime 1 preparation directly with a context set to runtime 2. Here the
        // mismatch is thrown and not recorded, so the message is taken from the exception.
        m_context.reset();
        m_context.m_runtime = 2;
        m_context.m_subsystem = 0;
        EXPECT_EQ(messageOf([&] { m_compiler->prepareInputsRuntime1(m_context, target.get()); }), "Invalid material runtime\n");
    }
} // namespace StandardMaterialCompilerTest
