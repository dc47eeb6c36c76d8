/*
 * Defines the views through which textures and buffers are bound, plus the sampler, which is bound
 * the same way but has nothing behind it. Shader resource views, constant buffer views and
 * samplers share IDeviceDescriptor, so one list can hold them together; render target and depth
 * views share IDeviceFramebufferTarget. Each view owns a reference to its resource, so the
 * resource outlives the view even if its creator lets go of it.
 */
#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceResources.h"
#include "IRenderer/3DRenderer/Device/DeviceDescs.h"

namespace Orvane::Engine
{
    class CDeviceSampler : public CDeviceObject, public IDeviceDescriptor
    {
    public:
        using CDeviceObject::CDeviceObject;

        // Generic code holding an IDeviceDescriptor tells the concrete kind by this value.
        TDeviceDescriptorType getDescriptorType() const override { return TDeviceDescriptorType::Sampler; }
        // Throws: a sampler views no resource.
        IDeviceResource* getResource() override;
        // Code walking mixed descriptors should ask this before getResource, which throws here.
        bool hasResource() const override { return false; }
        CReferenced* getOwner() override { return this; }
    };

    class CDeviceRenderTargetView : public CDeviceObject, public IDeviceFramebufferTarget
    {
    public:
        CDeviceRenderTargetView(CRenderingDevice* device, CDeviceTexture* texture)
            : CDeviceObject(device), m_texture(texture)
        {
        }

        // Separates colour targets from depth targets when both arrive as
        // IDeviceFramebufferTarget; the depth view below answers DepthStencilView.
        TDeviceFramebufferTargetType getTargetType() const override { return TDeviceFramebufferTargetType::RenderTargetView; }
        CReferenced* getOwner() override { return this; }
        CDeviceTexture* getTexture() const { return m_texture.get(); }

    private:
        // Plain texture reference; the mip and layers chosen at creation are not kept in this
        // class.
        CRefPtr<CDeviceTexture> m_texture;
    };

    class CDeviceDepthStencilView : public CDeviceObject, public IDeviceFramebufferTarget
    {
    public:
        CDeviceDepthStencilView(CRenderingDevice* device, CDeviceTexture* texture)
            : CDeviceObject(device), m_texture(texture)
        {
        }

        TDeviceFramebufferTargetType getTargetType() const override { return TDeviceFramebufferTargetType::DepthStencilView; }
        CReferenced* getOwner() override { return this; }
        CDeviceTexture* getTexture() const { return m_texture.get(); }

    private:
        CRefPtr<CDeviceTexture> m_texture;
    };

    class CDeviceShaderResourceView : public CDeviceObject, public IDeviceDescriptor
    {
    public:
        // The resource is a CDeviceBuffer (type Buffer) or a CDeviceTexture (type Texture).
        CDeviceShaderResourceView(CRenderingDevice* device, CDeviceObject* resource, TDeviceResourceType type)
            : CDeviceObject(device), m_resource(resource), m_type(type)
        {
        }

        TDeviceDescriptorType getDescriptorType() const override { return TDeviceDescriptorType::ShaderResourceView; }
        // Throws for a resource type other than buffer or texture.
        IDeviceResource* getResource() override;
        bool hasResource() const override { return true; }
        CReferenced* getOwner() override { return this; }
        // Tells a buffer view from a texture view without fetching the resource.
        TDeviceResourceType getViewedType() const { return m_type; }

    private:
        // Held as CDeviceObject because the reference needs a counted type, which IDeviceResource
        // is not. The concrete type is lost here, and getResource recovers it from m_type.
        CRefPtr<CDeviceObject> m_resource;
        // Must agree with the real class of m_resource, since getResource casts on its word alone;
        // it is set once, in the constructor.
        TDeviceResourceType m_type;
    };

    class CDeviceConstantBufferView : public CDeviceObject, public IDeviceDescriptor
    {
    public:
        CDeviceConstantBufferView(CRenderingDevice* device, CDeviceBuffer* buffer) : CDeviceObject(device), m_buffer(buffer)
        {
        }

        TDeviceDescriptorType getDescriptorType() const override { return TDeviceDescriptorType::ConstantBufferView; }
        // Only buffers can back this view, so no type switch is needed as in the shader resource
        // view. A null buffer comes back as null.
        IDeviceResource* getResource() override { return m_buffer.get(); }
        bool hasResource() const override { return true; }
        CReferenced* getOwner() override { return this; }

    private:
        CRefPtr<CDeviceBuffer> m_buffer;
    };
} // namespace Orvane::Engine
