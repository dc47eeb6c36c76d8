/*
 * Checks how a client moves between its states by running a CClientStateManager on a client that
 * borrows the application of a test world. The tests drive it through setState, which switches at
 * once, requestState, which records a wish, and advance, which passes frame time until the pending
 * wish falls due. Results are read from the manager's own members, from counted log lines and from
 * flags on the client and the application. The client has no global state until setGlobalState
 * creates one, and a request to enter the game depends on it.
 */
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/SLoginParameters.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Tests/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class ClientStateManagerTest : public ::testing::Test
    {
    protected:
        // The links between client, application and manager are set by hand here, so a test starts
        // with a manager that has not been started.
        ClientStateManagerTest()
        {
            // The fixture does not create none.xml in its temporary folder.
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
            m_manager = m_client->m_stateManager.get();
        }

        ~ClientStateManagerTest() override
        {
            // The global object was built with a pointer to this client, so it is let go while the
            // client still exists. The client in turn goes before m_world, whose application it
            // points to.
            m_client->m_global = nullptr;
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
        }

        // The match's state as the server replicates it.
        void setGlobalState(std::uint8_t state)
        {
            // Built on the first call and reused after that, so a test can step through several
            // global states on one object.
            if (m_client->m_global == nullptr)
            {
                m_client->m_actorManager = m_world.m_manager.get();
                m_client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_client.get()));
            }
            ASSERT_TRUE(m_client->m_global->m_globalState.setValue(static_cast<TServerState>(state)));
        }

        // The first frame (from 1) after which the state is the given one, 0 when none is.
        std::size_t frameReaching(const std::vector<float>& frameTimes, TClientState state)
        {
            // Stops at the frame that reaches the state, so later frame times in the list are not
            // played and the caller sees the manager as that frame left it.
            for (std::size_t i = 0; i < frameTimes.size(); ++i)
            {
                m_manager->advance(frameTimes[i]);
                if (m_manager->m_state == state)
                {
                    return i + 1;
                }
            }
            return 0;
        }

        // Declared first, so it is constructed before the world and the client and outlives both.
        CLogCapture m_log;
        CTempFolder m_folder;
        // Server-side properties, so that the test can set the global state.
        CTestWorld m_world{true};
        CRefPtr<CClient> m_client;
        CClientStateManager* m_manager = nullptr;
    };

    TEST_F(ClientStateManagerTest, EveryChangeIsLoggedOnceAndRefreshesTheLighting)
    {
        // Values other than zero, so that the zeros expected below prove that setState resets
        // them.
        m_manager->m_timeInState = 3.0f;
        m_manager->m_requestDelay = 0.2f;
        m_manager->setState(TClientState::Menu);
        EXPECT_EQ(m_manager->m_state, TClientState::Menu);
        EXPECT_EQ(m_manager->m_requestedState, TClientState::Menu);
        EXPECT_EQ(m_manager->m_timeInState, 0.0f);
        EXPECT_EQ(m_manager->m_requestDelay, 0.0f);
        EXPECT_EQ(m_client->m_iblForceUpdate, 1);

        m_client->m_iblForceUpdate = 0;
        // Setting the state it already has must neither ask for new lighting nor log a second
        // line, which is why the count for state 1 below stays at one.
        m_manager->setState(TClientState::Menu);
        EXPECT_EQ(m_client->m_iblForceUpdate, 0);
        m_manager->setState(TClientState::Waiting);
        EXPECT_EQ(m_client->m_iblForceUpdate, 1);

        const std::string text = m_log.read();
        EXPECT_EQ(countOf(text, "Changed client state to: 1\n"), 1u);
        EXPECT_EQ(countOf(text, "Changed client state to: 9\n"), 1u);
    }

    TEST_F(ClientStateManagerTest, EnteringTheGameNeedsAServerThatTakesPlayers)
    {
        m_manager->requestState(TClientState::Ingame);
        EXPECT_EQ(m_manager->m_requestPending, 0) << "no global state yet";

        const struct
        {
            std::uint8_t globalState;
            bool accepted;
        } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}};
        for (const auto& test : cases)
        {
            // Clears what an accepted case leaves behind, since a request still pending from state
            // 2 would make a refusal look like an acceptance. The time of 1.0 shows that an
            // accepted request restarts the clock.
            m_manager->m_requestPending = 0;
            m_manager->m_requestedState = TClientState::None;
            m_manager->m_timeInState = 1.0f;
            setGlobalState(test.globalState);
            m_manager->requestState(TClientState::Ingame);
            // The cast to int makes a failure print the state as a number, where a std::uint8_t
            // would print as a character.
            EXPECT_EQ(m_manager->m_requestPending != 0, test.accepted) << int(test.globalState);
            if (test.accepted)
            {
                EXPECT_EQ(m_manager->m_requestedState, TClientState::Ingame);
                EXPECT_EQ(m_manager->m_requestDelay, CClientStateManager::C_REQUEST_DELAY);
                EXPECT_EQ(m_manager->m_timeInState, 0.0f);
            }
        }

        // Only entering the game is checked.
        setGlobalState(1);
        // State 1 refuses a request to enter the game, so the spawn menu request passing here
        // shows that the check depends on the requested state.
        m_manager->m_requestPending = 0;
        m_manager->requestState(TClientState::SpawnMenu);
        EXPECT_EQ(m_manager->m_requestPending, 1);
        EXPECT_EQ(m_manager->m_requestedState, TClientState::SpawnMenu);
    }

    TEST_F(ClientStateManagerTest, ARequestFallsDueInTheFrameWhoseTimesReachTheDelay)
    {
        // The cases pin the delay between 0.4999 and 0.5: 0.3 + 0.19 + 0.0099 is not yet enough,
        // and the last 0.0001 completes it. A frame longer than the rest of the delay, as in 0.49
        // then 1.0, triggers the request in that same frame.
        const struct
        {
            std::vector<float> frameTimes;
            std::size_t dueFrame;
        } cases[] = {
            {{0.5f}, 1},
            {{0.25f, 0.25f}, 2},
            {{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, 5},
            {{0.3f, 0.19f, 0.0099f, 0.0001f}, 4},
            {{0.49f, 1.0f, 1.0f}, 2},
        };
        for (const auto& test : cases)
        {
            // The previous case ended in Waiting, so the manager is put back into the menu before
            // it asks again.
            m_manager->setState(TClientState::Menu);
            m_manager->requestState(TClientState::SpawnMenu);
            EXPECT_EQ(frameReaching(test.frameTimes, TClientState::Waiting), test.dueFrame) << test.frameTimes.size();
            EXPECT_EQ(m_manager->m_requestPending, 0);
            EXPECT_EQ(m_manager->m_requestDelay, 0.0f);
        }
        // One line per case, so a request is sent once and not again in later frames.
        EXPECT_EQ(countOf(m_log.read(), "Client: sending request to spawn menu\n"), std::size(cases));
    }

    TEST_F(ClientStateManagerTest, AChangeOfStateRedirectsThePendingRequest)
    {
        // The server puts the client into the game while it asks for the spawn menu: it asks for the game.
        m_manager->setState(TClientState::Menu);
        m_manager->requestState(TClientState::SpawnMenu);
        m_manager->setState(TClientState::Ingame);
        EXPECT_EQ(m_manager->m_requestedState, TClientState::Ingame);
        EXPECT_EQ(m_manager->m_requestPending, 1);
        // One short frame is enough because setState cleared the delay. This test creates no
        // global state, so the redirected request goes out without the check that requestState
        // makes for entering the game.
        m_manager->advance(1.0f / 60.0f);
        EXPECT_EQ(m_manager->m_state, TClientState::Waiting);
        EXPECT_EQ(countOf(m_log.read(), "Client: sending request to enter the game\n"), 1u);

        // Into any other state the request is dropped.
        m_manager->requestState(TClientState::SpawnMenu);
        m_manager->setState(TClientState::Observing);
        m_manager->advance(1.0f / 60.0f);
        EXPECT_EQ(m_manager->m_state, TClientState::Observing);
        EXPECT_EQ(m_manager->m_requestedState, TClientState::Observing);
        EXPECT_EQ(m_manager->m_requestPending, 0);
    }

    TEST_F(ClientStateManagerTest, AFailedConnectKeepsTheStateAndNeedsANewRequest)
    {
        m_manager->setState(TClientState::Menu);
        m_manager->requestState(TClientState::Connecting);
        // Longer than the request delay, so the attempt to connect happens within this frame.
        // Afterwards the time in the state is 0 and not 0.6.
        m_manager->advance(0.6f);
        EXPECT_EQ(m_manager->m_state, TClientState::Menu);
        EXPECT_EQ(m_manager->m_requestPending, 0);
        EXPECT_EQ(m_manager->m_timeInState, 0.0f);
        // A second long frame shows that the failed attempt is not repeated by itself.
        m_manager->advance(1.0f);
        EXPECT_EQ(m_manager->m_state, TClientState::Menu);
    }

    TEST_F(ClientStateManagerTest, StartEntersTheMenuWithTheCursorFreeAndTheLoadingScreenOff)
    {
        CApplication* application = m_world.m_application.get();
        // The three settings start out opposite to what start must leave, so none of the checks
        // below can pass on a default.
        application->m_mouseMode = 1;
        application->m_cursorVisible = false;
        application->m_loadingScreenEnabled = true;
        m_manager->start();
        EXPECT_EQ(m_manager->m_state, TClientState::Menu);
        EXPECT_EQ(application->m_mouseMode, 0);
        EXPECT_TRUE(application->m_cursorVisible);
        EXPECT_FALSE(application->m_loadingScreenEnabled.load());
        EXPECT_EQ(countOf(m_log.read(), "Changed client state to: 1\n"), 1u);
    }
} // namespace
