/*
 * Builds one in-game client on the shared test device and keeps it for a whole suite, while the
 * menu manager is made anew for every test. The fixture's SetUp borrows raw pointers from that
 * world, resets the state tests tend to change and expects an empty GUI; TearDown closes windows
 * and clears widgets so that this holds again. The pages' fixture lays a game manager, a planet
 * and an indicator table on top, after the base SetUp, and takes them off before the base
 * TearDown. The helpers send mouse input through the UI manager, find widgets by their place in
 * the tree, or draw a frame and read its pixels.
 */
#pragma once
// The menus' suites: the client in game with the test fonts, the UI manager and a HUD pipe over the GUI pipe
// (ClientMenusTest), and the star map and missions pages over a small indicator table (ClientMenuPagesTest).
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Events/CClientMenuBuilder.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientTextInput.h"
#include "Client/GUI/CGUIPipe.h"
#include "Client/GUI/HUDTeamColors.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/TestSupport/CTestMenuPage.h"
#include "Client/TestSupport/CTestPlanetActorManager.h"
#include "Client/CClientGameManager.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/GUI/HUDFormats.h"
#include "Client/GUI/Menus/CClientMapMenu.h"
#include "Client/GUI/Menus/CClientMissionMenu.h"
#include "Client/GUI/Menus/CClientShipMenu.h"
#include "Client/Game/CClientMissionManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/SLoginParameters.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"
#include "Client/Tests/ClientApplicationSuite.h"
#include "Client/Tests/GUISettle.h"
#include "OrvaneTestPaths.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"
#include "IEngine/CApplication.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/CUIBrush.h"
#include "IGUI/Controls/CGUIWindow.h"
#include "IGUI/Controls/CUIButton.h"
#include "IGUI/Controls/CUIPanel.h"
#include "IGUI/Controls/CUIScrollbar.h"
#include "IGUI/Controls/CUITextBlock.h"
#include "IGUI/Text/CUIFont.h"
#include "IKernel/Resources/CStringTable.h"
#include "CTestCertificates.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Common/GlobalNameTags.h"
#include "INetwork/CNetwork.h"
#include "Server/TestSupport/CStandInServer.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Pipes/CParticlePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Pipes/CVisibilityPipe.h"
#include "ISound/C2DSound.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>


namespace ClientMenusTest
{
    using namespace Orvane::Engine;
    using namespace Orvane::Engine::Testing;

    // A missing brush gives -1 in all four components, which no ordinary colour has, so a
    // comparison fails with a readable value instead of dereferencing null.
    inline SVec4DF colorOf(const CRefPtr<CUIBrush>& brush)
    {
        return brush != nullptr ? brush->getColor() : SVec4DF(-1.0f, -1.0f, -1.0f, -1.0f);
    }

    // Compares component by component within 1e-5, so rounding in float colours does not fail a
    // test. The checks are non-fatal: all components that differ are reported, with the caller's
    // text.
    inline void expectColor(const SVec4DF& actual, const SVec4DF& expected, const std::string& what)
    {
        EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
        EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
        EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
        EXPECT_NEAR(actual.w, expected.w, 1e-5f) << what;
    }

