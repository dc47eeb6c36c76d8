// The client's input system and its navigation cursor over the client's game world: the cursor's start,
// its flight offset from the mouse and the profile's cursor events, the pointer, and the HUD position.
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CEngineComponent.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputDevice.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    constexpr float C_CURSOR_FRAME = 1.0f / 60.0f;

    // A mouse whose movement of the frame the test sets.
    class CCursorTestMouse : public CMouse
    {
    public:
        CCursorTestMouse() : CMouse(0, false) {}
        void poll(float) override {}
        void move(std::int32_t dx, std::int32_t dy)
        {
            m_dx = dx;
            m_dy = dy;
        }
    };

    // The client with its input system, a mapper holding the cursor events on the mouse axes and "View" on a
    // key, and a mouse.
    class ClientCursorTest : public CClientGameTest
    {
    protected:
        ClientCursorTest()
        {
            CApplication* application = m_world.m_application.get();
            m_savedMapper = application->m_inputMapper;
            m_savedMouse = application->m_mouse;
            application->m_inputMapper = m_mapper;
            application->m_mouse = m_mouse;
            application->m_windowWidth = 800;
            application->m_windowHeight = 600;
            bind("MouseAxisX", "MouseAxisY");
            m_mapper->addEvent(CNameTag("View"), 0, "v", "", 0, false, false, TInputEventType::ToggleButton, "", {});
            m_client->m_inputSystem = CRefPtr<CClientInputSystem>::adopt(new CClientInputSystem(m_client.get()));
        }

        ~ClientCursorTest() override
        {
            CApplication* application = m_world.m_application.get();
            application->m_inputMapper = m_savedMapper;
            application->m_mouse = m_savedMouse;
        }

        // Replaces the two cursor events.
        void bind(const char* x, const char* y)
        {
            m_mapper->reset();
            m_mapper->addEvent(CNameTag("CursorX"), 1, x, "", 0, false, false, TInputEventType::AxisX, "", {});
            m_mapper->addEvent(CNameTag("CursorY"), 1, y, "", 0, false, false, TInputEventType::AxisY, "", {});
        }

        CClientCursor& cursor() const { return *m_client->m_inputSystem->getCursor(); }

        // One frame's mouse movement through the cursor's update.
        void moveMouse(std::int32_t dx, std::int32_t dy)
        {
            m_mouse->move(dx, dy);
            cursor().update(C_CURSOR_FRAME);
            m_mouse->move(0, 0);
        }

        CRefPtr<CInputMapper> m_mapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
        CRefPtr<CCursorTestMouse> m_mouse = CRefPtr<CCursorTestMouse>::adopt(new CCursorTestMouse());
        CRefPtr<CInputMapper> m_savedMapper;
        CRefPtr<CMouse> m_savedMouse;
    };
} // namespace

TEST_F(ClientCursorTest, StartsAtTheWindowCentreAsAPointerAndNeedsAnApplication)
{
    const CClientCursor& fresh = cursor();
    EXPECT_EQ(fresh.m_position.x, 400.0f);
    EXPECT_EQ(fresh.m_position.y, 300.0f);
    EXPECT_EQ(fresh.m_offset.x, 0.0f);
    EXPECT_EQ(fresh.m_offset.y, 0.0f);
    EXPECT_TRUE(fresh.m_pointerMode);
    EXPECT_FALSE(fresh.m_joystickCursor);
    EXPECT_EQ(fresh.m_relativeGain, 5.0f);
    EXPECT_EQ(fresh.m_pointerGain, 1.0f);
    EXPECT_EQ(fresh.getHUDPosition().x, 400.0f);

    // A client without its application: the cursor's creation throws and the input system is not made.
    CRefPtr<CClient> orphan =
        CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
    EXPECT_THROW(CClientInputSystem system(orphan.get()), CInvalidArgumentException);
}

