#pragma once
// The client started as the program does, without a screen: the headless window layer, the Direct3D 11
// stand-in, scripted input and the engine main, with a game configuration and user settings written into
// the test's folder and the project's own engine and game data.

#include "Client/CClient.h"
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Orvane::Platform::Input::Testing
{
    class CScriptedInputSystem;
}

namespace Orvane::Engine::Testing
{
    // A client that lets a test look in around its start-up, frames and shutdown, and quits after a
    // number of frames.
    class CTestClient : public CClient
    {
    public:
        using CClient::CClient;

        bool init(CApplication* application, CXMLNode* gameNode, void* userData) override;
        void update(float frameTime) override;
        void shutdown() override;

        std::function<void(CApplication*)> beforeInit;
        // With the start-up's answer.
        std::function<void(CApplication*, bool)> afterInit;
        std::function<void(CApplication*)> onFrame;
        std::function<void()> beforeShutdown;

        std::uint32_t m_quitAfter = 1;
        std::uint32_t m_frames = 0;
        bool m_initResult = false;
        bool m_shutDown = false;
        // Frames the renderer presented during the start-up.
        std::uint32_t m_startupFrames = 0;
    };

    class CHeadlessClientTest : public CDX11Test
    {
    protected:
        // sourceDir: the repository, for the engine and game data and the shader library.
        explicit CHeadlessClientTest(std::string sourceDir);

        void SetUp() override;
        void TearDown() override;

        // A client whose user settings file holds a 640 x 480 window (not the full window) and these sections
        // ("<Graphics>...</Graphics>").
        CRefPtr<CTestClient> makeClient(const std::string& userSections = "");
        // Runs the engine main over a configuration of the data folder's table of contents whose Game node
        // holds gameChildren, with these further sections ("<PlanetEngine>...</PlanetEngine>"); the engine
        // main's result.
        int run(CTestClient& client, SSharedServerParameters* block, const std::string& gameChildren = "",
                const std::string& sections = "");
        // Runs the engine main over this configuration file; the engine main's result.
        int runConfig(CTestClient& client, SSharedServerParameters* block, const std::string& config);

        std::string m_sourceDir;
        // The game's data folder that run's configuration names: the repository's unless a test says otherwise.
        std::string m_devFolder;
        std::shared_ptr<Platform::Input::Testing::CScriptedInputSystem> m_input;

    private:
        CString m_title;
        CString m_engineAlias;
        CString m_devAlias;
    };

    // The step (when given), a millisecond apart, until done answers true or the limit (longer in a sanitizer
    // build) passes and the step has run at least leastSteps times; whether it did.
    bool waitUntil(const std::function<bool()>& done, int seconds, const std::function<void()>& step = {},
                   std::int64_t leastSteps = 0);
    // Client frames of dt, a millisecond apart, until done answers true or the limit passes both on the clock
    // and in the frames' own time (seconds / dt frames); whether it did.
    bool runClientFramesUntil(CClient& client, float dt, const std::function<bool()>& done, int seconds);
} // namespace Orvane::Engine::Testing
