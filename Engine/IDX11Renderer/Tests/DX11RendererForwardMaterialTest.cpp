// Forward materials of the standard kind drawn through the renderer on the device with the render states
// their compiler gives: a lit surface under one point light, and a blended surface over the target's colour.

#include "DX11RendererMaterialFixture.h"

#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"

#include <cmath>

namespace Orvane::Engine::Testing
{
    namespace
    {
        constexpr std::uint32_t Size = 9; // odd, so that the middle pixel's centre is the view axis
        constexpr std::uint32_t Middle = Size / 2;

        class DX11RendererForwardMaterial : public CDX11RendererMaterialTest
        {
        protected:
            void SetUp() override
            {
                CDX11RendererMaterialTest::SetUp();
                useCompiler<CStandardMaterialCompiler>(CMaterialManager::getCurrent()->createStandardMaterialTarget(5));

                // A square over the whole target at depth 0.5, facing the viewer (normal towards -z), wound
                // counter-clockwise as the materials' raster states take front faces.
                const float vertices[6][6] = {{-1, -1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}, {-1, 1, 0.5f, 0, 0, -1},
                                              {1, -1, 0.5f, 0, 0, -1},  {1, 1, 0.5f, 0, 0, -1},  {-1, 1, 0.5f, 0, 0, -1}};
                CRefPtr<CVertexFormat> format = m_renderer->createVertexFormat();
                format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), TVertexComponentType::Float3);
                format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Normal), TVertexComponentType::Float3);
                format->commit();
                m_square = m_renderer->createVertexBuffer(format.get(), TBufferUsage::Static, vertices, 6, 0);
            }

            void TearDown() override
            {
                m_square = nullptr;
                CDX11RendererMaterialTest::TearDown();
            }

            // The forward pass of the target for the subsystem, made into a technique through the renderer.
            CRefPtr<CShaderTechnique> technique(std::uint32_t subsystem)
            {
                SMaterialCompilerContext context;
                CString vertex;
                CString pixel;
                compilePass(context, m_settings, 1, subsystem, vertex, pixel);
                CRefPtr<CVertexShader> vs =
                    m_renderer->createVertexShader(CNameTag("forward_vs"), vertex, TShaderModel::SM50, 0, nullptr);
                CRefPtr<CPixelShader> ps =
                    m_renderer->createPixelShader(CNameTag("forward_ps"), pixel, TShaderModel::SM50, 0, nullptr);
                EXPECT_TRUE(vs && ps) << pixel.getBuffer() << log();
                if (!vs || !ps)
                {
                    return nullptr;
                }
                CRefPtr<CShaderTechnique> made =
                    m_renderer->createShaderTechnique(CNameTag("forward"), vs.get(), ps.get(), nullptr);
                // Identity transforms: view space is clip space. Unlit passes have no view matrix.
                const SMatrix44F identity;
                CShaderConstant* view = nullptr;
                made->findConstantId(CString("_orvane_matV"), &view);
                if (view != nullptr)
                {
                    view->setMatrix44(identity);
                }
                set(made.get(), "_orvane_matVP", [&](CShaderConstant* c) { c->setMatrix44(identity); });
                set(made.get(), "_orvane_instances", [&](CShaderConstant* c) { c->setMatrix44Array(&identity, 0, 1); });
                return made;
            }

            template <typename TSet> static void set(CShaderTechnique* technique, const char* name, TSet setter)
            {
                CShaderConstant* constant = nullptr;
                technique->findConstantId(CString(name), &constant);
                ASSERT_NE(constant, nullptr) << name;
                setter(constant);
            }

            // The square drawn over the cleared target with the compiler's render states for the subsystem.
            std::vector<std::uint8_t> draw(CShaderTechnique* technique, std::uint32_t subsystem, const float clear[4])
            {
                CRefPtr<CBlendStateBlock> blend;
                CRefPtr<CRasterStateBlock> raster;
                CRefPtr<CDepthStencilStateBlock> depth;
                m_compiler->createForwardRenderStates(1, m_settings, SMaterialInputFlags(), subsystem, blend, raster, depth);
                bindTarget(Size, Size, clear);
                m_renderer->beginFrame();
                m_renderer->setBlendState(blend.get(), SColorF(0, 0, 0, 0));
                m_renderer->setRasterState(raster.get());
                m_renderer->setDepthStencilState(depth.get(), 0);
                m_renderer->setVertexBuffer(m_square.get());
                m_renderer->attachTechnique(technique);
                m_renderer->renderVertices(TPrimitiveType::TriangleList, 0, 6);
                m_renderer->detachTechnique();
                m_renderer->endFrame();
                return readTarget();
            }

            static void expectNear(const std::array<std::uint8_t, 4>& seen, const float expected[4], float tolerance,
                                   const char* what)
            {
                for (int c = 0; c < 4; ++c)
                {
                    EXPECT_NEAR(seen[c], expected[c] * 255.0f, tolerance) << what << ", channel " << c;
                }
            }

            SMaterialSettings m_settings;
            CRefPtr<CVertexBuffer> m_square;
        };
    } // namespace

    // The lit pass adds one point light onto the base colour already in the target. The light sits 1 m in front
    // of the middle pixel, on its normal and on the view axis, so that every angle of the lighting model is 0:
    // the Disney diffuse term is albedo / pi, the GTR lobe with Smith masking gives F0 D / 4 with
    // D = 1 / (pi alpha^2), alpha^2 = 2 / (p + 2), and the light is attenuated by 1 / (1 + d^2) = 1 / 2.
    // A corner pixel, 1.4 km from the light, receives nothing measurable. Tolerance: 1.5 steps of the 8-bit
    // target (rounding of the base and of the sum).
    TEST_F(DX11RendererForwardMaterial, PointLightAddsItsContributionToTheLitPixel)
    {
        const float albedo[3] = {0.5f, 0.25f, 1.0f};
        m_target->setInput(0, makeConstantVectorNode(albedo[0], albedo[1], albedo[2], 1.0f).get(), TMaterialValueType::Float4);
        CRefPtr<CShaderTechnique> lit = technique(2);
        ASSERT_TRUE(lit);
        const float colour = 2.0f;
        const std::int32_t count = 1;
        const std::int32_t pointType[4] = {2, 0, 0, 0}; // directional, spot, point
        const SVec4DF position(0.0f, 0.0f, 0.5f - 0.001f, 1.0f); // view space is in kilometres
        const SVec4DF properties(colour, colour, colour, 0.0f);
        const SVec4DF unlimited(0.0f, 0.0f, 0.0f, 0.0f); // no range window
        set(lit.get(), "_orvane_lightCount", [&](CShaderConstant* c) { c->setScalar32(&count, TShaderConstantType::Int); });
        set(lit.get(), "_orvane_lightType",
            [&](CShaderConstant* c) { c->setScalar128Array(pointType, 0, 1, TShaderConstantType::Int4); });
        set(lit.get(), "_orvane_viewSpaceLightDirection", [&](CShaderConstant* c) { c->setVector4Array(&position, 0, 1); });
        set(lit.get(), "_orvane_lightProperties", [&](CShaderConstant* c) { c->setVector4Array(&properties, 0, 1); });
        set(lit.get(), "_orvane_lightProperties2", [&](CShaderConstant* c) { c->setVector4Array(&unlimited, 0, 1); });

        const float base[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        const std::vector<std::uint8_t> pixels = draw(lit.get(), 2, base);

        const float pi = 3.14159265f;
        const float specularPower = 1.0f;        // the default without a linked input
        const float f0 = 0.5f * 0.08f;           // default specular times the dielectric limit
        const float alpha2 = 2.0f / (specularPower + 2.0f);
        const float specular = f0 / (pi * alpha2) / 4.0f;
        const float attenuation = 1.0f / (1.0f + 1.0f);
        float expected[4] = {0, 0, 0, base[3]};
        for (int c = 0; c < 3; ++c)
        {
            expected[c] = base[c] + colour * attenuation * (albedo[c] / pi + specular);
        }
        expectNear(pixelAt(pixels, Middle, Middle), expected, 1.5f, "lit pixel");
        expectNear(pixelAt(pixels, 0, 0), base, 1.0f, "unlit corner");
        // Brighter by the contribution: blue most, as the albedo says.
        const std::array<std::uint8_t, 4> litPixel = pixelAt(pixels, Middle, Middle);
        EXPECT_GT(litPixel[2], litPixel[0]);
        EXPECT_GT(litPixel[0], litPixel[1]);
    }

    // A transparent material's base pass writes its colour premultiplied by its transparency, and its blend
    // state lays it over what the target holds: emissive * t + target * (1 - t).
    TEST_F(DX11RendererForwardMaterial, BlendedMaterialBlendsOverTheTarget)
    {
        const float emissive[3] = {1.0f, 0.5f, 0.25f};
        const float transparency = 0.25f;
        m_settings.m_blendMode = 1;
        m_target->setInput(4, makeConstantVectorNode(emissive[0], emissive[1], emissive[2], 1.0f).get(),
                           TMaterialValueType::Float4);
        m_target->setInput(8, makeConstantFloatNode(transparency).get(), TMaterialValueType::Float);
        CRefPtr<CShaderTechnique> blended = technique(0);
        ASSERT_TRUE(blended);

        const float background[4] = {0.2f, 0.4f, 0.8f, 1.0f};
        const std::vector<std::uint8_t> pixels = draw(blended.get(), 0, background);
        float expected[4] = {0, 0, 0, transparency + background[3] * (1.0f - transparency)};
        for (int c = 0; c < 3; ++c)
        {
            expected[c] = emissive[c] * transparency + background[c] * (1.0f - transparency);
        }
        for (std::uint32_t y : {0u, Middle, Size - 1})
        {
            for (std::uint32_t x : {0u, Middle, Size - 1})
            {
                expectNear(pixelAt(pixels, x, y), expected, 1.0f, "blended pixel");
            }
        }
    }
} // namespace Orvane::Engine::Testing
