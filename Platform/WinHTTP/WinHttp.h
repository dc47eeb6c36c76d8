#pragma once

// The HTTP session service the engine's HTTP client was written against, in the shape that client
// expects (handles, an asynchronous status callback, result codes), run on libcurl: each session
// drives its transfers on a worker thread of its own and calls the status callback from there.

#include <cstdint>

namespace Orvane::WinHttp
{
    using HINTERNET = void*;
    using DWORD = std::uint32_t;
    using DWORD_PTR = std::uintptr_t;
    using BOOL = int;
    using INTERNET_PORT = std::uint16_t;
    // Wide text is UTF-16, as the engine's wide strings.
    using WCHAR = char16_t;

    using WINHTTP_STATUS_CALLBACK = void (*)(HINTERNET handle, DWORD_PTR context, DWORD status, void* information,
                                             DWORD length);
    // Answer of WinHttpSetStatusCallback for a handle that takes no callback.
    WINHTTP_STATUS_CALLBACK invalidStatusCallback();

    // The result of a failed asynchronous call: the call that failed and its error.
    struct WINHTTP_ASYNC_RESULT
    {
        DWORD_PTR dwResult;
        DWORD dwError;
    };

    constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
    constexpr DWORD WINHTTP_FLAG_ASYNC = 0x10000000;
    constexpr DWORD WINHTTP_FLAG_SECURE = 0x00800000;
    constexpr DWORD WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS = 0xFFFFFFFF;

    constexpr DWORD WINHTTP_CALLBACK_STATUS_SECURE_FAILURE = 0x00010000;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE = 0x00020000;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_READ_COMPLETE = 0x00080000;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE = 0x00100000;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_REQUEST_ERROR = 0x00200000;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE = 0x00400000;

    // Flags of a secure failure.
    constexpr DWORD WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED = 0x1;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT = 0x2;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED = 0x4;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA = 0x8;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID = 0x10;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID = 0x20;
    constexpr DWORD WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR = 0x80000000;

    // Calls named in a request error.
    constexpr DWORD_PTR API_RECEIVE_RESPONSE = 1;
    constexpr DWORD_PTR API_READ_DATA = 3;
    constexpr DWORD_PTR API_WRITE_DATA = 4;
    constexpr DWORD_PTR API_SEND_REQUEST = 5;

    constexpr DWORD WINHTTP_OPTION_CONNECT_TIMEOUT = 3;
    constexpr DWORD WINHTTP_QUERY_STATUS_CODE = 19;
    constexpr DWORD WINHTTP_QUERY_RAW_HEADERS_CRLF = 22;
    constexpr DWORD WINHTTP_QUERY_FLAG_NUMBER = 0x20000000;

    constexpr DWORD ERROR_SUCCESS = 0;
    constexpr DWORD ERROR_INVALID_HANDLE = 6;
    constexpr DWORD ERROR_INVALID_PARAMETER = 87;
    constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
    constexpr DWORD ERROR_IO_PENDING = 997;
    constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
    constexpr DWORD ERROR_WINHTTP_INTERNAL_ERROR = 12004;
    constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
    constexpr DWORD ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
    constexpr DWORD ERROR_WINHTTP_OPERATION_CANCELLED = 12017;
    constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
    constexpr DWORD ERROR_WINHTTP_CANNOT_CONNECT = 12029;
    constexpr DWORD ERROR_WINHTTP_CONNECTION_ERROR = 12030;
    constexpr DWORD ERROR_WINHTTP_SECURE_INVALID_CA = 12045;
    constexpr DWORD ERROR_WINHTTP_INVALID_SERVER_RESPONSE = 12152;
    constexpr DWORD ERROR_WINHTTP_HEADER_NOT_FOUND = 12150;
    constexpr DWORD ERROR_WINHTTP_SECURE_FAILURE = 12175;

    // The calling thread's last error of this layer. It is also left in errno, where the engine's
    // log of the last system error finds it.
    DWORD GetLastError();
    void SetLastError(DWORD error);

    // A session; only asynchronous sessions exist here (flags must hold WINHTTP_FLAG_ASYNC).
    HINTERNET WinHttpOpen(const WCHAR* agent, DWORD accessType, const WCHAR* proxyName, const WCHAR* proxyBypass,
                          DWORD flags);
    // Installs the session's callback; returns the one installed before (null for none), or
    // invalidStatusCallback() for a handle that is no session.
    WINHTTP_STATUS_CALLBACK WinHttpSetStatusCallback(HINTERNET session, WINHTTP_STATUS_CALLBACK callback,
                                                     DWORD notificationFlags, DWORD_PTR reserved);
    // Reads a 4-byte option (only the connect time-out, in milliseconds).
    BOOL WinHttpQueryOption(HINTERNET handle, DWORD option, void* buffer, DWORD* length);
    // Session time-outs in milliseconds (0 or less: none). The receive time-out ends a transfer that
    // brings nothing for that long while the caller waits for it.
    BOOL WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout, int connectTimeout, int sendTimeout,
                            int receiveTimeout);
    HINTERNET WinHttpConnect(HINTERNET session, const WCHAR* serverName, INTERNET_PORT port, DWORD reserved);
    // object is the path and query; WINHTTP_FLAG_SECURE asks for HTTPS (the peer's certificate is
    // verified against the system's trust store and the host name).
    HINTERNET WinHttpOpenRequest(HINTERNET connection, const WCHAR* verb, const WCHAR* objectName, const WCHAR* version,
                                 const WCHAR* referrer, const WCHAR** acceptTypes, DWORD flags);
    // Starts the request. headers are extra request header lines (CRLF-separated, length -1: up to the
    // terminating zero); optional is the first part of the body, totalLength the whole body's length,
    // the rest of which comes through WinHttpWriteData. context is handed to every callback.
    BOOL WinHttpSendRequest(HINTERNET request, const WCHAR* headers, DWORD headersLength, const void* optional,
                            DWORD optionalLength, DWORD totalLength, DWORD_PTR context);
    // Queues more body bytes; WRITE_COMPLETE follows once they are sent.
    BOOL WinHttpWriteData(HINTERNET request, const void* buffer, DWORD count, DWORD* written);
    // Asks for the response; HEADERS_AVAILABLE follows once its headers are in.
    BOOL WinHttpReceiveResponse(HINTERNET request, void* reserved);
    // The status code (with WINHTTP_QUERY_FLAG_NUMBER, a DWORD) or the raw headers in CRLF form as a
    // wide text. A null buffer or one too small fails with ERROR_INSUFFICIENT_BUFFER and the size
    // needed in bytes.
    BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, const WCHAR* name, void* buffer, DWORD* length,
                             DWORD* index);
    // Reads up to count bytes of the body into buffer; READ_COMPLETE follows with the count (0 at the
    // end). The buffer must stay valid until then.
    BOOL WinHttpReadData(HINTERNET request, void* buffer, DWORD count, DWORD* read);
    // Closes any handle. No callback comes for a closed request; closing a session ends its worker.
    BOOL WinHttpCloseHandle(HINTERNET handle);
} // namespace Orvane::WinHttp
