/*
 * Drives the application object directly through its event, physics, resize, cursor and shutdown
 * entry points and checks what two recording games, the input mapper, the camera and the window
 * layer see of it. Both games write to one shared string log, so a single comparison shows which
 * calls were made, in which order and where passing on stopped. Most tests build a fresh fixture
 * without window, renderer or physics and add just the object they need. The cursor and
 * accessibility tests change state shared by the process and put it back at the end. The last
 * tests build a small ODE world and look for assertion messages logged during shutdown.
 */
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Tests/LogCapture.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include <utility>
#include "IPhysics/CPhysicsSpace.h"
#include "IRenderer/Windows/CWindow.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "IRenderer/Windows/WindowEvents.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // A game that records every call and answers as told.
    class CRecordingGame : public IGame
    {
    public:
        // Keeps the log pointer without owning it, so the log must outlive the game. The name is
        // copied and becomes the prefix of each entry, as in "a:init".
        explicit CRecordingGame(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}

        bool init(CApplication*, CXMLNode*, void*) override { return note("init", true); }
        bool querySetting(const CNameTag& name, std::uint32_t type, void* value) override
        {
            // Answers one configured name, and only for type 0, where value points at a 32-bit
            // integer. The null check comes first because a tag cannot be compared with a name
            // that was not set.
            if (m_settingName != nullptr && name == CNameTag(m_settingName) && type == 0)
            {
                *static_cast<std::int32_t*>(value) = m_settingValue;
                return note("query", true);
            }
            return note("query", false);
        }
        bool onSettingChanged(const CNameTag&, std::uint32_t type, const void* value) override
        {
            // Type 8 carries two consecutive 32-bit integers, here width then height. Other types
            // leave m_lastSize alone, since their value may point at something smaller.
            if (type == 8)
            {
                const auto* size = static_cast<const std::int32_t*>(value);
                m_lastSize = {size[0], size[1]};
            }
            return note("changed", m_takeSettings);
        }
        void shutdown() override { note("shutdown", false); }
        bool onAction(const SInputEvent&, bool) override { return note("action", m_consume); }
        bool onChar(CWindow*, const SKeyEvent&) override { return note("char", m_consume); }
        bool onKeyDown(CWindow*, const SKeyEvent&) override { return note("keydown", m_consume); }
        bool onKeyUp(CWindow*, const SKeyEvent&) override { return note("keyup", m_consume); }
        bool onMouseWheel(CWindow*, float) override { return note("wheel", m_consume); }
        bool onMouseButtonDown(CWindow*, std::uint32_t, std::uint32_t, std::uint32_t) override
        {
            return note("buttondown", m_consume);
        }
        bool onMouseButtonUp(CWindow*, std::uint32_t, std::uint32_t, std::uint32_t) override
        {
            return note("buttonup", m_consume);
        }
        void updateInput(float) override { note("updateinput", false); }
        bool onPhysicsStep(float, std::uint32_t phase) override
        {
            // The phase becomes part of the entry, so phases 0 and 2 read "physics0" and
            // "physics2" and the log tells them apart.
            return note("physics" + std::to_string(phase), m_allowPhysics);
        }
        void onPhysicsObject(CPhysicsSpace*, float) override { note("object", false); }
        std::uint32_t filterCollision(CPhysicsBody*, CPhysicsBody*) override
        {
            // The answer here is a number, not a yes or no, so the result of note is dropped and
            // m_filter is returned.
            note("filter", false);
            return m_filter;
        }
        void update(float) override { note("update", false); }
        void preRender() override { note("prerender", false); }
        void postRender() override { note("postrender", false); }

        bool m_consume = false;
        bool m_allowPhysics = true;
        bool m_takeSettings = false;
        std::uint32_t m_filter = 0;
        const char* m_settingName = nullptr;
        std::int32_t m_settingValue = 0;
        // Starts at -1 by -1, which none of the resizes use, so a size that was not announced
        // cannot pass for one that was.
        std::pair<std::int32_t, std::int32_t> m_lastSize{-1, -1};

    private:
        // Logs first and hands the answer straight back, which lets each override record and reply
        // in one expression.
        bool note(const std::string& call, bool answer)
        {
            m_log->push_back(m_name + ":" + call);
            return answer;
        }

        std::vector<std::string>* m_log;
        std::string m_name;
    };

    // Members are destroyed in reverse order: the application goes first, then the games it points
    // to, then the log the games write to. Keep the log first and the application last.
    struct SApplicationFixture
    {
        std::vector<std::string> log;
        CRecordingGame first{&log, "a"};
        CRecordingGame second{&log, "b"};
        CRefPtr<CApplication> application = CRefPtr<CApplication>::adopt(new CApplication(&first));

        // The first game came in through the constructor, so it has index 0 and is asked before
        // the second. The expected logs rely on this order.
        SApplicationFixture() { application->m_games.add(&second); }
    };

    SKeyEvent key(std::uint32_t code)
    {
        SKeyEvent event;
        event.code = code;
        return event;
    }
} // namespace

