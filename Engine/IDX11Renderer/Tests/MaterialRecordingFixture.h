/*
 * Brings up the kernel test base, a recording renderer and a D3D11 material compiler for a derived
 * fixture, and takes them down again. A derived SetUp calls this one first and then fills
 * m_compiler; m_compiler and m_target stay empty here.
 */
#pragma once
// Materials compiled on a recording renderer (16 texture units), whose shaders keep their text; the fixture
// that derives makes the compiler and the target.

#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "OrvaneTestPaths.h"

namespace Orvane::Engine::Testing
{
    template <typename TCompiler, typename TTarget> class CMaterialRecordingFixture : public CD3DKernelTest
    {
    protected:
        void SetUp() override
        {
            CD3DKernelTest::SetUp();
            useSourceShaderLibrary(ORVANE_SOURCE_DIR);
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_renderer->makeTextureUnits(16);
            // Fetched, not created, so TearDown doesn't release it.
            m_manager = CMaterialManager::getCurrent();
            m_hlsl = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
        }

        void TearDown() override
        {
            // The target, the compiler and m_hlsl are let go while the renderer still exists;
            // release() follows.
            m_target = nullptr;
            m_compiler = nullptr;
            m_hlsl = nullptr;
            m_renderer->release();
            CD3DKernelTest::TearDown();
        }

        CRecordingRenderer* m_renderer = nullptr;
        CMaterialManager* m_manager = nullptr;
        CRefPtr<CDX11MaterialCompiler> m_hlsl;
        CRefPtr<TCompiler> m_compiler;
        CRefPtr<TTarget> m_target;
    };
} // namespace Orvane::Engine::Testing