TEST_F(ClientCursorTest, InFlightTheMouseMovesTheOffsetWithinTheUnitDisc)
{
    setState(TClientState::Ingame);
    // 0.0002 x sensitivity 5 x gain 5: 600 and 800 counts would push the offset to (3, 4).
    moveMouse(600, 800);
    EXPECT_FALSE(cursor().m_pointerMode);
    EXPECT_TRUE(cursor().m_mouseCursor);
    EXPECT_NEAR(cursor().m_offset.x, 0.70710677f, 1e-6f);
    EXPECT_NEAR(cursor().m_offset.y, 0.70710677f, 1e-6f);

    // Small steps add up; down and right are positive as on the screen.
    cursor().m_offset = SVec2DF(0.0f, 0.0f);
    moveMouse(20, -40);
    moveMouse(20, 0);
    EXPECT_NEAR(cursor().m_offset.x, 0.2f, 1e-6f);
    EXPECT_NEAR(cursor().m_offset.y, -0.2f, 1e-6f);
    const SVec2DF hud = cursor().getHUDPosition();
    EXPECT_NEAR(hud.x, 960.0f + 520.0f * 0.2f, 1e-3f);
    EXPECT_NEAR(hud.y, 540.0f - 520.0f * 0.2f, 1e-3f);

    // Held "View" freezes the offset; released, it moves again.
    m_mapper->keyDown(86);
    moveMouse(100, 100);
    EXPECT_NEAR(cursor().m_offset.x, 0.2f, 1e-6f);
    m_mapper->keyUp(86);
    moveMouse(100, 0);
    EXPECT_NEAR(cursor().m_offset.x, 0.7f, 1e-6f);

    // Outside the states that show a ship the cursor is a pointer that does not follow the mouse.
    for (TClientState state : {TClientState::Menu, TClientState::Connecting, TClientState::LoggedIn, TClientState::Waiting})
    {
        setState(state);
        moveMouse(50, 50);
        EXPECT_TRUE(cursor().m_pointerMode);
        EXPECT_NEAR(cursor().m_offset.x, 0.7f, 1e-6f);
        EXPECT_EQ(cursor().m_position.x, 400.0f);
    }
}

TEST_F(ClientCursorTest, TheOffsetFreezesWhileTheControlledEngineIsOffAndResetsWithANewShip)
{
    setState(TClientState::Observing);
    spawn(0, Fighter);
    player().setControlledActor(0);
    CEngineComponent* engine = component<CEngineComponent>(m_actors.back().get());
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->m_powerState.getValue(), TPowerState::Off);
    moveMouse(100, 0);
    EXPECT_EQ(cursor().m_offset.x, 0.0f);

    engine->m_powerState.setValue(TPowerState::On);
    moveMouse(100, 0);
    EXPECT_NEAR(cursor().m_offset.x, 0.5f, 1e-6f);

    // Taking another actor centres the cursor; the same actor again changes nothing.
    player().setControlledActor(0);
    EXPECT_NEAR(cursor().m_offset.x, 0.5f, 1e-6f);
    player().setControlledActor(CClientPlayer::C_NONE);
    EXPECT_EQ(cursor().m_offset.x, 0.0f);
    EXPECT_EQ(cursor().m_offset.y, 0.0f);
}

TEST_F(ClientCursorTest, StickCursorsAndTheDeltasOfPointerAndOffset)
{
    setState(TClientState::Ingame);
    const struct
    {
        const char* x;
        const char* y;
        bool joystick;
    } bindings[] = {
        {"Joystick0Axis0", "Joystick0Axis1", true},
        {"Joystick0Axis0", "MouseAxisY", false},
        {"", "", false},
    };
    for (const auto& binding : bindings)
    {
        bind(binding.x, binding.y);
        cursor().update(C_CURSOR_FRAME);
        EXPECT_EQ(cursor().m_joystickCursor, binding.joystick) << binding.x << " " << binding.y;
        EXPECT_EQ(cursor().m_mouseCursor, !binding.joystick);
    }

    // The pointer stays inside the window, the offset inside the unit disc.
    cursor().m_pointerMode = true;
    cursor().addDelta(-1000.0f, 150.0f);
    EXPECT_EQ(cursor().m_position.x, 0.0f);
    EXPECT_EQ(cursor().m_position.y, 450.0f);
    cursor().addDelta(5000.0f, 5000.0f);
    EXPECT_EQ(cursor().m_position.x, 800.0f);
    EXPECT_EQ(cursor().m_position.y, 600.0f);
    EXPECT_EQ(cursor().getHUDPosition().x, 800.0f);
    cursor().m_pointerMode = false;
    cursor().m_offset = SVec2DF(0.0f, 0.0f);
    cursor().addDelta(-0.5f, 0.25f);
    EXPECT_EQ(cursor().m_offset.x, -0.5f);
    EXPECT_EQ(cursor().m_offset.y, 0.25f);
    cursor().addDelta(-3.0f, 0.0f);
    EXPECT_NEAR(cursor().m_offset.x, -0.9701425f, 1e-6f);
    EXPECT_NEAR(cursor().m_offset.y, 0.2425356f, 1e-6f);
}