TEST(CApplicationTest, StartsWithItsInitialValues)
{
    std::vector<std::string> log;
    CRecordingGame game(&log, "a");
    CRefPtr<CApplication> application = CRefPtr<CApplication>::adopt(new CApplication(&game));
    EXPECT_EQ(application->m_games.getSize(), 1u);
    EXPECT_EQ(application->m_games[0], &game);
    EXPECT_TRUE(application->m_isMainApplication);
    EXPECT_FALSE(application->m_quit);
    EXPECT_EQ(application->m_charSet, -1);
    EXPECT_EQ(application->m_mouseMode, 0);
    EXPECT_TRUE(application->m_cursorVisible);
    EXPECT_EQ(application->m_windowWidth, 1280u);
    EXPECT_EQ(application->m_windowHeight, 720u);
    EXPECT_EQ(application->m_state, CApplication::StateSetup);
    EXPECT_TRUE(application->m_renderEnabled);
    EXPECT_NE(application->m_stringTable, nullptr);
    EXPECT_NE(application->m_defaultStringTable, nullptr);
    EXPECT_NE(application->m_actorManager, nullptr);
    // An empty log shows that construction only stores the game and does not call it.
    EXPECT_TRUE(log.empty());
}

TEST(CApplicationTest, FirstGameConsumingAKeyHidesItFromTheNextGameAndTheMapper)
{
    SApplicationFixture f;
    CRefPtr<CInputMapper> mapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
    f.application->m_inputMapper = mapper;
    f.first.m_consume = true;
    f.application->onKeyDown(nullptr, key(65));
    f.application->onChar(nullptr, key(65));
    f.application->onMouseButtonDown(nullptr, 1, 0, 0);
    // Three events give three entries and none from "b": a true answer ends the round at once for
    // keys, characters and mouse buttons alike.
    EXPECT_EQ(f.log, (std::vector<std::string>{"a:keydown", "a:char", "a:buttondown"}));

    // Capture records what reaches the mapper, so a consumed key leaves it empty.
    mapper->startKeyCapture({}, TInputEventType::ToggleButton);
    f.application->onKeyDown(nullptr, key(65));
    EXPECT_TRUE(mapper->getCapturedKeys().isEmpty());

    f.first.m_consume = false;
    f.log.clear();
    f.application->onKeyDown(nullptr, key(65));
    EXPECT_EQ(f.log, (std::vector<std::string>{"a:keydown", "b:keydown"}));
    // With the first game declining, the same key goes through both games and then into the
    // capture, which is still running from before and was empty until now.
    ASSERT_EQ(mapper->getCapturedKeys().getSize(), 1u);
    EXPECT_EQ(mapper->getCapturedKeys()[0], 65u);
}

TEST(CApplicationTest, KeysReachTheMapperWithTheirDeviceKind)
{
    // A toggle-button capture takes keyboard and mouse-button codes and skips mouse axes.
    const struct
    {
        std::uint32_t code;
        // The codes sit on both sides of the axes: 256 and 257 are skipped while 259 is taken, so
        // a plain upper limit on the code would not pass.
        bool captured;
    } cases[] = {{257, false}, {256, false}, {5, true}, {259, true}, {65, true}};
    for (const auto& c : cases)
    {
        // Each case gets its own application and mapper, because a key captured in one case would
        // still be in the list for the next.
        SApplicationFixture f;
        CRefPtr<CInputMapper> mapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
        f.application->m_inputMapper = mapper;
        mapper->startKeyCapture({}, TInputEventType::ToggleButton);
        f.application->onKeyDown(nullptr, key(c.code));
        EXPECT_EQ(!mapper->getCapturedKeys().isEmpty(), c.captured) << c.code;
    }
}

