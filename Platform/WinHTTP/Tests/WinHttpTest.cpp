/*
 * Drives the asynchronous WinHttp functions against a loopback server and checks the notifications
 * they send. Each request carries the recorder's address as its context; the callback queues
 * events there and the test takes them out in order. A call that returns true has only been
 * started, so the tests wait for its event before the next step.
 */
#include "Platform/WinHTTP/WinHttp.h"
#include "CTestProcess.h"
#include "Platform/WinHTTP/WinInetCookies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace Orvane::WinHttp;

namespace
{
    // One notification, with its data copied out during the callback so that the test does not
    // depend on the information pointer later.
    struct SEvent
    {
        DWORD status;
        DWORD length;
        DWORD value;
        WINHTTP_ASYNC_RESULT result;
    };

    // Records the notifications of one session; the test answers them on its own thread.
    struct CRecorder
    {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<SEvent> events;

        static void callback(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD length)
        {
            // The context is the recorder's address, given as the last argument of
            // WinHttpSendRequest.
            CRecorder* self = reinterpret_cast<CRecorder*>(context);
            SEvent event{status, length, 0, {}};
            // The length is checked first, so the copy cannot read past what the notification
            // supplied.
            if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR && length == sizeof(WINHTTP_ASYNC_RESULT))
            {
                std::memcpy(&event.result, information, sizeof(event.result));
            }
            else if (information != nullptr && length == 4 && status != WINHTTP_CALLBACK_STATUS_READ_COMPLETE)
            {
                // Read completions are kept out of this branch: their length counts body bytes, so
                // a read of exactly four bytes would look like a number.
                std::memcpy(&event.value, information, 4);
            }
            std::lock_guard<std::mutex> guard(self->lock);
            self->events.push_back(event);
            self->changed.notify_all();
        }

        SEvent next()
        {
            std::unique_lock<std::mutex> guard(lock);
            // The predicate is tested before sleeping, so an event that came earlier is not
            // missed, and a spurious wake-up goes back to waiting.
            if (!changed.wait_for(guard, std::chrono::seconds(10), [this] { return !events.empty(); }))
            {
                // Status 0 stands for a time-out. It matches none of the statuses the tests
                // expect, so a missing event fails the test instead of hanging it.
                return SEvent{0, 0, 0, {}};
            }
            SEvent event = events.front();
            events.pop_front();
            return event;
        }
    };

    class WinHttpTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            m_session = WinHttpOpen(u"test", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, WINHTTP_FLAG_ASYNC);
            ASSERT_NE(m_session, nullptr);
            // Null is the success result here: it is the previous callback, and a new session has
            // none.
            ASSERT_EQ(
                WinHttpSetStatusCallback(m_session, CRecorder::callback, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0),
                nullptr);
        }
        void TearDown() override { WinHttpCloseHandle(m_session); }

        HINTERNET open(int port, const char16_t* verb, const char16_t* path)
        {
            // The handle is kept in the fixture so that a test can close it; a second call
            // overwrites it.
            m_connection = WinHttpConnect(m_session, u"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
            return WinHttpOpenRequest(m_connection, verb, path, nullptr, nullptr, nullptr, 0);
        }

        // Reads the whole body with reads of the given size.
        std::string readAll(HINTERNET request, DWORD chunk)
        {
            std::string body;
            std::vector<char> buffer(chunk);
            for (;;)
            {
                // The count pointer is null because the number of bytes arrives as the length of
                // the completion event. The buffer has to stay alive until then.
                EXPECT_TRUE(WinHttpReadData(request, buffer.data(), chunk, nullptr));
                SEvent event = m_recorder.next();
                EXPECT_EQ(event.status, WINHTTP_CALLBACK_STATUS_READ_COMPLETE);
                // A completed read of zero bytes marks the end of the body.
                if (event.status != WINHTTP_CALLBACK_STATUS_READ_COMPLETE || event.length == 0)
                {
                    return body;
                }
                EXPECT_LE(event.length, chunk);
                body.append(buffer.data(), event.length);
            }
        }

        // One server for the suite: it keeps no state between requests, and its Python start cost more
        // than a test.
        static void SetUpTestSuite() { s_server = new Orvane::Testing::CHttpTestServer(); }
        static void TearDownTestSuite()
        {
            // Deleting the server closes its stdin and waits for the process to end.
            delete s_server;
            s_server = nullptr;
        }

        static Orvane::Testing::CHttpTestServer* s_server;
        // Bound when a fixture is constructed, which is after SetUpTestSuite has created the
        // server.
        const Orvane::Testing::CHttpTestServer& m_server = *s_server;
        CRecorder m_recorder;
        HINTERNET m_session = nullptr;
        HINTERNET m_connection = nullptr;
    };

    Orvane::Testing::CHttpTestServer* WinHttpTest::s_server = nullptr;
} // namespace

