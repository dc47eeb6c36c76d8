/*
 * Drives the WinHTTP client and its manager against a local test server, and checks results, error
 * texts, timeouts and cookies. The fixture builds a fresh manager for each test, and its run
 * helper starts a request, waits for the done event and then for the manager's active count to
 * fall to zero. The completion callback records into the fixture's outcome, which the tests read
 * after run returns. Alias, cookie file and cookie store outlive a manager, so the fixture sets
 * them up before creating one and undoes them after releasing it. The last test feeds header text
 * straight to the cookie parser, with no request.
 */
#include "CTestProcess.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "INetwork/Http/Windows/CWinHttpClient.h"
#include "INetwork/Http/Windows/CWinHttpManager.h"
#include "Platform/WinHTTP/WinHttp.h"
#include "Platform/WinHTTP/WinInetCookies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CHttpTestServer;

namespace
{
    // What the completion callback saw. Both fields are atomic, so the test can read them
    // whichever thread the callback ran on.
    struct SOutcome
    {
        std::atomic<int> calls{0};
        std::atomic<int> result{0};
    };

    // The context is the fixture's outcome, which run passes in beside the user value 77. A
    // different value here would mean the request mixed up its callback arguments.
    void onDone(void* context, int result, CWinHttpClient*, std::uintptr_t userValue)
    {
        SOutcome* outcome = static_cast<SOutcome*>(context);
        EXPECT_EQ(userValue, 77u);
        // The result is stored before the count goes up, so a reader that sees the new count also
        // sees the result belonging to it.
        outcome->result = result;
        ++outcome->calls;
    }

    class HttpClientTest : public testing::Test
    {
    protected:
        HttpClientTest()
        {
            // Cuts the file name off the log's path and makes its folder the User alias. This
            // comes before the manager is created, so cookies land in the capture's folder and not
            // in a real user folder.
            CFileUtils::setAlias("User", m_log.path().substr(0, m_log.path().rfind('/')).c_str());
            Orvane::WinHttp::clearCookies();
            m_manager = new CWinHttpManager(u"Orvane application");
        }
        ~HttpClientTest() override
        {
            // The manager is released while the alias still stands; the cookie settings and the
            // alias are undone only after that, so the next test does not inherit them.
            m_manager->release();
            Orvane::WinHttp::setCookieFile("");
            Orvane::WinHttp::clearCookies();
            CFileUtils::removeAlias("User");
        }