TEST(CApplicationTest, ExitAndScreenshotActionsRunOnlyWhenNoGameTakesThem)
{
    SApplicationFixture f;
    SInputEvent exitEvent;
    exitEvent.nameTag = CNameTag("Exit");
    exitEvent.name = "Exit";
    SInputEvent shot;
    shot.nameTag = CNameTag("Screenshot");
    shot.name = "Screenshot";
    SInputEvent other;
    // Carries the lowercase name only and leaves nameTag at its default, and is not taken for the
    // exit action.
    other.name = "exit";

    // With true as the last argument even the exit event is declined and m_quit stays false. The
    // same event with false is acted on further down.
    EXPECT_FALSE(CApplication::onInputAction(f.application.get(), exitEvent, true));
    EXPECT_FALSE(f.application->m_quit);
    EXPECT_FALSE(CApplication::onInputAction(f.application.get(), other, false));
    EXPECT_FALSE(f.application->m_quit);

    f.second.m_consume = true;
    // True means that somebody took the action, not that the application quit: the second game
    // consumed it, so m_quit is still false.
    EXPECT_TRUE(CApplication::onInputAction(f.application.get(), exitEvent, false));
    EXPECT_FALSE(f.application->m_quit);
    f.second.m_consume = false;

    EXPECT_TRUE(CApplication::onInputAction(f.application.get(), shot, false));
    EXPECT_TRUE(f.application->m_screenshotRequested);
    EXPECT_TRUE(CApplication::onInputAction(f.application.get(), exitEvent, false));
    EXPECT_TRUE(f.application->m_quit);
    EXPECT_EQ(f.application->m_state, CApplication::StateQuitting);
}

TEST(CApplicationTest, PhysicsCallbacksCombineTheGamesAnswers)
{
    const struct
    {
        // The pair 1 and 2 must give 2. Joining bits would give 3 and stopping at the first
        // non-zero answer would give 1, so both are ruled out. The pair 2 and 0 shows that a later
        // zero does not erase an earlier answer.
        std::uint32_t first, second, expected;
    } cases[] = {{1, 2, 2}, {0, 1, 1}, {2, 0, 2}, {0, 0, 0}};
    for (const auto& c : cases)
    {
        SApplicationFixture f;
        f.first.m_filter = c.first;
        f.second.m_filter = c.second;
        EXPECT_EQ(f.application->filterCollision(nullptr, nullptr), c.expected);
        EXPECT_EQ(f.log, (std::vector<std::string>{"a:filter", "b:filter"}));
    }

    SApplicationFixture f;
    f.first.m_allowPhysics = false;
    // The callbacks are called through the base interface, the way a physics world sees the
    // application.
    CPhysicsStep& step = *f.application;
    step.onPreStep(0.01f);
    step.onSpaceStep(nullptr, 0.01f);
    step.onPostStep(0.01f);
    // The first game's false for the physics step does not keep the second from being called,
    // unlike a consumed key. The space step arrives as "object" and not as a numbered phase.
    EXPECT_EQ(f.log, (std::vector<std::string>{"a:physics0", "b:physics0", "a:object", "b:object", "a:physics2",
                                               "b:physics2"}));

    f.application->m_games.clear();
    // Without games there is no answer to combine, and the result is 0.
    EXPECT_EQ(f.application->filterCollision(nullptr, nullptr), 0u);
}

TEST(CApplicationTest, ResizeSetsTheCameraAspectAndAnnouncesTheSize)
{
    SApplicationFixture f;
    CRefPtr<CPerspectiveCamera> camera =
        CRefPtr<CPerspectiveCamera>::adopt(new CPerspectiveCamera(CNameTag("Camera"), nullptr));
    f.application->m_overrideCamera = camera;
    // Only the second game accepts settings, so the true result below shows that one taker is
    // enough, even when the first game declines.
    f.second.m_takeSettings = true;

    EXPECT_TRUE(f.application->onResize(nullptr, 800, 400));
    // 800 divided by 400 is 2, computed from the new size and stored in the override camera.
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 2.0f);
    EXPECT_EQ(f.second.m_lastSize, (std::pair<std::int32_t, std::int32_t>{800, 400}));

    // A zero height keeps the last ratio rather than storing infinity.
    EXPECT_TRUE(f.application->onResize(nullptr, 800, 0));
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 2.0f);
    EXPECT_EQ(f.second.m_lastSize, (std::pair<std::int32_t, std::int32_t>{800, 0}));

    f.second.m_takeSettings = false;
    // No game takes the setting now, so the resize reports false although the window size was
    // valid.
    EXPECT_FALSE(f.application->onResize(nullptr, 640, 480));
}

