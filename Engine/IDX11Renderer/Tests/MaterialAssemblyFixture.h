/*
 * Gives each test a fresh material compiler of the type named by the template argument, wired to a
 * DX11 back end and paired with a standard material target. A derived test fills the shared
 * settings, context and shader strings, then passes the finished HLSL to expectCompiles, which
 * builds it as shader model 5.0 and reports the compiler's errors on failure.
 */
#pragma once
// Material passes assembled in HLSL by a tests' compiler over a standard target, and compiled by the
// platform's shader compiler.

#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/3DRenderer/Materials/SMaterialSettings.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    // TCompiler must be constructible from the back end's raw pointer, have an m_assemble flag
    // reachable from here, and be accepted by setCompiler.
    template <typename TCompiler> class CMaterialAssemblyFixture : public CD3DKernelTest
    {
    protected:
        void SetUp() override
        {
            CD3DKernelTest::SetUp();
            useSourceShaderLibrary(ORVANE_SOURCE_DIR);
            m_manager =
                CRefPtr<CMaterialManager>::adopt(new CMaterialManager(CNameTag::fromID(CNameTag::UnnamedID), nullptr));
            m_hlsl = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
            m_compiler = CRefPtr<TCompiler>::adopt(new TCompiler(m_hlsl.get()));
            // The back end and the compiler refer to each other, so the back end is created first
            // and gets its compiler once both exist.
            m_hlsl->setCompiler(m_compiler.get());
            m_compiler->m_assemble = true;
            m_target = m_manager->createStandardMaterialTarget(4);
        }

        void TearDown() override
        {
            // Releases run in reverse order of creation and finish before the base class tears
            // down.
            m_target = nullptr;
            m_compiler = nullptr;
            m_hlsl = nullptr;
            m_manager = nullptr;
            CD3DKernelTest::TearDown();
        }

        static void expectCompiles(const std::string& text, bool pixel)
        {
            const SHLSLCompileResult result =
                compileHLSL(text, pixel ? "PSMain" : "VSMain", pixel ? "ps_5_0" : "vs_5_0");
            EXPECT_TRUE(result.m_compiled) << result.m_errors;
        }

        CRefPtr<CMaterialManager> m_manager;
        CRefPtr<CDX11MaterialCompiler> m_hlsl;
        CRefPtr<TCompiler> m_compiler;
        CRefPtr<CMaterialTarget> m_target;
        SMaterialSettings m_settings;
        SMaterialCompilerContext m_context;
        std::string m_vertex;
        std::string m_pixel;
    };
} // namespace Orvane::Engine::Testing
