#pragma once
// Materials compiled by a kind's own compiler over the renderer of a stand-in device, so that their passes
// become shaders and programs on that device.

#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"

#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"
#include "IRenderer/3DRenderer/Materials/SMaterialSettings.h"

namespace Orvane::Engine::Testing
{
    class CDX11RendererMaterialTest : public CDX11RendererDrawTest
    {
    protected:
        void TearDown() override
        {
            m_target = nullptr;
            m_compiler = nullptr;
            m_hlsl = nullptr;
            CDX11RendererDrawTest::TearDown();
        }

        // The compiler of a kind over the renderer's HLSL writer, for the target given.
        template <typename TCompiler> void useCompiler(CRefPtr<CMaterialTarget> target)
        {
            m_hlsl = CRefPtr<CMaterialCompilerInstructions>::adopt(m_renderer->createMaterialCompilerInstructions(nullptr));
            m_compiler = CRefPtr<CMaterialCompiler>::adopt(
                new TCompiler(m_renderer.get(), CNameTag::fromID(CNameTag::UnnamedID), m_hlsl.get()));
            static_cast<CDX11MaterialCompiler*>(m_hlsl.get())->setCompiler(m_compiler.get());
            m_target = std::move(target);
        }

        // The texts of one pass of the target for shader model 5; the context keeps the compiler's errors.
        void compilePass(SMaterialCompilerContext& context, const SMaterialSettings& settings, int runtime,
                         std::uint32_t subsystem, CString& vertex, CString& pixel)
        {
            context.reset();
            context.m_shaderModel = 5;
            context.m_settings = &settings;
            m_compiler->compileTargetPass(context, m_target.get(), vertex, pixel, runtime, subsystem);
        }

        CRefPtr<CMaterialCompilerInstructions> m_hlsl;
        CRefPtr<CMaterialCompiler> m_compiler;
        CRefPtr<CMaterialTarget> m_target;
    };
} // namespace Orvane::Engine::Testing