TEST(CApplicationTest, CapturedModeClipsTheCursorToTheClientAreaOnEveryResize)
{
    namespace Platform = Orvane::Platform;
    ASSERT_TRUE(Platform::CWindowLayer::selectHeadless());
    SApplicationFixture f;
    // Without a window nothing is clipped.
    f.application->setMouseMode(1, true);
    // Taking the clips also empties the record, so whatever setMouseMode left there does not count
    // in the check below.
    Platform::CWindowLayer::takeCursorClips();
    f.application->updateCursorClip();
    EXPECT_TRUE(Platform::CWindowLayer::takeCursorClips().empty());

    CWindowManager manager;
    CRefPtr<CWindow> window = manager.createWindow("Clip", 640, 480, 0);
    window->show();
    // Handles what showing the window queued before the application becomes a listener, so that
    // the resize below is the first thing it hears.
    window->processMessages();
    f.application->m_window = window;
    window->addListener(f.application.get());

    // A resize made through the system window reaches the application, which confines the cursor to the
    // new client area in screen pixels.
    Platform::CWindowLayer::moveWindow(window->getHandle(), 40, 30, 500, 300, true);
    window->processMessages();
    Platform::SWindowInfo info;
    // Read after the move was processed, so the rectangles are those of the moved window and can
    // be compared with the clips.
    ASSERT_TRUE(Platform::CWindowLayer::getWindowInfo(window->getHandle(), info));
    // The window reports the outer size, then the client size: one clip for each.
    std::vector<Platform::SCursorClip> clips = Platform::CWindowLayer::takeCursorClips();
    ASSERT_EQ(clips.size(), 2u);
    for (const Platform::SCursorClip& clip : clips)
    {
        EXPECT_TRUE(clip.confined);
        EXPECT_EQ(clip.rect.left, info.client.left);
        EXPECT_EQ(clip.rect.top, info.client.top);
        EXPECT_EQ(clip.rect.right, info.client.right);
        EXPECT_EQ(clip.rect.bottom, info.client.bottom);
    }
    EXPECT_EQ(info.window.left, 40);
    EXPECT_EQ(info.window.top, 30);
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Asks for a point far outside on both axes. A confined cursor ends on the nearest pixel
    // inside; the bottom edge is exclusive, which is why the last row is bottom - 1.
    Platform::CWindowLayer::injectCursorPos(-100, 5000);
    Platform::CWindowLayer::getCursorPos(x, y);
    EXPECT_EQ(x, info.client.left);
    EXPECT_EQ(y, info.client.bottom - 1);

    // Free modes let it go.
    f.application->setMouseMode(2, true);
    f.application->updateCursorClip();
    f.application->setMouseMode(0, true);
    EXPECT_FALSE(f.application->onResize(window.get(), 500, 300));
    clips = Platform::CWindowLayer::takeCursorClips();
    // One release is expected from the direct call in mode 2 and one from the resize in mode 0.
    // The resize answers false because neither game takes settings here.
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_FALSE(clips[0].confined);
    EXPECT_FALSE(clips[1].confined);
    Platform::CWindowLayer::injectCursorPos(-100, 5000);
    Platform::CWindowLayer::getCursorPos(x, y);
    // With the clip released the injected position is kept as it is, where the confined cursor had
    // been moved to the left edge.
    EXPECT_EQ(x, -100);

    // The window holds the application as a listener and the application holds the window, so both
    // ties are cut before the window closes and its last messages are processed.
    window->removeListener(f.application.get());
    f.application->m_window = nullptr;
    window->close();
    window->processMessages();
}

