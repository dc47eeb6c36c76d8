// The launcher on a private X server: a real window of the server, listing the server's monitor and modes.
#include "Client/Tests/LauncherDialogFixture.h"

#include "Platform/Window/TestSupport/CXvfbSuite.h"

#include <chrono>
#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Platform;
using namespace LauncherDialogTesting;

namespace
{
    // At its first turn looks the launcher up on the server until it is mapped, then leaves.
    class CServerLookHost : public CLauncherHost
    {
    public:
        // The server is held by reference and must outlive the host.
        explicit CServerLookHost(const Orvane::Platform::Testing::CXvfbServer& server) : m_server(server) {}

        bool takeTurn(WindowHandle active) override
        {
            // The answer of the base turn is dropped, as this host decides by itself when to
            // leave; the inherited m_turns is what the test reads afterwards.
            CLauncherHost::takeTurn(active);
            const std::string id = std::to_string(active);
            // m_info starts empty, so the server is asked at least once. 200 tries with 10 ms
            // between them wait about two seconds at the least; a window that is never mapped then
            // fails the test's expectations instead of hanging it.
            for (int attempt = 0; attempt < 200 && m_info.find("IsViewable") == std::string::npos; ++attempt)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                m_info = m_server.run("xwininfo -id " + id);
            }
            m_name = m_server.run("xprop -id " + id + " WM_NAME");
            return false;
        }

        std::string m_info;
        std::string m_name;

    private:
        const Orvane::Platform::Testing::CXvfbServer& m_server;
    };

    class LauncherDialogX11Test : public Orvane::Platform::Testing::CXvfbSuite<LauncherDialogFixture>
    {
    };
} // namespace

TEST_F(LauncherDialogX11Test, TheLauncherIsAWindowOfTheServerListingItsMonitor)
{
    // A machine that cannot start the server skips the test rather than failing it.
    if (!s_server->isRunning())
    {
        GTEST_SKIP() << "no X server: " << s_server->getError();
    }
    ASSERT_TRUE(CWindowLayer::selectX11(s_server->getDisplayName().c_str()));
    // The test keeps its own pointer, so the texts the host gathered can still be read once the
    // dialog has ended.
    auto host = std::make_shared<CServerLookHost>(*s_server);
    CDialogs::setHost(host);
    SLauncherDialogParameters parameters;
    parameters.m_settings = m_settings;
    EXPECT_EQ(runLauncherDialog(parameters), DialogIds::Cancel);
    EXPECT_NE(host->m_info.find("Map State: IsViewable"), std::string::npos) << host->m_info;
    EXPECT_NE(host->m_name.find("\"Korvessa Prototype v1.2.3.4\""), std::string::npos) << host->m_name;
    // Xvfb's one screen of 1280 x 1024, through XRandR.
    const STurn& shown = host->m_turns.front();
    EXPECT_EQ(shown.controls.at(LauncherDialog::C_MONITOR).items, std::vector<std::string>{"[0] : 1280 x 1024"});
    const std::vector<std::string>& modes = shown.controls.at(LauncherDialog::C_RESOLUTION).items;
    // The server may list more modes than this one, so only its presence is checked, while the
    // monitor list is compared whole.
    EXPECT_NE(std::find(modes.begin(), modes.end(), "1280 x 1024"), modes.end());
}
