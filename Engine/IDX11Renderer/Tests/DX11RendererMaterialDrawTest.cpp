/*
 * Draws one cube from material to pixels and compares the whole target with exact colours. An
 * emissive material is compiled to HLSL text, the text becomes two shaders, and these become a
 * technique whose matrices are set to identity. One indexed draw then goes through the renderer,
 * and the target is read back. The order matters: constants can only be looked up on a finished
 * technique, and the buffers and technique must be in place before the draw.
 */
#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"

#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"

namespace Orvane::Engine::Testing
{
    namespace
    {
        class DX11RendererMaterialDraw : public CDX11RendererDrawTest
        {
        protected:
            // The forward base pass of an unlit material whose emissive colour is (1, 0.5, 0.25), assembled by
            // the material compiler in HLSL and made into a technique through the renderer's factories.
            CRefPtr<CShaderTechnique> emissiveTechnique()
            {
                // The HLSL writer and the test compiler refer to each other. The compiler takes
                // the writer in its constructor, so the link back can only be made afterwards, by
                // setCompiler, and both links are in place before compileTargetPass runs.
                auto hlsl = CRefPtr<CMaterialCompilerInstructions>::adopt(
                    m_renderer->createMaterialCompilerInstructions(nullptr));
                auto compiler =
                    CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(hlsl.get(), m_renderer.get()));
                static_cast<CDX11MaterialCompiler*>(hlsl.get())->setCompiler(compiler.get());
                compiler->m_assemble = true;
                compiler->m_emissive = true;
                CRefPtr<CMaterialTarget> target = CMaterialManager::getCurrent()->createStandardMaterialTarget(5);
                // The context keeps only a pointer to the settings, so they must stay in scope
                // until the pass is compiled.
                SMaterialSettings settings;
                SMaterialCompilerContext context;
                context.m_shaderModel = 5;
                context.m_settings = &settings;
                CString vertexText;
                CString pixelText;
                compiler->compileTargetPass(context, target.get(), vertexText, pixelText, 1, 0);
                CRefPtr<CVertexShader> vertex =
                    m_renderer->createVertexShader(CNameTag("emissive_vs"), vertexText, TShaderModel::SM50, 0, nullptr);
                CRefPtr<CPixelShader> pixel =
                    m_renderer->createPixelShader(CNameTag("emissive_ps"), pixelText, TShaderModel::SM50, 0, nullptr);
                // EXPECT rather than ASSERT, because gtest's fatal checks need a function
                // returning void. After a failure the code still goes on to build the technique,
                // and the caller's ASSERT_TRUE stops the test if none comes back.
                EXPECT_TRUE(vertex && pixel) << vertexText.getBuffer() << pixelText.getBuffer() << log();
                return m_renderer->createShaderTechnique(CNameTag("emissive"), vertex.get(), pixel.get(), nullptr);
            }

            static void setMatrices(CShaderTechnique* technique)
            {
                // Both pointers start as null so that a name the technique does not know shows up
                // in the checks below. A failed ASSERT leaves only this function, not the test
                // that called it.
                CShaderConstant* viewProjection = nullptr;
                CShaderConstant* instances = nullptr;
                technique->findConstantId(CString("_orvane_matVP"), &viewProjection);
                technique->findConstantId(CString("_orvane_instances"), &instances);
                ASSERT_NE(viewProjection, nullptr);
                ASSERT_NE(instances, nullptr);
                // With identity for the view projection and for the one instance, the vertex
                // positions are already clip-space positions, which lets the test predict the
                // covered pixels.
                const SMatrix44F identity;
                viewProjection->setMatrix44(identity);
                instances->setMatrix44Array(&identity, 0, 1);
            }
        };
    } // namespace

    // A cube from -0.5 to 0.5 in clip space covers the middle square of the target with the emissive colour.
    TEST_F(DX11RendererMaterialDraw, EmissiveCubeDrawnThroughRenderIndices)
    {
        CRefPtr<CShaderTechnique> technique = emissiveTechnique();
        ASSERT_TRUE(technique);
        setMatrices(technique.get());

        // The bits of a corner's index give its position: bit 0 is x, bit 1 is y, bit 2 is z.
        // Corner 5 (binary 101) is therefore (0.5, -0.5, 0.75). Both depths lie within 0 to 1, so
        // nothing is clipped.
        const float corners[8][3] = {{-0.5f, -0.5f, 0.25f}, {0.5f, -0.5f, 0.25f},  {-0.5f, 0.5f, 0.25f},
                                     {0.5f, 0.5f, 0.25f},   {-0.5f, -0.5f, 0.75f}, {0.5f, -0.5f, 0.75f},
                                     {-0.5f, 0.5f, 0.75f},  {0.5f, 0.5f, 0.75f}};
        // Six faces of two triangles each, all wound the same way seen from outside; the near face
        // 0, 2, 1 runs clockwise to the viewer. A flipped triangle could be culled.
        const std::uint16_t indices[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                           2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        CRefPtr<CVertexFormat> format = m_renderer->createVertexFormat();
        format->addComponentOfType(1, TVertexComponentType::Float3);
        format->commit();
        CRefPtr<CVertexBuffer> vertices =
            m_renderer->createVertexBuffer(format.get(), TBufferUsage::Static, corners, 8, 0);
        CRefPtr<CIndexBuffer> indexBuffer = m_renderer->createIndexBuffer(false, TBufferUsage::Static, indices, 36, 0);

        const float clear[4] = {0.0f, 0.0f, 0.15f, 1.0f};
        bindTarget(32, 32, clear);
        m_renderer->beginFrame();
        m_renderer->setVertexBuffer(vertices.get());
        m_renderer->setIndexBuffer(indexBuffer.get());
        m_renderer->attachTechnique(technique.get());
        m_renderer->renderIndices(TPrimitiveType::TriangleList, 0, 36, 0);
        m_renderer->detachTechnique();
        // 36 indices make 36 / 3 = 12 triangles, issued by a single call.
        EXPECT_EQ(m_renderer->getTriangleCount(), 12u);
        EXPECT_EQ(m_renderer->getDrawCallCount(), 1u);
        m_renderer->endFrame();

        const std::vector<std::uint8_t> pixels = readTarget();
        // Channels are scaled by 255 and rounded: 0.5 gives 127.5, so 128, and 0.25 gives 63.75,
        // so 64. The clear colour's 0.15 gives 38.25, so 38.
        const std::array<std::uint8_t, 4> emissive{255, 128, 64, 255};
        const std::array<std::uint8_t, 4> background{0, 0, 38, 255};
        std::uint32_t covered = 0;
        for (std::uint32_t y = 0; y < 32; ++y)
        {
            for (std::uint32_t x = 0; x < 32; ++x)
            {
                // Clip -0.5 maps to (-0.5 + 1) / 2 * 32 = 8 and 0.5 maps to 24, so pixels 8 to 23
                // are covered on both axes.
                const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
                const std::array<std::uint8_t, 4> seen = pixelAt(pixels, x, y);
                EXPECT_EQ(seen, inside ? emissive : background) << x << ", " << y << log();
                covered += seen == emissive ? 1 : 0;
            }
        }
        // The square is 16 by 16 pixels, hence 256.
        EXPECT_EQ(covered, 256u);
    }
} // namespace Orvane::Engine::Testing