TEST(CApplicationTest, TwoApplicationsHidingTheCursorHideItOnce)
{
    SApplicationFixture one;
    SApplicationFixture two;
    // The flag is static and shared by both applications, so the test needs it shown at the start
    // and leaves it shown for the tests that follow.
    ASSERT_TRUE(CApplication::s_cursorShown);
    one.application->setMouseMode(1, false);
    EXPECT_FALSE(CApplication::s_cursorShown);
    EXPECT_FALSE(one.application->m_cursorVisible);
    two.application->setMouseMode(1, false);
    EXPECT_FALSE(CApplication::s_cursorShown);
    // The second application shows it again; the first one's later show finds it shown.
    two.application->setMouseMode(0, true);
    EXPECT_TRUE(CApplication::s_cursorShown);
    one.application->setMouseMode(0, true);
    EXPECT_TRUE(CApplication::s_cursorShown);
    EXPECT_EQ(one.application->m_mouseMode, 0);
}

TEST(CApplicationTest, ShutdownWithEveryObjectAbsentEndsTornDown)
{
    SApplicationFixture f;
    f.application->shutdown();
    EXPECT_EQ(f.application->m_state, CApplication::StateTornDown);
    EXPECT_EQ(f.application->m_actorManager, nullptr);
    // The actor manager is released while the string table survives, so text lookups still have a
    // table after the shutdown.
    EXPECT_NE(f.application->m_stringTable, nullptr);
    // The shutdown does not call the games' own shutdown, otherwise "a:shutdown" and "b:shutdown"
    // would be here.
    EXPECT_TRUE(f.log.empty());
}

TEST(CApplicationTest, AccessibilityShortcutsAreOffWhileWindowedAndRestoredAtShutdown)
{
    using Orvane::Platform::CSystemParameters;
    using Orvane::Platform::SFilterKeys;
    using Orvane::Platform::SStickyKeys;
    SStickyKeys sticky;
    ASSERT_TRUE(CSystemParameters::systemParametersInfoA(CSystemParameters::GetStickyKeys, sizeof sticky, &sticky, 0));
    const std::uint32_t original = sticky.dwFlags;
    // Filter Keys switched on keeps its shortcut.
    SFilterKeys filter;
    ASSERT_TRUE(CSystemParameters::systemParametersInfoA(CSystemParameters::GetFilterKeys, sizeof filter, &filter, 0));
    // The whole structure is copied, not only the flags, because filter is overwritten below and
    // written back at the end.
    const SFilterKeys originalFilter = filter;
    // Together 0xD. Bit 0x1 says Filter Keys is on, and that is what must keep the application
    // from clearing 0x4 and 0x8.
    filter.dwFlags = 0x1 | 0x4 | 0x8;
    ASSERT_TRUE(CSystemParameters::systemParametersInfoA(CSystemParameters::SetFilterKeys, sizeof filter, &filter, 0));
    {
        SApplicationFixture f;
        // Set after the application exists, so the system's current flags differ from the ones it
        // saved.
        sticky.dwFlags = 0x2 | 0x4 | 0x8;
        ASSERT_TRUE(
            CSystemParameters::systemParametersInfoA(CSystemParameters::SetStickyKeys, sizeof sticky, &sticky, 0));
        // Saved at construction: the application saw the earlier flags.
        f.application->applyAccessibilityKeys();
        CSystemParameters::systemParametersInfoA(CSystemParameters::GetStickyKeys, sizeof sticky, &sticky, 0);
        // The expected value comes from the saved flags with bits 0x4 and 0x8 cleared. Working
        // from the current 0xE would give 0x2 instead.
        EXPECT_EQ(sticky.dwFlags, original & ~0xCu);
        CSystemParameters::systemParametersInfoA(CSystemParameters::GetFilterKeys, sizeof filter, &filter, 0);
        EXPECT_EQ(filter.dwFlags, 0xDu);
        f.application->shutdown();
        CSystemParameters::systemParametersInfoA(CSystemParameters::GetStickyKeys, sizeof sticky, &sticky, 0);
        EXPECT_EQ(sticky.dwFlags, original);
    }
    SStickyKeys wrongSize;
    // A structure size that does not match must be refused and not partly filled.
    wrongSize.cbSize = 4;
    EXPECT_FALSE(CSystemParameters::systemParametersInfoA(CSystemParameters::GetStickyKeys, 4, &wrongSize, 0));
    // These settings belong to the process, so the test puts back what it found.
    filter = originalFilter;
    CSystemParameters::systemParametersInfoA(CSystemParameters::SetFilterKeys, sizeof filter, &filter, 0);
}

