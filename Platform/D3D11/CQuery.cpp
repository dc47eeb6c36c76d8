/*
 * Holds one query and its latest answer. On the OpenGL thread _glBegin and _glEnd drive the OpenGL
 * query and store the result with the number of the end it belongs to; _answer compares that
 * number with the ends issued. Kinds that need no OpenGL get their answer from _settle, either in
 * _glEnd or during a poll.
 */
#include "Platform/D3D11/CQuery.h"

#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/RuntimeOptions.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

namespace Orvane::D3D11
{
    CQuery::CQuery(CDevice* device, const SQueryDesc1& desc, std::uint32_t version) : CDeviceChild(device), m_desc(desc)
    {
        m_interfaceVersion = version;
    }

    CQuery::~CQuery()
    {
        if (GLuint query = m_glQuery; query != 0)
        {
            // The name is captured by value because this object is being destroyed.
            m_device->_glDelete([query] { glDeleteQueries(1, &query); });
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
            // The OpenGL query is made on first use and reused by later begins.
            if (m_glQuery == 0)
            {
                glCreateQueries(GL_SAMPLES_PASSED, 1, &m_glQuery);
            }
            glBeginQuery(GL_SAMPLES_PASSED, m_glQuery);
            m_glActive = true;
        }
    }

    bool CQuery::usesGL() const
    {
        return m_desc.m_query == TQuery::Occlusion || m_desc.m_query == TQuery::OcclusionPredicate ||
            m_desc.m_query == TQuery::Timestamp;
    }

    void CQuery::_glEnd(std::uint64_t end)
    {
        if (!usesGL())
        {
            std::lock_guard lock(m_lock);
            _settle(end);
            return;
        }
        if (m_desc.m_query == TQuery::Timestamp)
        {
            if (m_glQuery == 0)
            {
                glCreateQueries(GL_TIMESTAMP, 1, &m_glQuery);
            }
            glQueryCounter(m_glQuery, GL_TIMESTAMP);
        }
        else if (m_glActive)
        {
            glEndQuery(GL_SAMPLES_PASSED);
            m_glActive = false;
        }
        else
        {
            // An occlusion query ended without a begin has no answer.
            return;
        }
        // Read here, waiting for the rasteriser if need be, so that the answer is whole once the end is passed.
        GLuint64 value = 0;
        // Asking for GL_QUERY_RESULT blocks until it is there. The lock is taken only afterwards,
        // so pollers are not held up meanwhile.
        glGetQueryObjectui64v(m_glQuery, GL_QUERY_RESULT, &value);
        std::lock_guard lock(m_lock);
        if (m_desc.m_query == TQuery::OcclusionPredicate)
        {
            // The predicate is a 4-byte 0 or 1, as getDataSize() says: a count of 37 samples
            // becomes 1.
            const std::uint32_t any = value != 0;
            std::memcpy(m_answerBytes.data(), &any, sizeof(any));
        }
        else
        {
            const std::uint64_t v = value;
            std::memcpy(m_answerBytes.data(), &v, sizeof(v));
        }
        // Written under the lock together with the bytes, so a poll cannot pair this number with
        // an older answer.
        m_answered = end;
    }

    void CQuery::_settle(std::uint64_t end)
    {
        // Kinds matched by neither branch below, such as PipelineStatistics, answer these zeros.
        m_answerBytes = {};
        if (m_desc.m_query == TQuery::Event)
        {
            const std::uint32_t done = 1;
            std::memcpy(m_answerBytes.data(), &done, sizeof(done));
        }
        else if (m_desc.m_query == TQuery::TimestampDisjoint)
        {
            SQueryDataTimestampDisjoint d;
            // Ticks are nanoseconds: two time stamps 2,000,000 apart are 2 ms.
            d.m_frequency = 1000000000ull;
            d.m_disjoint = runtimeOptions().m_timestampsDisjoint ? 1 : 0;
            std::memcpy(m_answerBytes.data(), &d, sizeof(d));
        }
        m_answered = end;
    }

    TResult CQuery::_answer(void* data, std::uint32_t size)
    {
        if (m_ends == 0)
        {
            return TResult::False;
        }
        // After a second end m_ends is 2 while m_answered is still 1, so the older answer is not
        // given out.
        if (m_answered != m_ends)
        {
            // Such an end posted no command, so it is passed once the last command before it is
            // done, and the answer is made here.
            if (!m_endPostsNothing || !m_device->_gl().isDone(m_endFollows))
            {
                return TResult::False;
            }
            _settle(m_ends);
        }
        if (data != nullptr && size != 0)
        {
            // A short buffer gets the first bytes only, and a long one no more than the array
            // holds.
            std::memcpy(data, m_answerBytes.data(), std::min<std::size_t>(size, m_answerBytes.size()));
        }
        return TResult::Ok;
    }
} // namespace Orvane::D3D11
