// The physics-history view: what a frame records, the view's keys and wheel, and its picture on the
// Direct3D 11 renderer of the stand-in, read back.

#include "ActorClassTest.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IDX11Renderer/TestSupport/SharedRendererSuite.h"
#include "IInput/CInputDevice.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "IRenderer/Windows/CWindowWin32.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "Platform/Win32/CKeyboardState.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Actor 0's and actor 1's colours, from a separate implementation of the seeded hash.
    const SColorF s_colour0(0.4900340177118778f, 0.589455634355545f, 0.9394744634628296f, 1.0f);
    const SColorF s_colour1(0.5500355176627636f, 0.11861003562808037f, 0.8082815855741501f, 1.0f);

    void expectDebugVector(const SVec3DD& v, double x, double y, double z, double tolerance = 1e-9)
    {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }

    void expectColour(const SColorF& colour, const SColorF& expected, float tolerance = 1e-6f)
    {
        EXPECT_NEAR(colour.r, expected.r, tolerance);
        EXPECT_NEAR(colour.g, expected.g, tolerance);
        EXPECT_NEAR(colour.b, expected.b, tolerance);
        EXPECT_NEAR(colour.a, expected.a, tolerance);
    }

    // A mouse whose wheel moved by the amount the test sets.
    class CWheelMouse : public CMouse
    {
    public:
        CWheelMouse() : CMouse(0, false) {}
        void poll(float) override {}
        void setWheel(float wheel) { m_wheel = wheel; }
    };

    // Virtual key, scan code and whether the scan code is extended, as the keyboard sends them.
    struct SKey
    {
        std::uint16_t virtualKey;
        std::uint16_t makeCode;
        bool extended;
    };
    constexpr SKey s_up{0x26, 0x48, true};
    constexpr SKey s_down{0x28, 0x50, true};
    constexpr SKey s_left{0x25, 0x4B, true};
    constexpr SKey s_right{0x27, 0x4D, true};
    constexpr SKey s_keypadPlus{0x6B, 0x4E, false};
    constexpr SKey s_keypadMinus{0x6D, 0x4A, false};
    constexpr SKey s_keys[] = {s_up, s_down, s_left, s_right, s_keypadPlus, s_keypadMinus};

    // A world of box-bodied actors (class 0) and actors without a body (class 1), a weapon manager, the
    // view, and a headless window whose keyboard feeds the asynchronous key state.
    class GameDebugRendererTest : public CActorClassTest
    {
    protected:
        GameDebugRendererTest()
        {
            m_world.makePhysics();
            loadClasses({"<A><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent><CNodeComponent>"
                         "<TransformNode/></CNodeComponent><CBodyComponent><PhysicsBody Type='box'>"
                         "<SidesSize X='2' Y='4' Z='6'/></PhysicsBody></CBodyComponent></A>",
                         "<B><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent><CNodeComponent>"
                         "<TransformNode/></CNodeComponent></B>"});
            m_world.m_game->m_weaponManager =
                CRefPtr<CGameWeaponManager>::adopt(new CGameWeaponManager(m_world.m_game.get()));
            m_mouse = CRefPtr<CWheelMouse>::adopt(new CWheelMouse());
            m_world.m_application->m_mouse = m_mouse;
            m_view = CRefPtr<CGameDebugRenderer>::adopt(new CGameDebugRenderer(m_world.m_game.get()));
        }

        ~GameDebugRendererTest() override
        {
            m_view = nullptr;
            m_actors.clear();
            m_world.m_application->m_mouse = nullptr;
            m_world.m_game->m_weaponManager = nullptr;
            manager().removeAllActors();
            if (m_window != nullptr)
            {
                for (const SKey& key : s_keys)
                {
                    press(key, false);
                }
                m_window->release();
                Orvane::Platform::SMessage message;
                while (Orvane::Platform::CWindowLayer::peekMessage(message, 0, 0, 0, true))
                {
                    Orvane::Platform::CWindowLayer::dispatchMessage(message);
                }
            }
            delete m_windows;
            clearKeyLatches();
        }

        static void clearKeyLatches()
        {
            for (const SKey& key : s_keys)
            {
                Orvane::Platform::getAsyncKeyState(key.virtualKey);
            }
        }

        void openWindow()
        {
            ASSERT_TRUE(Orvane::Platform::CWindowLayer::selectHeadless());
            m_windows = new CWindowManager;
            m_window = static_cast<CWindowWin32*>(m_windows->createWindow("Keys", 64, 64, 0).detach());
            m_window->show();
            m_window->processMessages();
            clearKeyLatches();
        }

        // The key goes down or up on the window's keyboard.
        void press(const SKey& key, bool down)
        {
            Orvane::Platform::SRawKeyboard raw;
            raw.makeCode = key.makeCode;
            raw.virtualKey = key.virtualKey;
            raw.flags = static_cast<std::uint16_t>((key.extended ? Orvane::Platform::RawFlags::E0 : 0) |
                                                   (down ? 0 : Orvane::Platform::RawFlags::Break));
            Orvane::Platform::CWindowLayer::injectRawKeyboard(raw);
            m_window->processMessages();
        }

        // An actor of class 0 whose node and body stand at the position, turned about Y by the angle.
        CMyEntity* boxActor(std::uint32_t id, const SVec3DD& position, float angle = 0.0f)
        {
            m_actors.push_back(manager().createActor(id, 0));
            CMyEntity* entity = m_actors.back().get();
            auto* body = static_cast<CTestPhysicsBody*>(component<CBodyComponent>(entity)->getBody());
            body->setLocalBounds(SBox3DD(SVec3DD(-1, -2, -3), SVec3DD(1, 2, 3)));
            body->setPosition(position, true);
            body->setRotation(SMatrix44F::rotationY(angle), true);
            component<CNodeComponent>(entity)->m_node->setPosition(position);
            return entity;
        }

        // Frames of the ticks, viewing actor 0.
        void recordTicks(std::uint32_t first, std::uint32_t last)
        {
            for (std::uint32_t tick = first; tick <= last; ++tick)
            {
                m_view->record(tick, 0);
            }
        }

        CRefPtr<CGameDebugRenderer> m_view;
        CRefPtr<CWheelMouse> m_mouse;
        std::vector<CRefPtr<CMyEntity>> m_actors;
        CWindowManager* m_windows = nullptr;
        CWindowWin32* m_window = nullptr;
    };
} // namespace

