#include "Platform/D3D11/CQuery.h"

#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/RuntimeOptions.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstring>

namespace Orvane::D3D11
{
    CQuery::CQuery(CDevice* device, const SQueryDesc1& desc, std::uint32_t version) : CDeviceChild(device), m_desc(desc)
    {
        m_interfaceVersion = version;
    }

    CQuery::~CQuery()
    {
        GLuint query = m_glQuery;
        GLsync sync = static_cast<GLsync>(m_glSync);
        if (query != 0 || sync != nullptr)
        {
            m_device->_glDelete(
                [query, sync]
                {
                    if (query != 0)
                    {
                        glDeleteQueries(1, &query);
                    }
                    if (sync != nullptr)
                    {
                        glDeleteSync(sync);
                    }
                });
        }
    }

    std::uint32_t CQuery::getDataSize() const
    {
        switch (m_desc.m_query)
        {
        case TQuery::Event:
        case TQuery::OcclusionPredicate:
            return 4;
        case TQuery::Occlusion:
        case TQuery::Timestamp:
            return 8;
        case TQuery::TimestampDisjoint:
            return sizeof(SQueryDataTimestampDisjoint);
        case TQuery::PipelineStatistics:
            return sizeof(SQueryDataPipelineStatistics);
        }
        return 0;
    }

    void CQuery::_glBegin()
    {
        if (m_desc.m_query == TQuery::Occlusion || m_desc.m_query == TQuery::OcclusionPredicate)
        {
            if (m_glQuery == 0)
            {
                glCreateQueries(GL_SAMPLES_PASSED, 1, &m_glQuery);
            }
            glBeginQuery(GL_SAMPLES_PASSED, m_glQuery);
            m_glActive = true;
        }
    }

    void CQuery::_glEnd()
    {
        m_glHasResult = true;
        switch (m_desc.m_query)
        {
        case TQuery::Event:
            if (m_glSync != nullptr)
            {
                glDeleteSync(static_cast<GLsync>(m_glSync));
            }
            m_glSync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            glFlush();
            break;
        case TQuery::Occlusion:
        case TQuery::OcclusionPredicate:
            if (m_glActive)
            {
                glEndQuery(GL_SAMPLES_PASSED);
                m_glActive = false;
            }
            else
            {
                m_glHasResult = false;
            }
            break;
        case TQuery::Timestamp:
            if (m_glQuery == 0)
            {
                glCreateQueries(GL_TIMESTAMP, 1, &m_glQuery);
            }
            glQueryCounter(m_glQuery, GL_TIMESTAMP);
            break;
        default:
            break;
        }
    }

    TResult CQuery::_glGetData(void* data, std::uint32_t size)
    {
        if (!m_glHasResult)
        {
            return TResult::False;
        }
        auto answer = [&](const void* value, std::uint32_t valueSize)
        {
            if (data != nullptr && size >= valueSize)
            {
                std::memcpy(data, value, valueSize);
            }
            return TResult::Ok;
        };
        switch (m_desc.m_query)
        {
        case TQuery::Event:
        {
            GLenum status = glClientWaitSync(static_cast<GLsync>(m_glSync), GL_SYNC_FLUSH_COMMANDS_BIT, 0);
            if (status == GL_TIMEOUT_EXPIRED)
            {
                return TResult::False;
            }
            std::uint32_t done = 1;
            return answer(&done, 4);
        }
        case TQuery::Occlusion:
        case TQuery::OcclusionPredicate:
        case TQuery::Timestamp:
        {
            GLuint available = 0;
            glGetQueryObjectuiv(m_glQuery, GL_QUERY_RESULT_AVAILABLE, &available);
            if (!available)
            {
                return TResult::False;
            }
            GLuint64 value = 0;
            glGetQueryObjectui64v(m_glQuery, GL_QUERY_RESULT, &value);
            if (m_desc.m_query == TQuery::OcclusionPredicate)
            {
                std::uint32_t any = value != 0;
                return answer(&any, 4);
            }
            std::uint64_t v = value;
            return answer(&v, 8);
        }
        case TQuery::TimestampDisjoint:
        {
            SQueryDataTimestampDisjoint d;
            d.m_frequency = 1000000000ull;
            d.m_disjoint = runtimeOptions().m_timestampsDisjoint ? 1 : 0;
            return answer(&d, sizeof(d));
        }
        case TQuery::PipelineStatistics:
        {
            SQueryDataPipelineStatistics s;
            return answer(&s, sizeof(s));
        }
        }
        return TResult::Fail;
    }
} // namespace Orvane::D3D11
