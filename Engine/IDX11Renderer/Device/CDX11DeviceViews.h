/*
 * Declares the Direct3D 11 side of the explicit layer's samplers and resource views. Each class
 * keeps the description it was made from and gives out the Direct3D object to bind, except the
 * constant buffer view, which gives out its buffer instead. The pointers returned by the getters
 * are borrowed: they hold as long as the view does, and a caller that keeps one longer must add a
 * reference.
 */
#pragma once

#include "IDX11Renderer/Device/CDX11DeviceResources.h"
#include "IRenderer/3DRenderer/Device/CDeviceViews.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CViews.h"

namespace Orvane::Engine
{
    // Holds its own reference to the sampler state, so the state outlives the caller's release of
    // it.
    class CDX11DeviceSampler : public CDeviceSampler
    {
    public:
        // Takes a reference to the state.
        CDX11DeviceSampler(CDX11RenderingDevice* device, const SSamplerDesc& desc, D3D11::CSamplerState* state);
        ~CDX11DeviceSampler() override;

        const SSamplerDesc& getDesc() const { return m_desc; }
        D3D11::CSamplerState* getSamplerState() const { return m_state.get(); }

    private:
        // A copy, so the description passed in may be temporary.
        SSamplerDesc m_desc;
        D3D11::CRef<D3D11::CSamplerState> m_state;
    };

    // A view of one texture as a render target; the texture itself is handed to the base class.
    class CDX11DeviceRenderTargetView : public CDeviceRenderTargetView
    {
    public:
        // Takes a reference to the view.
        CDX11DeviceRenderTargetView(CDX11RenderingDevice* device, CDX11DeviceTexture* texture,
                                    const SDeviceRenderTargetViewDesc& desc, D3D11::CRenderTargetView* view);
        ~CDX11DeviceRenderTargetView() override;

        const SDeviceRenderTargetViewDesc& getDesc() const { return m_desc; }
        D3D11::CRenderTargetView* getView() const { return m_view.get(); }

    private:
        SDeviceRenderTargetViewDesc m_desc;
        D3D11::CRef<D3D11::CRenderTargetView> m_view;
    };

    // The depth stencil counterpart of the render target view, with the same ownership: the
    // texture goes to the base and the Direct3D view is referenced here.
    class CDX11DeviceDepthStencilView : public CDeviceDepthStencilView
    {
    public:
        // Takes a reference to the view.
        CDX11DeviceDepthStencilView(CDX11RenderingDevice* device, CDX11DeviceTexture* texture,
                                    const SDepthStencilViewDesc& desc, D3D11::CDepthStencilView* view);
        ~CDX11DeviceDepthStencilView() override;

        const SDepthStencilViewDesc& getDesc() const { return m_desc; }
        D3D11::CDepthStencilView* getView() const { return m_view.get(); }

    private:
        SDepthStencilViewDesc m_desc;
        D3D11::CRef<D3D11::CDepthStencilView> m_view;
    };

    // The Direct3D views of one resource that descriptor sets pick from by binding type; each may be
    // missing.
    struct SDX11ResourceViews
    {
        // Read-only access; the two unordered access views below also let shaders write.
        D3D11::CRef<D3D11::CShaderResourceView> shaderResource;
        // Kept apart from the one above because a Direct3D 11 view is fixed when created as either
        // structured or not.
        D3D11::CRef<D3D11::CShaderResourceView> structuredShaderResource;
        D3D11::CRef<D3D11::CUnorderedAccessView> texelUnorderedAccess;
        D3D11::CRef<D3D11::CUnorderedAccessView> structuredUnorderedAccess;
    };

    // One object stands for up to four Direct3D views of the same buffer or texture, so the
    // binding code can choose the one that fits without making views while binding.
    class CDX11DeviceShaderResourceView : public CDeviceShaderResourceView
    {
    public:
        // The resource is a CDX11DeviceBuffer or a CDX11DeviceTexture; any other resource type throws
        // "Unrecognized device resource type.\n".
        CDX11DeviceShaderResourceView(CDX11RenderingDevice* device, CDeviceObject* resource, TDeviceResourceType type,
                                      const SDeviceShaderResourceViewDesc& desc, SDX11ResourceViews views);
        ~CDX11DeviceShaderResourceView() override;

        const SDeviceShaderResourceViewDesc& getDesc() const { return m_desc; }
        // Null when the resource was made without this view, as with the three getters below;
        // check before use.
        D3D11::CShaderResourceView* getShaderResourceView() const { return m_views.shaderResource.get(); }
        D3D11::CShaderResourceView* getStructuredShaderResourceView() const
        {
            return m_views.structuredShaderResource.get();
        }
        D3D11::CUnorderedAccessView* getTexelUnorderedAccessView() const { return m_views.texelUnorderedAccess.get(); }
        D3D11::CUnorderedAccessView* getStructuredUnorderedAccessView() const
        {
            return m_views.structuredUnorderedAccess.get();
        }

    private:
        SDeviceShaderResourceViewDesc m_desc;
        // Owns the references to all the views; the destructor releases them.
        SDX11ResourceViews m_views;
    };

    // Bound as a constant buffer: the buffer's secondary constant buffer when it has one.
    class CDX11DeviceConstantBufferView : public CDeviceConstantBufferView
    {
    public:
        // Makes no Direct3D object: the constant buffer is bound through the buffer itself, so the
        // description has to be read from here when binding.
        CDX11DeviceConstantBufferView(CDX11RenderingDevice* device, CDX11DeviceBuffer* buffer,
                                      const SConstantBufferViewDesc& desc);

        // Borrowed; add a reference to keep the buffer beyond the life of this view.
        CDX11DeviceBuffer* getBuffer() const { return m_buffer; }
        const SConstantBufferViewDesc& getDesc() const { return m_desc; }

    private:
        // Kept alive by the base.
        CDX11DeviceBuffer* m_buffer;
        SConstantBufferViewDesc m_desc;
    };
} // namespace Orvane::Engine