TEST_F(GameDebugRendererTest, FrameRecordsActorPosesBoundsColoursAndProjectilePaths)
{
    CMyEntity* ship = boxActor(0, SVec3DD(10.0, 20.0, 30.0), 0.5f);
    // The node lags behind the body and is turned the other way.
    CTransformNode* node = component<CNodeComponent>(ship)->m_node.get();
    node->setPosition(SVec3DD(9.0, 20.0, 30.0));
    node->setOrientation(SQuaternionF(SMatrix44F::rotationY(-0.5f)));
    m_actors.push_back(manager().createActor(1, 1));
    CMyEntity* other = boxActor(2, SVec3DD(-5.0, 0.0, 0.0));
    // A body of another kind records the extent of its local bounds.
    component<CBodyComponent>(other)->m_boxBody = false;

    CGameWeaponManager* weapons = m_world.m_game->m_weaponManager.get();
    CRefPtr<CGameProjectile> flying = weapons->createProjectile();
    flying->m_previousPosition = SVec3DD(1.0, 2.0, 3.0);
    flying->m_currentPosition = SVec3DD(4.0, 5.0, 6.0);
    CRefPtr<CGameProjectile> expired = weapons->createProjectile();
    expired->expire();
    CRefPtr<CGameProjectile> freed = weapons->createProjectile();
    weapons->m_projectiles[freed->m_projectileID] = nullptr;
    weapons->m_projectiles.free(freed->m_projectileID);
    freed = nullptr;

    m_view->m_enabled = true;
    m_view->record(77, 0);
    ASSERT_EQ(m_view->m_frames.getSize(), 1u);
    EXPECT_EQ(m_view->m_shownTick, 77u);
    const CGameDebugFrame& frame = *m_view->m_frames[0];
    EXPECT_EQ(frame.m_tick, 77u);
    EXPECT_EQ(frame.m_viewedActor, 0u);

    // Actor 1 has no body.
    ASSERT_EQ(frame.m_actorStates.getSize(), 2u);
    const SGameDebugActorState& state = frame.m_actorStates[0];
    EXPECT_EQ(state.actor, 0u);
    expectDebugVector(state.nodePosition, 9.0, 20.0, 30.0);
    expectDebugVector(state.bodyPosition, 10.0, 20.0, 30.0);
    const SQuaternionF turned(SMatrix44F::rotationY(0.5f));
    EXPECT_NEAR(state.bodyOrientation.squaredDifference(turned), 0.0f, 1e-10f);
    const SQuaternionF back(SMatrix44F::rotationY(-0.5f));
    EXPECT_NEAR(state.nodeOrientation.squaredDifference(back), 0.0f, 1e-10f);
    EXPECT_EQ(state.bodyBounds.getCenter().x, frame.m_actorStates[0].bodyBounds.getCenter().x);
    const SBox3DD bounds = m_actors[0]->getComponent<CBodyComponent>()[0]->getBody()->getWorldBounds();
    expectDebugVector(state.bodyBounds.min, bounds.min.x, bounds.min.y, bounds.min.z);
    expectDebugVector(state.bodyBounds.max, bounds.max.x, bounds.max.y, bounds.max.z);
    EXPECT_EQ(state.boxSize.x, 2.0f);
    EXPECT_EQ(state.boxSize.y, 4.0f);
    EXPECT_EQ(state.boxSize.z, 6.0f);
    expectColour(state.colour, s_colour0);

    EXPECT_EQ(frame.m_actorStates[1].actor, 2u);
    EXPECT_EQ(frame.m_actorStates[1].boxSize.z, 6.0f);
    const SColorF third = CGameDebugFrame::actorColour(2);
    for (float channel : {third.r, third.g, third.b})
    {
        EXPECT_GE(channel, 0.0f);
        EXPECT_LT(channel, 1.0f);
    }

    ASSERT_EQ(frame.m_projectiles.getSize(), 2u);
    expectDebugVector(frame.m_projectiles[0].previousPosition, 1.0, 2.0, 3.0);
    expectDebugVector(frame.m_projectiles[0].currentPosition, 4.0, 5.0, 6.0);
    EXPECT_FALSE(frame.m_projectiles[0].expired);
    EXPECT_TRUE(frame.m_projectiles[1].expired);

    // Actor 0 keeps its colour in a later frame, moved elsewhere.
    component<CBodyComponent>(ship)->getBody()->setPosition(SVec3DD(0.0, 0.0, 0.0), true);
    m_view->record(78, 2);
    ASSERT_EQ(m_view->m_frames.getSize(), 2u);
    expectColour(m_view->m_frames[1]->m_actorStates[0].colour, s_colour0);
    expectColour(CGameDebugFrame::actorColour(1), s_colour1);
    EXPECT_EQ(m_view->m_shownTick, 78u);
}

