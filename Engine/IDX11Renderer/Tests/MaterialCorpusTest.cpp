// Every lighting model, runtime, blend mode and subsystem of the standard, ambient and fluid kinds,
// compiled to text and through the platform's shader compiler.

#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/Types/CFluidMaterialCompiler.h"
#include "IKernel/Debugging/CException.h"
#include "MaterialRecordingFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace Orvane::Engine::Testing
{
    namespace MaterialCorpusTestDetail
    {
        enum class TKind
        {
            Standard,
            Ambient,
            Fluid,
        };

        const char* kindName(TKind kind)
        {
            switch (kind)
            {
            case TKind::Standard:
                return "standard";
            case TKind::Ambient:
                return "ambient";
            default:
                return "fluid";
            }
        }

        // One kind and lighting model; the test runs every runtime, blend mode and subsystem of it.
        class MaterialCorpus : public CMaterialRecordingFixture<CMaterialCompiler, CMaterialTarget>,
                               public ::testing::WithParamInterface<std::tuple<TKind, std::uint32_t>>
        {
        protected:
            void SetUp() override
            {
                CMaterialRecordingFixture::SetUp();
                const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
                switch (std::get<0>(GetParam()))
                {
                case TKind::Standard:
                    m_compiler = CRefPtr<CMaterialCompiler>::adopt(new CStandardMaterialCompiler(m_renderer, unnamed, m_hlsl.get()));
                    m_target = m_manager->createStandardMaterialTarget(5);
                    break;
                case TKind::Ambient:
                    m_compiler = CRefPtr<CMaterialCompiler>::adopt(new CAmbientMaterialCompiler(m_renderer, unnamed, m_hlsl.get()));
                    m_target = m_manager->createAmbientMaterialTarget(5);
                    break;
                case TKind::Fluid:
                    m_compiler = CRefPtr<CMaterialCompiler>::adopt(new CFluidMaterialCompiler(m_renderer, unnamed, m_hlsl.get()));
                    m_target = m_manager->createFluidMaterialTarget(5);
                    break;
                }
                m_hlsl->setCompiler(m_compiler.get());
                linkEveryInput();
            }

            // Every slot fed by a small graph of its type; colours sample a texture so that texture units
            // and coordinates take part.
            void linkEveryInput()
            {
                for (std::uint32_t slot = 0; slot < m_target->getInputCount(); ++slot)
                {
                    const TMaterialValueType type = m_target->getInputValueType(slot);
                    const float shade = 0.25f + 0.05f * static_cast<float>(slot);
                    CRefPtr<CMaterialNode> node;
                    if (type == TMaterialValueType::Float4 || type == TMaterialValueType::Float3)
                    {
                        CRefPtr<CMaterialNodeSampleTexture2D> sample = m_manager->createSampleTexture2DNode();
                        sample->setTexture(CNameTag(slot % 2 == 0 ? "corpus_rock" : "corpus_ice"));
                        sample->setInput(0, makeTexCoordNode(slot % 2).get(), TMaterialValueType::Float2);
                        node = makeMulNode(sample, makeConstantVectorNode(shade, shade, shade, 1), TMaterialValueType::SameAsSource);
                    }
                    else
                    {
                        node = makeSaturateNode(makeConstantFloatNode(shade));
                    }
                    m_target->setInput(slot, node.get(), type);
                }
            }

            // The texts of one pass as the driver asks for them; a failure names the combination.
            void compileCombination(int runtime, std::uint32_t blendMode, std::uint32_t subsystem)
            {
                const auto [kind, model] = GetParam();
                std::string name = std::string(kindName(kind)) + " model " + std::to_string(model) + " runtime " +
                                   std::to_string(runtime) + " blend " + std::to_string(blendMode) + " subsystem " +
                                   std::to_string(subsystem);
                SMaterialSettings settings;
                settings.m_lightingModel = model;
                settings.m_blendMode = blendMode;
                SMaterialCompilerContext context;
                context.reset();
                context.m_shaderModel = 5;
                context.m_settings = &settings;
                CString vertex;
                CString pixel;
                try
                {
                    m_compiler->compileTargetPass(context, m_target.get(), vertex, pixel, runtime, subsystem);
                }
                catch (const CException& error)
                {
                    ADD_FAILURE() << name << ": " << error.getMessage().getBuffer();
                    return;
                }
                std::string errors;
                for (std::uint64_t i = 0; i < context.m_errors.getSize(); ++i)
                {
                    errors += context.m_errors[i].m_message.getBuffer();
                }
                EXPECT_TRUE(errors.empty()) << name << ": " << errors;
                ASSERT_FALSE(vertex.isEmpty() || pixel.isEmpty()) << name;
                const SHLSLCompileResult pixelResult = compileHLSL(pixel.getBuffer(), "PSMain", "ps_5_0");
                EXPECT_TRUE(pixelResult.m_compiled) << name << " pixel: " << pixelResult.m_errors;
                const SHLSLCompileResult vertexResult = compileHLSL(vertex.getBuffer(), "VSMain", "vs_5_0");
                EXPECT_TRUE(vertexResult.m_compiled) << name << " vertex: " << vertexResult.m_errors;
                ++m_compiled;
            }

            int m_compiled = 0;
        };

        std::string corpusName(const ::testing::TestParamInfo<std::tuple<TKind, std::uint32_t>>& info)
        {
            return std::string(kindName(std::get<0>(info.param))) + "Model" + std::to_string(std::get<1>(info.param));
        }
    } // namespace MaterialCorpusTestDetail

    using MaterialCorpusTestDetail::MaterialCorpus;
    using MaterialCorpusTestDetail::TKind;

    TEST_P(MaterialCorpus, EveryRuntimeBlendModeAndSubsystemCompiles)
    {
        const auto [kind, model] = GetParam();
        // The fluid kind has no deferred path.
        const int lastRuntime = kind == TKind::Fluid ? 1 : 2;
        int supported = 0;
        for (int runtime = 1; runtime <= lastRuntime; ++runtime)
        {
            for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
            {
                if (!m_compiler->isSubsystemSupported(runtime, model, subsystem))
                {
                    continue;
                }
                for (std::uint32_t blendMode = 0; blendMode < 4; ++blendMode)
                {
                    ++supported;
                    compileCombination(runtime, blendMode, subsystem);
                }
            }
        }
        EXPECT_EQ(m_compiled, supported);
    }

    // Lighting model 5 is the fluid surfaces' own: its BRDF reads inputs only fluid targets have. Fluid
    // targets have no absorption for the metal model (1), and model 2 compiles only the atmosphere passes,
    // whose vertex input has no tangent frame for the fluid displacement.
    INSTANTIATE_TEST_SUITE_P(StandardKinds, MaterialCorpus,
                             ::testing::Combine(::testing::Values(TKind::Standard, TKind::Ambient),
                                                ::testing::Values(0u, 1u, 2u, 3u, 4u, 6u)),
                             MaterialCorpusTestDetail::corpusName);
    INSTANTIATE_TEST_SUITE_P(FluidKind, MaterialCorpus,
                             ::testing::Combine(::testing::Values(TKind::Fluid), ::testing::Values(0u, 3u, 4u, 5u, 6u)),
                             MaterialCorpusTestDetail::corpusName);
} // namespace Orvane::Engine::Testing
