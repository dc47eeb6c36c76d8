/*
 * Offers an asynchronous WinHTTP style interface on top of libcurl's multi interface. Each session
 * owns one worker thread, and curl and its callbacks run there; the public calls check the handle,
 * record what the caller wants under the session lock, wake the worker and return. The worker loop
 * starts transfers, moves body bytes, collects notices under the lock and delivers them to the
 * status callback after releasing it. A request goes through open, send, optional writes, receive
 * and reads in that order, and calls made out of turn fail with a state error. A global set of
 * live handles decides which handles the calls accept.
 */
#include "Platform/WinHTTP/WinHttp.h"

#include "Platform/WinHTTP/WinInetCookies.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace Orvane::WinHttp
{
    namespace
    {
        using TClock = std::chrono::steady_clock;

        // Received body bytes held for the caller's reads; the transfer pauses when they pass this.
        constexpr std::size_t C_RECEIVE_BOUND = 64 * 1024;

        // One value per thread, so an error set by a call is read back on the calling thread and
        // the workers' callbacks do not overwrite it.
        thread_local DWORD t_lastError = 0;

        // Stored in each handle so that lookup can refuse a handle of the wrong kind before it
        // casts down.
        enum class THandleKind
        {
            Session,
            Connection,
            Request,
        };

        struct SSession;

        // Common base of what callers hold as handles. The destructor is virtual because
        // WinHttpCloseHandle deletes connections through a base pointer.
        struct SHandle
        {
            explicit SHandle(THandleKind handleKind) : kind(handleKind) {}
            virtual ~SHandle() = default;
            THandleKind kind;
        };

        // Only remembers where requests should go. Requests copy what they need from it and point
        // at the session, so a connection can be closed while its requests carry on.
        struct SConnection : SHandle
        {
            SConnection() : SHandle(THandleKind::Connection) {}
            SSession* session = nullptr;
            std::string host;
            INTERNET_PORT port = 0;
        };

        // State shared between the calling threads and the worker, guarded by the session lock.
        // Callers set the wishes (sendRequested, receiveRequested, readRequested, closed); the
        // worker and the curl callbacks record the outcomes and answer the wishes with notices.
        struct SRequest : SHandle
        {
            SRequest() : SHandle(THandleKind::Request) {}
            SSession* session = nullptr;
            std::string url;
            std::string verb;
            std::string extraHeaders;
            // The caller's value from WinHttpSendRequest, handed back unchanged with each
            // notification.
            DWORD_PTR context = 0;

            CURL* easy = nullptr;
            // Curl keeps the pointer and does not copy the list, so it must live until the easy
            // handle is cleaned up.
            curl_slist* headerList = nullptr;
            char errorText[CURL_ERROR_SIZE] = {};
            bool sendRequested = false;
            // True while the easy handle belongs to the session's multi handle. The timeout path
            // resets it, so it does not by itself tell whether a transfer was ever started.
            bool added = false;
            // Set by WinHttpCloseHandle. The object itself stays alive until the worker sees the
            // flag and deletes it.
            bool closed = false;
            bool finished = false;
            // Ends the life of the request as far as notices go: stepRequests passes over it from
            // then on, and only closing remains.
            bool errorNotified = false;
            CURLcode result = CURLE_OK;
            // Renewed by the curl callbacks and at the start of the transfer; the send and receive
            // timeouts are measured from it.
            TClock::time_point lastActivity;

            // Body to send: queued bytes not yet taken by the transfer.
            std::uint64_t totalLength = 0;
            // Bytes accepted from the caller so far, the optional data of the send call included.
            // Being 64 bits wide, it can take a DWORD count on top without wrapping before the
            // comparison with totalLength.
            std::uint64_t supplied = 0;
            std::string upload;
            std::size_t uploadOffset = 0;
            // Size of the write not yet fully taken by curl. It moves to writeDone once the queue
            // is empty, and a non-zero value blocks the next write.
            DWORD writePending = 0;
            // Taken bytes still to be reported with a write notice; stepRequests clears it when it
            // queues that notice.
            DWORD writeDone = 0;
            bool uploadPaused = false;

            // Response.
            std::string headerText;
            DWORD statusCode = 0;
            bool headersDone = false;
            bool receiveRequested = false;
            // Opens the way to WinHttpQueryHeaders and to the filling of reads, so no read
            // completes before the headers notice has been queued.
            bool headersNotified = false;
            std::string body;
            // Start of the bytes not yet read. Reads only advance it; onBody drops the consumed
            // front when more data comes in.
            std::size_t bodyOffset = 0;
            bool receivePaused = false;
            // Owned by the caller and filled by the worker, so it has to stay valid until the read
            // is reported.
            void* readBuffer = nullptr;
            DWORD readSize = 0;
            bool readRequested = false;
        };

        // Owns its requests and the thread that drives them. The lock guards the callback, the
        // timeouts, the request list and the request state. It is not recursive, so nothing that
        // may enter a curl callback can run while it is held.
        struct SSession : SHandle
        {
            SSession() : SHandle(THandleKind::Session) {}
            WINHTTP_STATUS_CALLBACK callback = nullptr;
            // Timeouts are in milliseconds, and a value of zero or less turns the matching check
            // here off.
            int connectTimeout = 60000;
            int sendTimeout = 30000;
            int receiveTimeout = 30000;
            std::mutex lock;
            // Driven by the worker alone. Other threads only wake it, and it is cleaned up after
            // the worker has been joined.
            CURLM* multi = nullptr;
            std::vector<SRequest*> requests;
            // Atomic because the worker's loop condition reads it without taking the lock.
            std::atomic<bool> stopping{false};
            std::thread worker;
        };

        // One notification, delivered outside the session lock.
        struct SNotice
        {
            SRequest* request;
            DWORD status;
            // Set for read notices only. For data kept in this struct deliver fills in the address
            // at the last moment, because the vector may move its elements while it grows.
            void* information;
            DWORD length;
            // Carries either the secure failure flags or the byte count of a finished write,
            // depending on status.
            DWORD flags;
            WINHTTP_ASYNC_RESULT result;
        };

        std::mutex g_handlesLock;
        std::unordered_set<SHandle*> g_handles;

        // Serves by its address alone, as a return value that differs from null and from the
        // callbacks a caller installs.
        void invalidCallbackMarker(HINTERNET, DWORD_PTR, DWORD, void*, DWORD) {}

        // Returns the false value so that a caller can set the error and leave in one statement.
        // Functions that return handles call it and then return nullptr themselves.
        BOOL fail(DWORD error)
        {
            SetLastError(error);
            return 0;
        }

        // Turns a caller's handle into its object, or null when it is unknown or of another kind.
        template <typename T> T* lookup(HINTERNET handle, THandleKind kind)
        {
            std::lock_guard<std::mutex> guard(g_handlesLock);
            SHandle* item = static_cast<SHandle*>(handle);
            // Membership is tested before kind is read, because a pointer that is not in the set
            // may no longer point at an object.
            if (item == nullptr || g_handles.count(item) == 0 || item->kind != kind)
            {
                return nullptr;
            }
            return static_cast<T*>(item);
        }

        void registerHandle(SHandle* handle)
        {
            std::lock_guard<std::mutex> guard(g_handlesLock);
            g_handles.insert(handle);
        }

        // Tells whether the handle was still registered. Only one close of a handle gets true, so
        // the object is not torn down twice.
        bool unregisterHandle(SHandle* handle)
        {
            std::lock_guard<std::mutex> guard(g_handlesLock);
            return g_handles.erase(handle) != 0;
        }

        // Reads up to length units or to the terminator, whichever comes first; the default length
        // leaves the terminator as the only end. Null gives an empty string.
        std::string toUtf8(const WCHAR* text, std::size_t length = std::string::npos)
        {
            std::string out;
            if (text == nullptr)
            {
                return out;
            }
            for (std::size_t i = 0; i < length && text[i] != 0; ++i)
            {
                std::uint32_t c = text[i];
                // Joins a surrogate pair into one code point. For D83D DE00 that is 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600, which the last branch writes as F0 9F 98 80. The
                // test of i + 1 keeps the look ahead inside a counted text.
                if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                {
                    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                    ++i;
                }
                if (c < 0x80)
                {
                    out += static_cast<char>(c);
                }
                else if (c < 0x800)
                {
                    out += static_cast<char>(0xC0 | (c >> 6));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
                else if (c < 0x10000)
                {
                    out += static_cast<char>(0xE0 | (c >> 12));
                    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
                else
                {
                    out += static_cast<char>(0xF0 | (c >> 18));
                    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            return out;
        }

        // Header bytes to UTF-16; bytes that are no valid UTF-8 are taken as Latin-1.
        std::u16string toWide(const std::string& text)
        {
            std::u16string out;
            std::size_t i = 0;
            while (i < text.size())
            {
                unsigned char c = static_cast<unsigned char>(text[i]);
                // The lead byte gives the number of continuation bytes, and the next line keeps
                // the payload bits of that lead byte.
                int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
                std::uint32_t code = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
                // The whole sequence has to fit in the text. ASCII bytes count as not valid here
                // as well and take the single byte path below, which gives the same character.
                bool valid = c >= 0xC0 && i + extra < text.size();
                for (int k = 1; valid && k <= extra; ++k)
                {
                    unsigned char next = static_cast<unsigned char>(text[i + k]);
                    valid = (next & 0xC0) == 0x80;
                    // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 <<
                    // 6) | 0x29 = 0xE9.
                    code = (code << 6) | (next & 0x3F);
                }
                // Only the one byte is consumed, so decoding picks up again at the very next byte.
                // A lone E9 at the end of the text comes out as U+00E9.
                if (!valid)
                {
                    out += static_cast<char16_t>(c);
                    ++i;
                    continue;
                }
                if (code >= 0x10000)
                {
                    code -= 0x10000;
                    out += static_cast<char16_t>(0xD800 + (code >> 10));
                    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
                }
                else
                {
                    out += static_cast<char16_t>(code);
                }
                i += extra + 1;
            }
            return out;
        }

        // Curl calls this once per header line, the status line and the closing blank line
        // included. The lines are rebuilt with a uniform CRLF ending, so the stored text ends with
        // the blank line.
        size_t onHeader(char* data, size_t size, size_t count, void* user)
        {
            SRequest* request = static_cast<SRequest*>(user);
            std::string line(data, size * count);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            {
                line.pop_back();
            }
            std::lock_guard<std::mutex> guard(request->session->lock);
            request->lastActivity = TClock::now();
            if (line.rfind("HTTP/", 0) == 0)
            {
                // A new response starts (after an interim 1xx one).
                request->headerText.clear();
                // For "HTTP/1.1 200 OK" the blank is at index 8 and the number parsed after it is
                // 200; parsing stops at the next non-digit. A status line without a blank gives 0.
                std::size_t blank = line.find(' ');
                request->statusCode = blank == std::string::npos
                                          ? 0
                                          : static_cast<DWORD>(std::strtoul(line.c_str() + blank + 1, nullptr, 10));
            }
            request->headerText += line + "\r\n";
            // The blank line after an interim response must not count as the end of the headers,
            // hence the check for 200 and above.
            if (line.empty() && request->statusCode >= 200)
            {
                request->headersDone = true;
            }
            // Curl aborts the transfer when the returned size differs from what it passed in.
            return size * count;
        }

        // Stores body bytes for later reads, or refuses them to slow the peer down when the caller
        // reads too slowly.
        size_t onBody(char* data, size_t size, size_t count, void* user)
        {
            SRequest* request = static_cast<SRequest*>(user);
            std::size_t length = size * count;
            std::lock_guard<std::mutex> guard(request->session->lock);
            request->lastActivity = TClock::now();
            std::size_t held = request->body.size() - request->bodyOffset;
            // With 60000 bytes held, a chunk of 16384 would make 76384, above 65536, so the
            // transfer pauses. An empty buffer takes a chunk of any size; otherwise a chunk larger
            // than the bound could never get through.
            if (held > 0 && held + length > C_RECEIVE_BOUND)
            {
                request->receivePaused = true;
                // Curl keeps the refused chunk and offers it again after the transfer is resumed,
                // so nothing may be stored before this return.
                return CURL_WRITEFUNC_PAUSE;
            }
            if (request->bodyOffset > 0)
            {
                request->body.erase(0, request->bodyOffset);
                request->bodyOffset = 0;
            }
            request->body.append(data, length);
            return length;
        }

        // Feeds curl from the queued bytes. With a total of 10 and 4 bytes of optional data, the
        // first call takes 4 and the next pauses because 4 < 10; a write of 6 raises supplied to
        // 10, those 6 are taken, and a further call would return 0.
        size_t onUpload(char* buffer, size_t size, size_t count, void* user)
        {
            SRequest* request = static_cast<SRequest*>(user);
            std::lock_guard<std::mutex> guard(request->session->lock);
            request->lastActivity = TClock::now();
            std::size_t left = request->upload.size() - request->uploadOffset;
            if (left == 0)
            {
                if (request->supplied >= request->totalLength)
                {
                    // Zero tells curl that the body has ended, so it may be returned only when the
                    // caller owes no more bytes.
                    return 0;
                }
                request->uploadPaused = true;
                return CURL_READFUNC_PAUSE;
            }
            std::size_t taken = std::min(left, size * count);
            std::memcpy(buffer, request->upload.data() + request->uploadOffset, taken);
            request->uploadOffset += taken;
            // A write counts as done only when the queue is empty. Optional data from the send
            // call leaves writePending at 0 and so causes no write notice.
            if (request->uploadOffset == request->upload.size())
            {
                request->upload.clear();
                request->uploadOffset = 0;
                request->writeDone += request->writePending;
                request->writePending = 0;
            }
            return taken;
        }

        // Callback for listCookieLines; the user pointer is the easy handle whose cookie list
        // receives the line. Curl copies the string.
        void addCookieLine(void* user, const char* line)
        {
            curl_easy_setopt(static_cast<CURL*>(user), CURLOPT_COOKIELIST, line);
        }

        // The transfer of a request, made when the worker first sees it sent.
        void startTransfer(SSession* session, SRequest* request)
        {
            CURL* easy = curl_easy_init();
            request->easy = easy;
            curl_easy_setopt(easy, CURLOPT_URL, request->url.c_str());
            // Keeps curl from using signals for its timeouts, which do not mix with several
            // threads.
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            // Lets runSession find the request again from curl's completion message.
            curl_easy_setopt(easy, CURLOPT_PRIVATE, request);
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request->errorText);
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, request);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
            // Read when the transfer starts, so a later change does not affect it. Without a
            // positive value curl's own default stays in force.
            if (session->connectTimeout > 0)
            {
                curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(session->connectTimeout));
            }
            // A header name with nothing after the colon removes that header, so curl does not
            // announce a body and wait for an interim 100 response before sending it.
            request->headerList = curl_slist_append(request->headerList, "Expect:");
            std::size_t start = 0;
            while (start < request->extraHeaders.size())
            {
                std::size_t end = request->extraHeaders.find("\r\n", start);
                // On the last line end is npos; the length is then larger than the rest and substr
                // stops at the end of the string. "A: 1\r\nB: 2" gives the pieces at 0 and 6, and
                // empty pieces such as the one between two line ends are dropped.
                std::string line = request->extraHeaders.substr(start, end - start);
                if (!line.empty())
                {
                    request->headerList = curl_slist_append(request->headerList, line.c_str());
                }
                start = end == std::string::npos ? request->extraHeaders.size() : end + 2;
            }
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headerList);
            // A body goes through curl's POST machinery, which reads it from onUpload because no
            // fixed fields are set. Another verb then replaces only the word in the request line.
            if (request->totalLength > 0)
            {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->totalLength));
                curl_easy_setopt(easy, CURLOPT_READFUNCTION, onUpload);
                curl_easy_setopt(easy, CURLOPT_READDATA, request);
                if (request->verb != "POST")
                {
                    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->verb.c_str());
                }
            }
            else if (request->verb == "HEAD")
            {
                // HEAD needs this option and not just a custom verb, or curl would wait for a body
                // that the response does not carry.
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            }
            else if (request->verb == "POST")
            {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
            }
            else if (request->verb != "GET")
            {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->verb.c_str());
            }
            // The cookie store is read by every request.
            curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
            listCookieLines(addCookieLine, easy);
            curl_multi_add_handle(session->multi, easy);
            request->added = true;
            request->lastActivity = TClock::now();
        }

        // Runs on the worker. The easy handle has to leave the multi handle before its cleanup,
        // and the header list goes last because the easy handle refers to it. A request that never
        // started, or that timed out, has no easy handle and only the list is freed.
        void freeTransfer(SSession* session, SRequest* request)
        {
            if (request->easy != nullptr)
            {
                if (request->added)
                {
                    curl_multi_remove_handle(session->multi, request->easy);
                }
                curl_easy_cleanup(request->easy);
                request->easy = nullptr;
            }
            curl_slist_free_all(request->headerList);
            request->headerList = nullptr;
        }

        // A failed transfer as the session reports it: an optional secure-failure notice, then the
        // request error.
        void noticeError(SRequest* request, DWORD error, DWORD secureFlags, std::vector<SNotice>& notices)
        {
            if (secureFlags != 0)
            {
                SNotice notice{request, WINHTTP_CALLBACK_STATUS_SECURE_FAILURE, nullptr, 4, secureFlags, {}};
                notices.push_back(notice);
            }
            // Names the call the error belongs to: until the headers notice was queued it is the
            // receive call, even for a failure to connect, and afterwards a read.
            DWORD_PTR api = !request->headersNotified ? API_RECEIVE_RESPONSE : API_READ_DATA;
            SNotice notice{request,     WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, nullptr, sizeof(WINHTTP_ASYNC_RESULT), 0,
                           {api, error}};
            notices.push_back(notice);
            request->errorNotified = true;
        }

        // Turns curl's result into the matching WinHTTP error; results without a case of their own
        // become a connection error.
        void mapCurlError(SRequest* request, std::vector<SNotice>& notices)
        {
            switch (request->result)
            {
            case CURLE_OPERATION_TIMEDOUT:
                noticeError(request, ERROR_WINHTTP_TIMEOUT, 0, notices);
                break;
            case CURLE_COULDNT_CONNECT:
                noticeError(request, ERROR_WINHTTP_CANNOT_CONNECT, 0, notices);
                break;
            case CURLE_COULDNT_RESOLVE_HOST:
                noticeError(request, ERROR_WINHTTP_NAME_NOT_RESOLVED, 0, notices);
                break;
            case CURLE_ABORTED_BY_CALLBACK:
                noticeError(request, ERROR_WINHTTP_OPERATION_CANCELLED, 0, notices);
                break;
            case CURLE_PEER_FAILED_VERIFICATION:
                // Curl gives the same result code for a wrong host name and for an untrusted
                // chain, so the text in the error buffer decides between the two flags.
                if (std::strstr(request->errorText, "subject name") != nullptr ||
                    std::strstr(request->errorText, "does not match") != nullptr)
                {
                    noticeError(request, ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID,
                                notices);
                }
                else
                {
                    noticeError(request, ERROR_WINHTTP_SECURE_INVALID_CA, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA,
                                notices);
                }
                break;
            case CURLE_SSL_CONNECT_ERROR:
                noticeError(request, ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR,
                            notices);
                break;
            case CURLE_WEIRD_SERVER_REPLY:
                noticeError(request, ERROR_WINHTTP_INVALID_SERVER_RESPONSE, 0, notices);
                break;
            default:
                noticeError(request, ERROR_WINHTTP_CONNECTION_ERROR, 0, notices);
                break;
            }
        }

        // One pass over the session's requests under its lock: start transfers, fill reads, and
        // collect the notifications due.
        void stepRequests(SSession* session, std::vector<SNotice>& notices, std::vector<CURL*>& resume)
        {
            TClock::time_point now = TClock::now();
            for (std::size_t i = 0; i < session->requests.size();)
            {
                SRequest* request = session->requests[i];
                // Closed requests are deleted on the worker between curl calls, when no curl
                // callback can be using them. The index stays put because the next request moves
                // into this place.
                if (request->closed)
                {
                    freeTransfer(session, request);
                    delete request;
                    session->requests.erase(session->requests.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                ++i;
                // The check of errorNotified has to come before the one of added: a timed out
                // request has added reset to false and would otherwise be started again.
                if (!request->sendRequested || request->errorNotified)
                {
                    continue;
                }
                if (!request->added)
                {
                    startTransfer(session, request);
                    // Reported as soon as the transfer is set up, before bytes have gone out. It
                    // tells the caller that writes and the receive call may follow.
                    notices.push_back(
                        SNotice{request, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, nullptr, 0, 0, {}});
                    continue;
                }
                if (request->uploadPaused && request->upload.size() > request->uploadOffset)
                {
                    request->uploadPaused = false;
                    resume.push_back(request->easy);
                }
                if (request->writeDone > 0)
                {
                    notices.push_back(
                        SNotice{request, WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE, nullptr, 4, request->writeDone, {}});
                    request->writeDone = 0;
                }
                // Needs both the complete headers and the caller's receive call, whichever comes
                // later, and happens once per request.
                if (request->headersDone && request->receiveRequested && !request->headersNotified)
                {
                    request->headersNotified = true;
                    notices.push_back(SNotice{request, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, nullptr, 0, 0, {}});
                }
                // Placed after the headers step, so when both are due in the same pass the headers
                // notice comes first.
                if (request->readRequested && request->headersNotified)
                {
                    std::size_t held = request->body.size() - request->bodyOffset;
                    if (held > 0)
                    {
                        // A read completes with whatever is held, up to its size. With 5000 bytes
                        // held and room for 4096, it gets 4096 and the other 904 wait for the next
                        // read.
                        DWORD count = static_cast<DWORD>(std::min<std::size_t>(held, request->readSize));
                        std::memcpy(request->readBuffer, request->body.data() + request->bodyOffset, count);
                        request->bodyOffset += count;
                        request->readRequested = false;
                        notices.push_back(
                            SNotice{request, WINHTTP_CALLBACK_STATUS_READ_COMPLETE, request->readBuffer, count, 0, {}});
                        // A read that frees space lets a paused transfer go on. If bytes are still
                        // held and the refused chunk still does not fit, onBody simply pauses
                        // again.
                        if (request->receivePaused)
                        {
                            request->receivePaused = false;
                            resume.push_back(request->easy);
                        }
                    }
                    else if (request->finished && request->result == CURLE_OK)
                    {
                        request->readRequested = false;
                        notices.push_back(
                            SNotice{request, WINHTTP_CALLBACK_STATUS_READ_COMPLETE, request->readBuffer, 0, 0, {}});
                    }
                }
                if (request->finished && request->result != CURLE_OK)
                {
                    mapCurlError(request, notices);
                    continue;
                }
                // The transfer ended without an error but brought no final response. This waits
                // for the receive call, while a curl failure above is reported without it.
                if (request->finished && !request->headersDone && request->receiveRequested)
                {
                    noticeError(request, ERROR_WINHTTP_INVALID_SERVER_RESPONSE, 0, notices);
                    continue;
                }
                // Waiting on the peer (not on the caller, and not paused by a full buffer).
                bool waiting = !request->finished && !request->receivePaused && !request->uploadPaused &&
                               (!request->headersDone || request->readRequested);
                // The receive timeout applies once the headers are in or the caller has supplied
                // the whole body; while body bytes are still owed, the send timeout does.
                int limit = request->headersDone || request->supplied >= request->totalLength ? session->receiveTimeout
                                                                                              : session->sendTimeout;
                if (waiting && limit > 0 && now - request->lastActivity > std::chrono::milliseconds(limit))
                {
                    curl_multi_remove_handle(session->multi, request->easy);
                    request->added = false;
                    curl_easy_cleanup(request->easy);
                    request->easy = nullptr;
                    request->finished = true;
                    noticeError(request, ERROR_WINHTTP_TIMEOUT, 0, notices);
                }
            }
        }

        // Calls the status callback for each notice without holding the lock, so the callback may
        // itself call the functions below, which take it.
        void deliver(SSession* session, std::vector<SNotice>& notices)
        {
            for (SNotice& notice : notices)
            {
                WINHTTP_STATUS_CALLBACK callback = nullptr;
                DWORD_PTR context = 0;
                {
                    std::lock_guard<std::mutex> guard(session->lock);
                    // Checked anew for each notice, since an earlier callback in the same batch
                    // may have closed the request. The pointer is still valid, because requests
                    // are deleted in stepRequests on this same thread and not during delivery.
                    if (notice.request->closed)
                    {
                        continue;
                    }
                    callback = session->callback;
                    context = notice.request->context;
                }
                // Without a callback a notice is dropped and not kept for a later one.
                if (callback == nullptr)
                {
                    continue;
                }
                void* information = notice.information;
                if (notice.status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE ||
                    notice.status == WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE)
                {
                    // Points into the vector element, so the data lasts only as long as the
                    // callback runs.
                    information = &notice.flags;
                }
                else if (notice.status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR)
                {
                    information = &notice.result;
                }
                callback(notice.request, context, notice.status, information, notice.length);
            }
            notices.clear();
        }

        // Thread body of a session. Each round steps the requests, resumes transfers, delivers
        // notices, lets curl work and records finished transfers, whose results become notices in
        // the next round.
        void runSession(SSession* session)
        {
            std::vector<SNotice> notices;
            std::vector<CURL*> resume;
            while (!session->stopping.load())
            {
                {
                    std::lock_guard<std::mutex> guard(session->lock);
                    stepRequests(session, notices, resume);
                }
                for (CURL* easy : resume)
                {
                    // Done without the lock because curl may call onBody from inside this
                    // function, and onBody takes that lock.
                    curl_easy_pause(easy, CURLPAUSE_CONT);
                }
                resume.clear();
                deliver(session, notices);
                int running = 0;
                curl_multi_perform(session->multi, &running);
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(session->multi, &left))
                {
                    if (message->msg != CURLMSG_DONE)
                    {
                        continue;
                    }
                    SRequest* request = nullptr;
                    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
                    std::lock_guard<std::mutex> guard(session->lock);
                    // Only recorded here. The easy handle stays until the request is closed, and
                    // stepRequests decides which notice is due.
                    request->finished = true;
                    request->result = message->data.result;
                }
                bool busy = false;
                {
                    std::lock_guard<std::mutex> guard(session->lock);
                    for (SRequest* request : session->requests)
                    {
                        // These states go straight back to stepRequests, without the delay of a
                        // poll.
                        busy = busy || request->closed || (request->sendRequested && !request->added) ||
                               request->writeDone > 0 || (request->readRequested && request->finished);
                    }
                }
                if (!busy)
                {
                    // Returns early on socket activity or a wake. The cap of 20 ms bounds how long
                    // a change made by a curl callback, such as complete headers, waits for the
                    // next step, and keeps the timeout checks going on an idle connection.
                    curl_multi_poll(session->multi, nullptr, 0, 20, nullptr);
                }
            }
            std::lock_guard<std::mutex> guard(session->lock);
            for (SRequest* request : session->requests)
            {
                freeTransfer(session, request);
                delete request;
            }
            session->requests.clear();
        }

        // Can be called from any thread. Curl remembers a wakeup that arrives while no poll is
        // waiting and lets the next poll return at once, so a wish recorded just before the poll
        // is not delayed.
        void wake(SSession* session)
        {
            curl_multi_wakeup(session->multi);
        }

        // Curl's global setup runs once per process, at the first accepted WinHttpOpen.
        std::once_flag g_curlInit;
    } // namespace

    WINHTTP_STATUS_CALLBACK invalidStatusCallback()
    {
        return invalidCallbackMarker;
    }

    DWORD GetLastError()
    {
        return t_lastError;
    }

    // Also copies the value into errno of the calling thread.
    void SetLastError(DWORD error)
    {
        t_lastError = error;
        errno = static_cast<int>(error);
    }

    // Accepts only asynchronous sessions with the default proxy access type; the agent and proxy
    // strings are ignored.
    HINTERNET WinHttpOpen(const WCHAR*, DWORD accessType, const WCHAR*, const WCHAR*, DWORD flags)
    {
        if ((flags & WINHTTP_FLAG_ASYNC) == 0 || accessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY)
        {
            fail(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        SSession* session = new SSession();
        session->multi = curl_multi_init();
        if (session->multi == nullptr)
        {
            delete session;
            fail(ERROR_WINHTTP_INTERNAL_ERROR);
            return nullptr;
        }
        // The multi handle has to exist before this line, since the worker uses it in its first
        // round.
        session->worker = std::thread(runSession, session);
        registerHandle(session);
        return session;
    }

    // Returns the previous callback, which is null when there was none; that is why failure needs
    // the separate marker value. The notification mask is ignored, so the callback receives every
    // status this code produces.
    WINHTTP_STATUS_CALLBACK WinHttpSetStatusCallback(HINTERNET handle, WINHTTP_STATUS_CALLBACK callback, DWORD,
                                                     DWORD_PTR)
    {
        SSession* session = lookup<SSession>(handle, THandleKind::Session);
        if (session == nullptr)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return invalidStatusCallback();
        }
        std::lock_guard<std::mutex> guard(session->lock);
        WINHTTP_STATUS_CALLBACK previous = session->callback;
        session->callback = callback;
        return previous;
    }

    // Supports just the connect timeout of a session. If the buffer is missing or too small,
    // length receives the 4 bytes needed and the call fails.
    BOOL WinHttpQueryOption(HINTERNET handle, DWORD option, void* buffer, DWORD* length)
    {
        SSession* session = lookup<SSession>(handle, THandleKind::Session);
        if (session == nullptr)
        {
            return fail(ERROR_INVALID_HANDLE);
        }
        if (option != WINHTTP_OPTION_CONNECT_TIMEOUT || length == nullptr)
        {
            return fail(ERROR_INVALID_PARAMETER);
        }
        if (buffer == nullptr || *length < 4)
        {
            *length = 4;
            return fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::lock_guard<std::mutex> guard(session->lock);
        DWORD value = static_cast<DWORD>(session->connectTimeout);
        std::memcpy(buffer, &value, 4);
        *length = 4;
        return 1;
    }

    // The first timeout is ignored. Send and receive limits are read on each pass and so reach
    // running requests, while the connect limit reaches only transfers started later.
    BOOL WinHttpSetTimeouts(HINTERNET handle, int, int connectTimeout, int sendTimeout, int receiveTimeout)
    {
        SSession* session = lookup<SSession>(handle, THandleKind::Session);
        if (session == nullptr)
        {
            return fail(ERROR_INVALID_HANDLE);
        }
        std::lock_guard<std::mutex> guard(session->lock);
        session->connectTimeout = connectTimeout;
        session->sendTimeout = sendTimeout;
        session->receiveTimeout = receiveTimeout;
        return 1;
    }

    // Makes no contact with the server; it keeps the name and port for the requests opened on it.
    HINTERNET WinHttpConnect(HINTERNET handle, const WCHAR* serverName, INTERNET_PORT port, DWORD)
    {
        SSession* session = lookup<SSession>(handle, THandleKind::Session);
        if (session == nullptr)
        {
            fail(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        std::string host = toUtf8(serverName);
        if (host.empty())
        {
            fail(ERROR_WINHTTP_INVALID_URL);
            return nullptr;
        }
        SConnection* connection = new SConnection();
        connection->session = session;
        connection->host = host;
        connection->port = port;
        registerHandle(connection);
        return connection;
    }

    // Builds the address and puts an idle request on the session's list; the worker leaves it
    // alone until it is sent. The version, referrer and accept types are ignored, and a null verb
    // means GET.
    HINTERNET WinHttpOpenRequest(HINTERNET handle, const WCHAR* verb, const WCHAR* objectName, const WCHAR*,
                                 const WCHAR*, const WCHAR**, DWORD flags)
    {
        SConnection* connection = lookup<SConnection>(handle, THandleKind::Connection);
        if (connection == nullptr)
        {
            fail(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        std::string path = toUtf8(objectName);
        if (path.empty() || path[0] != '/')
        {
            path = "/" + path;
        }
        bool secure = (flags & WINHTTP_FLAG_SECURE) != 0;
        // A colon in the host marks an IPv6 address, which needs brackets to keep it apart from
        // the port: ::1 becomes [::1].
        std::string host =
            connection->host.find(':') != std::string::npos ? "[" + connection->host + "]" : connection->host;
        SRequest* request = new SRequest();
        request->session = connection->session;
        request->verb = verb != nullptr ? toUtf8(verb) : "GET";
        // Port 0 selects the default of the scheme, 443 for a secure request and 80 otherwise.
        request->url = (secure ? "https://" : "http://") + host + ":" +
                       std::to_string(connection->port != 0 ? connection->port : (secure ? 443 : 80)) + path;
        registerHandle(request);
        std::lock_guard<std::mutex> guard(request->session->lock);
        request->session->requests.push_back(request);
        return request;
    }

    // Records the request and leaves the transfer to the worker. Success means that it was
    // accepted: the last error is then ERROR_IO_PENDING and the outcome arrives through the
    // callback. A request can be sent once.
    BOOL WinHttpSendRequest(HINTERNET handle, const WCHAR* headers, DWORD headersLength, const void* optional,
                            DWORD optionalLength, DWORD totalLength, DWORD_PTR context)
    {
        SRequest* request = lookup<SRequest>(handle, THandleKind::Request);
        if (request == nullptr)
        {
            return fail(ERROR_INVALID_HANDLE);
        }
        if (optionalLength > totalLength)
        {
            return fail(ERROR_INVALID_PARAMETER);
        }
        {
            std::lock_guard<std::mutex> guard(request->session->lock);
            if (request->sendRequested)
            {
                return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
            }
            // The length 0xFFFFFFFF stands for a terminated string and becomes npos, so toUtf8
            // runs to the terminator.
            request->extraHeaders = toUtf8(
                headers, headersLength == 0xFFFFFFFFu ? std::string::npos : static_cast<std::size_t>(headersLength));
            request->context = context;
            request->totalLength = totalLength;
            if (optional != nullptr && optionalLength > 0)
            {
                // The bytes are copied, so the caller's buffer is no longer needed after the call.
                request->upload.assign(static_cast<const char*>(optional), optionalLength);
                request->supplied = optionalLength;
            }
            request->sendRequested = true;
        }
        wake(request->session);
        SetLastError(ERROR_IO_PENDING);
        return 1;
    }

    // Queues a copy of the next part of the body, one write at a time. The byte count comes with
    // the write notice, so written is set to 0 here.
    BOOL WinHttpWriteData(HINTERNET handle, const void* buffer, DWORD count, DWORD* written)
    {
        SRequest* request = lookup<SRequest>(handle, THandleKind::Request);
        if (request == nullptr)
        {
            return fail(ERROR_INVALID_HANDLE);
        }
        {
            std::lock_guard<std::mutex> guard(request->session->lock);
            // The total announced at send time is a hard limit: with 8 of 10 bytes supplied, a
            // write of 3 is refused as a whole.
            if (!request->sendRequested || request->writePending > 0 ||
                request->supplied + count > request->totalLength || buffer == nullptr)
            {
                return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
            }
            request->upload.append(static_cast<const char*>(buffer), count);
            request->supplied += count;
            request->writePending = count;
        }
        if (written != nullptr)
        {
            *written = 0;
        }
        wake(request->session);
        SetLastError(ERROR_IO_PENDING);
        return 1;
    }

    // Only records the wish, once per request and after the send. The headers notice follows when
    // the final response is in, which may already be the case.
    BOOL WinHttpReceiveResponse(HINTERNET handle, void*)
    {
        SRequest* request = lookup<SRequest>(handle, THandleKind::Request);
        if (request == nullptr)
        {
            return fail(ERROR_INVALID_HANDLE);
        }
        {
            std::lock_guard<std::mutex> guard(request->session->lock);
            if (!request->sendRequested || request->receiveRequested)
            {
                return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
            }
            request->receiveRequested = true;
        }
        wake(request->session);
        SetLastError(ERROR_IO_PENDING);
        return 1;
    }

    // Answers the numeric status code and the raw header block, both only after the headers notice
    // has been queued. The name and index arguments are ignored.
    BOOL WinHttpQueryHeaders(HINTERNET handle, DWORD infoLevel, const WCHAR*, void* buffer, DWORD* length, DWORD*)
    {
        SRequest* request = lookup<SRequest>(handle, THandleKind::Request);
        if (request == nullptr)
        {
            return fail(ERROR_INVALID_HANDLE);
        }
        if (length == nullptr)
        {
            return fail(ERROR_INVALID_PARAMETER);
        }
        std::lock_guard<std::mutex> guard(request->session->lock);
        if (!request->headersNotified)
        {
            return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
        }
        // The low 16 bits select the item and the bits above them modify the form of the answer.
        DWORD level = infoLevel & 0xFFFF;
        if (level == WINHTTP_QUERY_STATUS_CODE && (infoLevel & WINHTTP_QUERY_FLAG_NUMBER) != 0)
        {
            if (buffer == nullptr || *length < 4)
            {
                *length = 4;
                return fail(ERROR_INSUFFICIENT_BUFFER);
            }
            std::memcpy(buffer, &request->statusCode, 4);
            *length = 4;
            return 1;
        }
        if (level == WINHTTP_QUERY_RAW_HEADERS_CRLF)
        {
            std::u16string text = toWide(request->headerText);
            // The size asked for includes the terminator, while the size reported on success
            // leaves it out: 10 characters need 22 bytes and report 20.
            DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
            if (buffer == nullptr || *length < needed)
            {
                *length = needed;
                return fail(ERROR_INSUFFICIENT_BUFFER);
            }
            std::memcpy(buffer, text.c_str(), needed);
            *length = needed - sizeof(char16_t);
            return 1;
        }
        return fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
    }

    // Registers the caller's buffer for one read; stepRequests fills it and the count comes with
    // the read notice. It may be called before the headers notice, and the read then waits for it.
    BOOL WinHttpReadData(HINTERNET handle, void* buffer, DWORD count, DWORD* read)
    {
        SRequest* request = lookup<SRequest>(handle, THandleKind::Request);
        if (request == nullptr)
        {
            return fail(ERROR_INVALID_HANDLE);
        }
        {
            std::lock_guard<std::mutex> guard(request->session->lock);
            if (!request->receiveRequested || request->readRequested || buffer == nullptr || count == 0)
            {
                return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
            }
            request->readBuffer = buffer;
            request->readSize = count;
            request->readRequested = true;
        }
        if (read != nullptr)
        {
            *read = 0;
        }
        wake(request->session);
        SetLastError(ERROR_IO_PENDING);
        return 1;
    }

    // Unregisters first, so later calls with the handle fail, and then ends the object in the way
    // its kind requires.
    BOOL WinHttpCloseHandle(HINTERNET handle)
    {
        SHandle* item = static_cast<SHandle*>(handle);
        if (!unregisterHandle(item))
        {
            return fail(ERROR_INVALID_HANDLE);
        }
        switch (item->kind)
        {
        case THandleKind::Connection:
            // Can go at once because the worker does not refer to connections.
            delete item;
            break;
        case THandleKind::Request:
        {
            SRequest* request = static_cast<SRequest*>(item);
            // Fetched before closed is set, since the worker may delete the request as soon as the
            // lock is released.
            SSession* session = request->session;
            {
                std::lock_guard<std::mutex> guard(session->lock);
                request->closed = true;
            }
            wake(session);
            break;
        }
        case THandleKind::Session:
        {
            SSession* session = static_cast<SSession*>(item);
            {
                // Requests still open die with their session.
                std::lock_guard<std::mutex> handles(g_handlesLock);
                // The one place that holds both locks, with the handle lock taken first. Code that
                // nests them the other way round could deadlock with this.
                std::lock_guard<std::mutex> guard(session->lock);
                for (SRequest* request : session->requests)
                {
                    g_handles.erase(request);
                }
                for (auto it = g_handles.begin(); it != g_handles.end();)
                {
                    SHandle* other = *it;
                    if (other->kind == THandleKind::Connection && static_cast<SConnection*>(other)->session == session)
                    {
                        it = g_handles.erase(it);
                        delete other;
                    }
                    else
                    {
                        ++it;
                    }
                }
                // Keeps deliver from making further calls; one already under way ends before the
                // join below returns.
                session->callback = nullptr;
            }
            // Set before the wake, so that the worker finds it when its poll returns.
            session->stopping = true;
            wake(session);
            // True when the session is closed from inside its own status callback, where a join
            // would have the thread wait for itself.
            if (session->worker.get_id() == std::this_thread::get_id())
            {
                session->worker.detach();
                // The worker frees its requests on the way out; the session object stays behind.
                break;
            }
            session->worker.join();
            // Comes after the join, when the worker has taken its easy handles out of the multi
            // handle and no longer uses it.
            curl_multi_cleanup(session->multi);
            delete session;
            break;
        }
        }
        return 1;
    }
} // namespace Orvane::WinHttp
