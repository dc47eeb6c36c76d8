/*
 * Checks the blend, raster and depth-stencil descriptions that the material compiler derives from
 * a runtime, a subsystem and a material's settings. Each test calls useRenderer before it asks for
 * states, because the fixture has no compilers until then; it changes the shared settings and
 * reads the descriptions back as plain values. The last test compiles a whole material instead,
 * and checks which subsystems got blocks and which of these are shared.
 */
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "RendererTestHelpers.h"

#include "IKernel/Patterns/CNameManager.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace MaterialRenderStatesTest
{
    // The three descriptions a subsystem's blocks hold.
    struct SStates
    {
        SBlendStateDesc m_blend;
        SRasterStateDesc m_raster;
        SDepthStencilStateDesc m_depth;
    };

    class MaterialRenderStates : public ::testing::Test
    {
    protected:
        MaterialRenderStates() { CNameManager::install(); }
        // Members are destroyed only after this body, when the name manager is already
        // uninstalled, so the compiler references are dropped by hand first. They go before the
        // renderer because the test compiler was built with a pointer to it. The null check covers
        // a fixture on which useRenderer was never called.
        ~MaterialRenderStates() override
        {
            m_compiler = nullptr;
            m_instructions = nullptr;
            if (m_renderer != nullptr)
            {
                m_renderer->release();
            }
            CNameManager::uninstall();
        }

        // A renderer of the depth mode (3 reversed) and a compiler over it.
        void useRenderer(std::int32_t depthMode)
        {
            // A test may call this more than once, as the shadow test does, so the previous set is
            // taken down first, in the same order as in the destructor.
            m_compiler = nullptr;
            m_instructions = nullptr;
            if (m_renderer != nullptr)
            {
                m_renderer->release();
            }
            m_renderer = new CRecordingRenderer(depthMode);
            m_renderer->init();
            m_instructions = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
            m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_instructions.get(), m_renderer));
            // The two compilers refer to each other. The test compiler takes the instruction
            // compiler as a constructor argument, so the link back can only be set once both
            // exist.
            m_instructions->setCompiler(m_compiler.get());
        }

        // Builds the three blocks from m_settings and reads them into a value, so callers need not
        // hold the blocks themselves. Tests that expect an exception ignore the result.
        SStates states(int runtime, std::uint32_t subsystem, const SMaterialInputFlags& flags = {})
        {
            CRefPtr<CBlendStateBlock> blend;
            CRefPtr<CRasterStateBlock> raster;
            CRefPtr<CDepthStencilStateBlock> depth;
            // Any runtime other than 1 takes the deferred path; the tests pass 1 or 2.
            if (runtime == 1)
            {
                m_compiler->createForwardRenderStates(runtime, m_settings, flags, subsystem, blend, raster, depth);
            }
            else
            {
                m_compiler->createDeferredRenderStates(runtime, m_settings, flags, subsystem, blend, raster, depth);
            }
            SStates out;
            blend->getDescription(out.m_blend);
            raster->getDescription(out.m_raster);
            depth->getDescription(out.m_depth);
            return out;
        }

        // A raw pointer, so the fixture has to call release() itself, both when it replaces the
        // renderer and at the end.
        CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CDX11MaterialCompiler> m_instructions;
        CRefPtr<CTestMaterialCompiler> m_compiler;
        // Keeps its values between calls within one test, so a setting made for an earlier case
        // still applies to later ones. Each test starts with a new fixture.
        SMaterialSettings m_settings;
    };
} // namespace MaterialRenderStatesTest

using MaterialRenderStatesTest::MaterialRenderStates;
using MaterialRenderStatesTest::SStates;