TEST_F(GameDebugRendererTest, FramesAreARingOfOneMinute)
{
    m_view->m_enabled = true;
    const std::uint32_t count = static_cast<std::uint32_t>(CGameDebugRenderer::C_MAX_FRAMES) + 5;
    recordTicks(1, count);
    ASSERT_EQ(m_view->m_frames.getSize(), CGameDebugRenderer::C_MAX_FRAMES);
    EXPECT_EQ(m_view->m_frames[0]->m_tick, 6u);
    EXPECT_EQ(m_view->m_frames[CGameDebugRenderer::C_MAX_FRAMES - 1]->m_tick, count);
    EXPECT_EQ(m_view->m_shownTick, count);
}

TEST_F(GameDebugRendererTest, SwitchedOffTheViewRecordsNothingAndIgnoresItsInput)
{
    openWindow();
    boxActor(0, SVec3DD(0.0, 0.0, 0.0));
    m_view->record(5, 0);
    EXPECT_TRUE(m_view->m_frames.isEmpty());
    EXPECT_EQ(m_view->m_shownTick, CGameDebugRenderer::C_NO_TICK);

    for (const SKey& key : s_keys)
    {
        press(key, true);
    }
    m_mouse->setWheel(3.0f);
    m_view->update(1.0f);
    expectDebugVector(m_view->m_viewOffset, 0.0, 0.0, 0.0);
    EXPECT_EQ(m_view->m_zoom, 1.0);
    // Nothing to draw on without a renderer, and nothing tried.
    m_view->render();
}

