#pragma once
// Queries on OpenGL: occlusion queries sample counters, time stamps timer queries in nanoseconds (so the
// disjoint query answers a frequency of 1 GHz). The OpenGL thread stands for the GPU: a query is passed once
// that thread has run every command before its end, and a poll before then answers "not ready" without
// waiting for the commands queued ahead of it.

#include "Platform/D3D11/CObject.h"
#include "Platform/D3D11/Descs.h"

#include <array>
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

        // Occlusion counts and time stamps are OpenGL queries; the other kinds answer without OpenGL.
        bool usesGL() const;

        // OpenGL thread: begins an occlusion query; ends the query for the end of that count, leaving its
        // answer.
        void _glBegin();
        void _glEnd(std::uint64_t end);
        // Under the lock: Ok with the answer of the last end once it is passed, False until then.
        TResult _answer(void* data, std::uint32_t size);

        // Context bookkeeping (any thread, under the lock).
        std::mutex m_lock;
        bool m_begun = false;
        bool m_ended = false;
        std::uint32_t m_pollsLeft = 0;
        // Ends issued, counted from 1 (ends recorded into command lists count when recorded).
        std::uint64_t m_ends = 0;
        // The last end, when the immediate context issued it for a query without OpenGL work: the sequence
        // number of the last command posted before it. No command of its own goes to the OpenGL thread.
        bool m_endPostsNothing = false;
        std::uint64_t m_endFollows = 0;

    private:
        CQuery(CDevice* device, const SQueryDesc1& desc, std::uint32_t version);
        ~CQuery() override;

        // Under the lock: the answer of a kind without OpenGL work, for that end.
        void _settle(std::uint64_t end);

        SQueryDesc1 m_desc;
        std::uint32_t m_glQuery = 0;
        bool m_glActive = false;
        // Under the lock: the end whose answer is held, and the answer.
        std::uint64_t m_answered = 0;
        std::array<std::uint8_t, sizeof(SQueryDataPipelineStatistics)> m_answerBytes{};
        friend class CDevice;
    };
} // namespace Orvane::D3D11
