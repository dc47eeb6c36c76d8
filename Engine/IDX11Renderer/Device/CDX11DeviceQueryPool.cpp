/*
 * Reads query results back for the CPU. The three public getters differ only in the query type
 * they hand to one shared reader, which checks the type and range on the calling thread and then
 * runs a job on the device. The job makes a single pass over the queries, writes into the caller's
 * memory and answers whether every result was available. The caller is blocked until then, so its
 * destination pointer stays valid for the job.
 */
#include "IDX11Renderer/Device/CDX11DeviceQueryPool.h"

#include "IDX11Renderer/Device/DX11DeviceJobs.h"
#include "IKernel/Debugging/CException.h"
#include "Platform/D3D11/CDeviceContext.h"

#include <cstring>
#include <utility>

namespace Orvane::Engine
{
    CDX11DeviceQueryPool::CDX11DeviceQueryPool(CDX11RenderingDevice* device, const SQueryPoolDesc& desc,
                                               CArray<D3D11::CRef<D3D11::CQuery>> queries)
        : CDeviceQueryPool(device), m_desc(desc), m_queries(std::move(queries))
    {
    }

    CDX11DeviceQueryPool::~CDX11DeviceQueryPool()
    {
        m_queries.clear();
    }

    std::uint64_t CDX11DeviceQueryPool::ticksToNanoseconds(std::uint64_t ticks, double nanosecondsPerTick)
    {
        // The fraction is cut off: 3 ticks at 83.5 ns each give 250, not 250.5. Tick counts above
        // 2^53 lose their lowest bits in the conversion to double.
        return static_cast<std::uint64_t>(static_cast<double>(ticks) * nanosecondsPerTick);
    }

    bool CDX11DeviceQueryPool::getTimestamps(std::uint32_t first, std::uint32_t count, std::uint64_t* destination)
    {
        return _read(TDeviceQueryType::Timestamp, first, count, destination);
    }

    bool CDX11DeviceQueryPool::getPipelineStatistics(std::uint32_t first, std::uint32_t count, std::uint64_t* destination)
    {
        return _read(TDeviceQueryType::PipelineStatistics, first, count, destination);
    }

    bool CDX11DeviceQueryPool::getOcclusionResults(std::uint32_t first, std::uint32_t count, std::uint64_t* destination)
    {
        return _read(TDeviceQueryType::Occlusion, first, count, destination);
    }

    bool CDX11DeviceQueryPool::_read(TDeviceQueryType type, std::uint32_t first, std::uint32_t count,
                                     std::uint64_t* destination)
    {
        // An empty read succeeds before the type and range are checked, and the destination is not
        // touched.
        if (count == 0)
        {
            return true;
        }
        if (m_desc.type != type)
        {
            switch (type)
            {
            case TDeviceQueryType::Timestamp:
                ORVANE_RAISE(CInvalidOperationException, "The query pool does not support time stamps.\n");
            case TDeviceQueryType::PipelineStatistics:
                ORVANE_RAISE(CInvalidOperationException, "The query pool does not support pipeline statistics.\n");
            case TDeviceQueryType::Occlusion:
                ORVANE_RAISE(CInvalidOperationException, "The query pool does not support pipeline occlusion.\n");
            }
        }
        // Added in 64 bits: first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and pass.
        if (std::uint64_t{first} + count > m_desc.count)
        {
            ORVANE_RAISE(CInvalidArgumentException, "queryIndex + count exceeds the number of queries in the pool.\n");
        }
        // The job holds a reference, so the pool and its queries live until it has run.
        CRefPtr<CDX11DeviceQueryPool> self(this);
        return runDeviceJobAndWait<bool>(
            *static_cast<CDX11RenderingDevice*>(getDevice()),
            [self, type, first, count, destination](CDX11RenderingDevice& device, CPromise<bool>& promise) {
                const bool timestamps = type == TDeviceQueryType::Timestamp;
                // Unreliable time stamps make the answer false from the start, yet the values are
                // still written.
                bool ok = !timestamps || (device.getStatusFlags() & CDX11RenderingDevice::StatusUnreliableTimestamps) == 0;
                // Size of one result in 64-bit words: 88 / 8 = 11 for statistics, otherwise 1. The
                // statistics of the third query (i = 2) therefore start at word 22 of the
                // destination.
                const std::uint32_t words = type == TDeviceQueryType::PipelineStatistics
                    ? sizeof(D3D11::SQueryDataPipelineStatistics) / sizeof(std::uint64_t)
                    : 1;
                D3D11::CDeviceContext* context = device.getImmediateContext();
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    D3D11::CQuery* query = self->m_queries[first + i].get();
                    std::uint64_t* target = destination + std::uint64_t{i} * words;
                    if (timestamps)
                    {
                        std::uint64_t ticks = 0;
                        // The combining assignment does not short-circuit, so later queries are
                        // still read after one has failed.
                        ok &= context->getData(query, &ticks, sizeof(ticks), D3D11::AsyncGetDataFlag::DoNotFlush) ==
                            Platform::TResult::Ok;
                        *target = ticksToNanoseconds(ticks, device.getLimits().timestampPeriod);
                        continue;
                    }
                    // A result not there yet leaves the caller's record as it was.
                    D3D11::SQueryDataPipelineStatistics data;
                    // An occlusion result is one word and uses just the first 8 bytes of the
                    // record.
                    const std::uint32_t bytes = words * sizeof(std::uint64_t);
                    if (context->getData(query, &data, bytes, D3D11::AsyncGetDataFlag::DoNotFlush) ==
                        Platform::TResult::Ok)
                    {
                        std::memcpy(target, &data, bytes);
                    }
                    else
                    {
                        ok = false;
                    }
                }
                promise.setValue(ok);
                return CDX11RenderingDevice::TJobState::Finished;
            });
    }
} // namespace Orvane::Engine