TEST_F(GameDebugRendererTest, ArrowKeysPanByTheZoomAndTheWheelScalesIt)
{
    openWindow();
    m_view->m_enabled = true;
    m_view->m_zoom = 2.0;
    press(s_up, true);
    press(s_right, true);
    m_view->update(0.5f);
    expectDebugVector(m_view->m_viewOffset, 1.0, 0.0, 1.0);

    // A key pressed and released between two updates still counts once.
    press(s_up, false);
    press(s_right, false);
    press(s_left, true);
    press(s_left, false);
    press(s_down, true);
    m_view->update(0.25f);
    expectDebugVector(m_view->m_viewOffset, 0.5, 0.0, 0.5);
    press(s_down, false);
    m_view->update(0.25f);
    expectDebugVector(m_view->m_viewOffset, 0.5, 0.0, 0.5);

    const struct
    {
        double zoom;
        float wheel;
        double expected;
    } cases[] = {
        {1.0, 1.0f, 0.88}, {1.0, -1.0f, 1.12}, {2.0, 0.0f, 2.0}, {0.011, 1.0f, 0.01}, {90.0, -2.0f, 100.0},
    };
    for (const auto& c : cases)
    {
        m_view->m_zoom = c.zoom;
        m_mouse->setWheel(c.wheel);
        m_view->update(0.0f);
        EXPECT_NEAR(m_view->m_zoom, c.expected, 1e-12) << c.zoom << " " << c.wheel;
    }
}

TEST_F(GameDebugRendererTest, KeypadStepsThroughTheRecordedTicksAtMostTenTimesASecond)
{
    using Clock = std::chrono::steady_clock;
    openWindow();
    m_view->m_enabled = true;
    recordTicks(100, 120);
    EXPECT_EQ(m_view->m_shownTick, 120u);
    // The first update starts the interval.
    m_view->update(0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(110));

    // Plus at the newest tick stays there.
    press(s_keypadPlus, true);
    m_view->update(0.0f);
    EXPECT_EQ(m_view->m_shownTick, 120u);
    press(s_keypadPlus, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(110));

    // Minus held for 0.35 s: a step at once and then one whenever 0.1 s has passed since the last. On a loaded
    // machine the updates come late and fewer steps fit in, so each update is judged by the clock around it
    // and around the update of the last step: a step only once 0.1 s may have passed, none missed once it had.
    press(s_keypadMinus, true);
    struct SUpdate
    {
        Clock::time_point before;
        Clock::time_point after;
        std::uint32_t tick;
    };
    std::vector<SUpdate> updates;
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(350))
    {
        SUpdate update{Clock::now(), {}, 0};
        m_view->update(0.005f);
        update.after = Clock::now();
        update.tick = m_view->m_shownTick;
        updates.push_back(update);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates[0].tick, 119u);
    // The timer's float seconds and the two clock reads are allowed a millisecond.
    const auto interval = std::chrono::milliseconds(100);
    const auto slack = std::chrono::milliseconds(1);
    const SUpdate* lastStep = &updates[0];
    for (std::size_t i = 1; i < updates.size(); ++i)
    {
        const SUpdate& update = updates[i];
        if (update.tick + 1 == lastStep->tick)
        {
            EXPECT_GE(update.after - lastStep->before + slack, interval) << "a step too soon, update " << i;
            lastStep = &update;
        }
        else
        {
            EXPECT_EQ(update.tick, lastStep->tick) << "update " << i;
            EXPECT_LT(update.before - lastStep->after, interval + slack) << "a due step was not taken, update " << i;
        }
    }

    // Never below the oldest tick.
    m_view->m_shownTick = 100;
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    m_view->update(0.0f);
    EXPECT_EQ(m_view->m_shownTick, 100u);
    press(s_keypadMinus, false);
}

namespace
{
    // The view on the suite's Direct3D 11 renderer, drawing into a target of the back buffer's size.
    class GameDebugDrawTest : public CSharedRendererSuite
    {
    protected:
        static constexpr std::uint32_t C_WIDTH = 64;
        static constexpr std::uint32_t C_HEIGHT = 48;
        // Pixels per world unit at zoom 4: the view is 8 units high.
        static constexpr double C_SCALE = C_HEIGHT / 8.0;

        static void SetUpTestSuite() { s_suite = startSharedRenderer("GameDebugDrawTests"); }
        static void TearDownTestSuite() { endSharedRenderer(s_suite); }

        void SetUp() override
        {
            ASSERT_TRUE(s_suite->m_renderer);
            m_game = CRefPtr<CTestGame>::adopt(new CTestGame());
            m_application = CRefPtr<CApplication>::adopt(new CApplication(m_game.get()));
            m_application->m_isMainApplication = false;
            m_application->m_renderer = s_suite->m_renderer;
            m_game->m_application = m_application.get();
            m_chain = new CRecordingSwapChain(C_WIDTH, C_HEIGHT);
            renderer()->setSwapChain(m_chain);
            m_target =
                renderer()->getTextureManager()->createRenderTarget(CNameTag(), C_WIDTH, C_HEIGHT, 2, 1, 0, false);
            ASSERT_TRUE(m_target) << s_suite->log();
            m_view = CRefPtr<CGameDebugRenderer>::adopt(new CGameDebugRenderer(m_game.get()));
            m_view->m_enabled = true;
            m_view->m_zoom = 4.0;
        }

