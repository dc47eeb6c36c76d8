// A real key on a private X server: the client runs through the engine main with its window on Xvfb, in game in
// the game data's fighter, and "xdotool key p" reaches it through the X11 window layer, the shipped profile's
// "Power" binding and the named-event dispatch.
#include "Client/Events/CClientStateManager.h"
#include "Client/Input/InputProfileUpgrade.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/SSharedServerParameters.h"
#include "IEngine/CApplication.h"
#include "IEngine/TestSupport/SetupGame.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/Windows/CWindow.h"
#include "OrvaneTestPaths.h"
#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class ClientInputX11Test : public CHeadlessClientTest
    {
    protected:
        ClientInputX11Test() : CHeadlessClientTest(ORVANE_SOURCE_DIR) {}

        void SetUp() override
        {
            CHeadlessClientTest::SetUp();
            if (!m_server.isRunning())
            {
                GTEST_SKIP() << "no X server for the X11 window layer: " << m_server.getError();
            }
            if (m_server.run("command -v xdotool").empty())
            {
                GTEST_SKIP() << "xdotool is not installed";
            }
            ASSERT_TRUE(Orvane::Platform::CWindowLayer::selectX11(m_server.getDisplayName().c_str()));
            m_savedUser = CFileUtils::getAlias("User");
            CFileUtils::setAlias("User", CString(m_folder.path().c_str()));
        }

        void TearDown() override
        {
            if (m_server.isRunning())
            {
                CFileUtils::setAlias("User", m_savedUser);
                // The client's windows close on this server before the layer leaves it.
                closeReleasedWindows();
                Orvane::Platform::CWindowLayer::selectHeadless();
            }
            CHeadlessClientTest::TearDown();
        }

        Orvane::Platform::Testing::CXvfbServer m_server;
        CString m_savedUser;
    };

    TEST_F(ClientInputX11Test, AKeyPressedOnTheServerSwitchesTheShipsPower)
    {
        // The shipped profile, which binds "Power" to P, reaches the user folder as the program entry copies it,
        // where the launcher settings' default profile name finds it.
        InputProfiles::upgradeInputProfiles(CString(m_devFolder.c_str()));
        CRefPtr<CTestClient> client = makeClient();
        SSharedServerParameters block;
        client->m_quitAfter = 400;
        CEngineComponent* engine = nullptr;
        client->afterInit = [&](CApplication*, bool result)
        {
            ASSERT_TRUE(result);
            // In game in a fighter, as the server's set-state message would put the player.
            CGameActorManager* actors = client->m_actorManager.get();
            const std::uint32_t fighter = actors->findActorClass("Fighter");
            CMyEntity* ship = actors->createActor(0, fighter).get();
            ASSERT_NE(ship, nullptr);
            client->m_player->setControlledActor(0);
            client->m_player->setViewedActor(0);
            client->m_stateManager->m_state = TClientState::Ingame;
            engine = *ship->getComponent<CEngineComponent>();
            ASSERT_NE(engine, nullptr);
            ASSERT_EQ(engine->m_powerState.getValue(), TPowerState::Off);
        };
        bool sent = false;
        bool switched = false;
        client->onFrame = [&](CApplication* application)
        {
            if (engine == nullptr)
            {
                application->m_quit = true;
                return;
            }
            if (!sent)
            {
                // The window takes the keyboard, then the key goes through the server's test extension.
                const std::string window = std::to_string(application->m_window->getHandle());
                m_server.run("xdotool windowfocus --sync " + window + " key p");
                sent = true;
            }
            else if (engine->m_powerState.getValue() == TPowerState::On)
            {
                switched = true;
                application->m_quit = true;
            }
        };
        EXPECT_EQ(run(*client, &block), 0);
        ASSERT_TRUE(sent);
        EXPECT_TRUE(switched) << "the power stayed off for " << client->m_frames << " frames";
    }
} // namespace