    // Once for the suite: the client in game with the test fonts, the UI manager, a HUD pipe over the GUI pipe
    // under a root pipe with a back buffer and a camera, a player, the project's sounds on a sound manager without
    // a library and a string table of some of the menus' texts. Each test gets a menu manager of its own.
    struct SMenusWorld : SClientApplication
    {
        // The order matters: start() comes first because the client, application and scene used
        // below belong to the base. It can be given m_folder and m_entities since members are
        // built before the constructor's body runs.
        explicit SMenusWorld(CDX11Renderer* renderer)
        {
            start(renderer, m_folder, m_entities);
            m_application->m_antiAliasingQuality = 0;
            renderer->setViewport(SViewport(1920.0f, 1080.0f));

            // Made before the HUD pipe, which takes this manager's GUI pipe as its child further
            // down.
            m_client->m_uiManager = CRefPtr<CClientUIManager>::adopt(new CClientUIManager(m_client.get()));
            m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            // The application gets the sound manager before the audio manager is made and loads
            // its configuration; the destructor undoes this the other way round.
            m_sound = CRefPtr<CTestSound>::adopt(new CTestSound());
            m_application->m_soundManager = m_sound.get();
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            // The result is only stored: a fatal gtest assertion returns from its function and
            // cannot be used in a constructor. SetUp asserts it, as it does m_stringsLoaded.
            m_audioLoaded = m_client->m_audioManager->load("$Dev/Config/Audio.xml");
            // The stream is a temporary, destroyed at the end of this statement, so the file is
            // flushed and closed before loadCSV opens it. Giving it a name would leave it open
            // during the read. Each line is a key and its text, split by the semicolon passed to
            // loadCSV.
            std::ofstream(m_folder / "Menus.csv") << "UI_Menu_Info_Credits;Credits $(Arg1)\n"
                                                     "UI_Menu_Main_Exit;Exit\n"
                                                     "UI_Menu_Main_Exit_ToolTip;Leave the game\n"
                                                     "UI_Menu_Exit_Descr;Really leave?\n";
            m_application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
            m_stringsLoaded =
                m_application->m_stringTable->loadCSV(CString((m_folder / "Menus.csv").c_str()), CString(";"));

            // The tree is root, then HUD pipe, then GUI pipe, so preparing and rendering the root
            // in drawHUDBuffer reaches both. The client shares the HUD pipe, and that reference
            // has to be cleared as well on the way down.
            m_pipe = CRefPtr<CHUDPipe>::adopt(new CHUDPipe(m_client.get()));
            m_pipe->m_fade = 1.0f;
            m_pipe->addChild(m_client->m_uiManager->m_guiPipe.get());
            m_client->m_hudPipe = m_pipe;
            m_root = CRefPtr<CRenderPipe>::adopt(new CRenderPipe(m_scene.get(), CNameTag("MenusRootPipe")));
            m_root->addChild(m_pipe.get());
            // Same size as the viewport set above and the camera's aspect ratio below; a change to
            // one needs the others changed too, and the row width in pixel().
            m_back = renderer->getTextureManager()->createRenderTarget(CNameTag("_test_menusBack"), 1920, 1080,
                                                                       CHUDPipe::C_FORMAT_SRGB, 1, 0, false);
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("MenusEye"));
            m_camera->setNearPlane(0.01f);
            m_camera->setFarPlane(1000.0f);
            m_camera->setAspectRatio(1920.0f / 1080.0f);
        }

        // Takes the world apart by hand, since the client and application hold references that the
        // members' own destruction would not clear. The pipes go before the managers they were
        // built on. stop() comes last but must still run here: the folder and entity manager given
        // to start() are destroyed before the base's destructor would run.
        ~SMenusWorld()
        {
            m_pipe->endBatch();
            m_root = nullptr;
            m_client->m_hudPipe = nullptr;
            m_pipe = nullptr;
            m_back = nullptr;
            m_camera = nullptr;
            m_client->m_audioManager = nullptr;
            m_client->m_player = nullptr;
            m_client->m_stateManager = nullptr;
            m_client->m_uiManager = nullptr;
            m_application->m_soundManager = nullptr;
            m_sound = nullptr;
            CFileUtils::removeAlias("UI");
            stop();
        }

