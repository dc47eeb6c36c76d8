// The UI manager and the HUD pipe in the client's start-up and frame, headless on the Direct3D 11 stand-in: made after the state
// machine at the window's size, its pipe in the application's pipe manager; each frame the GUI follows the
// cursor and is updated; the shutdown lets it go.
#include "Client/Events/CClientMenuManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CGUIPipe.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Common/SSharedServerParameters.h"
#include "IEngine/CApplication.h"
#include "IEngine/TGameSettingType.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/Controls/CGUIWindow.h"
#include "IGUI/Controls/CUIPanel.h"
#include "ISceneGraph/CScene.h"
#include "OrvaneTestPaths.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The constructor hands the source directory to the headless client and switches to the test
    // fonts before a test body runs, so they are in place before a client is made. Each test sets
    // callbacks on the client and then calls run(): afterInit checks the start-up and prepares the
    // scene, onFrame watches the frames, and what is checked after run() is the state the shutdown
    // left.
    class ClientUIStartupTest : public CHeadlessClientTest
    {
    protected:
        ClientUIStartupTest() : CHeadlessClientTest(ORVANE_SOURCE_DIR) { Orvane::Platform::Tests::useTestFonts(); }
    };

    TEST_F(ClientUIStartupTest, TheStartUpMakesTheUIManagerAndEachFrameTheGUIFollowsTheCursor)
    {
        CRefPtr<CTestClient> client = makeClient();
        client->m_quitAfter = 2;
        SSharedServerParameters block;
        // Both are declared outside the callbacks, which capture them by reference: afterInit
        // makes them and onFrame reads them. The references also keep the objects alive once the
        // GUI lets them go.
        CRefPtr<CUIPanel> hovered;
        CRefPtr<CGUIWindow> closed;
        bool sawHover = false;
        // The starting value differs from the expected 0, so the check after the run fails if
        // onFrame never records a count.
        std::size_t windowsAfterFrame = 99;
        client->afterInit = [&](CApplication* application, bool result)
        {
            // A failed ASSERT in a lambda leaves only the lambda. The test body goes on, so the
            // checks after run() are still reached.
            ASSERT_TRUE(result);
            CClientUIManager* ui = client->m_uiManager.get();
            ASSERT_NE(ui, nullptr);
            EXPECT_EQ(ui->m_guiPipe->getManager(), application->m_scene->getPipeManager());
            // The window's client size, here the user settings' 640 x 480.
            EXPECT_EQ(ui->m_width, 640);
            EXPECT_EQ(ui->m_height, 480);
            EXPECT_EQ(ui->m_guiManager->getRootPanel()->Size.getValue().y, 480.0f);
            EXPECT_STREQ(ui->m_mainFontName.getBuffer(), "Electrolize");

            // The HUD pipe hangs under the root pipe with the GUI pipe under it, coloured by the Game node's "HUD".
            CHUDPipe* hud = client->m_hudPipe.get();
            ASSERT_NE(hud, nullptr);
            EXPECT_EQ(hud->getManager(), application->m_scene->getPipeManager());
            EXPECT_GE(application->m_renderPipe->findChild(hud), 0);
            EXPECT_GE(hud->findChild(ui->m_guiPipe.get()), 0);
            // The configuration given to run() sets only X to 0.2. Green is left out there and
            // stays at 1.0.
            EXPECT_FLOAT_EQ(hud->m_color.r, 0.2f);
            EXPECT_FLOAT_EQ(hud->m_color.g, 1.0f);
            ASSERT_TRUE(hud->m_hudBuffer);
            // A new window size reaches the UI manager.
            const std::int32_t size[2] = {800, 600};
            // The value goes as a raw pointer to two 32-bit integers, width then height, and the
            // type tag must match that layout. The call returns false although the UI manager
            // takes the new height, so the result does not tell whether the size was used.
            EXPECT_FALSE(application->notifySettingChanged(CNameTag("Window.Size"), static_cast<std::uint32_t>(TGameSettingType::Vec2DI), size));
            EXPECT_EQ(ui->m_height, 600);

            // The panel covers 100 to 150 on both axes, so the cursor put at (120.7, 130.2) below
            // lies inside it. Its hover flag is set only if a frame passes that position on to the
            // GUI.
            hovered = CRefPtr<CUIPanel>::adopt(new CUIPanel(ui->m_guiManager.get()));
            hovered->Position.setValue(SVec2DF(100, 100));
            hovered->Size.setValue(SVec2DF(50, 50));
            ui->m_guiManager->getRootPanel()->addContent(hovered.get());
            closed = CRefPtr<CGUIWindow>::adopt(new CGUIWindow(ui->m_guiManager.get()));
            ui->m_guiManager->getRootPanel()->addContent(closed.get());
            // Closed here but not yet removed: the window list is expected to be empty only after
            // a frame has updated the GUI.
            closed->close();
            client->m_inputSystem->getCursor()->m_position = SVec2DF(120.7f, 130.2f);
        };
        client->onFrame = [&](CApplication*)
        {
            // Only the first call, with the counter still at 0, takes the samples. Both effects
            // must therefore have happened before the callback of the very first frame.
            if (client->m_frames == 0)
            {
                sawHover = hovered->m_hover;
                windowsAfterFrame = client->m_uiManager->m_guiManager->getWindows().getSize();
            }
        };
        EXPECT_EQ(run(*client, &block, "<HUD><Color X='0.2'/></HUD>"), 0);
        EXPECT_TRUE(sawHover) << "the frame hands the cursor to the GUI";
        EXPECT_EQ(windowsAfterFrame, 0u) << "the frame updates the GUI, which drops closed windows";
        // By the time run() returns the shutdown has released the manager, so GUI state has to be
        // sampled in onFrame and not here.
        EXPECT_EQ(client->m_uiManager, nullptr);

        const std::string text = log();
        const std::size_t font = text.find("Utilizing main font: Electrolize at $Dev/Client/GUI/Fonts/Electrolize.ttf\n");
        ASSERT_NE(font, std::string::npos);
        // The order of the two log lines shows that the font was chosen before the client reported
        // that it was running.
        EXPECT_LT(font, text.find("Client: running\n"));
        hovered = nullptr;
        closed = nullptr;
    }
} // namespace