        void TearDown() override
        {
            m_view = nullptr;
            m_target = nullptr;
            renderer()->setSwapChain(nullptr);
            if (m_chain != nullptr)
            {
                m_chain->release();
            }
            m_application->shutdown();
            m_application = nullptr;
            m_game = nullptr;
        }

        static C3DRenderer* renderer() { return s_suite->m_renderer.get(); }

        // A frame of the tick viewing the actor, with nothing in it yet.
        CGameDebugFrame* addFrame(std::uint32_t tick, std::uint32_t viewedActor)
        {
            m_view->m_frames.add(CRefPtr<CGameDebugFrame>::adopt(new CGameDebugFrame(m_view.get(), tick, viewedActor)));
            m_view->m_shownTick = tick;
            return m_view->m_frames[m_view->m_frames.getSize() - 1].get();
        }

        static void addActor(CGameDebugFrame* frame, std::uint32_t actor, const SVec3DD& node, const SVec3DD& body,
                             const SVec3DF& size)
        {
            SGameDebugActorState state;
            state.actor = actor;
            state.nodePosition = node;
            state.bodyPosition = body;
            state.boxSize = size;
            state.colour = CGameDebugFrame::actorColour(actor);
            frame->m_actorStates.add(state);
        }

        static void addProjectile(CGameDebugFrame* frame, const SVec3DD& from, const SVec3DD& to, bool expired)
        {
            SGameDebugProjectile projectile;
            projectile.previousPosition = from;
            projectile.currentPosition = to;
            projectile.expired = expired;
            frame->m_projectiles.add(projectile);
        }

        // The view drawn over a black target; its texels as four floats each, row after row.
        std::vector<float> draw()
        {
            if (renderer()->getFrameStatus() != 1)
            {
                renderer()->beginFrame();
            }
            CRenderTargetView* target = m_target.get();
            renderer()->setRenderTargets(1, &target, nullptr);
            renderer()->clear(true, false, false, SColorF(0.0f, 0.0f, 0.0f, 0.0f), 1.0f);
            m_view->render();
            renderer()->bindDefaultRenderTargets();
            renderer()->endFrame();
            CRefPtr<CTextureDataView> data = renderer()->getTextureManager()->createTextureDataView(
                CNameTag(), STextureDataViewDesc(), m_target->getTexture());
            CRefPtr<C2DImage> image = data->read();
            std::vector<float> texels(image->getDataSize() / sizeof(float));
            std::memcpy(texels.data(), image->getPixels(), texels.size() * sizeof(float));
            return texels;
        }

        // The pixel column and row of a world point relative to the view centre, seen from above.
        static int column(double x) { return static_cast<int>(std::floor(C_WIDTH / 2.0 + x * C_SCALE)); }
        static int row(double z) { return static_cast<int>(std::floor(C_HEIGHT / 2.0 - z * C_SCALE)); }

