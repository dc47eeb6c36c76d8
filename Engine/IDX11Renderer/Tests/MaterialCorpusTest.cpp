// Every lighting model, runtime, blend mode and subsystem of the standard, ambient and fluid kinds,
// compiled to text, made into shaders on the device by the real renderer and linked by a draw.

#include "DX11RendererMaterialFixture.h"

#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CGLQueue.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/Types/CFluidMaterialCompiler.h"
#include "IRenderer/TestSupport/CompilerErrors.h"
#include "IKernel/Debugging/CException.h"

#include <gtest/gtest.h>

#include <set>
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
        class MaterialCorpus : public CDX11RendererMaterialTest,
                               public ::testing::WithParamInterface<std::tuple<TKind, std::uint32_t>>
        {
        protected:
            void SetUp() override
            {
                CDX11RendererMaterialTest::SetUp();
                m_manager = CMaterialManager::getCurrent();
                switch (std::get<0>(GetParam()))
                {
                case TKind::Standard:
                    useCompiler<CStandardMaterialCompiler>(m_manager->createStandardMaterialTarget(5));
                    break;
                case TKind::Ambient:
                    useCompiler<CAmbientMaterialCompiler>(m_manager->createAmbientMaterialTarget(5));
                    break;
                case TKind::Fluid:
                    useCompiler<CFluidMaterialCompiler>(m_manager->createFluidMaterialTarget(5));
                    break;
                }
                linkEveryInput();
                const float clear[4] = {};
                bindTarget(4, 4, clear);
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
                CString vertex;
                CString pixel;
                try
                {
                    compilePass(context, settings, runtime, subsystem, vertex, pixel);
                }
                catch (const CException& error)
                {
                    ADD_FAILURE() << name << ": " << error.getMessage().getBuffer();
                    return;
                }
                const std::string errors = compilerErrors(context);
                EXPECT_TRUE(errors.empty()) << name << ": " << errors;
                ASSERT_FALSE(vertex.isEmpty() || pixel.isEmpty()) << name;
                // Blend modes that leave a pass as it is give the same texts: those are made once.
                if (!m_made.insert(std::string(vertex.getBuffer()) + '\0' + pixel.getBuffer()).second)
                {
                    ++m_compiled;
                    return;
                }
                CRefPtr<CVertexShader> vertexShader = m_renderer->createVertexShader(
                    CNameTag((name + " vs").c_str()), vertex, TShaderModel::SM50, 0, nullptr);
                CRefPtr<CPixelShader> pixelShader = m_renderer->createPixelShader(
                    CNameTag((name + " ps").c_str()), pixel, TShaderModel::SM50, 0, nullptr);
                ASSERT_TRUE(vertexShader && pixelShader) << name << log();
                CRefPtr<CShaderTechnique> technique = m_renderer->createShaderTechnique(
                    CNameTag(name.c_str()), vertexShader.get(), pixelShader.get(), nullptr);
                ASSERT_TRUE(technique) << name << log();
                // The draw links the two stages into one program, or takes the one an earlier test linked from
                // the same code. It draws no vertices: the link is what is checked here, and a rasterised draw
                // would have llvmpipe generate machine code for both stages (most of this test's time) for pixels
                // nobody reads.
                const std::size_t before = programsMade();
                m_renderer->beginFrame();
                m_renderer->attachTechnique(technique.get());
                m_renderer->renderVertices(TPrimitiveType::TriangleList, 0, 0);
                m_renderer->detachTechnique();
                m_renderer->endFrame();
                std::string linkError;
                EXPECT_EQ(programsMade(&linkError), before + 1) << name;
                EXPECT_TRUE(linkError.empty()) << name << ": " << linkError;
                ++m_compiled;
            }

            // Programs the device has tried to link or taken already linked, and the last link failure.
            std::size_t programsMade(std::string* lastError = nullptr)
            {
                std::size_t attempts = 0;
                m_device->getDevice()->_gl().sync(
                    [&](D3D11::CGLExecutor& e)
                    {
                        attempts = e.pipeline().linkAttempts() + e.pipeline().programsTaken();
                        if (lastError != nullptr)
                        {
                            *lastError = e.pipeline().lastLinkError();
                        }
                    });
                return attempts;
            }

            CMaterialManager* m_manager = nullptr;
            int m_compiled = 0;
            std::set<std::string> m_made;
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