namespace
{
    TEST_F(ClientUIStartupTest, ClicksPostedToTheWindowChooseExitAndYesInTheMainMenuAndTheRunEnds)
    {
        CRefPtr<CTestClient> client = makeClient();
        // An upper bound only: the run has to end earlier through the clicks, which the check for
        // fewer than 60 frames proves.
        client->m_quitAfter = 60;
        SSharedServerParameters block;
        Orvane::Platform::WindowHandle window = 0;
        CRefPtr<CGUIWindow> dialog;
        std::int32_t stateAtEnd = -1;
        client->afterInit = [&](CApplication* application, bool result)
        {
            ASSERT_TRUE(result);
            ASSERT_NE(client->m_menuManager, nullptr) << "made with the UI manager";
            window = application->m_window->getHandle();
            client->m_menuManager->showMainMenu(true);
        };
        // Packs the point as the mouse messages expect it, x in the low 16 bits and y above them:
        // (100, 200) gives 100 + 200 * 65536 = 13107300. A negative x would spill into y's bits.
        // The messages are posted, not sent, so the click takes effect when the queue is next read
        // and not inside this call.
        const auto clickAt = [&](const SVec2DF& at)
        {
            const auto lParam = static_cast<std::intptr_t>(static_cast<int>(at.x) | (static_cast<int>(at.y) << 16));
            Orvane::Platform::CWindowLayer::postMessage(window, Orvane::Platform::Messages::LButtonDown, 1, lParam);
            Orvane::Platform::CWindowLayer::postMessage(window, Orvane::Platform::Messages::LButtonUp, 0, lParam);
        };
        // Relies on the absolute position, which is right only once a drawn frame has laid the
        // widget out. At (10, 20) with size 100 x 40 it gives (60, 40).
        const auto centreOf = [](CUIObject& object)
        {
            const SVec2DF& size = object.Size.getValue();
            return SVec2DF(object.m_absolutePosition.x + size.x * 0.5f, object.m_absolutePosition.y + size.y * 0.5f);
        };
        client->onFrame = [&](CApplication* application)
        {
            CClientMenuManager& menus = *client->m_menuManager;
            CGUIManager& gui = *client->m_uiManager->m_guiManager;
            // Overwritten each frame, so after the run it holds the state seen by the last
            // callback.
            stateAtEnd = application->m_state;
            // The drawn frames lay the widgets out: the sixth button is Exit, then the dialog's first is Yes.
            if (client->m_frames == 2)
            {
                CUIObject& exit = *menus.m_mainMenuWindow->m_content->getChildren()[5];
                clickAt(centreOf(exit));
            }
            if (dialog == nullptr && gui.getModalWindows().getSize() == 2)
            {
                // The main menu is the first modal window, so a second one at index 1 is the
                // dialog that Exit opened. Keeping a reference lets later frames use it without
                // searching again.
                dialog = gui.getModalWindows()[1];
            }
            else if (dialog != nullptr && client->m_frames % 4 == 0)
            {
                // The index counts all the dialog's children, not only its buttons, so Yes is at
                // 2. The click never falls in the frame that found the dialog, and it is repeated
                // every fourth frame until the run ends, so one that comes too early does no harm.
                clickAt(centreOf(*dialog->m_content->getChildren()[2]));
            }
        };
        EXPECT_EQ(run(*client, &block), 0);
        EXPECT_NE(dialog, nullptr) << "Exit opened the dialog";
        EXPECT_LT(client->m_frames, 60u) << "Yes ended the run";
        EXPECT_EQ(stateAtEnd, CApplication::StateQuitting);
        EXPECT_NE(log().find("User selected EXIT: YES\n"), std::string::npos);
        dialog = nullptr;
    }
} // namespace
