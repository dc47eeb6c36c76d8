/*
 * Translates the renderer's generic targets, state blocks, shaders and textures into D3D11 objects
 * and issues the matching context calls. Generic pointers are mostly narrowed with dynamic_cast,
 * and an object of another type ends as a null binding, a skipped call or, in _bindShader, an
 * exception. The clear functions ask the context which views are bound at that moment instead of
 * relying on a record in the renderer, and they must release the references this query returns.
 * The default color and depth targets are resolved through the swap chain each time targets are
 * bound.
 */
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"

#include "IDX11Renderer/3DRenderer/CDX11ComputeShader.h"
#include "IDX11Renderer/3DRenderer/CDX11DeviceCaps.h"
#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderTechnique.h"
#include "IDX11Renderer/3DRenderer/CDX11StateBlocks.h"
#include "IDX11Renderer/3DRenderer/CDX11SwapChain.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IDX11Renderer/CDX11Util.h"
#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace CDX11RendererTargetsDetail
    {
        // The device side of a shader of any stage; null for a shader of another back end.
        CDX11Shader* deviceShaderOf(CShader* shader)
        {
            // The stages are tried one after the other because the device shader is reached
            // through each concrete class. A null shader fails all four casts and also ends in
            // null.
            if (auto* vertex = dynamic_cast<CDX11VertexShader*>(shader))
            {
                return &vertex->getDeviceShader();
            }
            if (auto* pixel = dynamic_cast<CDX11PixelShader*>(shader))
            {
                return &pixel->getDeviceShader();
            }
            if (auto* geometry = dynamic_cast<CDX11GeometryShader*>(shader))
            {
                return &geometry->getDeviceShader();
            }
            if (auto* compute = dynamic_cast<CDX11ComputeShader*>(shader))
            {
                return &compute->getDeviceShader();
            }
            return nullptr;
        }

        CDX11Texture* deviceTextureOf(CTexture* texture)
        {
            return dynamic_cast<CDX11Texture*>(texture);
        }
    } // namespace CDX11RendererTargetsDetail

    // Binds up to RenderTargetSlots color views and one depth view in a single call, which
    // replaces the complete previous set: D3D11 also unbinds the color slots from count upwards.
    void CDX11Renderer::_bindRenderTargets(std::uint32_t count, CRenderTargetView* const* views,
                                           CRenderTargetView* depth)
    {
        auto* chain = dynamic_cast<CDX11SwapChain*>(m_swapChain.get());
        // Starting from null means that a view of another type leaves its slot empty while the
        // views after it keep their positions.
        D3D11::CRenderTargetView* deviceViews[D3D11::RenderTargetSlots] = {};
        count = std::min(count, D3D11::RenderTargetSlots);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // The default target is recognised by its address and replaced by the swap chain's
            // current view, or by null if there is no D3D11 swap chain.
            if (views[i] == getDefaultColorTarget())
            {
                deviceViews[i] = chain != nullptr ? chain->getRenderTargetView() : nullptr;
            }
            else if (auto* view = dynamic_cast<CDX11RenderTargetView*>(views[i]))
            {
                deviceViews[i] = view->getD3DRenderTargetView();
            }
        }
        D3D11::CDepthStencilView* deviceDepth = nullptr;
        if (depth == getDefaultDepthTarget())
        {
            deviceDepth = chain != nullptr ? chain->getDepthStencilView() : nullptr;
        }
        else if (auto* view = dynamic_cast<CDX11RenderTargetView*>(depth))
        {
            deviceDepth = view->getD3DDepthStencilView();
        }
        m_context->omSetRenderTargets(count, deviceViews, deviceDepth);
    }

    void CDX11Renderer::_generateMipmaps(CTexture* texture)
    {
        CDX11Texture* deviceTexture = CDX11RendererTargetsDetail::deviceTextureOf(texture);
        // The order of the tests matters: a null texture gives a null deviceTexture, which stops
        // the condition before texture->getFormat() is called.
        if (deviceTexture != nullptr && CDX11Util::canGenerateMips(texture->getFormat()) &&
            deviceTexture->canRegenerateMips())
        {
            deviceTexture->regenerateMips();
        }
    }

    void CDX11Renderer::_applyViewport(const SViewport& viewport)
    {
        const D3D11::SViewport deviceViewport{viewport.m_x,     viewport.m_y,        viewport.m_width,
                                              viewport.m_height, viewport.m_minDepth, viewport.m_maxDepth};
        m_context->rsSetViewports(1, &deviceViewport);
    }

    // Reads the viewport back from the context, so it reports what is set on the device, including
    // changes made without _applyViewport.
    void CDX11Renderer::getViewport(SViewport& viewport) const
    {
        // The count works both ways: it goes in as the room available, one viewport, and comes
        // back as the number written. A result of 0 means that none is set, and the caller gets a
        // default SViewport.
        std::uint32_t count = 1;
        D3D11::SViewport deviceViewport;
        m_context->rsGetViewports(&count, &deviceViewport);
        if (count == 0)
        {
            viewport = SViewport();
            return;
        }
        viewport.m_x = deviceViewport.m_topLeftX;
        viewport.m_y = deviceViewport.m_topLeftY;
        viewport.m_width = deviceViewport.m_width;
        viewport.m_height = deviceViewport.m_height;
        viewport.m_minDepth = deviceViewport.m_minDepth;
        viewport.m_maxDepth = deviceViewport.m_maxDepth;
    }

    void CDX11Renderer::setScissorRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
    {
        const D3D11::SRect rect{left, top, right, bottom};
        m_context->rsSetScissorRects(1, &rect);
    }

    // The clamp keeps the device limit within the fixed arrays of clear and clearRenderTarget,
    // which pass this count to omGetRenderTargets.
    std::uint32_t CDX11Renderer::_getSimultaneousRenderTargetCount() const
    {
        return std::min(m_caps->getCapabilities().m_maxRenderTargets, D3D11::RenderTargetSlots);
    }

    // Clears whatever is bound now: all color views with the same color, and the chosen parts of
    // the depth view.
    void CDX11Renderer::clear(bool color, bool depth, bool stencil, const SColorF& clearColor, float depthValue)
    {
        const std::uint32_t count = _getSimultaneousRenderTargetCount();
        D3D11::CRenderTargetView* views[D3D11::RenderTargetSlots] = {};
        D3D11::CDepthStencilView* depthView = nullptr;
        // The context adds a reference to each view it returns, so each non-null one has to be
        // released below, even when color, depth and stencil are all false.
        m_context->omGetRenderTargets(count, views, &depthView);
        const float rgba[4] = {clearColor.r, clearColor.g, clearColor.b, clearColor.a};
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (views[i] != nullptr)
            {
                if (color)
                {
                    m_context->clearRenderTargetView(views[i], rgba);
                }
                views[i]->release();
            }
        }
        if (depthView != nullptr)
        {
            // With depth true and stencil false only the depth flag is set, and the stencil values
            // survive. If both are false the clear call is left out.
            const std::uint32_t flags = (depth ? D3D11::ClearFlag::Depth : 0) | (stencil ? D3D11::ClearFlag::Stencil : 0);
            if (flags != 0)
            {
                // The stencil value is fixed at 0; callers can choose only the depth value.
                m_context->clearDepthStencilView(depthView, flags, depthValue, 0);
            }
            depthView->release();
        }
    }

    // Clears one bound slot. An index beyond the count or an empty slot clears nothing and isn't
    // reported.
    void CDX11Renderer::clearRenderTarget(std::uint32_t index, const SColorF& color)
    {
        const std::uint32_t count = _getSimultaneousRenderTargetCount();
        D3D11::CRenderTargetView* views[D3D11::RenderTargetSlots] = {};
        m_context->omGetRenderTargets(count, views, nullptr);
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        if (index < count && views[index] != nullptr)
        {
            m_context->clearRenderTargetView(views[index], rgba);
        }
        // All views were fetched to reach one of them, so all of them are released here, not just
        // the one at index.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (views[i] != nullptr)
            {
                views[i]->release();
            }
        }
    }

    void CDX11Renderer::clearDepthStencil(bool depth, bool stencil, float depthValue)
    {
        D3D11::CDepthStencilView* depthView = nullptr;
        // A count of 0 with a null array asks for the depth view alone, so there are no color
        // references to give back.
        m_context->omGetRenderTargets(0, nullptr, &depthView);
        if (depthView == nullptr)
        {
            return;
        }
        const std::uint32_t flags = (depth ? D3D11::ClearFlag::Depth : 0) | (stencil ? D3D11::ClearFlag::Stencil : 0);
        if (flags != 0)
        {
            m_context->clearDepthStencilView(depthView, flags, depthValue, 0);
        }
        depthView->release();
    }

    // A null block, or one of another type, sets a null state, which in D3D11 brings back the
    // default rasterizer state. The depth-stencil and blend setters below work the same way.
    void CDX11Renderer::setRasterState(CRasterStateBlock* block)
    {
        auto* deviceBlock = dynamic_cast<CDX11RasterStateBlock*>(block);
        m_context->rsSetState(deviceBlock != nullptr ? deviceBlock->getState() : nullptr);
    }

    void CDX11Renderer::setDepthStencilState(CDepthStencilStateBlock* block, std::uint32_t stencilReference)
    {
        auto* deviceBlock = dynamic_cast<CDX11DepthStencilStateBlock*>(block);
        // The stencil reference isn't part of the state object, so it is passed on even when the
        // default state is set.
        m_context->omSetDepthStencilState(deviceBlock != nullptr ? deviceBlock->getState() : nullptr, stencilReference);
    }

    void CDX11Renderer::setBlendState(CBlendStateBlock* block, const SColorF& blendFactor)
    {
        auto* deviceBlock = dynamic_cast<CDX11BlendStateBlock*>(block);
        const float factor[4] = {blendFactor.r, blendFactor.g, blendFactor.b, blendFactor.a};
        // The mask has all bits set, so no sample is excluded from blending and output.
        m_context->omSetBlendState(deviceBlock != nullptr ? deviceBlock->getState() : nullptr, factor, 0xffffffffu);
    }

    void CDX11Renderer::_unbindTechnique(CShaderTechnique* technique)
    {
        if (auto* deviceTechnique = dynamic_cast<CDX11ShaderTechnique*>(technique))
        {
            deviceTechnique->unbindShaders();
        }
    }

    // Binds a single shader outside a technique. A null shader or one of an unknown type raises
    // before any device state is changed.
    void CDX11Renderer::_bindShader(CShader* shader)
    {
        CDX11Shader* deviceShader = CDX11RendererTargetsDetail::deviceShaderOf(shader);
        if (deviceShader == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Unknown shader type!\n");
        }
        static D3D11::CShaderResourceView* const s_nullViews[D3D11::ShaderResourceSlots] = {};
        // D3D11 doesn't allow a resource to be bound for reading and writing at once, so views
        // left from earlier draws could block their use as output. Clearing comes before bind so
        // that it can't remove anything bind sets.
        m_context->setShaderResources(D3D11::TShaderStage::Pixel, 0, D3D11::ShaderResourceSlots, s_nullViews);
        m_context->setShaderResources(D3D11::TShaderStage::Vertex, 0, D3D11::ShaderResourceSlots, s_nullViews);
        deviceShader->bind();
    }

    void CDX11Renderer::_dispatchShader(CShader* shader, std::uint32_t x, std::uint32_t y, std::uint32_t z)
    {
        // Only compute shaders dispatch; the other stages have nothing to run on their own.
        if (auto* compute = dynamic_cast<CDX11ComputeShader*>(shader))
        {
            compute->dispatch(x, y, z);
        }
    }

    // Only compute shaders have something undone here, using their own bindings; for the other
    // stages the call does nothing.
    void CDX11Renderer::_unbindShader(CShader* shader)
    {
        if (auto* compute = dynamic_cast<CDX11ComputeShader*>(shader))
        {
            compute->getDeviceShader().unbindResources(compute->getBindings());
        }
    }

    // Copies a region of one subresource to x, y, z in another. If either texture is null, of
    // another type or without a device resource, nothing is copied and the caller isn't told.
    void CDX11Renderer::copyTextureRegion(CTexture* destination, std::uint32_t destinationSubresource, std::uint32_t x,
                                          std::uint32_t y, std::uint32_t z, CTexture* source,
                                          std::uint32_t sourceSubresource, const STextureBox* sourceBox)
    {
        CDX11Texture* target = CDX11RendererTargetsDetail::deviceTextureOf(destination);
        CDX11Texture* origin = CDX11RendererTargetsDetail::deviceTextureOf(source);
        if (target == nullptr || origin == nullptr || target->getResource() == nullptr ||
            origin->getResource() == nullptr)
        {
            return;
        }
        D3D11::SBox box;
        if (sourceBox != nullptr)
        {
            // The right, bottom and back edges are exclusive: left 16 and right 48 copy 32 texels,
            // which land at 100 to 131 when x is 100.
            box = D3D11::SBox{sourceBox->m_left,  sourceBox->m_top,    sourceBox->m_front,
                              sourceBox->m_right, sourceBox->m_bottom, sourceBox->m_back};
        }
        // A null box makes D3D11 copy the entire source subresource, so the unfilled box must not
        // be passed in that case.
        m_context->copySubresourceRegion(target->getResource(), destinationSubresource, x, y, z, origin->getResource(),
                                         sourceSubresource, sourceBox != nullptr ? &box : nullptr);
    }

    // Both views must be non-null, as their textures are read before any test. Missing device
    // resources end the call silently.
    void CDX11Renderer::_resolveRenderTarget(CRenderTargetView* destination, CRenderTargetView* source)
    {
        CDX11Texture* target = CDX11RendererTargetsDetail::deviceTextureOf(destination->getTexture());
        CDX11Texture* origin = CDX11RendererTargetsDetail::deviceTextureOf(source->getTexture());
        if (target == nullptr || origin == nullptr || target->getResource() == nullptr ||
            origin->getResource() == nullptr)
        {
            return;
        }
        // Only subresource 0 is resolved, the top mip of the first array slice, and the
        // destination's format decides how the samples are interpreted.
        m_context->resolveSubresource(target->getResource(), 0, origin->getResource(), 0, target->getDesc2D().m_format);
    }
} // namespace Orvane::Engine
