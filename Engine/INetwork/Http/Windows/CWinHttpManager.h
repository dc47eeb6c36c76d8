#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CStandardManager.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    // The application's asynchronous HTTP session. Requests started on it (CWinHttpClient) complete
    // through its status callback, on the session's own thread.
    class CWinHttpManager : public CStandardManager, public CManaged
    {
    public:
        // agent is the user-agent text. A session that cannot be set up is logged (when errors are
        // reported) and leaves the manager with a null session.
        explicit CWinHttpManager(const char16_t* agent);
        ~CWinHttpManager() override;

        // The session's status callback: forwards to the request that is the context.
        static void winHttpStatusCallback(void* handle, std::uintptr_t context, std::uint32_t status, void* information,
                                          std::uint32_t length);

        void* getSession() const { return m_session; }
        std::int32_t getActiveRequests();
        void _requestStarted();
        void _requestEnded();

        void* m_session = nullptr;
        float m_timeout = 30.0f;
        bool m_reportErrors = true;
        bool m_autoCookies = true;

    private:
        void _error(const char* text);

        std::mutex m_lock;
        std::int32_t m_activeRequests = 0;
    };
} // namespace Orvane::Engine
