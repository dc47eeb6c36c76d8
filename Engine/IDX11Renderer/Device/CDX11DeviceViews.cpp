/*
 * Builds the device views and the sampler by pairing each Direct3D object with a copy of its
 * description. The device and the viewed resource go to the base class, while the derived class
 * holds the Direct3D references. Only the shader resource view checks its input, since its
 * resource arrives as a plain device object with a separate type.
 */
#include "IDX11Renderer/Device/CDX11DeviceViews.h"

#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IKernel/Debugging/CException.h"

#include <utility>

namespace Orvane::Engine
{
    namespace DX11DeviceViewsDetail
    {
        // Returns the type unchanged so that the check can sit inside a base initializer and raise
        // before the base is constructed.
        TDeviceResourceType checkedResourceType(TDeviceResourceType type)
        {
            if (type != TDeviceResourceType::Buffer && type != TDeviceResourceType::Texture)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Unrecognized device resource type.\n");
            }
            return type;
        }
    } // namespace DX11DeviceViewsDetail

    // The reference is added rather than adopted, so the caller still has to release its own. The
    // render target and depth stencil views below do the same.
    CDX11DeviceSampler::CDX11DeviceSampler(CDX11RenderingDevice* device, const SSamplerDesc& desc,
                                           D3D11::CSamplerState* state)
        : CDeviceSampler(device), m_desc(desc), m_state(state)
    {
    }

    CDX11DeviceSampler::~CDX11DeviceSampler() = default;

    CDX11DeviceRenderTargetView::CDX11DeviceRenderTargetView(CDX11RenderingDevice* device, CDX11DeviceTexture* texture,
                                                             const SDeviceRenderTargetViewDesc& desc,
                                                             D3D11::CRenderTargetView* view)
        : CDeviceRenderTargetView(device, texture), m_desc(desc), m_view(view)
    {
    }

    CDX11DeviceRenderTargetView::~CDX11DeviceRenderTargetView() = default;

    CDX11DeviceDepthStencilView::CDX11DeviceDepthStencilView(CDX11RenderingDevice* device, CDX11DeviceTexture* texture,
                                                             const SDepthStencilViewDesc& desc,
                                                             D3D11::CDepthStencilView* view)
        : CDeviceDepthStencilView(device, texture), m_desc(desc), m_view(view)
    {
    }

    CDX11DeviceDepthStencilView::~CDX11DeviceDepthStencilView() = default;

    // The views come by value and are moved into the member, which hands their references over
    // without taking new ones. The type must match what the resource really is, as only the type
    // is checked.
    CDX11DeviceShaderResourceView::CDX11DeviceShaderResourceView(CDX11RenderingDevice* device, CDeviceObject* resource,
                                                                 TDeviceResourceType type,
                                                                 const SDeviceShaderResourceViewDesc& desc,
                                                                 SDX11ResourceViews views)
        : CDeviceShaderResourceView(device, resource, DX11DeviceViewsDetail::checkedResourceType(type)), m_desc(desc),
          m_views(std::move(views))
    {
    }

    CDX11DeviceShaderResourceView::~CDX11DeviceShaderResourceView()
    {
        // Resetting a view that was never made does nothing.
        m_views.structuredUnorderedAccess.reset();
        m_views.texelUnorderedAccess.reset();
        m_views.structuredShaderResource.reset();
        m_views.shaderResource.reset();
    }

    // The buffer goes to the base, which keeps it alive, and into a typed pointer that spares
    // getBuffer() a cast.
    CDX11DeviceConstantBufferView::CDX11DeviceConstantBufferView(CDX11RenderingDevice* device, CDX11DeviceBuffer* buffer,
                                                                 const SConstantBufferViewDesc& desc)
        : CDeviceConstantBufferView(device, buffer), m_buffer(buffer), m_desc(desc)
    {
    }
} // namespace Orvane::Engine
