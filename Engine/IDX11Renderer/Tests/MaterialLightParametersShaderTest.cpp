/*
 * Generates the vertex and pixel text of light passes for several runtime and subsystem pairs, and
 * checks that the built-in light parameters are declared and that both stages compile. SetUp links
 * a D3D11 material compiler and a test compiler to each other and gives the target one input; the
 * test then drives that pair through a table of cases. Every case starts from its own settings and
 * context, while the compilers and the target are shared by all of them.
 */
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace MaterialLightParametersShaderTest
    {
        class LightParameterShaders : public CD3DKernelTest
        {
        protected:
            void SetUp() override
            {
                CD3DKernelTest::SetUp();
                useSourceShaderLibrary(ORVANE_SOURCE_DIR);
                m_manager = CRefPtr<CMaterialManager>::adopt(new CMaterialManager(CNameTag::fromID(CNameTag::UnnamedID), nullptr));
                m_hlsl = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
                // The two compilers refer to each other: the test compiler is built on the D3D11
                // one, and setCompiler closes the circle. Both must be in place before a pass is
                // generated.
                m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_hlsl.get()));
                m_hlsl->setCompiler(m_compiler.get());
                m_compiler->m_assemble = true;
                // A lit target: the light passes run their light loop over the declared light list.
                m_target = m_manager->createStandardMaterialTarget(4);
                m_target->setInput(0, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
                // This text is pasted into the pixel function as it stands, so it has to declare,
                // with matching types, the surface locals that the light code reads.
                m_compiler->m_pixelInputs = "float4 _orvane_diffuse = float4(0.5, 0.5, 0.5, 1);\n"
                                            "float3 _orvane_normal = float3(0, 0, 1);\n"
                                            "float3 _orvane_specular = float3(0.04, 0.04, 0.04);\n"
                                            "float _orvane_specularPower = 0.25;\n";
            }

            void TearDown() override
            {
                // References are dropped in the reverse of their creation order, and before the
                // base class tears down what it set up.
                m_target = nullptr;
                m_compiler = nullptr;
                m_hlsl = nullptr;
                m_manager = nullptr;
                CD3DKernelTest::TearDown();
            }

            CRefPtr<CMaterialManager> m_manager;
            CRefPtr<CDX11MaterialCompiler> m_hlsl;
            CRefPtr<CTestMaterialCompiler> m_compiler;
            CRefPtr<CMaterialTarget> m_target;
        };

        // Assembled passes register the built-in light parameters first, as the compiler kinds do.
        TEST_F(LightParameterShaders, PassesDeclaringTheLightParametersCompile)
        {
            struct SCase
            {
                int m_runtime;
                int m_subsystem;
                // Declared in the pixel text when not null.
                const char* m_pixelDeclaration;
                // The same for the vertex text; null skips the search but not the compilation.
                const char* m_vertexDeclaration;
            };
            // Subsystems 2, 3 and 7 are searched for light arrays of five elements, 8 and 9 for
            // single values. An entry matches as a substring, so one without a semicolon accepts
            // whatever follows it in the text.
            const SCase cases[] = {
                {1, 2, "Texture2D _orvane_lightShadowMap[5] : register(t0);\n", nullptr},
                {1, 3, "int4 _orvane_lightType[5]", nullptr},
                {1, 7, "float4 _orvane_lightProperties2[5]", nullptr},
                {1, 8, nullptr, "float4 _orvane_lightProperties"},
                {1, 9, "float4x4 _orvane_lightShadowCubeView", "float4 _orvane_lightProperties"},
                {2, 8, nullptr, "float4 _orvane_lightProperties"},
                {2, 9, "float4 _orvane_lightShadowCubeProps", "float4 _orvane_lightProperties"},
            };
            for (const SCase& c : cases)
            {
                SMaterialSettings settings;
                SMaterialCompilerContext context;
                // The context keeps a pointer to the settings, so they are declared before it and
                // outlive it within the iteration.
                context.reset();
                context.m_settings = &settings;
                CString vertex;
                CString pixel;
                m_compiler->compileTargetPass(context, m_target.get(), vertex, pixel, c.m_runtime,
                                              static_cast<std::uint32_t>(c.m_subsystem));
                const std::string vertexText = vertex.getBuffer();
                const std::string pixelText = pixel.getBuffer();
                if (c.m_pixelDeclaration != nullptr)
                {
                    EXPECT_NE(pixelText.find(c.m_pixelDeclaration), std::string::npos) << pixelText;
                }
                if (c.m_vertexDeclaration != nullptr)
                {
                    EXPECT_NE(vertexText.find(c.m_vertexDeclaration), std::string::npos) << vertexText;
                }
                // The declaration may be there and the shader still be invalid, so both stages go
                // through the HLSL compiler in each case, including those where one declaration is
                // null.
                const SHLSLCompileResult pixelResult = compileHLSL(pixelText, "PSMain", "ps_5_0");
                EXPECT_TRUE(pixelResult.m_compiled) << c.m_runtime << " " << c.m_subsystem << "\n" << pixelResult.m_errors;
                const SHLSLCompileResult vertexResult = compileHLSL(vertexText, "VSMain", "vs_5_0");
                EXPECT_TRUE(vertexResult.m_compiled) << c.m_runtime << " " << c.m_subsystem << "\n" << vertexResult.m_errors;
            }
        }
    } // namespace MaterialLightParametersShaderTest
} // namespace Orvane::Engine::Testing