        // Declared ahead of the other members, so it is built first and removed last.
        CTempFolder m_folder;
        CEntityManager m_entities{1};
        CRefPtr<CTestSound> m_sound;
        bool m_audioLoaded = false;
        bool m_stringsLoaded = false;
        CRefPtr<CHUDPipe> m_pipe;
        CRefPtr<CRenderPipe> m_root;
        CRefPtr<CRenderTargetView> m_back;
        CRefPtr<CPerspectiveCamera> m_camera;
    };

    // One static world serves this fixture and those derived from it. gtest runs suites one after
    // another, so each suite builds its own world and deletes it before the next one begins.
    class ClientMenusTest : public CSharedDeviceSuiteTest
    {
    public:
        static void SetUpTestSuite()
        {
            // Fonts first, then the device, then the world: the world's constructor needs
            // sharedRenderer(), which the base's set-up provides.
            Orvane::Platform::Tests::useTestFonts();
            CSharedDeviceSuiteTest::SetUpTestSuite();
            s_world = new SMenusWorld(sharedRenderer());
        }

        static void TearDownTestSuite()
        {
            // Deleted while the shared device still exists, because the world holds render targets
            // and pipes made on it.
            delete s_world;
            s_world = nullptr;
            CSharedDeviceSuiteTest::TearDownTestSuite();
        }

    protected:
        void SetUp() override
        {
            CSharedDeviceSuiteTest::SetUp();
            ASSERT_TRUE(s_world->m_audioLoaded);
            ASSERT_TRUE(s_world->m_stringsLoaded);
            // Set again for every test, as a test may have changed it: the layout test goes down
            // to 1280 x 720.
            sharedRenderer()->setViewport(SViewport(1920.0f, 1080.0f));
            // Borrowed pointers: the world owns these objects, and they stay valid until
            // TearDownTestSuite.
            m_client = s_world->m_client.get();
            m_application = s_world->m_application.get();
            m_scene = s_world->m_scene.get();
            m_pipe = s_world->m_pipe.get();
            m_sound = s_world->m_sound.get();
            m_camera = s_world->m_camera.get();
            // The client, player and application outlive a test, so the values tests may alter are
            // put back here. The pages' fixture then overrides the team with 0.
            m_client->m_stateManager->m_state = TClientState::Ingame;
            m_client->m_player->m_playerTeamID = 255;
            m_client->m_player->m_gamePlayer.m_creds.setStoredValues(0u);
            m_application->m_quit = false;
            m_application->m_state = CApplication::StateSetup;
            m_pipe->m_helpScreen = 0;
            // Shows up anything an earlier test left in the shared GUI. Checked before the new
            // menu manager is made, so that whatever it adds is not counted.
            EXPECT_EQ(gui().getWindows().getSize(), 0u);
            EXPECT_EQ(gui().getModalWindows().getSize(), 0u);
            EXPECT_EQ(gui().getCapturedScrollbar(), nullptr);
            EXPECT_EQ(gui().getRootPanel()->m_content->getChildren().getSize(), 0u);
            m_menus = CRefPtr<CClientMenuManager>::adopt(new CClientMenuManager(m_client));
            // A second reference beside m_menus; TearDown has to clear both for the manager to go.
            m_client->m_menuManager = m_menus;
            m_menus->updateLayout();
        }

        // Every window closed and every widget gone, for the next test.
        void TearDown() override
        {
            // The menus are closed through their manager while it still exists; the loop then
            // closes whatever windows remain.
            m_menus->showMainMenu(false);
            m_menus->closeGameMenu();
            for (std::uint64_t i = 0; i < gui().getWindows().getSize(); ++i)
            {
                gui().getWindows()[i]->close();
            }
            gui().getRootPanel()->clearContent();
            // An update with no time passing, after the closing and clearing and before the
            // manager is released. The next SetUp expects no windows and no content.
            gui().update(0.0f);
            m_client->m_menuManager = nullptr;
            m_menus = nullptr;
            // The leaderboard belongs to the shared pipe, so its players would otherwise appear in
            // the next test. The local index goes to -1 because the emptied list has no entry for
            // it, and refresh comes last to work from the cleared data.
            CClientLeaderboard& board = *m_pipe->getLeaderboard();
            board.m_players.clear();
            board.setLocalPlayerIndex(-1);
            board.refresh();
            m_application->m_quit = false;
            CSharedDeviceSuiteTest::TearDown();
        }

        // One frame of the pipe tree as the application runs it; the HUD buffer read back.
        std::vector<std::uint8_t> drawHUDBuffer()
        {
            // The back buffer must be bound before it is cleared, as the clear addresses target
            // slot 0. What is returned is not that back buffer but the HUD pipe's own buffer, read
            // after the frame has ended.
            C3DRenderer* renderer = sharedRenderer();
            renderer->beginFrame();
            s_world->m_root->prepare(m_camera);
            renderer->resetStates();
            CRenderTargetView* back = s_world->m_back.get();
            renderer->setRenderTargets(1, &back, nullptr);
            renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 1.0f));
            s_world->m_root->render(m_camera);
            renderer->endFrame();
            return readSubresource(*sharedDevice(),
                                   static_cast<CDX11Texture*>(m_pipe->m_hudBuffer->getTexture())->getResource(), 0);
        }

        // Four bytes per pixel, in rows of 1920 without padding: x = 10, y = 2 starts at (2 * 1920
        // + 10) * 4 = byte 15400. There is no range check, so x must stay below 1920 and y below
        // the buffer's height. The channels come back in stored order.
        static std::array<int, 4> pixel(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y)
        {
            const std::uint8_t* at = bytes.data() + (std::size_t{y} * 1920 + x) * 4;
            return {at[0], at[1], at[2], at[3]};
        }

        // Usable from SetUp onwards, once m_client is set.
        CClientUIManager& ui() const { return *m_client->m_uiManager; }
        CGUIManager& gui() const { return *ui().m_guiManager; }

        void settle() const { settleGUI(gui()); }

        // A left click at the window pixel through the UI manager's mouse entries on the laid-out GUI, then a GUI
        // update.
        void click(float x, float y)
        {
            // Positions have to be final before the click, or it could land where a widget used to
            // be.
            settle();
            // The fraction is dropped, not rounded: 640.5 becomes pixel 640.
            const int px = static_cast<int>(x);
            const int py = static_cast<int>(y);
            // The pointer moves to the spot before the button goes down, the order a real mouse
            // gives.
            ui().onMouseMove(px, py);
            ui().onMouseButtonDown(0, px, py);
            ui().onMouseButtonUp(0, px, py);
            gui().update(0.0f);
        }

        // The centre of a widget on screen, laid out first.
        static SVec2DF centreOf(CUIObject& object)
        {
            // Absolute positions follow the parents': lay out from the root down.
            std::vector<CUIObject*> chain;
            // Collected from the widget up to the root, then walked backwards below, so that each
            // parent is laid out before its child.
            for (CUIObject* at = &object; at != nullptr; at = at->getParent())
            {
                chain.push_back(at);
            }
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            {
                (*it)->layout();
            }
            // Read only after the layout, which may change both. A widget at (100, 50) of size 40
            // x 20 gives (120, 60).
            const SVec2DF& size = object.Size.getValue();
            return SVec2DF(object.m_absolutePosition.x + size.x * 0.5f, object.m_absolutePosition.y + size.y * 0.5f);
        }

        // Counts the menu bleeps the sound manager holds at this volume, so bleeps of different
        // loudness can be told apart. The manager is shared by the suite and not emptied between
        // tests, so compare the count before and after an action.
        int bleeps(float volume) const
        {
            int count = 0;
            const CPool<C2DSound*>& sounds = m_sound->get2DSounds();
            for (std::uint64_t i = 0; i < sounds.getSize(); ++i)
            {
                // A pool slot may be null and is then skipped.
                C2DSound* sound = sounds[static_cast<unsigned int>(i)];
                if (sound != nullptr && std::string(sound->getName().getBuffer()) == "event:/UI/MenuBleep" &&
                    std::fabs(sound->getVolume() - volume) < 1e-6f)
                {
                    ++count;
                }
            }
            return count;
        }

        // The stats page's frame: the last panel of the menu root.
        CUIObject* statsFrame() const
        {
            // Depends on the order in which the menu root's children were added: a panel added
            // after the stats page would be returned instead. The root must have at least one
            // child.
            const CArray<CRefPtr<CUIObject>>& parts = m_menus->m_menuRoot->m_content->getChildren();
            return parts[parts.getSize() - 1].get();
        }

        // The main menu's button i, from its window.
        CUIButton& mainMenuButton(std::uint32_t i) const
        {
            // Counts the window's children from 0. The main menu must be open and child i must be
            // a button, since the cast's result is dereferenced unchecked.
            return *dynamic_cast<CUIButton*>(m_menus->m_mainMenuWindow->m_content->getChildren()[i].get());
        }

        // Inline, so that the header can be included in several source files and they all share
        // one pointer. A pointer rather than an object, because the world can only be built once
        // the device exists.
        static inline SMenusWorld* s_world = nullptr;
        CClient* m_client = nullptr;
        CApplication* m_application = nullptr;
        CScene* m_scene = nullptr;
        CHUDPipe* m_pipe = nullptr;
        CTestSound* m_sound = nullptr;
        CPerspectiveCamera* m_camera = nullptr;
        CRefPtr<CClientMenuManager> m_menus;
    };

    // The star map and missions pages over a small indicator table: places 1 and 2 at 1.5 and 2.5 radii from planet 5, and
    // battle missions as message 39 leaves them in the mission manager. The player is on team 0.
    class ClientMenuPagesTest : public ClientMenusTest
    {
    protected:
        // The base goes first: it sets m_client, m_application and m_pipe, and the team that is
        // overridden here.
        void SetUp() override
        {
            ClientMenusTest::SetUp();
            m_client->m_player->m_playerTeamID = 0;
            // Its mission manager is where addMission puts the battles, so a fresh one also starts
            // each test without the previous test's missions.
            m_client->m_gameManager = CRefPtr<CClientGameManager>::adopt(new CClientGameManager());
            m_actors = CRefPtr<CTestPlanetActorManager>::adopt(new CTestPlanetActorManager(m_application));
            m_actors->m_planetID = 5;
            // Centre at x = 1000 and radius 100: Alpha at 1150 is 150 away, 1.5 radii, and Beta at
            // 1250 is 250 away, 2.5 radii.
            m_actors->m_planetCentre = SVec3DD(1000.0, 0.0, 0.0);
            m_actors->m_planetRadius = 100.0;
            m_client->m_actorManager = m_actors;
            CArray<SClientIndicatorInfo>& table = m_pipe->getIndicators()->getIndicators();
            // The table is indexed by actor ID, so six entries cover IDs 0 to 5. A place with a
            // higher ID needs a larger table; entries 0, 3 and 4 are not filled in.
            table.setSize(6);
            const struct
            {
                std::uint32_t id;
                const char* name;
                double x;
            } places[] = {{1, "Alpha", 1150.0}, {2, "Beta", 1250.0}, {5, "Kepra", 1000.0}};
            for (const auto& place : places)
            {
                table[place.id].m_actorID = place.id;
                table[place.id].m_name = CString(place.name);
                table[place.id].m_position = SVec3DD(place.x, 0.0, 0.0);
            }
        }

        void TearDown() override
        {
            // The indicators and the target selector belong to the suite's shared pipe and would
            // carry over into the next test. This runs before the base TearDown, which ends with
            // the shared device's own.
            m_pipe->getIndicators()->getIndicators().setSize(0);
            m_pipe->getTargetSelector()->m_targetActorID = CClientTargetSelector::C_NONE;
            m_client->m_actorManager = nullptr;
            m_client->m_gameManager = nullptr;
            m_actors = nullptr;
            ClientMenusTest::TearDown();
        }

        // The location is an actor ID from the indicator table, and strengths are indexed by team,
        // 0 to 2. For example (2, 1, 2, false, 12.9f, {10, 5, 5}, true) is battle 2 at Alpha,
        // defended by team 2, with odds hidden, 12.9 on the timer and marked critical.
        void addMission(std::uint32_t battleID, std::uint32_t location, std::uint8_t holder, bool showOdds, float timer,
                        std::array<std::int32_t, 3> strengths, bool critical)
        {
            SClientBattleMission mission;
            mission.m_battleID = battleID;
            mission.m_targetID = location;
            mission.m_defendingTeam = holder;
            mission.m_showOdds = showOdds ? 1 : 0;
            mission.m_timer = timer;
            mission.m_critical = critical ? 1 : 0;
            for (int t = 0; t < 3; ++t)
            {
                mission.m_teamValues[t] = strengths[t];
            }
            m_client->m_gameManager->m_missionManager->setBattleMission(battleID, mission);
        }

        // The manager keeps the page under a more general type; the cast reaches the list panel
        // and other members of the mission page.
        CClientMissionMenu& page() const { return *dynamic_cast<CClientMissionMenu*>(m_menus->m_missionMenu.get()); }

        // The pointers are borrowed from the list, so fetch them again after anything that may
        // rebuild it.
        std::vector<CUIButton*> rows() const { return rowsOf(*page().m_listPanel); }

        // The rows of a list, in order: the buttons among the headings' labels.
        static std::vector<CUIButton*> rowsOf(CUIPanel& list)
        {
            std::vector<CUIButton*> found;
            const CArray<CRefPtr<CUIObject>>& parts = list.m_content->getChildren();
            for (std::uint64_t i = 0; i < parts.getSize(); ++i)
            {
                // A label fails the cast and is left out, so index 0 is the first mission row even
                // when a heading stands above it.
                if (auto* button = dynamic_cast<CUIButton*>(parts[i].get()))
                {
                    found.push_back(button);
                }
            }
            return found;
        }

        // The row's texts: name, place, distance, odds or time.
        static std::vector<std::string> texts(CUIButton& row)
        {
            std::vector<std::string> found;
            // A row is a button whose content is a panel, and the texts are that panel's children;
            // children of other kinds are skipped.
            auto* panel = dynamic_cast<CUIPanel*>(row.m_content.get());
            const CArray<CRefPtr<CUIObject>>& parts = panel->m_content->getChildren();
            for (std::uint64_t i = 0; i < parts.getSize(); ++i)
            {
                if (auto* text = dynamic_cast<CUITextBlock*>(parts[i].get()))
                {
                    // Copied into a std::string, so the result stays usable after the row is gone.
                    found.emplace_back(text->Text.getValue().getBuffer());
                }
            }
            return found;
        }

        // Takes the foreground of the first child in the row's panel, which must be a control.
        // With no brush set, the result is colorOf's -1 in every component.
        static SVec4DF rowColor(CUIButton& row)
        {
            auto* panel = dynamic_cast<CUIPanel*>(row.m_content.get());
            return colorOf(dynamic_cast<CUIControl*>(panel->m_content->getChildren()[0].get())->ForegroundBrush.getValue());
        }

        // Kept under its concrete test type so that a test can move or resize the planet. The
        // client holds the same object, hence the two releases in TearDown.
        CRefPtr<CTestPlanetActorManager> m_actors;
    };
} // namespace ClientMenusTest
