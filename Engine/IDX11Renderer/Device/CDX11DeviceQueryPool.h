#pragma once

#include "IRenderer/3DRenderer/Device/CDevicePipelineObjects.h"
#include "IRenderer/3DRenderer/Device/DeviceDescs.h"
#include "IKernel/Types/CArray.h"
#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/CQuery.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CDX11RenderingDevice;

    // Queries of one kind that command lists begin and end. Reads run on the rendering thread and do not
    // wait for results: one not there yet makes the read answer false.
    class CDX11DeviceQueryPool : public CDeviceQueryPool
    {
    public:
        // Takes over the queries, one per index.
        CDX11DeviceQueryPool(CDX11RenderingDevice* device, const SQueryPoolDesc& desc,
                             CArray<D3D11::CRef<D3D11::CQuery>> queries);
        ~CDX11DeviceQueryPool() override;

        // Nanoseconds, one value per query; a result not there yet reads 0.
        bool getTimestamps(std::uint32_t first, std::uint32_t count, std::uint64_t* destination) override;
        // One 88-byte record of eleven counters per query.
        bool getPipelineStatistics(std::uint32_t first, std::uint32_t count, std::uint64_t* destination) override;
        // Samples per query.
        bool getOcclusionResults(std::uint32_t first, std::uint32_t count, std::uint64_t* destination) override;

        const SQueryPoolDesc& getDesc() const { return m_desc; }
        D3D11::CQuery* getQuery(std::uint32_t index) const { return m_queries[index].get(); }

        // Ticks of the device's time-stamp counter in nanoseconds.
        static std::uint64_t ticksToNanoseconds(std::uint64_t ticks, double nanosecondsPerTick);

    private:
        bool _read(TDeviceQueryType type, std::uint32_t first, std::uint32_t count, std::uint64_t* destination);

        SQueryPoolDesc m_desc;
        CArray<D3D11::CRef<D3D11::CQuery>> m_queries;
    };
} // namespace Orvane::Engine
