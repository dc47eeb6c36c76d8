#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "OrvaneTestPaths.h"

#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // What the standard inputs declare for a lit surface.
        constexpr const char* LitInputs = "float4 _orvane_diffuse = float4(0.5, 0.5, 0.5, 1);\n"
                                          "float3 _orvane_normal = float3(0, 0, 1);\n"
                                          "float3 _orvane_specular = float3(0.04, 0.04, 0.04);\n"
                                          "float _orvane_specularPower = 0.25;\n"
                                          "float _orvane_ambientOcclusion = 1.0;\n";

        class MaterialLightLoop : public CD3DKernelTest
        {
        protected:
            void SetUp() override
            {
                CD3DKernelTest::SetUp();
                useSourceShaderLibrary(ORVANE_SOURCE_DIR);
                m_manager = CRefPtr<CMaterialManager>::adopt(new CMaterialManager(CNameTag::fromID(CNameTag::UnnamedID), nullptr));
                m_hlsl = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
                m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_hlsl.get()));
                m_hlsl->setCompiler(m_compiler.get());
                m_compiler->m_assemble = true;
                m_compiler->m_pixelInputs = LitInputs;
                m_target = m_manager->createStandardMaterialTarget(4);
                for (std::uint32_t slot : {0u, 2u, 3u})
                {
                    m_target->setInput(slot, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
                }
            }

            void TearDown() override
            {
                m_target = nullptr;
                m_compiler = nullptr;
                m_hlsl = nullptr;
                m_manager = nullptr;
                CD3DKernelTest::TearDown();
            }

            void assemble(int runtime, int subsystem)
            {
                m_context.reset();
                m_context.m_settings = &m_settings;
                m_context.m_stageMask = 2;
                // The scene's textures the shadow and atmosphere code reads.
                for (const auto& [name, type] : {std::pair<const char*, int>{"_orvane_lightoccring_tex", 1},
                                                 {"_orvane_atmoTable_inscatt", 2},
                                                 {"_orvane_atmoTable_transmittance", 1},
                                                 {"_orvane_atmoTable_irradiance", 1},
                                                 {"_orvane_volLight_tex", 1}})
                {
                    m_compiler->addTexture(m_context, name, name, type, 1, 2, 1, -1, -1);
                }
                CString vertex;
                CString pixel;
                m_compiler->compileTargetPass(m_context, m_target.get(), vertex, pixel, runtime,
                                              static_cast<std::uint32_t>(subsystem));
                m_vertex = vertex.getBuffer();
                m_pixel = pixel.getBuffer();
            }

            static void expectCompiles(const std::string& text, bool pixel)
            {
                const SHLSLCompileResult result = compileHLSL(text, pixel ? "PSMain" : "VSMain", pixel ? "ps_5_0" : "vs_5_0");
                EXPECT_TRUE(result.m_compiled) << result.m_errors;
            }

            CRefPtr<CMaterialManager> m_manager;
            CRefPtr<CDX11MaterialCompiler> m_hlsl;
            CRefPtr<CTestMaterialCompiler> m_compiler;
            CRefPtr<CMaterialTarget> m_target;
            SMaterialSettings m_settings;
            SMaterialCompilerContext m_context;
            std::string m_vertex;
            std::string m_pixel;
        };
    } // namespace

    TEST_F(MaterialLightLoop, Scratch)
    {
        for (int s : {2, 3, 4, 5, 6, 7, 0, 1, 8, 9})
        {
            assemble(1, s);
            std::ofstream("/tmp/ll/ps" + std::to_string(s) + ".hlsl") << m_pixel;
            std::ofstream("/tmp/ll/vs" + std::to_string(s) + ".hlsl") << m_vertex;
            m_settings.m_lightingModel = 1;
            assemble(1, s);
            std::ofstream("/tmp/ll/metal" + std::to_string(s) + ".hlsl") << m_pixel;
            expectCompiles(m_pixel, true);
            m_settings.m_lightingModel = 0;
            expectCompiles(m_pixel, true);
            expectCompiles(m_vertex, false);
        }
    }
} // namespace Orvane::Engine::Testing
