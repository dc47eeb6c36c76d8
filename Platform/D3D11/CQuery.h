#pragma once
// Queries on OpenGL: event queries are fence syncs, occlusion queries sample counters, time stamps
// timer queries in nanoseconds (so the disjoint query answers a frequency of 1 GHz).

#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/Descs.h"

#include <mutex>

namespace Orvane::D3D11
{
    class CQuery : public CDeviceChild
    {
    public:
        const char* getTypeName() const override { return "Query"; }
        void getDesc(SQueryDesc* desc) const { *desc = m_desc; }
        void getDesc1(SQueryDesc1* desc) const { *desc = m_desc; }
        std::uint32_t getDataSize() const;

        // OpenGL thread.
        void _glBegin();
        void _glEnd();
        // Ok with the data, False while the result is not there.
        TResult _glGetData(void* data, std::uint32_t size);

        // Context bookkeeping (any thread, under the lock).
        std::mutex m_lock;
        bool m_begun = false;
        bool m_ended = false;
        std::uint32_t m_pollsLeft = 0;

    private:
        CQuery(CDevice* device, const SQueryDesc1& desc, std::uint32_t version);
        ~CQuery() override;

        SQueryDesc1 m_desc;
        std::uint32_t m_glQuery = 0;
        void* m_glSync = nullptr;
        bool m_glActive = false;
        bool m_glHasResult = false;
        friend class CDevice;
    };
} // namespace Orvane::D3D11