TEST_F(WinHttpTest, LargeBodyArrivesWholeThroughSmallReads)
{
    // 300 000 bytes against a 64 KiB receive bound: the transfer pauses and resumes as the reads drain it.
    HINTERNET request = open(m_server.port(), u"GET", u"/big/300000");
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, reinterpret_cast<DWORD_PTR>(&m_recorder)));
    EXPECT_EQ(m_recorder.next().status, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    ASSERT_EQ(m_recorder.next().status, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE);

    DWORD code = 0;
    // The size in bytes of the number that is to be written to code.
    DWORD size = 4;
    ASSERT_TRUE(WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &code,
                                    &size, nullptr));
    EXPECT_EQ(code, 200u);
    // Asks for the size first: the call with no buffer fails but stores the bytes needed. Each
    // character takes two bytes, hence the division by 2.
    DWORD needed = 0;
    EXPECT_FALSE(WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr, &needed, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::u16string headers(needed / 2, u'\0');
    ASSERT_TRUE(
        WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, headers.data(), &needed, nullptr));
    // The second call updates needed to the length of the text itself. The last four characters
    // are expected to be the closing blank line, so no terminator may be included.
    std::string narrow(headers.begin(), headers.begin() + needed / 2);
    EXPECT_EQ(narrow.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(narrow.find("Content-Length: 300000\r\n"), std::string::npos);
    EXPECT_EQ(narrow.substr(narrow.size() - 4), "\r\n\r\n");

    // At 7000 bytes a read, 300 000 bytes take at least 43 reads, and more when some come back
    // short.
    std::string body = readAll(request, 7000);
    ASSERT_EQ(body.size(), 300000u);
    for (std::size_t i = 0; i < body.size(); ++i)
    {
        // The body repeats every 251 bytes, a prime, so lost or doubled blocks shift the pattern.
        // Byte 7000 must be 223; if the first 7000 bytes were dropped, 223 would appear at index
        // 0.
        ASSERT_EQ(static_cast<unsigned char>(body[i]), i % 251) << i;
    }
    EXPECT_TRUE(WinHttpCloseHandle(request));
    // The first close ended the handle, so a second one has to be refused.
    EXPECT_FALSE(WinHttpCloseHandle(request));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(WinHttpTest, BodyGoesInPartsWithWriteCompletions)
{
    HINTERNET request = open(m_server.port(), u"POST", u"/echo");
    // Announces 12 bytes in total but sends only the 5 of "head-"; the 7 of "payload" follow with
    // WinHttpWriteData and fill the rest exactly.
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, "head-", 5, 12, reinterpret_cast<DWORD_PTR>(&m_recorder)));
    EXPECT_EQ(m_recorder.next().status, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
    ASSERT_TRUE(WinHttpWriteData(request, "payload", 7, nullptr));
    SEvent written = m_recorder.next();
    EXPECT_EQ(written.status, WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE);
    // The completion carries the number of bytes written as a four-byte value, which the recorder
    // copied.
    EXPECT_EQ(written.value, 7u);
    EXPECT_FALSE(WinHttpWriteData(request, "x", 1, nullptr)) << "more than the announced length";
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    ASSERT_EQ(m_recorder.next().status, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE);
    EXPECT_EQ(readAll(request, 100), "head-payload");
    WinHttpCloseHandle(request);
}

