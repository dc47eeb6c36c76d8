// The client's input system through the engine main, headless: made at start-up with the launcher's cursor
// sensitivity and the target scheme with its auto-throttle, the shipped profile copied into the user folder
// and loaded, and the cursor following the window layer's raw mouse motion in the frame's input step.
#include "Client/Events/CClientStateManager.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Input/CClientTargetController.h"
#include "Client/Input/InputProfileUpgrade.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Common/SSharedServerParameters.h"
#include "IEngine/CApplication.h"
#include "IRenderer/Windows/CWindow.h"
#include "IInput/CInputMapper.h"
#include "IKernel/System/CFileUtils.h"
#include "OrvaneTestPaths.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class ClientInputStartupTest : public CHeadlessClientTest
    {
    protected:
        ClientInputStartupTest() : CHeadlessClientTest(ORVANE_SOURCE_DIR) {}

        void SetUp() override
        {
            CHeadlessClientTest::SetUp();
            m_savedUser = CFileUtils::getAlias("User");
            CFileUtils::setAlias("User", CString(m_folder.path().c_str()));
        }

        void TearDown() override
        {
            CFileUtils::setAlias("User", m_savedUser);
            CHeadlessClientTest::TearDown();
        }

        CString m_savedUser;
    };

    TEST_F(ClientInputStartupTest, TheCursorTakesTheLauncherSensitivityAndFollowsTheMouseInFlight)
    {
        // As the program entry does before the launcher: the shipped profile reaches the user folder, where the
        // launcher settings' default profile name finds it.
        InputProfiles::upgradeInputProfiles(CString(m_devFolder.c_str()));
        CRefPtr<CTestClient> client = makeClient(
            "<Input><AutoThrottle>1</AutoThrottle><Cursor><Sensitivity>0.5</Sensitivity></Cursor></Input>");
        SSharedServerParameters block;
        client->m_quitAfter = 3;
        client->afterInit = [&](CApplication* application, bool result)
        {
            ASSERT_TRUE(result);
            ASSERT_NE(client->m_inputSystem, nullptr);
            const CClientCursor* cursor = client->m_inputSystem->getCursor();
            EXPECT_EQ(cursor->m_relativeGain, 5.0f);
            EXPECT_EQ(cursor->m_pointerGain, 1.0f);
            // The cursor starts at the centre of the window it is drawn in.
            ASSERT_NE(application->m_window.get(), nullptr);
            EXPECT_EQ(cursor->m_position.x, static_cast<float>(application->m_window->getClientWidth()) * 0.5f);
            EXPECT_EQ(cursor->m_position.y, static_cast<float>(application->m_window->getClientHeight()) * 0.5f);
            EXPECT_TRUE(application->m_inputMapper->isMouseAxisEvent(CNameTag("CursorX")));
            // The first scheme is the target scheme, with the launcher's auto-throttle.
            const CClientInputController* scheme = client->m_inputSystem->getController();
            EXPECT_NE(dynamic_cast<const CClientTargetController*>(scheme), nullptr);
            EXPECT_TRUE(scheme->m_autoThrottle);
            client->m_stateManager->m_state = TClientState::Ingame;
        };
        std::vector<SVec2DF> offsets;
        client->onFrame = [&](CApplication*)
        {
            offsets.push_back(client->m_inputSystem->getCursor()->m_offset);
            // Read by the next frame's input step: 0.0002 x sensitivity 5 x gain 5 would push the offset to (3, 4).
            Orvane::Platform::CWindowLayer::injectRawMouse(600, 800, 0);
        };
        EXPECT_EQ(run(*client, &block), 0);
        ASSERT_EQ(offsets.size(), 3u);
        EXPECT_EQ(offsets[0].x, 0.0f);
        EXPECT_NEAR(offsets[1].x, 0.70710677f, 1e-6f);
        EXPECT_NEAR(offsets[1].y, 0.70710677f, 1e-6f);
        // The input system goes last at shutdown.
        EXPECT_EQ(client->m_inputSystem, nullptr);
        const std::string text = log();
        EXPECT_EQ(text.find("Input mapper profile"), std::string::npos);
        EXPECT_EQ(text.find("Failed to get key code"), std::string::npos);
        EXPECT_NE(text.find("does not exist in user folder: copying from"), std::string::npos);
    }
} // namespace