// Subsystem 1 stays opaque and writes depth even with blend mode 2, while subsystem 0 starts to
// blend and stops writing depth with blend mode 1. Subsystems 2 to 5 and 7 blend with blend mode 0
// too.
TEST_F(MaterialRenderStates, ForwardSubsystemsBlendTheirLightOntoTheBasePass)
{
    useRenderer(0);
    m_settings.m_cullMode = 1;
    m_settings.m_wireframe = 1;
    struct SCase
    {
        std::uint32_t m_subsystem;
        std::uint32_t m_blendMode;
        std::uint8_t m_depthWrite;
        // Target 0: enabled, colour source / destination, alpha source / destination.
        std::uint32_t m_blend[5];
    };
    // The row {0, 1, 0, {1, 1, 9, 1, 9}} reads: subsystem 0 with blend mode 1 must not write
    // depth, and target 0 must blend with source 1 and destination 9 for colour and alpha alike.
    // Rows with blending off still expect the factors 1 and 0.
    const SCase cases[] = {
        {0, 0, 1, {0, 1, 0, 1, 0}},
        {1, 2, 1, {0, 1, 0, 1, 0}},
        {0, 1, 0, {1, 1, 9, 1, 9}},
        {2, 0, 0, {1, 1, 9, 1, 9}},
        {3, 0, 0, {1, 1, 9, 1, 9}},
        {4, 0, 0, {1, 1, 9, 1, 9}},
        {5, 0, 0, {1, 1, 9, 1, 9}},
        {7, 0, 0, {1, 1, 9, 1, 9}},
        {6, 0, 0, {1, 0, 6, 0, 8}},
    };
    for (const SCase& c : cases)
    {
        // Only the blend mode differs between rows. Cull mode and wireframe stay as set above,
        // which is why the raster checks hold the same values for each row.
        m_settings.m_blendMode = c.m_blendMode;
        const SStates s = states(1, c.m_subsystem);
        const SRenderTargetBlendDesc& t = s.m_blend.m_targets[0];
        EXPECT_EQ(s.m_depth.m_depthFunction, 3u) << c.m_subsystem;
        EXPECT_EQ(s.m_depth.m_depthEnabled, 1);
        EXPECT_EQ(s.m_depth.m_depthWrite, c.m_depthWrite) << c.m_subsystem;
        EXPECT_EQ(s.m_raster.m_cullMode, 1u);
        EXPECT_EQ(s.m_raster.m_fillMode, 1u) << "wireframe";
        EXPECT_EQ(s.m_raster.m_depthClip, 1);
        // Gathered in the order of SCase::m_blend, so that index i means the same field in both
        // arrays.
        const std::uint32_t blend[5] = {t.m_blendEnabled, t.m_sourceColor, t.m_destinationColor, t.m_sourceAlpha,
                                        t.m_destinationAlpha};
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(blend[i], c.m_blend[i]) << "subsystem " << c.m_subsystem << " field " << i;
        }
        EXPECT_EQ(t.m_writeMask, 15);
        // Target 1 has to stay off even in the rows where target 0 blends.
        EXPECT_EQ(s.m_blend.m_targets[1].m_blendEnabled, 0u);
    }
    // The forward runtime accepts subsystems 0 to 9, so 10 is the first value past the end and
    // must throw.
    EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { states(1, 10); }), "Unsupported material subsystem!\n");
}

// The comparison of subsystem 0 changes from 3 to 6 when the depth mode is 3. Subsystems 8 and 9
// have to keep 3 under both modes and in both runtimes.
TEST_F(MaterialRenderStates, ShadowPassesCompareLessOrEqualWhateverTheDepthMode)
{
    // Switched on to show that subsystems 8 and 9 drop it: they expect fill mode 0, while the
    // forward test expects 1 for the same setting.
    m_settings.m_wireframe = 1;
    m_settings.m_cullMode = 0;
    for (const std::int32_t depthMode : {0, 3})
    {
        // The depth mode is a constructor argument of the renderer, so each round needs a new
        // renderer with new compilers.
        useRenderer(depthMode);
        EXPECT_EQ(states(1, 0).m_depth.m_depthFunction, depthMode == 3 ? 6u : 3u) << "colour passes follow reversed depth";
        EXPECT_EQ(states(2, 0).m_depth.m_depthFunction, depthMode == 3 ? 6u : 3u);
        for (const int runtime : {1, 2})
        {
            for (const std::uint32_t subsystem : {8u, 9u})
            {
                const SStates s = states(runtime, subsystem);
                EXPECT_EQ(s.m_depth.m_depthFunction, 3u) << depthMode << " " << runtime << " " << subsystem;
                EXPECT_EQ(s.m_depth.m_depthWrite, 1);
                EXPECT_EQ(s.m_raster.m_fillMode, 0u) << "shadows are never wireframe";
                EXPECT_EQ(s.m_raster.m_cullMode, 0u);
                EXPECT_EQ(s.m_raster.m_depthClip, 0);
                EXPECT_EQ(s.m_blend.m_targets[0].m_writeMask, 0) << "no colour";
            }
        }
    }
}

