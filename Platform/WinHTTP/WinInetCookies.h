#pragma once

// The system's cookie store as the engine's HTTP client uses it: cookies by URL and name, kept in a
// cookie file that every request of a session reads.

#include "Platform/WinHTTP/WinHttp.h"

namespace Orvane::WinHttp
{
    constexpr DWORD INTERNET_COOKIE_HTTPONLY = 0x2000;
    constexpr DWORD COOKIE_STATE_UNKNOWN = 0;
    constexpr DWORD COOKIE_STATE_ACCEPT = 1;

    // Stores a cookie for the URL's host: data is "value" followed by "; "-separated attributes
    // (expires=, path=, secure). Returns COOKIE_STATE_ACCEPT, or COOKIE_STATE_UNKNOWN (with the last
    // error set) for a URL without a host or a missing name or data.
    DWORD InternetSetCookieExA(const char* url, const char* cookieName, const char* cookieData, DWORD flags,
                               DWORD_PTR reserved);

    // The file the store is kept in (Netscape cookie-file lines, as libcurl reads them). Setting it
    // loads the cookies the file holds; an empty path keeps the store in memory only.
    void setCookieFile(const char* path);
    // Drops every cookie (the file is left as it is until the next store).
    void clearCookies();
    // The store as cookie-file lines, as handed to each request.
    void listCookieLines(void (*sink)(void* user, const char* line), void* user);
} // namespace Orvane::WinHttp