TEST_F(WinHttpTest, FailuresComeAsRequestErrors)
{
    // A port nobody listens on: cannot connect.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed port lets the system choose a free one, which getsockname then reports. Closing
    // the socket without listening leaves a port that refuses connections.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);

    HINTERNET refused = open(ntohs(address.sin_port), u"GET", u"/");
    ASSERT_TRUE(WinHttpSendRequest(refused, nullptr, 0, nullptr, 0, 0, reinterpret_cast<DWORD_PTR>(&m_recorder)));
    // Even with the connection refused, the send is expected to complete; the error arrives only
    // after WinHttpReceiveResponse.
    EXPECT_EQ(m_recorder.next().status, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
    ASSERT_TRUE(WinHttpReceiveResponse(refused, nullptr));
    SEvent error = m_recorder.next();
    EXPECT_EQ(error.status, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR);
    // The recorder copies the result only when the length equals the structure's size, so the
    // error code checked next depends on this.
    EXPECT_EQ(error.length, 16u);
    EXPECT_EQ(error.result.dwError, ERROR_WINHTTP_CANNOT_CONNECT);
    WinHttpCloseHandle(refused);
    // Closed now because the next open call overwrites the member.
    WinHttpCloseHandle(m_connection);

    // A server that never answers, with a short receive time-out.
    ASSERT_TRUE(WinHttpSetTimeouts(m_session, 0, 2000, 2000, 300));
    HINTERNET silent = open(m_server.port(), u"GET", u"/hang");
    // Taken before the send, so the measured time includes the full 300 ms receive time-out
    // checked at the end.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(WinHttpSendRequest(silent, nullptr, 0, nullptr, 0, 0, reinterpret_cast<DWORD_PTR>(&m_recorder)));
    EXPECT_EQ(m_recorder.next().status, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
    ASSERT_TRUE(WinHttpReceiveResponse(silent, nullptr));
    error = m_recorder.next();
    EXPECT_EQ(error.status, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR);
    EXPECT_EQ(error.result.dwError, ERROR_WINHTTP_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    WinHttpCloseHandle(silent);
}

TEST_F(WinHttpTest, ClosedRequestGetsNoFurtherCallbacks)
{
    HINTERNET request = open(m_server.port(), u"GET", u"/hang");
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, reinterpret_cast<DWORD_PTR>(&m_recorder)));
    EXPECT_EQ(m_recorder.next().status, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
    ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
    // Closes the request while its response is still outstanding, which is the case under test.
    ASSERT_TRUE(WinHttpCloseHandle(request));
    ASSERT_TRUE(WinHttpSetTimeouts(m_session, 0, 100, 100, 100));
    // Three times the 100 ms limits set above, which leaves room for a late time-out notification
    // to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The callback may run on another thread, so the queue is read under its lock.
    std::lock_guard<std::mutex> guard(m_recorder.lock);
    EXPECT_TRUE(m_recorder.events.empty());
}

TEST(WinHttpSessionTest, SecondCallbackReturnsTheFirst)
{
    HINTERNET session = WinHttpOpen(u"test", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, WINHTTP_FLAG_ASYNC);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(WinHttpSetStatusCallback(session, CRecorder::callback, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0),
              nullptr);
    // A null callback removes the current one, and the call returns the one it replaced.
    EXPECT_EQ(WinHttpSetStatusCallback(session, nullptr, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0),
              CRecorder::callback);
    DWORD value = 0;
    DWORD length = 4;
    EXPECT_TRUE(WinHttpQueryOption(session, WINHTTP_OPTION_CONNECT_TIMEOUT, &value, &length));
    // A new session starts with a connect time-out of 60 000 ms, one minute.
    EXPECT_EQ(value, 60000u);
    EXPECT_TRUE(WinHttpCloseHandle(session));
    // For a closed handle the result is a special value, since null would mean that no callback
    // was set before.
    EXPECT_EQ(WinHttpSetStatusCallback(session, nullptr, 0, 0), invalidStatusCallback());
    // Without the asynchronous flag no session is opened.
    EXPECT_EQ(WinHttpOpen(u"sync", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0), nullptr);
}
