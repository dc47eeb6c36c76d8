/*
 * Gives Google Test cases a ready Direct3D 11 renderer to draw with and a way to check the result.
 * SetUp brings up the module, device and renderer; a test then calls bindTarget, optionally
 * bindDepthStencil, draws, and reads the texels back. That order matters, because bindDepthStencil
 * takes its size and colour view from bindTarget, and pixelAt uses the width stored there. A
 * failed ASSERT inside a helper leaves only that helper, so a test that must stop has to check for
 * it.
 */
#pragma once
// A Direct3D 11 renderer over a device of the stand-in with the standard shader library of the source tree,
// a colour target (and optionally a depth-stencil target) of its own bound on the context, and the texels of
// those targets read through staging copies.

#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "OrvaneTestPaths.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"

#include <array>
#include <cstring>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CDX11RendererDrawTest : public CDX11Test
    {
    protected:
        // Positions in clip space, colours per vertex.
        static constexpr const char* ColoredVertexSource = R"(
cbuffer PerDraw : register(b0) { float4 tint; };
struct VSIn { float3 position : POSITION; float4 color : COLOR; };
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
VSOut VSMain(VSIn i) { VSOut o; o.position = float4(i.position, 1); o.color = i.color + tint; return o; }
)";
        // The struct is repeated because each stage is compiled from its own string, and its
        // semantics must match the output of VSMain. The vertex stage adds tint, so colours pass
        // unchanged only when the constant buffer at b0 holds zeros.
        static constexpr const char* ColoredPixelSource = R"(
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
float4 PSMain(VSOut i) : SV_Target { return i.color; }
)";

        void SetUp() override
        {
            CDX11Test::SetUp();
            installIDX11Renderer();
            // Comes after the install, which sets the StdShaderLib alias itself and could
            // overwrite a library chosen earlier.
            useSourceShaderLibrary(ORVANE_SOURCE_DIR);
            m_device = createDevice();
            ASSERT_TRUE(m_device);
            startRenderer();
        }

        void TearDown() override
        {
            // Views go before their textures and the renderer before the device, so each object is
            // let go before the one it was made from. The base class tears down last.
            m_depthView = nullptr;
            m_depthTarget = nullptr;
            m_view = nullptr;
            m_target = nullptr;
            m_renderer = nullptr;
            m_device = nullptr;
            CDX11Test::TearDown();
        }

        void startRenderer()
        {
            CRefPtr<C3DRenderer> renderer = m_device->createRenderer(0);
            // The cast is unchecked and relies on this device making CDX11Renderer objects. Null
            // stays null through it, so the assertion below still catches a failed creation.
            m_renderer = CRefPtr<CDX11Renderer>(static_cast<CDX11Renderer*>(renderer.get()));
            ASSERT_TRUE(m_renderer) << log();
        }

        D3D11::CDeviceContext* context() const { return m_device->getImmediateContext(); }

        // An RGBA8 target of the size, cleared to the colour and bound alone with a viewport over it.
        void bindTarget(std::uint32_t width, std::uint32_t height, const float clearColor[4])
        {
            D3D11::STexture2DDesc desc;
            desc.m_width = width;
            desc.m_height = height;
            desc.m_format = D3D11::Format::R8G8B8A8Unorm;
            desc.m_bindFlags = D3D11::Bind::RenderTarget;
            D3D11::CTexture2D* texture = nullptr;
            ASSERT_EQ(m_device->getDevice()->createTexture2D(&desc, nullptr, &texture), Platform::TResult::Ok);
            m_target = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
            D3D11::CRenderTargetView* view = nullptr;
            ASSERT_EQ(m_device->getDevice()->createRenderTargetView(texture, nullptr, &view), Platform::TResult::Ok);
            m_view = D3D11::CRef<D3D11::CRenderTargetView>::adopt(view);
            context()->clearRenderTargetView(view, clearColor);
            // Binding without a depth view also drops one bound earlier. After a second
            // bindTarget, call bindDepthStencil again to get a depth target of the new size.
            context()->omSetRenderTargets(1, &view, nullptr);
            m_renderer->setViewport(SViewport(static_cast<float>(width), static_cast<float>(height)));
            m_width = width;
            m_height = height;
        }

        // A D24S8 target of the colour target's size, cleared and bound with it.
        void bindDepthStencil(float depth, std::uint8_t stencil)
        {
            D3D11::STexture2DDesc desc;
            desc.m_width = m_width;
            desc.m_height = m_height;
            desc.m_format = D3D11::Format::D24UnormS8Uint;
            desc.m_bindFlags = D3D11::Bind::DepthStencil;
            D3D11::CTexture2D* texture = nullptr;
            ASSERT_EQ(m_device->getDevice()->createTexture2D(&desc, nullptr, &texture), Platform::TResult::Ok);
            m_depthTarget = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
            D3D11::CDepthStencilView* view = nullptr;
            ASSERT_EQ(m_device->getDevice()->createDepthStencilView(texture, nullptr, &view), Platform::TResult::Ok);
            m_depthView = D3D11::CRef<D3D11::CDepthStencilView>::adopt(view);
            context()->clearDepthStencilView(view, D3D11::ClearFlag::Depth | D3D11::ClearFlag::Stencil, depth, stencil);
            // Setting targets replaces the whole binding, so the colour view is passed again
            // beside the depth view. Without a colour view the count is 0 and only depth is bound.
            D3D11::CRenderTargetView* colour = m_view.get();
            context()->omSetRenderTargets(colour != nullptr ? 1 : 0, &colour, view);
        }

        // The colour target's RGBA bytes, row after row.
        std::vector<std::uint8_t> readTarget() { return readSubresource(*m_device, m_target.get(), 0); }

        // The depth-stencil target's texels: depth in the low 24 bits, stencil above.
        std::vector<std::uint32_t> readDepthStencil()
        {
            const std::vector<std::uint8_t> bytes = readSubresource(*m_device, m_depthTarget.get(), 0);
            // Four bytes make one texel. A clear to depth 1 and stencil 5 reads back as
            // 0x05FFFFFF, and shifting that right by 24 gives the stencil.
            std::vector<std::uint32_t> texels(bytes.size() / 4);
            std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
            return texels;
        }

        std::array<std::uint8_t, 4> pixelAt(const std::vector<std::uint8_t>& pixels, std::uint32_t x,
                                            std::uint32_t y) const
        {
            // Rows are taken as tightly packed: with a width of 8, pixel (3, 2) starts at byte (2
            // * 8 + 3) * 4 = 76. Nothing checks the range, so x and y must lie inside the bound
            // target.
            const std::size_t at = (std::size_t{y} * m_width + x) * 4;
            return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
        }

        // The technique of the coloured shaders above, made through the renderer's factories.
        CRefPtr<CShaderTechnique> coloredTechnique()
        {
            CRefPtr<CVertexShader> vertex = m_renderer->createVertexShader(
                CNameTag("colored_vs"), CString(ColoredVertexSource), TShaderModel::SM50, 0, nullptr);
            CRefPtr<CPixelShader> pixel = m_renderer->createPixelShader(
                CNameTag("colored_ps"), CString(ColoredPixelSource), TShaderModel::SM50, 0, nullptr);
            // EXPECT is used because ASSERT works only in functions that return void. A shader
            // that failed is logged, and the technique is still requested.
            EXPECT_TRUE(vertex) << log();
            EXPECT_TRUE(pixel) << log();
            return m_renderer->createShaderTechnique(CNameTag("colored"), vertex.get(), pixel.get(), nullptr);
        }

        // Keep the device first: members are destroyed in reverse order, which gives the same
        // sequence as TearDown.
        CRefPtr<CDX11RenderingDevice> m_device;
        CRefPtr<CDX11Renderer> m_renderer;
        D3D11::CRef<D3D11::CTexture2D> m_target;
        D3D11::CRef<D3D11::CRenderTargetView> m_view;
        D3D11::CRef<D3D11::CTexture2D> m_depthTarget;
        D3D11::CRef<D3D11::CDepthStencilView> m_depthView;
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
    };
} // namespace Orvane::Engine::Testing