        // Whether a pixel within one of (x, y) has the colour.
        static bool colourNear(const std::vector<float>& texels, int x, int y, const SColorF& colour)
        {
            for (int dy = -1; dy <= 1; ++dy)
            {
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int px = x + dx;
                    const int py = y + dy;
                    if (px < 0 || py < 0 || px >= static_cast<int>(C_WIDTH) || py >= static_cast<int>(C_HEIGHT))
                    {
                        continue;
                    }
                    const float* texel = &texels[(static_cast<std::size_t>(py) * C_WIDTH + px) * 4];
                    if (std::fabs(texel[0] - colour.r) < 2e-3f && std::fabs(texel[1] - colour.g) < 2e-3f &&
                        std::fabs(texel[2] - colour.b) < 2e-3f)
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        static bool isBlack(const std::vector<float>& texels)
        {
            for (std::size_t i = 0; i < texels.size(); i += 4)
            {
                if (texels[i] != 0.0f || texels[i + 1] != 0.0f || texels[i + 2] != 0.0f)
                {
                    return false;
                }
            }
            return true;
        }

        static inline SSharedRenderer* s_suite = nullptr;
        CRefPtr<CTestGame> m_game;
        CRefPtr<CApplication> m_application;
        CRecordingSwapChain* m_chain = nullptr;
        CRefPtr<CRenderTargetView> m_target;
        CRefPtr<CGameDebugRenderer> m_view;
    };
} // namespace

TEST_F(GameDebugDrawTest, ActorsAreTwoBoxesAndProjectilesLinesTopDownAroundTheViewedActor)
{
    const SVec3DD centre(100.0, 5.0, 200.0);
    CGameDebugFrame* frame = addFrame(40, 0);
    // The viewed actor's body in the middle, its node 2.5 units ahead along Z.
    addActor(frame, 0, centre + SVec3DD(0.0, 0.0, 2.5), centre, SVec3DF(2.0f, 2.0f, 2.0f));
    // Another actor far above, to the left.
    addActor(frame, 1, centre + SVec3DD(-3.5, 50.0, 0.0), centre + SVec3DD(-3.5, 50.0, 0.0), SVec3DF(1.0f, 1.0f, 1.0f));
    addProjectile(frame, centre + SVec3DD(3.5, 0.0, -3.0), centre + SVec3DD(3.5, 0.0, 3.0), false);
    addProjectile(frame, centre + SVec3DD(4.5, -20.0, -3.0), centre + SVec3DD(4.5, -20.0, 3.0), true);
    const std::vector<float> texels = draw();
    ASSERT_EQ(texels.size(), C_WIDTH * C_HEIGHT * 4u);

    const SColorF bodyColour0(s_colour0.r * 0.5f, 0.0f, s_colour0.b, 1.0f);
    // The body box's edges one unit around the centre, none inside.
    EXPECT_TRUE(colourNear(texels, column(0.0), row(1.0), bodyColour0));
    EXPECT_TRUE(colourNear(texels, column(0.0), row(-1.0), bodyColour0));
    EXPECT_TRUE(colourNear(texels, column(-1.0), row(0.0), bodyColour0));
    EXPECT_TRUE(colourNear(texels, column(1.0), row(0.0), bodyColour0));
    EXPECT_FALSE(colourNear(texels, column(0.0), row(0.0), bodyColour0));
    // The node box ahead, in the actor's own colour.
    EXPECT_TRUE(colourNear(texels, column(0.0), row(3.5), s_colour0));
    EXPECT_TRUE(colourNear(texels, column(-1.0), row(2.5), s_colour0));
    // The actor far above is drawn all the same.
    EXPECT_TRUE(colourNear(texels, column(-4.0), row(0.0), SColorF(s_colour1.r * 0.5f, 0.0f, s_colour1.b, 1.0f)));
    // Flying projectiles orange-red, expired ones white.
    EXPECT_TRUE(colourNear(texels, column(3.5), row(0.0), SColorF(1.0f, 0.2f, 0.0f, 1.0f)));
    EXPECT_TRUE(colourNear(texels, column(4.5), row(0.0), SColorF(1.0f, 1.0f, 1.0f, 1.0f)));
    EXPECT_FALSE(colourNear(texels, column(4.5), row(3.8), SColorF(1.0f, 1.0f, 1.0f, 1.0f)));

    // The offset moves the centre: everything shifts the other way.
    m_view->m_viewOffset = SVec3DD(1.0, 0.0, 0.0);
    const std::vector<float> moved = draw();
    EXPECT_TRUE(colourNear(moved, column(-1.0), row(1.0), bodyColour0));
    EXPECT_TRUE(colourNear(moved, column(2.5), row(0.0), SColorF(1.0f, 0.2f, 0.0f, 1.0f)));
}

TEST_F(GameDebugDrawTest, NothingIsDrawnWithoutAShownViewedActor)
{
    CGameDebugFrame* frame = addFrame(40, 7);
    addActor(frame, 0, SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 0.0), SVec3DF(2.0f, 2.0f, 2.0f));
    addProjectile(frame, SVec3DD(-1.0, 0.0, -1.0), SVec3DD(1.0, 0.0, 1.0), false);
    // The frame's viewed actor has no state.
    EXPECT_TRUE(isBlack(draw()));

    // Its state is there, but no frame has the shown tick.
    frame->m_viewedActor = 0;
    m_view->m_shownTick = 41;
    EXPECT_TRUE(isBlack(draw()));

    // Switched off.
    m_view->m_shownTick = 40;
    m_view->m_enabled = false;
    EXPECT_TRUE(isBlack(draw()));
    m_view->m_enabled = true;
    EXPECT_FALSE(isBlack(draw()));
}
