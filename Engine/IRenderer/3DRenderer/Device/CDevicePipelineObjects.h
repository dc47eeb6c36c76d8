#pragma once

#include "IRenderer/3DRenderer/Device/CDeviceObject.h"
#include "IRenderer/3DRenderer/Device/DeviceInterfaces.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The device objects of render passes, descriptors, pipelines and queries. Each keeps what it is
    // built on; the description data they copy comes with their own descriptions.
    class CDeviceRenderPass : public CDeviceObject
    {
    public:
        using CDeviceObject::CDeviceObject;
    };

    class CDeviceFramebuffer : public CDeviceObject
    {
    public:
        CDeviceFramebuffer(CRenderingDevice* device, CDeviceRenderPass* renderPass)
            : CDeviceObject(device), m_renderPass(renderPass)
        {
        }
        CDeviceRenderPass* getRenderPass() const { return m_renderPass.get(); }

    private:
        CRefPtr<CDeviceRenderPass> m_renderPass;
    };

    class CDeviceDescriptorHeap : public CDeviceObject
    {
    public:
        using CDeviceObject::CDeviceObject;
    };

    class CDeviceDescriptorSet : public CDeviceObject
    {
    public:
        CDeviceDescriptorSet(CRenderingDevice* device, CDeviceDescriptorHeap* heap) : CDeviceObject(device), m_heap(heap)
        {
        }
        CDeviceDescriptorHeap* getHeap() const { return m_heap.get(); }

    private:
        CRefPtr<CDeviceDescriptorHeap> m_heap;
    };

    class CDeviceRootSignature : public CDeviceObject
    {
    public:
        using CDeviceObject::CDeviceObject;
    };

    class CDeviceGraphicsPipeline : public CDeviceObject, public IDevicePipeline
    {
    public:
        CDeviceGraphicsPipeline(CRenderingDevice* device, CDeviceRootSignature* rootSignature,
                                CDeviceRenderPass* renderPass)
            : CDeviceObject(device), m_rootSignature(rootSignature), m_renderPass(renderPass)
        {
        }
        TDevicePipelineType getPipelineType() const override { return TDevicePipelineType::Graphics; }
        CReferenced* getOwner() override { return this; }
        CDeviceRootSignature* getRootSignature() const { return m_rootSignature.get(); }
        CDeviceRenderPass* getRenderPass() const { return m_renderPass.get(); }

    private:
        CRefPtr<CDeviceRootSignature> m_rootSignature;
        CRefPtr<CDeviceRenderPass> m_renderPass;
    };

    class CDeviceComputePipeline : public CDeviceObject, public IDevicePipeline
    {
    public:
        CDeviceComputePipeline(CRenderingDevice* device, CDeviceRootSignature* rootSignature)
            : CDeviceObject(device), m_rootSignature(rootSignature)
        {
        }
        TDevicePipelineType getPipelineType() const override { return TDevicePipelineType::Compute; }
        CReferenced* getOwner() override { return this; }
        CDeviceRootSignature* getRootSignature() const { return m_rootSignature.get(); }

    private:
        CRefPtr<CDeviceRootSignature> m_rootSignature;
    };

    // Each read works only on a pool of its own query type, within the pool's size.
    class CDeviceQueryPool : public CDeviceObject
    {
    public:
        using CDeviceObject::CDeviceObject;
        virtual bool getTimestamps(std::uint32_t first, std::uint32_t count, std::uint64_t* destination) = 0;
        virtual bool getPipelineStatistics(std::uint32_t first, std::uint32_t count, std::uint64_t* destination) = 0;
        virtual bool getOcclusionResults(std::uint32_t first, std::uint32_t count, std::uint64_t* destination) = 0;
    };
} // namespace Orvane::Engine
