#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/System/CWaitHandle.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CWinHttpManager;

    // One HTTP request on the manager's session. Its completion runs on the session's callbacks; when
    // it ends (failed or completed) it calls the callback once, signals m_done and drops the reference
    // its start took.
    class CWinHttpClient : public CReferenced
    {
    public:
        // result is C_RESULT_FAILED or C_RESULT_SUCCEEDED.
        using TCallback = void (*)(void* context, int result, CWinHttpClient* request, std::uintptr_t userValue);
        static constexpr int C_RESULT_FAILED = 1;
        static constexpr int C_RESULT_SUCCEEDED = 2;

        // Request states; 6 and above are final.
        static constexpr std::int32_t C_STATE_SENDING = 1;
        static constexpr std::int32_t C_STATE_BODY_SENT = 2;
        static constexpr std::int32_t C_STATE_WAITING = 3;
        static constexpr std::int32_t C_STATE_RECEIVING = 4;
        static constexpr std::int32_t C_STATE_WRITING = 5;
        static constexpr std::int32_t C_STATE_COMPLETING = 6;
        static constexpr std::int32_t C_STATE_COMPLETED = 7;
        static constexpr std::int32_t C_STATE_FAILING = 8;
        static constexpr std::int32_t C_STATE_FAILED = 9;

        explicit CWinHttpClient(CWinHttpManager* manager);
        ~CWinHttpClient() override;

        // Opens the connection and the request for url ("http://host[:port]/path" or https) and sends
        // it: the whole of body (may be null) as the request body, the response body into response
        // (may be null). Counts in the manager's active requests until the request ends. A request
        // that cannot be opened fails at once (callback and m_done included) and returns false.
        bool start(const CString& url, const CString& verb, CStream* body, CStream* response);

        void onStatus(std::uint32_t status, void* information, std::uint32_t length);

        std::int32_t getState();
        std::uint32_t getStatusCode();
        CString getHeaders();
        CString getError();
        CWaitHandle& getDoneEvent() { return m_done; }

        CWinHttpManager* m_manager;
        std::uint32_t m_statusCode = 0;
        CRefPtr<CStream> m_body;
        CRefPtr<CStream> m_response;
        CString m_headers;
        void* m_callbackContext = nullptr;
        TCallback m_callback = nullptr;
        CString m_url;
        CTimer m_timer;
        float m_duration = 0.0f;
        std::uintptr_t m_userValue = 0;
        CString m_error;
        void* m_connection = nullptr;
        void* m_request = nullptr;
        std::int32_t m_state = 0;
        CArray<std::uint8_t> m_transfer;
        std::uint32_t m_available = 0;
        CWaitHandle m_done;
        bool m_setCookies = false;

    private:
        void _onHeadersAvailable();
        void _onReadComplete();
        void _receiveResponse();
        void _onRequestError(std::uint32_t error);
        void _fail(const CString& message, bool logWin32Error);
        void _complete();
        void _closeHandles();
        void _sendNextChunk();

        std::mutex m_lock;
    };

    // Hands every Set-Cookie line of the raw response headers to the system's cookie store for url.
    void parseCookies(const CString& url, const CString& headers);
    // Stores "value; path=path[; secure]" for url and name; true when the store took it.
    bool setCookie(const CString& url, const CString& name, const CString& value, const CString& path, bool secure,
                   bool httpOnly);
    // The same with "value; expires=expires; path=path[; secure]".
    bool setCookieWithExpiry(const CString& url, const CString& name, const CString& value, const CString& expires,
                             const CString& path, bool secure, bool httpOnly);
} // namespace Orvane::Engine