        // Runs one request to the end; returns the request with a reference for the test.
        CRefPtr<CWinHttpClient> run(const std::string& path, const char* verb = "GET", CStream* body = nullptr,
                                    CStream* response = nullptr)
        {
            // The pointer adopts the reference that new gives, and returning it keeps the request
            // alive while the caller checks its state and error.
            CRefPtr<CWinHttpClient> request = CRefPtr<CWinHttpClient>::adopt(new CWinHttpClient(m_manager));
            request->m_callback = onDone;
            request->m_callbackContext = &m_outcome;
            request->m_userValue = 77;
            request->m_setCookies = true;
            // The callback, its context and the user value must be set before this call, since the
            // request may complete at any moment after it.
            request->start(m_server.url(path).c_str(), verb, body, response);
            // The wait is bounded, so a request that never completes shows up as a failure here
            // instead of hanging the suite.
            EXPECT_TRUE(request->getDoneEvent().waitFor(10'000'000'000ll));
            EXPECT_EQ(m_outcome.calls.load(), 1);
            // Reset so that a test can call run several times and still expect exactly one
            // callback for each request. The result is left in place for the caller to check.
            m_outcome.calls = 0;
            // m_done comes just before the request leaves the manager's count.
            for (int i = 0; i < 1000 && m_manager->getActiveRequests() != 0; ++i)
            {
                // At most 1000 sleeps of 1 ms, so about a second of grace before the check below
                // reports a request that is still counted.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(m_manager->getActiveRequests(), 0);
            return request;
        }

        // One server for the suite: it keeps no state between requests, and a Python start per test
        // cost more than the test.
        static void SetUpTestSuite() { s_server = new CHttpTestServer(); }
        static void TearDownTestSuite()
        {
            delete s_server;
            s_server = nullptr;
        }

        static CHttpTestServer* s_server;
        CLogCapture m_log;
        // Bound when the fixture is constructed, which gtest does after SetUpTestSuite, so the
        // pointer is already set.
        const CHttpTestServer& m_server = *s_server;
        CWinHttpManager* m_manager = nullptr;
        SOutcome m_outcome;
    };

    CHttpTestServer* HttpClientTest::s_server = nullptr;
} // namespace

TEST_F(HttpClientTest, SessionSetUpIsLogged)
{
    // The log capture is a fixture member and exists before the constructor body creates the
    // manager, so the lines written during set-up are in it.
    std::string text = m_log.read();
    EXPECT_NE(text.find("Creating WinHTTP context for agent 'Orvane application'\n"), std::string::npos);
    EXPECT_NE(text.find("WinHTTP initialization successful..\n"), std::string::npos);
    EXPECT_NE(m_manager->getSession(), nullptr);
}

TEST_F(HttpClientTest, ResponsesCompleteOrFail)
{
    CRefPtr<CWinHttpClient> empty = run("/status/204");
    EXPECT_EQ(m_outcome.result.load(), CWinHttpClient::C_RESULT_SUCCEEDED);
    EXPECT_EQ(empty->getState(), CWinHttpClient::C_STATE_COMPLETED);
    EXPECT_EQ(empty->getStatusCode(), 204u);

    // The exchange itself works, but a 404 status still ends as a failed request, with the code in
    // both the error text and the log.
    CRefPtr<CWinHttpClient> missing = run("/status/404");
    EXPECT_EQ(m_outcome.result.load(), CWinHttpClient::C_RESULT_FAILED);
    EXPECT_EQ(missing->getState(), CWinHttpClient::C_STATE_FAILED);
    EXPECT_STREQ(missing->getError().getBuffer(), "Request rejected by server with code: 404");
    EXPECT_NE(m_log.read().find("Http error: Request rejected by server with code: 404\n"), std::string::npos);

    // The body goes out whole and the response comes back into the stream, rewound.
    std::string payload(40000, 'x');
    for (std::size_t i = 0; i < payload.size(); ++i)
    {
        // A pattern repeating every 26 bytes, so byte 27 is 'b'. Lost or swapped pieces would
        // mostly show in the comparison, which a payload of one letter would hide.
        payload[i] = static_cast<char>('a' + i % 26);
    }
    CRefPtr<CMemoryStream> body = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(payload.size()));
    body->writeBytes(payload.data(), payload.size());
    // Writing moved the position to the end; the request needs to read from the start.
    body->seek(TSeekOrigin::Begin, 0);
    // Created with 16 but expected to hold 40000 bytes in the end, so the stream has to grow while
    // the response arrives.
    CRefPtr<CMemoryStream> response = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(16));
    CRefPtr<CWinHttpClient> echo = run("/echo", "POST", body.get(), response.get());
    EXPECT_EQ(m_outcome.result.load(), CWinHttpClient::C_RESULT_SUCCEEDED);
    // Fatal on a mismatch, because the read below asks for the full payload size.
    ASSERT_EQ(response->getSize(), payload.size());
    EXPECT_EQ(response->getPosition(), 0u);
    std::string back(payload.size(), '\0');
    response->readBytes(back.data(), back.size());
    EXPECT_EQ(back, payload);
}

TEST_F(HttpClientTest, SilentServerTimesOut)
{
    // The last argument is the receive timeout, 250 ms. It is set on the session before the
    // request is created, because WinHTTP requests take their timeouts from the session they are
    // opened in.
    Orvane::WinHttp::WinHttpSetTimeouts(m_manager->getSession(), 0, 2000, 2000, 250);
    CRefPtr<CWinHttpClient> request = run("/hang");
    EXPECT_EQ(m_outcome.result.load(), CWinHttpClient::C_RESULT_FAILED);
    EXPECT_STREQ(request->getError().getBuffer(), "Http request interrupted with error : TIMEOUT");
    // The duration is in seconds: the 250 ms receive timeout is the least it can have taken.
    EXPECT_GE(request->m_duration, 0.25f);
}

TEST_F(HttpClientTest, StatusCallbackChecksItsInformation)
{
    // Never started; the test calls the status handler directly to hand it information that a real
    // exchange would not easily produce.
    CWinHttpClient request(m_manager);
    std::uint16_t tooShort = 0;
    // A null pointer must be rejected even though the length claims 4 bytes, and so must 2 bytes
    // where a 32-bit flag word or an error structure is expected.
    EXPECT_THROW(request.onStatus(Orvane::WinHttp::WINHTTP_CALLBACK_STATUS_SECURE_FAILURE, nullptr, 4),
                 CInvalidOperationException);
    EXPECT_THROW(request.onStatus(Orvane::WinHttp::WINHTTP_CALLBACK_STATUS_SECURE_FAILURE, &tooShort, 2),
                 CInvalidOperationException);
    EXPECT_THROW(request.onStatus(Orvane::WinHttp::WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, &tooShort, 2),
                 CInvalidOperationException);
    // Three flag bits give three names, joined in order from the lowest bit to the highest.
    std::uint32_t flags = 0x8 | 0x10 | 0x80000000u;
    request.onStatus(Orvane::WinHttp::WINHTTP_CALLBACK_STATUS_SECURE_FAILURE, &flags, 4);
    EXPECT_STREQ(request.getError().getBuffer(),
                 "Secure failure: Cert_Invalid_CA; Cert_Invalid_CN; Cert_Channel_Error; ");
}

// Each c parameter decodes to one Set-Cookie line; the first becomes "a=b; Path=/x; Secure". The
// checks read the cookie file, whose tab-separated columns are host, subdomain flag, path, secure
// flag, expiry, name and value.
TEST_F(HttpClientTest, ResponseCookiesReachTheStoreAndLaterRequests)
{
    // Set-Cookie lines as the server sends them; the store's file is the one under $User.
    run("/cookies?c=a%3Db%3B%20Path%3D%2Fx%3B%20Secure&c=c%3Dd%3B%20Max-Age%3D60%3B%20SameSite%3DLax"
        "&c=e%3Df%3B%20HttpOnly%3B%20expires%3DWed%2C%2001%20Jan%202031%2000%3A00%3A00%20GMT");
    EXPECT_EQ(m_outcome.result.load(), CWinHttpClient::C_RESULT_SUCCEEDED);
    std::string folder = m_log.path().substr(0, m_log.path().rfind('/'));
    std::string file = readText(folder + "/Cookies.txt");
    EXPECT_NE(file.find("127.0.0.1\tFALSE\t/x\tTRUE\t0\ta\tb\n"), std::string::npos) << file;
    // Max-Age and SameSite do not replace the cookie's own name and value.
    EXPECT_NE(file.find("127.0.0.1\tFALSE\t/\tFALSE\t0\tc\td\n"), std::string::npos) << file;
    // The expires date, midnight GMT on 1 January 2031, is 1924992000 in Unix seconds; the cookies
    // without that attribute have 0 in this column. HttpOnly becomes a prefix on the host.
    EXPECT_NE(file.find("#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t1924992000\te\tf\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("SameSite"), std::string::npos);

    // A later request of the session sends them (not the secure one over plain HTTP, nor /x's).
    CRefPtr<CMemoryStream> response = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(16));
    run("/echo-cookie", "GET", nullptr, response.get());
    std::string sent(response->getSize(), '\0');
    response->readBytes(sent.data(), sent.size());
    // The order of the two cookies is not fixed, so either one passes.
    EXPECT_TRUE(sent == "c=d; e=f" || sent == "e=f; c=d") << sent;
}

TEST(HttpCookieTest, HeaderLinesBecomeCookieData)
{
    CAliasScope aliases;
    Orvane::WinHttp::setCookieFile((aliases.folder() / "jar.txt").c_str());
    Orvane::WinHttp::clearCookies();
    // Header names match in any case but must match whole, so X-Set-Cookie adds nothing. Spaces
    // around the name and value are trimmed, and a line without an equals sign is skipped.
    parseCookies("http://example.test/a", "HTTP/1.1 200 OK\r\nset-cookie: a=b; Path=/x; Secure\r\n"
                                          "Set-Cookie:  n = v \r\nX-Set-Cookie: z=1\r\nSet-Cookie: novalue\r\n\r\n");
    std::string file = readText(aliases.folder() / "jar.txt");
    EXPECT_NE(file.find("example.test\tFALSE\t/x\tTRUE\t0\ta\tb\n"), std::string::npos) << file;
    EXPECT_NE(file.find("example.test\tFALSE\t/\tFALSE\t0\tn\tv\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("\tz\t"), std::string::npos);
    EXPECT_EQ(file.find("novalue"), std::string::npos);
    EXPECT_FALSE(setCookie("not a url", "a", "b", "/", false, false));
    // The cookie file and the store are shared by the whole process, so they are put back for
    // whichever test runs next.
    Orvane::WinHttp::setCookieFile("");
    Orvane::WinHttp::clearCookies();
}