// An opaque material leaves independent blending off. A blended one turns it on, because the write
// masks then differ from target to target while the blend factors stay the same.
TEST_F(MaterialRenderStates, DeferredBlendingWritesOnlyTheProvidedAttributes)
{
    useRenderer(0);
    SStates opaque = states(2, 0);
    EXPECT_EQ(opaque.m_depth.m_depthWrite, 1);
    EXPECT_EQ(opaque.m_blend.m_independentBlend, 0);
    EXPECT_EQ(opaque.m_blend.m_targets[0].m_blendEnabled, 0u);

    m_settings.m_blendMode = 3;
    SMaterialInputFlags flags;
    flags.m_diffuse = true;
    flags.m_normal = true;
    flags.m_emissive = true;
    const SStates s = states(2, 0, flags);
    EXPECT_EQ(s.m_depth.m_depthWrite, 0);
    EXPECT_EQ(s.m_blend.m_independentBlend, 1);
    // With diffuse, normal and emissive provided, targets 0 and 3 get mask 7 (the three lowest
    // channel bits), target 1 gets 3 (the two lowest), and targets 2 and 4 get 0. Blending is on
    // for all five, so it is the mask alone that protects an attribute the material does not
    // provide.
    const std::uint8_t masks[5] = {7, 3, 0, 7, 0};
    for (int i = 0; i < 5; ++i)
    {
        const SRenderTargetBlendDesc& t = s.m_blend.m_targets[i];
        EXPECT_EQ(t.m_blendEnabled, 1u) << i;
        EXPECT_EQ(t.m_sourceColor, 8u);
        EXPECT_EQ(t.m_destinationColor, 9u);
        EXPECT_EQ(t.m_sourceAlpha, 8u);
        EXPECT_EQ(t.m_destinationAlpha, 9u);
        EXPECT_EQ(t.m_writeMask, masks[i]) << "target " << i;
    }
    EXPECT_EQ(s.m_blend.m_targets[5].m_blendEnabled, 0u);
    // These subsystems work in the forward runtime but have no deferred states, so they fail with
    // the same message as a number out of range.
    for (const std::uint32_t subsystem : {1u, 2u, 7u})
    {
        EXPECT_EQ(thrownMessage<CInvalidOperationException>([&] { states(2, subsystem); }), "Unsupported material subsystem!\n");
    }
}

// Alignment mode 1 overrides the subsystem's own depth rules: even 8 and 9, which write depth in
// the shadow test, end up with neither a depth test nor depth writes.
TEST_F(MaterialRenderStates, AlignedMaterialsIgnoreDepthInEverySubsystem)
{
    useRenderer(0);
    m_settings.m_alignmentMode = 1;
    for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
    {
        const SStates s = states(1, subsystem);
        EXPECT_EQ(s.m_depth.m_depthEnabled, 0) << subsystem;
        EXPECT_EQ(s.m_depth.m_depthWrite, 0) << subsystem;
    }
    // Listed one by one, since the deferred runtime throws for others such as 1, 2 and 7.
    for (const std::uint32_t subsystem : {0u, 8u, 9u})
    {
        EXPECT_EQ(states(2, subsystem).m_depth.m_depthEnabled, 0) << subsystem;
    }
}

TEST_F(MaterialRenderStates, CompiledMaterialsHoldSharedBlocksForTheirSubsystems)
{
    useRenderer(0);
    CMaterialManager* manager = CMaterialManager::getCurrent();
    // useRenderer builds the compiler without a manager, so it is handed over here, before compile
    // is called.
    m_compiler->setManager(manager);
    CRefPtr<CStandardMaterial> made = manager->createStandardMaterial();
    CRefPtr<CMaterialTarget> target = manager->createStandardMaterialTarget(4);
    target->setInput(0, makeConstantVectorNode(1, 1, 1, 1).get(), TMaterialValueType::Float4);
    made->setTarget(target.get());
    // With blend mode 1 subsystem 0 uses the factors 1 and 9, just as subsystem 2 does; the check
    // for a shared blend block below rests on this.
    made->m_settings.m_blendMode = 1;
    CRefPtr<CCompiledMaterial> compiled = m_compiler->compile(*made, 4);
    // Ends the test here if nothing was compiled, since the lines below dereference the result.
    ASSERT_TRUE(compiled);
    for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
    {
        // The expected value is the compiler's own answer, so a subsystem has either all three
        // blocks or none, in step with what the compiler reports.
        const bool supported = m_compiler->isSubsystemSupported(1, 0, subsystem);
        EXPECT_EQ(compiled->getBlendState(subsystem) != nullptr, supported) << subsystem;
        EXPECT_EQ(compiled->getRasterState(subsystem) != nullptr, supported) << subsystem;
        EXPECT_EQ(compiled->getDepthStencilState(subsystem) != nullptr, supported) << subsystem;
    }
    SBlendStateDesc base;
    compiled->getBlendState(0)->getDescription(base);
    EXPECT_EQ(base.m_targets[0].m_blendEnabled, 1u) << "a blended material's base pass blends";
    // Equal descriptions share one block: the blended base pass and the light passes blend alike.
    EXPECT_EQ(compiled->getBlendState(0), compiled->getBlendState(2));
    EXPECT_EQ(compiled->getDepthStencilState(8), compiled->getDepthStencilState(9));
    // These checks compare pointers, so they tell whether the very same block is held. Subsystem 0
    // needs its own depth block here because blend mode 1 turns its depth writes off, while
    // subsystem 8 keeps them on.
    EXPECT_NE(compiled->getDepthStencilState(0), compiled->getDepthStencilState(8));
}
