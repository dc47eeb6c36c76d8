// The HUD's own screens laid out at 1280 x 720 and 1920 x 1080 with the shipped texts, face and key bindings, as
// whole frames of the pipe tree draw them: the spawn menu's banner with the warm-up popup and the spawn state, and
// the target panel with the names of the shipped match and a long one. Every text lies inside the window and over
// no other, and the target's name and class inside their bar. The keyboard map, a picture the data tools set, is
// checked by its generator, which stops on two of its texts that overlap.

#include "Client/Tests/HUDFrameSuite.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CCarrierComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Resources/CStringTable.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace HUDScreensLayoutTest
{
    constexpr std::uint32_t C_SHIP = 3;
    constexpr std::uint32_t C_TARGET = 6;

    // The client with the shipped strings, face and bindings, viewing ship 3 of team 0 ("Station": a carrier
    // whose bay can launch ships), and an enemy fighter 6 of a class without a name of its own.
    class HUDScreensLayoutTest : public CHUDTextFrameSuiteTest
    {
    protected:
        void beforeHUD() override
        {
            const std::string ship = m_folder / "Ship.xml";
            std::ofstream(ship) << "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                                   "<CNodeComponent><TransformNode/></CNodeComponent><CCarrierComponent/></Ship>";
            const std::string fighter = m_folder / "Fighter.xml";
            std::ofstream(fighter) << "<Fighter><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent></Fighter>";
            const std::string list = m_folder / "ActorsList.xml";
            std::ofstream(list) << "<ActorsList><ActorType ClassName='Ship' ConfigFile='" << ship
                                << "'/><ActorType ClassName='Fighter' ConfigFile='" << fighter << "'/></ActorsList>";
            m_actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            ASSERT_TRUE(m_actors->loadActorClasses(CString(list.c_str())));
            m_client->m_actorManager = m_actors.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_ship = m_actors->createActor(C_SHIP, m_actors->findActorClass("Ship"));
            ASSERT_NE(m_ship, nullptr);
            (*m_ship->getComponent<CActorComponent>())->m_teamID.setStoredValues(0);
            attach(new CBodyComponent());
            CModulesComponent* modules = attach(new CModulesComponent());
            SModuleData bay;
            bay.m_class = TModuleClass::CarrierSpawn;
            modules->m_modules.add(std::move(bay));

            // The shipped strings name the shipped face: the UI manager made again takes it.
            m_application->m_stringTable = CRefPtr<CStringTable>::adopt(new CStringTable());
            ASSERT_TRUE(m_application->m_stringTable->loadXML(CString("$Dev/Localization/en/Strings.xml")));
            m_client->m_uiManager = nullptr;
            m_client->m_uiManager = CRefPtr<CClientUIManager>::adopt(new CClientUIManager(m_client.get()));
            CXML profile("$Dev/Profiles/Qwerty.xml");
            m_application->m_inputMapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
            CString error;
            ASSERT_TRUE(m_application->m_inputMapper->loadXML(profile.getRoot(), error)) << error.getBuffer();
        }

        void TearDown() override
        {
            m_ship = nullptr;
            if (m_actors != nullptr)
            {
                m_actors->removeAllActors();
            }
            m_client->m_actorManager = nullptr;
            m_client->m_player = nullptr;
            m_application->m_inputMapper = nullptr;
            m_application->m_stringTable = nullptr;
            m_actors = nullptr;
            CHUDTextFrameSuiteTest::TearDown();
        }

        template <class T>
        T* attach(T* component)
        {
            component->setEntityManager(m_ship->m_entityMgr.get(), getComponentTypeID<T>());
            m_ship->addComponent(component);
            component->release();
            return component;
        }

        // A pipe for a window of the size, the ship viewed and controlled, the fighter known.
        void window(std::uint32_t width, std::uint32_t height)
        {
            if (m_pipe != nullptr)
            {
                m_pipe->endBatch();
            }
            m_client->m_uiManager->resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
            setUpHUD(width, height);
            CClientPlayer& player = *m_client->m_player;
            player.m_playerTeamID = 0;
            player.m_viewedActorID = C_SHIP;
            player.m_controlledActorID = C_SHIP;
            const SVec3DD far(0.0, 0.0, -1.0e7);
            CIndicatorsManager& indicators = *m_pipe->getIndicators();
            indicators.addIndicator(C_SHIP, far, m_actors->findActorClass("Ship"), 1, 0, CString("Station"), 10.0f, 0);
            indicators.addIndicator(C_TARGET, far, m_actors->findActorClass("Fighter"), 1, 1, CString("Fighter"), 10.0f,
                                    0);
            m_pipe->m_hudLevel = 2;
        }

        // The texts a whole frame drew.
        std::vector<SHUDTextBox> texts()
        {
            std::vector<SHUDTextBox> boxes;
            m_pipe->m_textBoxes = &boxes;
            drawFrame(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
            m_pipe->m_textBoxes = nullptr;
            return boxes;
        }

        // Texts outside the window or over another, as lines; empty when there are none.
        std::string faults(const std::vector<SHUDTextBox>& boxes) const
        {
            constexpr float C_SLACK = 1.0f;
            std::ostringstream out;
            for (std::size_t i = 0; i < boxes.size(); ++i)
            {
                const SHUDTextBox& a = boxes[i];
                if (a.m_left < -C_SLACK || a.m_top < -C_SLACK || a.m_right > static_cast<float>(m_width) + C_SLACK ||
                    a.m_bottom > static_cast<float>(m_height) + C_SLACK)
                {
                    out << "\"" << a.m_text.getBuffer() << "\" leaves the window\n";
                }
                for (std::size_t j = i + 1; j < boxes.size(); ++j)
                {
                    const SHUDTextBox& b = boxes[j];
                    if (std::min(a.m_right, b.m_right) - std::max(a.m_left, b.m_left) > C_SLACK &&
                        std::min(a.m_bottom, b.m_bottom) - std::max(a.m_top, b.m_top) > C_SLACK)
                    {
                        out << "\"" << a.m_text.getBuffer() << "\" over \"" << b.m_text.getBuffer() << "\"\n";
                    }
                }
            }
            return out.str();
        }

        static const SHUDTextBox* find(const std::vector<SHUDTextBox>& boxes, const std::string& text)
        {
            for (const SHUDTextBox& box : boxes)
            {
                if (text == box.m_text.getBuffer())
                {
                    return &box;
                }
            }
            return nullptr;
        }

        CRefPtr<CClientActorManager> m_actors;
        CRefPtr<CMyEntity> m_ship;
    };

    TEST_F(HUDScreensLayoutTest, TheSpawnMenuAndTheTargetPanelKeepTheirTextsApartAt720pAnd1080p)
    {
        for (const auto& size : {std::pair<std::uint32_t, std::uint32_t>{1280, 720}, {1920, 1080}})
        {
            window(size.first, size.second);
            const std::string at = std::to_string(size.first) + " x " + std::to_string(size.second);

            // The spawn menu over the ship, its bay ready, with the warm-up popup open.
            m_client->m_stateManager->m_state = TClientState::SpawnMenu;
            m_client->m_player->m_controlledActorID = CClientPlayer::C_NONE;
            CRefPtr<CClientPopupInfo> popup = m_pipe->addPopup(0);
            popup->m_duration = CClientPopupInfo::C_LONGEST_DURATION;
            popup->m_elapsed = 2.0f;
            popup->m_visibility = 1.0f;
            popup->m_opened = true;
            const auto text = [this](const char* id)
            { return m_application->m_stringTable->lookup(CNameTag::computeHash(CString(id))); };
            popup->m_title = text("UI_Server_State_Warmup_Title");
            popup->m_text = text("UI_Server_State_Warmup_Text").replace(CString("$(Arg1)"), CString("10"));
            popup->m_footer = text("UI_Server_State_Warmup_Footer");
            std::vector<SHUDTextBox> boxes = texts();
            for (const char* shown : {"Choose your ship", "Station", "Warm-up", "Get ready", "Ships can launch"})
            {
                EXPECT_NE(find(boxes, shown), nullptr) << "\"" << shown << "\" at " << at;
            }
            EXPECT_EQ(faults(boxes), "") << "the spawn menu at " << at;
            m_pipe->m_popups.clear();

            // In game with the fighter selected, and then with a long name: the name and the class in their bar.
            m_client->m_stateManager->m_state = TClientState::Ingame;
            m_client->m_player->m_controlledActorID = C_SHIP;
            m_pipe->getTargetSelector()->m_targetActorID = static_cast<std::int32_t>(C_TARGET);
            (*m_ship->getComponent<CActorComponent>())->m_selectedActorStats.setStoredValues(0x5064);
            SClientIndicatorInfo& target = *m_pipe->getIndicators()->getIndicator(C_TARGET);
            for (const char* name : {"Fighter", "Raider Two of the Outer Ring Patrol"})
            {
                target.m_name = CString(name);
                boxes = texts();
                const SHUDTextBox* kind = find(boxes, "SMALL SHIP");
                ASSERT_NE(kind, nullptr) << name << " at " << at;
                const float left = m_pipe->hudToScreenX(1620.0f);
                const float right = m_pipe->hudToScreenX(1810.0f);
                for (const SHUDTextBox& box : boxes)
                {
                    if (box.m_top < kind->m_bottom && box.m_bottom > kind->m_top && box.m_right > left)
                    {
                        EXPECT_GE(box.m_left, left) << box.m_text.getBuffer() << " at " << at;
                        EXPECT_LE(box.m_right, right) << box.m_text.getBuffer() << " at " << at;
                    }
                }
                EXPECT_EQ(faults(boxes), "") << name << " at " << at;
            }
            m_pipe->getTargetSelector()->m_targetActorID = CClientTargetSelector::C_NONE;
        }
    }

    // The shipped keyboard map's texts as its generator places them (the picture scales as a whole with the window):
    // none over another and all inside the picture.
    TEST(HUDKeyboardMapLayoutTest, TheGeneratorPlacesNoTextOverAnother)
    {
        const std::string command =
            "/usr/bin/python3 '" ORVANE_SOURCE_DIR "/Data/Dev/Client/GUI/make_hud_textures.py' --check 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        {
            output += buffer;
        }
        EXPECT_EQ(pclose(pipe), 0) << output;
        EXPECT_EQ(output, "");
    }
} // namespace HUDScreensLayoutTest