// A secondary application with an ODE world of one box body, stepped a few times.
static std::pair<CRefPtr<CODEPhysics>, CRefPtr<CPhysicsBody>> stepWorldWithOneBody(SApplicationFixture& f)
{
    f.application->m_isMainApplication = false;
    auto physics = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(1.0f / 64.0f, 15.0f));
    f.application->m_physics = physics;
    // The space is created by the world and adopted by the application, which then holds both and
    // releases them in its shutdown.
    f.application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(physics->createSpace());
    auto body = CRefPtr<CPhysicsBody>::adopt(physics->createBoxBody(SVec3DF(1.0f, 1.0f, 1.0f), 0));
    f.application->m_physicsSpace->addBody(body.get());
    for (int i = 0; i < 3; ++i)
    {
        // Each step is as long as the world's time step, so three calls advance three whole steps.
        physics->step(1.0f / 64.0f);
    }
    // The caller gets its own references and can decide which object outlives the shutdown.
    return {physics, body};
}

// A body changed after the last step keeps its change pending; the shutdown applies it at a step boundary of its
// own, so the default space that goes finds nothing to apply outside the world's task.
TEST(CApplicationTest, ShutdownAppliesTheLastBodyChangesInsideTheWorldsTask)
{
    // Created before the fixture, so that it outlives the application and catches messages from
    // its destruction too.
    Orvane::Engine::Testing::CLogCapture log;
    SApplicationFixture f;
    auto [physics, body] = stepWorldWithOneBody(f);
    body->setLinearVelocity(SVec3DD(1.0, 0.0, 0.0), false);
    // Gives up the test's reference, leaving the world to the application, so that the shutdown
    // can really take it down. The body is kept until afterwards.
    physics = nullptr;
    f.application->shutdown();
    body = nullptr;
    EXPECT_EQ(log.read().find("Assert failed"), std::string::npos) << log.read();
}

// A projectile's ray served at the shutdown's boundary pushes the body it hit and casts the next ray: the default
// space that goes serves both inside the world's task, so neither reaches the back end outside it.
TEST(CApplicationTest, ShutdownServesWhatTheLastRaysLeftInsideTheWorldsTask)
{
    Orvane::Engine::Testing::CLogCapture log;
    SApplicationFixture f;
    auto [physics, body] = stepWorldWithOneBody(f);
    struct SShot
    {
        // The pointers are borrowed: the application holds the space and the local reference holds
        // the body while rays are being served.
        CPhysicsSpace* space = nullptr;
        CPhysicsBody* target = nullptr;
        int served = 0;
        bool inTask = true;

        static void onCast(void* context, SRayCastRequest*, std::uint32_t, CArray<SContact>*)
        {
            auto* shot = static_cast<SShot*>(context);
            // Once false the flag stays false, so one callback outside the task is enough to fail
            // the test.
            shot->inTask = shot->inTask && shot->space->getPhysics()->isInTask();
            // Only the first callback pushes the body and queues another ray. Without this test
            // each ray would queue its successor and the count would not stop at 2.
            if (++shot->served == 1)
            {
                shot->target->setLinearVelocity(SVec3DD(0.0, 5.0, 0.0), false);
                shot->space->queueRayCast(SVec3DD(0.0, 0.0, -10.0), SVec3DD(0.0, 0.0, 1.0), nullptr,
                                          TRayCastMode::Closest, 20.0, SRayCastCallback{shot, &SShot::onCast},
                                          nullptr, 0xFFFFFFFFu);
            }
        }
    } shot;
    shot.space = f.application->m_physicsSpace.get();
    shot.target = body.get();
    // No step follows, so this ray can only be served by the shutdown. It starts at z = -10 and is
    // 20 long, reaching z = 10. The callback keeps the address of shot, which therefore has to
    // live past the shutdown.
    shot.space->queueRayCast(SVec3DD(0.0, 0.0, -10.0), SVec3DD(0.0, 0.0, 1.0), nullptr, TRayCastMode::Closest, 20.0,
                             SRayCastCallback{&shot, &SShot::onCast}, nullptr, 0xFFFFFFFFu);
    physics = nullptr;
    f.application->shutdown();
    body = nullptr;
    EXPECT_EQ(shot.served, 2);
    EXPECT_TRUE(shot.inTask);
    EXPECT_EQ(log.read().find("Assert failed"), std::string::npos) << log.read();
}
