/*
 * Carries one HTTP request through asynchronous WinHTTP. start opens the handles and sends; from
 * then on onStatus drives the request as each step completes: the body if there is one, then the
 * response headers, then reads that repeat until one returns no bytes. The request ends in
 * _complete or _fail, which close the handles, run the callback, set m_done and drop the reference
 * start took. m_lock covers state, status code, headers and error text, as notifications can
 * arrive on other threads. parseCookies and the two setters hand received cookies to WinInet.
 */
#include "INetwork/Http/Windows/CWinHttpClient.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CUCString.h"
#include "INetwork/Http/Windows/CWinHttpManager.h"
#include "Platform/WinHTTP/WinHttp.h"
#include "Platform/WinHTTP/WinInetCookies.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace Orvane::Engine
{
    using namespace Orvane::WinHttp;

    namespace
    {
        // Room for one body chunk or one read of the response.
        constexpr std::uint64_t C_TRANSFER_SIZE = 16384;

        struct SUrlParts
        {
            bool secure = false;
            std::string host;
            std::uint16_t port = 0;
            std::string path;
        };

        // Accepts http and https in any letter case. For the scheme HTTPS, the authority host:8443
        // and the rest /a?b=1 it yields secure, host, 8443 and /a?b=1; with neither port nor path
        // the last two become 443 and /.
        bool splitUrl(const char* url, SUrlParts& parts)
        {
            std::string text = url;
            std::size_t schemeEnd = text.find("://");
            if (schemeEnd == std::string::npos)
            {
                return false;
            }
            std::string scheme = CString(text.substr(0, schemeEnd).c_str()).toLower().getBuffer();
            if (scheme != "http" && scheme != "https")
            {
                return false;
            }
            parts.secure = scheme == "https";
            std::size_t hostStart = schemeEnd + 3;
            std::size_t pathStart = text.find_first_of("/?#", hostStart);
            std::string authority = text.substr(hostStart, pathStart - hostStart);
            parts.path = pathStart == std::string::npos ? "/" : text.substr(pathStart);
            if (std::size_t at = authority.rfind('@'); at != std::string::npos)
            {
                // User info is removed first, since it can hold a colon that the search for the
                // port would find instead.
                authority.erase(0, at + 1);
            }
            std::size_t portColon = std::string::npos;
            if (!authority.empty() && authority[0] == '[')
            {
                // A bracketed IPv6 host has colons of its own, so the port is looked for just
                // behind the bracket: in [a:b]:8080 close is 4, the host is a:b and portColon is
                // 5.
                std::size_t close = authority.find(']');
                if (close == std::string::npos)
                {
                    return false;
                }
                parts.host = authority.substr(1, close - 1);
                portColon = authority.size() > close + 1 && authority[close + 1] == ':' ? close + 1 : std::string::npos;
            }
            else
            {
                portColon = authority.find(':');
                parts.host = authority.substr(0, portColon);
            }
            parts.port = parts.secure ? 443 : 80;
            if (portColon != std::string::npos)
            {
                char* end = nullptr;
                unsigned long port = std::strtoul(authority.c_str() + portColon + 1, &end, 10);
                // strtoul returns 0 when there are no digits and stops at the first character it
                // cannot use, so an empty port, 80x and 70000 are all refused.
                if (port == 0 || port > 65535 || *end != '\0')
                {
                    return false;
                }
                parts.port = static_cast<std::uint16_t>(port);
            }
            return !parts.host.empty();
        }

        bool failedAsync(BOOL result)
        {
            // An operation that has merely been started may be reported as FALSE with
            // ERROR_IO_PENDING; its outcome then comes through onStatus. GetLastError has to be
            // read before another call replaces it, so callers wrap the WinHTTP call directly.
            return !result && GetLastError() != ERROR_IO_PENDING;
        }
    } // namespace

    CWinHttpClient::CWinHttpClient(CWinHttpManager* manager) : m_manager(manager)
    {
        m_timer.start();
    }

    CWinHttpClient::~CWinHttpClient()
    {
        _closeHandles();
    }

    // The getters take the lock and return copies, as a notification may be changing the values at
    // the same time.
    std::int32_t CWinHttpClient::getState()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_state;
    }

    std::uint32_t CWinHttpClient::getStatusCode()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_statusCode;
    }

    CString CWinHttpClient::getHeaders()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_headers;
    }

    CString CWinHttpClient::getError()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_error;
    }

    // Needs a manager with an open session and state 0, and raises otherwise. When it returns
    // false, _fail has already reported the failure and dropped the request's reference.
    bool CWinHttpClient::start(const CString& url, const CString& verb, CStream* body, CStream* response)
    {
        if (m_manager == nullptr || m_manager->getSession() == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "The HTTP manager has no session\n");
        }
        if (m_state != 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Request has already been started\n");
        }
        m_url = url;
        m_body = body;
        m_response = response;
        // The body is sent from its current position: at position 100 of 300 bytes, 200 are sent.
        // The limit below comes from WinHttpSendRequest, which takes the total length as a 32-bit
        // DWORD.
        std::uint64_t bodySize = body != nullptr ? body->getSize() - body->getPosition() : 0;
        if (bodySize > 0xFFFFFFFFu)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Request body too large\n");
        }
        // One chunk carries the whole body: the body's write completion leads straight to the response.
        m_transfer.setSize(bodySize > C_TRANSFER_SIZE ? bodySize : C_TRANSFER_SIZE);
        // Decides what follows when sending completes: SENDING leads to _sendNextChunk, WAITING
        // straight to _receiveResponse. It is set before the send because the notification can
        // come before WinHttpSendRequest returns.
        m_state = bodySize > 0 ? C_STATE_SENDING : C_STATE_WAITING;
        m_done.reset();
        m_timer.start();
        // Comes before the first step that can end in _fail, because _fail calls _requestEnded and
        // release, and both need their counterpart.
        m_manager->_requestStarted();
        // The request in flight holds a reference of its own; it is dropped when the request ends.
        addRef();

        SUrlParts parts;
        if (!splitUrl(url.getBuffer(), parts))
        {
            // splitUrl sets no Win32 error of its own, and _fail is asked to log the last one.
            SetLastError(ERROR_WINHTTP_INVALID_URL);
            _fail("Invalid request URL", true);
            return false;
        }
        CUCString host(CString(parts.host.c_str()));
        CUCString path(CString(parts.path.c_str()));
        CUCString method(verb.isEmpty() ? CString("GET") : verb);
        m_connection = WinHttpConnect(m_manager->getSession(), host.getData(), parts.port, 0);
        if (m_connection == nullptr)
        {
            _fail("Failed to open connection", true);
            return false;
        }
        m_request = WinHttpOpenRequest(m_connection, method.getData(), path.getData(), nullptr, nullptr, nullptr,
                                       parts.secure ? WINHTTP_FLAG_SECURE : 0);
        if (m_request == nullptr)
        {
            _fail("Failed to open request", true);
            return false;
        }
        // Announces bodySize as the length of the body, which WinHttpWriteData delivers later. The
        // last argument is the context WinHTTP passes back with the notifications, so the object
        // has to stay alive until the request ends; the reference taken above sees to that.
        if (failedAsync(WinHttpSendRequest(m_request, nullptr, 0, nullptr, 0, static_cast<DWORD>(bodySize),
                                           reinterpret_cast<DWORD_PTR>(this))))
        {
            _fail("Failed to send request", true);
            return false;
        }
        return true;
    }

    void CWinHttpClient::onStatus(std::uint32_t status, void* information, std::uint32_t length)
    {
        switch (status)
        {
        case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
        {
            if (information == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid status information\n");
            }
            if (length != 4)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid status information structure size\n");
            }
            DWORD flags = 0;
            std::memcpy(&flags, information, 4);
            static const struct
            {
                DWORD flag;
                const char* text;
            } names[] = {
                {0x1, "Cert_Rev_Failed; "},          {0x2, "Cert_Invalid; "},     {0x4, "Cert_Revoked; "},
                {0x8, "Cert_Invalid_CA; "},          {0x10, "Cert_Invalid_CN; "}, {0x20, "Cert_Invalid_Date; "},
                {0x80000000, "Cert_Channel_Error; "}};
            // Several flags can be set together: 0x28 gives "Secure failure: Cert_Invalid_CA;
            // Cert_Invalid_Date; ". This text does not end the request; a later _fail appends its
            // own message to it.
            CString text("Secure failure: ");
            for (const auto& name : names)
            {
                if ((flags & name.flag) != 0)
                {
                    text += name.text;
                }
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_error = text;
            break;
        }
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            _onHeadersAvailable();
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        {
            {
                // The inner block gives the lock back before _onReadComplete, which takes the same
                // non-recursive mutex.
                std::lock_guard<std::mutex> guard(m_lock);
                m_available = length;
            }
            _onReadComplete();
            break;
        }
        case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
            _receiveResponse();
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        {
            if (information == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid status information\n");
            }
            if (length != sizeof(WINHTTP_ASYNC_RESULT))
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid status information structure size\n");
            }
            WINHTTP_ASYNC_RESULT result;
            std::memcpy(&result, information, sizeof(result));
            _onRequestError(result.dwError);
            break;
        }
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        {
            std::int32_t state = getState();
            if (state == C_STATE_WAITING)
            {
                _receiveResponse();
            }
            else if (state == C_STATE_SENDING)
            {
                _sendNextChunk();
            }
            else
            {
                CString message;
                message.format("Http request invalid state: %d", state);
                _fail(message, false);
            }
            break;
        }
        default:
            break;
        }
    }

    void CWinHttpClient::_sendNextChunk()
    {
        std::uint64_t count = m_body != nullptr ? m_body->readBytes(m_transfer.getData(), m_transfer.getSize()) : 0;
        if (count == 0)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_state = C_STATE_BODY_SENT;
            return;
        }
        // WinHTTP may still read from m_transfer after this call has returned, so the buffer must
        // not be changed or resized until the write completes.
        if (failedAsync(WinHttpWriteData(m_request, m_transfer.getData(), static_cast<DWORD>(count), nullptr)))
        {
            _fail("Failed to send post data", true);
        }
    }

    // Reached after sending when there is no body, and after WRITE_COMPLETE when there is one.
    // Success shows up later as HEADERS_AVAILABLE.
    void CWinHttpClient::_receiveResponse()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_state = C_STATE_WAITING;
        }
        if (failedAsync(WinHttpReceiveResponse(m_request, nullptr)))
        {
            _fail("Failed to end request", true);
        }
    }

    void CWinHttpClient::_onHeadersAvailable()
    {
        DWORD statusCode = 0;
        DWORD size = sizeof(statusCode);
        if (!WinHttpQueryHeaders(m_request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &statusCode,
                                 &size, nullptr))
        {
            _fail("Failed to get HTTP status code from server", true);
            return;
        }
        DWORD headerSize = 0;
        // Without a buffer this call is expected to fail and leave the needed size in headerSize;
        // success or another error therefore counts as a failure.
        if (WinHttpQueryHeaders(m_request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr, &headerSize, nullptr) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        {
            _fail("Failed to get response headers from server", true);
            return;
        }
        // headerSize counts bytes: 400 of them make 200 characters, plus one for the terminator
        // set below.
        CArray<char16_t> wide(headerSize / sizeof(char16_t) + 1);
        if (!WinHttpQueryHeaders(m_request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, wide.getData(), &headerSize,
                                 nullptr))
        {
            _fail("Failed to get response headers from server", true);
            return;
        }
        wide[wide.getSize() - 1] = 0;
        char* headers = wideToUtf8(wide.getData());
        {
            // Stored before the status test, so that a rejected request still offers its code and
            // headers to the callback.
            std::lock_guard<std::mutex> guard(m_lock);
            m_statusCode = statusCode;
            m_headers = CString(headers, true);
            m_state = C_STATE_RECEIVING;
        }
        std::free(headers);
        // Codes from 200 to 206 go on to read the body; a 404, for example, ends in _fail, with no
        // Win32 error to log.
        if (statusCode < 200 || statusCode > 206)
        {
            CString message;
            message.format("Request rejected by server with code: %u", statusCode);
            _fail(message, false);
            return;
        }
        if (failedAsync(
                WinHttpReadData(m_request, m_transfer.getData(), static_cast<DWORD>(m_transfer.getSize()), nullptr)))
        {
            _fail("Failed to receive response data", true);
        }
    }

    // Handles one finished read and starts the next, so the body arrives in pieces no larger than
    // m_transfer. A read of 0 bytes marks the end: 20000 bytes could come as 16384, 3616 and 0.
    void CWinHttpClient::_onReadComplete()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_available == 0)
        {
            // _complete and _fail lock m_lock themselves, so it is released before either is
            // called.
            guard.unlock();
            _complete();
            return;
        }
        m_state = C_STATE_WRITING;
        // Without a response stream the data is read and dropped; a short write ends the request.
        if (m_response != nullptr && m_response->writeBytes(m_transfer.getData(), m_available) < m_available)
        {
            guard.unlock();
            _fail("Failed to write data to response stream", false);
            return;
        }
        m_state = C_STATE_RECEIVING;
        // Released before the next read, whose notification may need the lock before the call has
        // returned.
        guard.unlock();
        if (failedAsync(
                WinHttpReadData(m_request, m_transfer.getData(), static_cast<DWORD>(m_transfer.getSize()), nullptr)))
        {
            _fail("Failed to receive response data", true);
        }
    }

    void CWinHttpClient::_onRequestError(std::uint32_t error)
    {
        std::int32_t state = getState();
        if (error == ERROR_WINHTTP_OPERATION_CANCELLED)
        {
            if (state != C_STATE_COMPLETED)
            {
                _fail("Operation cancelled", false);
            }
            return;
        }
        // Codes 0 and ERROR_IO_PENDING are not failures, and a request in C_STATE_FAILED has
        // already reported its end.
        if (error == 0 || error == ERROR_IO_PENDING || state == C_STATE_FAILED)
        {
            return;
        }
        CString message("Http request interrupted with error ");
        CString detail;
        switch (error)
        {
        case ERROR_WINHTTP_TIMEOUT:
            detail = ": TIMEOUT";
            break;
        case ERROR_WINHTTP_CANNOT_CONNECT:
            detail = ": CONNECTION FAILED";
            break;
        case ERROR_WINHTTP_SECURE_INVALID_CA:
            detail = ": INVALID CERTIFICATE";
            break;
        default:
            detail.format("code %u", error);
            break;
        }
        _fail(message + detail, false);
    }

    // The members are cleared before the handles are closed, as closing can bring further
    // notifications. A second call, such as the destructor's after _fail, finds nothing to close.
    // The request goes first because it was opened from the connection.
    void CWinHttpClient::_closeHandles()
    {
        void* request = m_request;
        void* connection = m_connection;
        m_request = nullptr;
        m_connection = nullptr;
        if (request != nullptr)
        {
            WinHttpCloseHandle(request);
        }
        if (connection != nullptr)
        {
            WinHttpCloseHandle(connection);
        }
    }

    // Raises if the request is already finishing. logWin32Error is for callers whose last Win32
    // error explains the failure. During the callback the state is still FAILING, since FAILED and
    // m_done are set after it.
    void CWinHttpClient::_fail(const CString& message, bool logWin32Error)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_state >= C_STATE_COMPLETING)
            {
                ORVANE_RAISE(CInvalidOperationException, "Request has already completed\n");
            }
            m_state = C_STATE_FAILING;
            m_duration = m_timer.getElapsed();
            m_error += message;
        }
        if (m_manager->m_reportErrors)
        {
            logPrint("Http error: %s\n", message.getBuffer());
            if (logWin32Error)
            {
                CLog::logLastWin32Error();
            }
        }
        _closeHandles();
        if (m_callbackContext != nullptr && m_callback != nullptr)
        {
            // Called without the lock, so the callback can use getState, getError and the other
            // getters.
            m_callback(m_callbackContext, C_RESULT_FAILED, this, m_userValue);
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // A waiter woken by m_done that asks for the state blocks on the lock until FAILED is
            // in place; the callback has returned by then.
            m_done.set();
            m_state = C_STATE_FAILED;
        }
        m_manager->_requestEnded();
        // Drops the reference taken in start. It may be the last one, so nothing may use the
        // object afterwards.
        release();
    }

    // Counterpart of _fail for a body read to its end, in the same order: mark the state, close
    // the handles, run the callback, signal, release.
    void CWinHttpClient::_complete()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_state >= C_STATE_COMPLETING)
            {
                ORVANE_RAISE(CInvalidOperationException, "Request has already completed\n");
            }
            m_duration = m_timer.getElapsed();
            m_state = C_STATE_COMPLETING;
            if (m_setCookies)
            {
                // WinHTTP does not share its cookies with WinInet, so those in the headers are
                // passed on explicitly.
                parseCookies(m_url, m_headers);
            }
            if (m_response != nullptr && m_response->isSeekable())
            {
                // Lets the callback read the stream from its beginning instead of from the end of
                // the last write.
                m_response->seek(TSeekOrigin::Begin, 0);
            }
        }
        _closeHandles();
        if (m_callback != nullptr)
        {
            m_callback(m_callbackContext, C_RESULT_SUCCEEDED, this, m_userValue);
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done.set();
            m_state = C_STATE_COMPLETED;
        }
        m_manager->_requestEnded();
        release();
    }

    // Goes through the raw headers and stores each Set-Cookie line that starts with a named pair.
    // The value id=a=b; Path=/x; Secure gives name id, value a=b, path /x and secure, without
    // expiry. The results of the setters are ignored, so one refused cookie does not stop the
    // rest.
    void parseCookies(const CString& url, const CString& headers)
    {
        CString rest = headers + "\n\r";
        CString line;
        // The text ends with a separator, so every line comes out of popToken.
        while (rest.popToken("\r\n", line))
        {
            line.trim("\r\n \t");
            if (line.getLength() <= 10 || !(line.left(11).toLower() == "set-cookie:"))
            {
                continue;
            }
            // After the field name; the blank that usually follows is trimmed with the rest.
            CString value = line.substring(11, line.getLength() - 1);
            value.trim(" \t");
            // Closes the last attribute, so that popToken delivers it like the others.
            value += ";";

            CString name;
            CString cookieValue;
            CString expires;
            CString path("/");
            bool hasName = false;
            bool hasExpiry = false;
            bool secure = false;
            bool httpOnly = false;
            CString attribute;
            bool first = true;
            while (value.popToken(";", attribute))
            {
                int equals = -1;
                // Splits at the first = alone, as a cookie value may contain more of them. An
                // attribute without one, such as HttpOnly, becomes a key with an empty text.
                for (int i = 0; i < attribute.getLength(); ++i)
                {
                    if (attribute.getBuffer()[i] == '=')
                    {
                        equals = i;
                        break;
                    }
                }
                CString key = equals < 0 ? attribute : attribute.left(equals);
                CString text = equals < 0 ? CString() : attribute.substring(equals + 1, attribute.getLength() - 1);
                key.trim(" \t");
                text.trim(" \t");
                if (first)
                {
                    // The cookie itself is the first pair; later attributes never replace it.
                    first = false;
                    if (equals >= 0 && !key.isEmpty())
                    {
                        name = key;
                        cookieValue = text;
                        hasName = true;
                    }
                    continue;
                }
                // Attribute names match in any letter case; those not listed here, such as Domain,
                // are left out.
                CString lower = key.toLower();
                if (lower == "expires")
                {
                    expires = text;
                    hasExpiry = true;
                }
                else if (lower == "path")
                {
                    path = text;
                }
                else if (lower == "httponly")
                {
                    httpOnly = true;
                }
                else if (lower == "secure")
                {
                    secure = true;
                }
            }
            if (!hasName)
            {
                continue;
            }
            if (hasExpiry)
            {
                setCookieWithExpiry(url, name, cookieValue, expires, path, secure, httpOnly);
            }
            else
            {
                setCookie(url, name, cookieValue, path, secure, httpOnly);
            }
        }
    }

    // Passes path and secure in the data string, for example a=b; path=/x; secure, but httpOnly as
    // a flag. The call returns a cookie state rather than a BOOL, and anything but
    // COOKIE_STATE_UNKNOWN gives true.
    bool setCookie(const CString& url, const CString& name, const CString& value, const CString& path, bool secure,
                   bool httpOnly)
    {
        CString data;
        data.format("%s; path=%s", value.getBuffer(), path.getBuffer());
        if (secure)
        {
            data += "; secure";
        }
        return InternetSetCookieExA(url.getBuffer(), name.getBuffer(), data.getBuffer(),
                                    httpOnly ? INTERNET_COOKIE_HTTPONLY : 0, 0) != COOKIE_STATE_UNKNOWN;
    }

    // Differs from setCookie in the expires attribute placed before the path. Its text goes in
    // unchanged, so it must not contain a semicolon, which would end the attribute early;
    // parseCookies splits at semicolons and so passes none.
    bool setCookieWithExpiry(const CString& url, const CString& name, const CString& value, const CString& expires,
                             const CString& path, bool secure, bool httpOnly)
    {
        CString data;
        data.format("%s; expires=%s; path=%s", value.getBuffer(), expires.getBuffer(), path.getBuffer());
        if (secure)
        {
            data += "; secure";
        }
        return InternetSetCookieExA(url.getBuffer(), name.getBuffer(), data.getBuffer(),
                                    httpOnly ? INTERNET_COOKIE_HTTPONLY : 0, 0) != COOKIE_STATE_UNKNOWN;
    }
} // namespace Orvane::Engine
