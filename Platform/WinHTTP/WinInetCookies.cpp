/*
 * Keeps a process-wide list of cookies behind one mutex and mirrors it to a Netscape-format text
 * file when a path is set. InternetSetCookieExA parses a cookie, replaces or adds it in the list,
 * and then rewrites the file before it releases the lock. setCookieFile swaps the list for what
 * the file holds, so a path set after cookies were stored discards those. listCookieLines hands
 * out the unexpired entries in the same line format that the file uses.
 */
#include "Platform/WinHTTP/WinInetCookies.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace Orvane::WinHttp
{
    namespace
    {
        // One cookie; host, path and name together identify it. An expires of 0 means that it has
        // no expiry date, otherwise it is in seconds since 1970.
        struct SCookie
        {
            std::string host;
            std::string path;
            std::string name;
            std::string value;
            bool secure = false;
            bool httpOnly = false;
            std::int64_t expires = 0;
        };

        // Guards both g_cookies and g_file. It isn't recursive, so the functions ending in Locked
        // expect the caller to hold it and must not take it themselves.
        std::mutex g_lock;
        std::vector<SCookie> g_cookies;
        std::string g_file;

        std::string trim(const std::string& text)
        {
            std::size_t first = text.find_first_not_of(" \t");
            if (first == std::string::npos)
            {
                // Text of nothing but blanks gives an empty string; without this exit, substr
                // would be called with npos and throw.
                return {};
            }
            std::size_t last = text.find_last_not_of(" \t");
            return text.substr(first, last - first + 1);
        }

        bool equalNoCase(const std::string& a, const char* b)
        {
            return curl_strequal(a.c_str(), b) != 0;
        }

        // The host of an http(s) URL, lower-cased, without port or user part.
        std::string hostOf(const char* url)
        {
            std::string host;
            CURLU* parsed = curl_url();
            char* part = nullptr;
            // With no flags given, libcurl refuses a URL without a scheme, so "example.com/a" ends
            // as an empty host, which InternetSetCookieExA rejects.
            if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
                curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK)
            {
                host = part;
                // The host text was allocated by libcurl and must go back through curl_free once
                // it is copied.
                curl_free(part);
            }
            curl_url_cleanup(parsed);
            for (char& c : host)
            {
                // tolower needs a value in the unsigned char range; a negative char passed
                // directly would be undefined behaviour.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return host;
        }

        // Builds the seven tab-separated fields: host, subdomain flag, path, secure, expiry, name,
        // value. The flag is written as FALSE, which limits the cookie to exactly this host. The
        // #HttpOnly_ prefix is how libcurl marks such cookies in this format.
        std::string lineOf(const SCookie& cookie)
        {
            std::ostringstream line;
            line << (cookie.httpOnly ? "#HttpOnly_" : "") << cookie.host << "\tFALSE\t" << cookie.path << '\t'
                 << (cookie.secure ? "TRUE" : "FALSE") << '\t' << cookie.expires << '\t' << cookie.name << '\t'
                 << cookie.value;
            return line.str();
        }

        // Rewrites the whole file from g_cookies, with expired entries included, since only
        // listCookieLines filters them. With no path set it does nothing.
        void saveLocked()
        {
            if (g_file.empty())
            {
                return;
            }
            std::ofstream file(g_file, std::ios::binary | std::ios::trunc);
            file << "# Netscape HTTP Cookie File\n";
            for (const SCookie& cookie : g_cookies)
            {
                file << lineOf(cookie) << '\n';
            }
        }

        void loadLocked()
        {
            // The list is emptied before the file is opened, so a missing file leaves an empty
            // store.
            g_cookies.clear();
            std::ifstream file(g_file, std::ios::binary);
            std::string line;
            while (std::getline(file, line))
            {
                // This must be tested before the comment check, because an HttpOnly line also
                // starts with '#' and would be skipped as a comment.
                bool httpOnly = line.rfind("#HttpOnly_", 0) == 0;
                if (httpOnly)
                {
                    // 10 is the length of "#HttpOnly_"; what remains is an ordinary cookie line.
                    line.erase(0, 10);
                }
                else if (line.empty() || line[0] == '#')
                {
                    continue;
                }
                std::vector<std::string> fields;
                std::istringstream split(line);
                std::string field;
                while (std::getline(split, field, '\t'))
                {
                    fields.push_back(field);
                }
                // Six fields are enough: getline yields no last field after a trailing tab, so a
                // cookie saved with an empty value comes back with six fields instead of seven.
                if (fields.size() < 6)
                {
                    continue;
                }
                SCookie cookie;
                cookie.host = fields[0];
                cookie.path = fields[2];
                cookie.secure = fields[3] == "TRUE";
                cookie.expires = std::strtoll(fields[4].c_str(), nullptr, 10);
                cookie.name = fields[5];
                cookie.value = fields.size() > 6 ? fields[6] : std::string();
                cookie.httpOnly = httpOnly;
                g_cookies.push_back(cookie);
            }
        }
    } // namespace

    DWORD InternetSetCookieExA(const char* url, const char* cookieName, const char* cookieData, DWORD flags, DWORD_PTR)
    {
        std::string host = url != nullptr ? hostOf(url) : std::string();
        if (host.empty() || cookieName == nullptr || cookieName[0] == '\0' || cookieData == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return COOKIE_STATE_UNKNOWN;
        }
        SCookie cookie;
        cookie.host = host;
        cookie.name = cookieName;
        cookie.path = "/";
        cookie.httpOnly = (flags & INTERNET_COOKIE_HTTPONLY) != 0;
        std::istringstream parts(cookieData);
        std::string part;
        bool first = true;
        while (std::getline(parts, part, ';'))
        {
            if (first)
            {
                // The first piece is the value as a whole, even with '=' in it: "a=b; path=/x"
                // gives the value "a=b" and the path "/x".
                cookie.value = trim(part);
                first = false;
                continue;
            }
            part = trim(part);
            std::size_t equals = part.find('=');
            // Without '=' the position is npos and substr returns the whole piece, which is how a
            // bare "secure" is recognised.
            std::string name = trim(part.substr(0, equals));
            std::string value = equals == std::string::npos ? std::string() : trim(part.substr(equals + 1));
            if (equalNoCase(name, "path") && !value.empty())
            {
                cookie.path = value;
            }
            else if (equalNoCase(name, "secure"))
            {
                cookie.secure = true;
            }
            else if (equalNoCase(name, "expires"))
            {
                time_t when = curl_getdate(value.c_str(), nullptr);
                // curl_getdate answers -1 for a date it can't read; that becomes 0, a cookie
                // without expiry.
                cookie.expires = when > 0 ? static_cast<std::int64_t>(when) : 0;
            }
        }
        // Parsing is done on local data, so the lock covers just the list update and the file
        // write.
        std::lock_guard<std::mutex> guard(g_lock);
        bool replaced = false;
        for (SCookie& kept : g_cookies)
        {
            if (kept.host == cookie.host && kept.path == cookie.path && kept.name == cookie.name)
            {
                kept = cookie;
                replaced = true;
            }
        }
        if (!replaced)
        {
            g_cookies.push_back(cookie);
        }
        saveLocked();
        return COOKIE_STATE_ACCEPT;
    }

    void setCookieFile(const char* path)
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_file = path != nullptr ? path : "";
        if (!g_file.empty())
        {
            loadLocked();
        }
    }

    void clearCookies()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_cookies.clear();
    }

    void listCookieLines(void (*sink)(void* user, const char* line), void* user)
    {
        // Lines are copied under the lock and passed on after it is released, so a sink may call
        // back into this store without deadlocking. The pointer given to the sink is valid only
        // during that call.
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            std::time_t now = std::time(nullptr);
            for (const SCookie& cookie : g_cookies)
            {
                // A cookie whose expiry equals the current second already counts as expired.
                if (cookie.expires == 0 || cookie.expires > now)
                {
                    lines.push_back(lineOf(cookie));
                }
            }
        }
        for (const std::string& line : lines)
        {
            sink(user, line.c_str());
        }
    }
} // namespace Orvane::WinHttp
