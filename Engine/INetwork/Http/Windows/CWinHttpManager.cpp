/*
 * Owns one asynchronous WinHTTP session and passes its notifications to the requests running on
 * it. The constructor sets the cookie file, opens the session and then attaches one static
 * callback, stopping at the first WinHTTP step that fails. That callback keeps no state: the
 * context number WinHTTP hands back is the request's pointer, and the request does the rest. The
 * active-request count has its own lock, because requests can start and end on different threads.
 */
#include "INetwork/Http/Windows/CWinHttpManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CUCString.h"
#include "INetwork/Http/Windows/CWinHttpClient.h"
#include "Platform/WinHTTP/WinHttp.h"
#include "Platform/WinHTTP/WinInetCookies.h"

#include <cstdlib>

namespace Orvane::Engine
{
    using namespace Orvane::WinHttp;

    CWinHttpManager::CWinHttpManager(const char16_t* agent)
    {
        logPrint("Setting WinHTTP settings..\n");
        // The converted text must be released here with std::free; a null result is logged as an
        // empty name.
        char* agentText = wideToUtf8(agent);
        logPrint("Creating WinHTTP context for agent '%s'\n", agentText != nullptr ? agentText : "");
        std::free(agentText);

        // The cookie store lives in the user's folder when the application has one.
        if (CFileUtils::isInitialised() && !CFileUtils::getAlias("User").isEmpty())
        {
            CString path = CFileUtils::resolvePath("$User\\Cookies.txt");
            setCookieFile(CFileUtils::_toSystemPath(path).getBuffer());
        }

        m_session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, WINHTTP_FLAG_ASYNC);
        if (m_session == nullptr)
        {
            _error("Can't create WinHTTP context");
            return;
        }
        logPrint("Setting WinHTTP status callback\n");
        WINHTTP_STATUS_CALLBACK previous = WinHttpSetStatusCallback(m_session, &CWinHttpManager::winHttpStatusCallback,
                                                                    WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0);
        // WinHTTP returns the callback it replaced, null on a new session, or a special marker on
        // failure. The marker is not null, so it is tested first; otherwise a failure would be
        // raised as a callback that was already set.
        if (previous == invalidStatusCallback())
        {
            _error("Can't create WinHTTP status callback");
            return;
        }
        if (previous != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "An Http manager status callback function was already set..\n");
        }
        logPrint("Setting WinHTTP query option\n");
        DWORD value = 0;
        DWORD length = sizeof(value);
        if (!WinHttpQueryOption(m_session, WINHTTP_OPTION_CONNECT_TIMEOUT, &value, &length))
        {
            _error("Can't get WinHTTP options");
            return;
        }
        logPrint("WinHTTP initialization successful..\n");
    }

    CWinHttpManager::~CWinHttpManager()
    {
        if (m_session != nullptr)
        {
            // Detached first, so closing the session handle sends no notification through it.
            WinHttpSetStatusCallback(m_session, nullptr, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0);
            WinHttpCloseHandle(m_session);
            m_session = nullptr;
        }
    }

    void CWinHttpManager::_error(const char* text)
    {
        if (m_reportErrors)
        {
            logPrint("Http error: %s\n", text);
            CLog::logLastWin32Error();
        }
    }

    void CWinHttpManager::winHttpStatusCallback(void*, std::uintptr_t context, std::uint32_t status, void* information,
                                                std::uint32_t length)
    {
        // Zero means the notification belongs to no request. Any other value is used as a pointer
        // without a check, so a request must outlive its last notification.
        if (context != 0)
        {
            reinterpret_cast<CWinHttpClient*>(context)->onStatus(status, information, length);
        }
    }

    std::int32_t CWinHttpManager::getActiveRequests()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_activeRequests;
    }

    void CWinHttpManager::_requestStarted()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_activeRequests;
    }

    void CWinHttpManager::_requestEnded()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_activeRequests;
    }
} // namespace Orvane::Engine
