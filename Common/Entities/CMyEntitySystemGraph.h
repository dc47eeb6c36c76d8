#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

namespace Orvane::Engine
{
    class CMyEntityManager;
    class CMyEntitySystem;

    // Orders the systems by their dependency names and runs each once a frame on the thread pool,
    // every system as soon as those it runs after have finished.
    class CMyEntitySystemGraph
    {
    public:
        explicit CMyEntitySystemGraph(CMyEntityManager* manager) : m_entityMgr(manager) {}
        CMyEntitySystemGraph(const CMyEntitySystemGraph&) = delete;
        CMyEntitySystemGraph& operator=(const CMyEntitySystemGraph&) = delete;

        // Links the systems and logs the result; names of no system and cycles are logged and dropped.
        void rebuild();
        // Returns when every system has run; rethrows the first exception of a procedure then. The caller
        // runs jobs too; pool threads take the others as their systems become ready.
        void run(float dt);

        CWeakPtr<CMyEntityManager> m_entityMgr;
        CArray<CRefPtr<CMyEntitySystem>> m_systems;
        std::atomic<bool> m_graphDirty{false};

    private:
        struct SFrame;

        void _recordFailure(std::exception_ptr failure);

        float m_dt = 0.0f;
        std::uint64_t m_frameStamp = 0;
        std::mutex m_failureLock;
        std::exception_ptr m_failure;
    };
} // namespace Orvane::Engine
