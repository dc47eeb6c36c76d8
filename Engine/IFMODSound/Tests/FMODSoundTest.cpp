/*
 * Drives the FMOD-backed sound manager, its sounds, events and listeners against real library
 * objects and checks what reaches the library. The fixture writes a small text bank, creates a
 * manager and puts the library's clock under manual control, so that step() moves the library and
 * the sounds by the same amount. Two tests run the manager's own thread instead and wait for its
 * time to advance. The last test builds its manager without the fixture, on a loopback device, and
 * measures the rendered samples. A failure in the library arrives as a CException, whose text the
 * tests compare.
 */
#include "IFMODSound/CFMOD2DSound.h"
#include "IFMODSound/CFMOD3DSound.h"
#include "IFMODSound/CFMODSoundEvent.h"
#include "IFMODSound/CFMODSoundListener.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IFMODSound/CFMODUtils.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "Platform/FMOD/TestSupport/FmodTestSamples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

using namespace Orvane::Engine;

namespace FMODSoundTest
{
    namespace Fmod = Orvane::Fmod;

    // Turns an expected exception into text that can be compared. A call that returns normally
    // yields "(no exception)", which matches none of the expected messages, so a missing failure
    // fails the test as well. Exceptions not derived from CException pass through to the test
    // framework.
    std::string failureOf(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const CException& exception)
        {
            // The text is copied into the returned string here, before the exception and its
            // buffer are destroyed.
            return exception.getMessage().getBuffer();
        }
        return "(no exception)";
    }

    // Lengths are in milliseconds: Laser's 2000 reads back as 2.0 seconds. The numbers after a
    // parameter are its minimum, maximum and default, so Heat starts at 2 and stays within 0 to
    // 10. Tick has length 0 for the case of an event that is over as soon as it starts.
    const char* const s_bankText = "event event:/Weapons/Laser 2000 3d\n"
                                   "  parameter Heat 0 10 2\n"
                                   "event event:/Ambience/Wind 4000 3d\n"
                                   "event event:/Ambience/Blip 1000 3d\n"
                                   "event event:/Ambience/Tick 0 3d\n"
                                   "event event:/UI/Click 500 2d\n";

    // Gives each test its own folder, bank and manager. Members are destroyed in reverse order, so
    // the manager shuts down before its bank file's folder is removed and while the log is still
    // being captured.
    struct FMODSoundManagerTest : ::testing::Test
    {
        Testing::CLogCapture log;
        Testing::CTempFolder folder;
        std::string bankPath;
        CRefPtr<CFMODSoundManager> manager;

        void SetUp() override
        {
            bankPath = folder / "Master.bank";
            Testing::writeText(bankPath, s_bankText);
            manager = CRefPtr<CFMODSoundManager>::adopt(new CFMODSoundManager(1024, 0.001f, 1.0f, false));
            // The manual clock is set before a bank is loaded or a sound exists, so no library
            // time passes except through step(). A failed assertion in SetUp keeps the test body
            // from running.
            ASSERT_EQ(manager->getStudioSystem()->useManualClock(), Fmod::RESULT_OK);
            ASSERT_TRUE(manager->loadBank(bankPath.c_str()));
        }

        // One pass of the sound thread, with the library's clock moved as far.
        void step(float dt)
        {
            // The clock moves first, so the manager's pass already works at the new time. A failed
            // assertion here leaves only step(), not the test that called it.
            ASSERT_EQ(manager->getStudioSystem()->advanceClock(dt), Fmod::RESULT_OK);
            manager->update(dt);
        }

        static Fmod::TPlaybackState playbackOf(Fmod::CEventInstance* instance)
        {
            Fmod::TPlaybackState state = Fmod::TPlaybackState::Stopped;
            EXPECT_EQ(instance->getPlaybackState(&state), Fmod::RESULT_OK);
            return state;
        }

        // The -1 is a volume that no test expects, so a call that fails without writing a value
        // cannot pass for a correct one.
        static float volumeOf(Fmod::CEventInstance* instance)
        {
            float volume = -1.0f;
            EXPECT_EQ(instance->getVolume(&volume), Fmod::RESULT_OK);
            return volume;
        }

        static Fmod::S3DAttributes attributesOf(Fmod::CEventInstance* instance)
        {
            Fmod::S3DAttributes attributes;
            EXPECT_EQ(instance->get3DAttributes(&attributes), Fmod::RESULT_OK);
            return attributes;
        }

        // The cast is unchecked and relies on this manager creating its 3D sounds as CFMOD3DSound.
        // The result holds no reference, so the caller's CRefPtr must outlive its use.
        static CFMOD3DSound* fmod3D(const CRefPtr<C3DSound>& sound) { return static_cast<CFMOD3DSound*>(sound.get()); }
    };


// Reads the settings back from the library rather than from the manager, so it checks what was
// really passed on during construction.
TEST_F(FMODSoundManagerTest, ConstructionSetsUpTheLibrary)
{
    int rate = 0;
    Fmod::TSpeakerMode mode = Fmod::TSpeakerMode::Default;
    ASSERT_EQ(manager->getCoreSystem()->getSoftwareFormat(&rate, &mode, nullptr), Fmod::RESULT_OK);
    EXPECT_EQ(mode, Fmod::TSpeakerMode::FivePointOne);
    Fmod::SAdvancedSettings settings;
    // FMOD uses cbSize to recognise the structure, so it has to be set before the call.
    settings.cbSize = sizeof(settings);
    ASSERT_EQ(manager->getCoreSystem()->getAdvancedSettings(&settings), Fmod::RESULT_OK);
    EXPECT_FLOAT_EQ(settings.vol0VirtualVolume, 0.001f);
    int channels = 0;
    std::uint32_t coreFlags = 0;
    ASSERT_EQ(manager->getStudioSystem()->getInitSettings(&channels, nullptr, &coreFlags), Fmod::RESULT_OK);
    EXPECT_EQ(channels, 1024);
    EXPECT_EQ(coreFlags, Fmod::INIT_VOL0_BECOMES_VIRTUAL);

    // All three 3D settings are read back, because a new Doppler scale must leave the distance
    // factor and the rolloff as they were set up.
    manager->setDopplerScale(2.5f);
    float doppler = 0.0f;
    float distance = 0.0f;
    float rolloff = 0.0f;
    ASSERT_EQ(manager->getCoreSystem()->get3DSettings(&doppler, &distance, &rolloff), Fmod::RESULT_OK);
    EXPECT_FLOAT_EQ(doppler, 2.5f);
    EXPECT_FLOAT_EQ(distance, 0.001f);
    EXPECT_FLOAT_EQ(rolloff, 1.0f);
    EXPECT_FLOAT_EQ(manager->getDopplerScale(), 2.5f);

    // A second manager lives beside the fixture's one, with a library system of its own. Its last
    // argument is true, which adds the profiling flag to the one that is set in both.
    CRefPtr<CFMODSoundManager> profiled =
        CRefPtr<CFMODSoundManager>::adopt(new CFMODSoundManager(32, 1.0f, 1.0f, true));
    ASSERT_EQ(profiled->getStudioSystem()->getInitSettings(&channels, nullptr, &coreFlags), Fmod::RESULT_OK);
    EXPECT_EQ(channels, 32);
    EXPECT_EQ(coreFlags, Fmod::INIT_VOL0_BECOMES_VIRTUAL | Fmod::INIT_PROFILE_ENABLE);
    // Dropping the only reference destroys this manager now, so its "FMOD Uninitialized" line is
    // in the log before it is read. The fixture's manager is still running and cannot have written
    // it.
    profiled = nullptr;

    const std::string text = log.read();
    EXPECT_NE(text.find("FMOD Initializing..\n"), std::string::npos);
    // The units scale of 0.001 ties this line to the fixture's manager, as the second one was
    // created with 1.0.
    EXPECT_NE(text.find("FMOD Initialized: output type 0 (Auto) - units scale: 0.001 ; doppler scale: 1.000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("FMOD Uninitialized\n"), std::string::npos);
}

TEST_F(FMODSoundManagerTest, FailuresBecomeExceptionsWithTheLibrarysText)
{
    // The place passed in is made up, so that the log can be searched for exactly this file and
    // line. A code the library doesn't know, such as 4242, still throws, with a general text.
    EXPECT_EQ(failureOf([] { checkFMODResult(18, "Engine/IFMODSound/Caller", 42); }), "FMOD Error: File not found.");
    EXPECT_EQ(failureOf([] { checkFMODResult(4242, "Engine/IFMODSound/Caller", 43); }), "FMOD Error: Unknown error.");
    checkFMODResult(Fmod::RESULT_OK, "Engine/IFMODSound/Caller", 44);
    const std::string text = log.read();
    EXPECT_NE(text.find("FMOD Error 18 ('File not found.') File Engine/IFMODSound/Caller Line 42\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Assert failed: result == FMOD_OK (Engine/IFMODSound/Caller:42)"), std::string::npos);
    EXPECT_EQ(text.find("Line 44"), std::string::npos);

    // A malformed bank is the library's refusal, a missing one only a logged false.
    Testing::writeText(folder / "Broken.bank", "event event:/x\n");
    // The event line lacks its length and its 2d or 3d mark, so the file exists but cannot be
    // parsed.
    EXPECT_EQ(failureOf([&] { manager->loadBank((folder / "Broken.bank").c_str()); }),
              "FMOD Error: The bank file is malformed.");
    EXPECT_EQ(failureOf([&] { manager->add3DSound("event:/Nowhere", false); }),
              "FMOD Error: No loaded bank has an event with this path.");
    // The sound that could not be attached is gone again.
    EXPECT_EQ(manager->get3DSounds().getSize(), 0u);
}

// Follows one bank through loading, a second load, unloading and reloading, with the event cache
// checked along the way. Paths are compared exactly, while parameter names ignore case.
TEST_F(FMODSoundManagerTest, BanksLoadOnceByExactPathAndEventsAreCached)
{
    // SetUp has already loaded this path. Loading it again succeeds without adding a bank, so the
    // count stays at 1.
    EXPECT_TRUE(manager->loadBank(bankPath.c_str()));
    EXPECT_EQ(manager->getBankCount(), 1u);
    // Another spelling is another bank (here a file of its own).
    const std::string upper = folder / "MASTER.bank";
    // This needs a file system that distinguishes case. On another one the write would replace
    // Master.bank.
    Testing::writeText(upper, "event event:/Other 100 2d\n");
    EXPECT_TRUE(manager->loadBank(upper.c_str()));
    EXPECT_EQ(manager->getBankCount(), 2u);
    EXPECT_FALSE(manager->loadBank((folder / "Missing.bank").c_str()));
    EXPECT_NE(log.read().find("FMOD Manager: cannot load asset '" + (folder / "Missing.bank") + "', does not exist"),
              std::string::npos);

    CRefPtr<CFMODSoundEvent> event = manager->getEvent("event:/Weapons/Laser");
    EXPECT_EQ(manager->getEvent("event:/Weapons/Laser"), event);
    EXPECT_EQ(manager->getEventCount(), 1u);
    EXPECT_EQ(event->getParameterIndex(CNameTag("HEAT")), 0);
    EXPECT_EQ(event->getParameterIndex(CNameTag("Cold")), -1);

    // Differs from the loaded path only in case, so nothing is found and nothing is unloaded.
    EXPECT_FALSE(manager->unloadBank((folder / "master.bank").c_str()));
    EXPECT_TRUE(manager->unloadBank(bankPath.c_str()));
    EXPECT_EQ(manager->getBankCount(), 1u);
    // MASTER.bank is still loaded but has no Laser event, so an event still served from the cache
    // would show up here as a missing exception.
    EXPECT_EQ(failureOf([&] { manager->add3DSound("event:/Weapons/Laser", false); }),
              "FMOD Error: No loaded bank has an event with this path.");
    // Reloaded, its events are made anew rather than served stale from the cache.
    EXPECT_TRUE(manager->loadBank(bankPath.c_str()));
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/Weapons/Laser", false);
    EXPECT_NE(fmod3D(sound)->getInstance(), nullptr);
}

// The fade-out lies inside the event's length: with 2.0 seconds and a fade of 0.5, stopping begins
// at 1.5 and the sound is silent and stopped at 2.0.
TEST_F(FMODSoundManagerTest, AnEventEndsWithItsFadeOut)
{
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/Weapons/Laser", false);
    Fmod::CEventInstance* instance = fmod3D(sound)->getInstance();
    EXPECT_FLOAT_EQ(fmod3D(sound)->getLength(), 2.0f);
    sound->setFadeTime(0.5f);
    sound->play();
    EXPECT_EQ(playbackOf(instance), Fmod::TPlaybackState::Starting);
    float stoppingAt = -1.0f;
    float stoppedAt = -1.0f;
    float elapsed = 0.0f;
    // At most 300 passes of 0.01, or 3 seconds, which leaves a second beyond the expected end. If
    // the sound never stops, stoppedAt stays at -1 and the checks after the loop fail instead of
    // the loop hanging.
    for (int pass = 0; pass < 300 && stoppedAt < 0.0f; ++pass)
    {
        step(0.01f);
        elapsed += 0.01f;
        if (stoppingAt < 0.0f && sound->getState() == TSoundState::Stopping)
        {
            stoppingAt = elapsed;
            // The change is seen only at the end of a pass, so the play time may be off by about
            // one step of 0.01.
            EXPECT_NEAR(sound->getPlayTime(), 1.5f, 0.011f);
        }
        // The window of half a step on either side picks out the pass nearest to the middle of the
        // fade. One pass changes the volume by 0.01 / 0.5 = 0.02, which the tolerance of 0.03
        // covers.
        if (stoppingAt > 0.0f && std::abs(elapsed - stoppingAt - 0.25f) < 0.005f)
        {
            // Half-way through the fade-out, at half the volume.
            EXPECT_NEAR(volumeOf(instance), 0.5f, 0.03f);
        }
        if (sound->getState() == TSoundState::Stopped)
        {
            stoppedAt = elapsed;
        }
    }
    EXPECT_NEAR(stoppingAt, 1.5f, 0.02f);
    EXPECT_NEAR(stoppedAt - stoppingAt, 0.5f, 0.02f);
    EXPECT_EQ(playbackOf(instance), Fmod::TPlaybackState::Stopped);
}

// Shows that the sound's play time and the library's timeline may differ: the sound keeps the time
// it was given, while the timeline is held to 99% of the length.
TEST_F(FMODSoundManagerTest, PlayTimeMovesTheTimelineWithinTheEvent)
{
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/Ambience/Wind", false);
    CRefPtr<C2DSound> click = manager->add2DSound("event:/UI/Click", false);
    Fmod::CEventInstance* instance = fmod3D(sound)->getInstance();
    int position = -1;
    sound->setPlayTime(10.0f);
    ASSERT_EQ(instance->getTimelinePosition(&position), Fmod::RESULT_OK);
    // Wind lasts 4000 ms, and 99% of that is 3960. A time inside the event, such as 1.25 seconds
    // below, is passed on unchanged as 1250.
    EXPECT_EQ(position, 3960);
    EXPECT_EQ(sound->getPlayTime(), 10.0f);
    sound->setPlayTime(1.25f);
    ASSERT_EQ(instance->getTimelinePosition(&position), Fmod::RESULT_OK);
    EXPECT_EQ(position, 1250);
    sound->rewind();
    ASSERT_EQ(instance->getTimelinePosition(&position), Fmod::RESULT_OK);
    EXPECT_EQ(position, 0);

    Fmod::CEventInstance* clickInstance = static_cast<CFMOD2DSound*>(click.get())->getInstance();
    click->setPlayTime(1.0f);
    ASSERT_EQ(clickInstance->getTimelinePosition(&position), Fmod::RESULT_OK);
    // The same limit for a 2D sound: 99% of Click's 500 ms is 495.
    EXPECT_EQ(position, 495);
}

// Covers what happens when an instance ends by itself: a looping sound restarts, one that was
// played stops, and one that was never played is left alone.
TEST_F(FMODSoundManagerTest, TheLibrarysEndStopsOrRestartsASound)
{
    // Looping: the instance that reached its end starts again from 0.
    CRefPtr<C3DSound> looping = manager->add3DSound("event:/Ambience/Blip", false);
    looping->setLooping(true);
    looping->play();
    Fmod::CEventInstance* instance = fmod3D(looping)->getInstance();
    step(0.01f);
    // With the first step this makes 0.01 + 0.6 + 0.6 = 1.21 seconds, past Blip's length of 1.0.
    step(0.6f);
    step(0.6f);
    EXPECT_EQ(playbackOf(instance), Fmod::TPlaybackState::Stopped);
    // The sound sees the end at its next pass.
    step(0.01f);
    // The clock moved before the pass that restarted the sound, so both the play time and the
    // timeline still read 0.
    EXPECT_EQ(looping->getPlayTime(), 0.0f);
    EXPECT_EQ(playbackOf(instance), Fmod::TPlaybackState::Playing);
    int position = -1;
    ASSERT_EQ(instance->getTimelinePosition(&position), Fmod::RESULT_OK);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(looping->getState(), TSoundState::Playing);

    // Length 0: stopped at the first update after play.
    CRefPtr<C3DSound> tick = manager->add3DSound("event:/Ambience/Tick", false);
    tick->play();
    step(0.01f);
    EXPECT_EQ(tick->getState(), TSoundState::Stopping);
    step(0.01f);
    EXPECT_EQ(tick->getState(), TSoundState::Stopped);

    // A sound never played stays as it is: its instance was never started.
    CRefPtr<C3DSound> waiting = manager->add3DSound("event:/Ambience/Wind", true);
    CRefPtr<C2DSound> waiting2D = manager->add2DSound("event:/UI/Click", true);
    step(0.01f);
    step(0.01f);
    // An instance that was never started also reads as stopped in FMOD. Taking that for an end
    // would stop these sounds, and as they are auto-released they could vanish before their first
    // play.
    EXPECT_EQ(waiting->getState(), TSoundState::Initial);
    EXPECT_EQ(waiting2D->getState(), TSoundState::Initial);
    EXPECT_TRUE(waiting->isAutoRelease());

    // A 2D sound ends when its length has played.
    waiting2D->play();
    step(0.01f);
    EXPECT_EQ(waiting2D->getState(), TSoundState::Playing);
    // The played time is now 0.51 seconds against a length of 0.5, so the sound stops in this very
    // pass.
    step(0.5f);
    // The sound is auto-released, but the reference held here keeps the object alive so that its
    // state can still be read.
    EXPECT_EQ(waiting2D->getState(), TSoundState::Stopped);
}

// Walks a sound through fade-in, pause, resume and stop, comparing the instance with the sound
// after each change. The volume is the range's lower end plus the fade's share of its width.
TEST_F(FMODSoundManagerTest, StatesReachTheInstanceAndFadesSetItsVolume)
{
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/Ambience/Wind", false);
    Fmod::CEventInstance* instance = fmod3D(sound)->getInstance();
    sound->setNormalizedRange(SVec2DF(0.2f, 0.6f));
    sound->setFadeTime(1.0f);
    // Looping, so that the fades below do not run into the end of the event.
    sound->setLooping(true);
    sound->play();
    step(0.25f);
    // A quarter into the fade-in, mapped into 0.2 - 0.6.
    EXPECT_NEAR(volumeOf(instance), 0.3f, 1e-5f);
    step(0.75f);
    EXPECT_EQ(sound->getState(), TSoundState::Playing);
    EXPECT_NEAR(volumeOf(instance), 0.6f, 1e-5f);

    sound->pause();
    step(1.0f);
    EXPECT_EQ(sound->getState(), TSoundState::Paused);
    bool paused = false;
    // The library is paused once the fade has finished, and the volume has then reached the
    // range's lower end of 0.2, not 0.
    ASSERT_EQ(instance->getPaused(&paused), Fmod::RESULT_OK);
    EXPECT_TRUE(paused);
    EXPECT_NEAR(volumeOf(instance), 0.2f, 1e-5f);
    sound->resume();
    // No pass has run since resume(), so the instance must have been released from its pause by
    // the call itself.
    ASSERT_EQ(instance->getPaused(&paused), Fmod::RESULT_OK);
    EXPECT_FALSE(paused);
    sound->pause();
    step(1.0f);
    sound->stop();
    // Stopping from the paused state also reaches the library directly, without waiting for a
    // pass.
    EXPECT_EQ(playbackOf(instance), Fmod::TPlaybackState::Stopping);

    // Paused straight from the start: started and held.
    CRefPtr<C2DSound> click = manager->add2DSound("event:/UI/Click", false);
    Fmod::CEventInstance* clickInstance = static_cast<CFMOD2DSound*>(click.get())->getInstance();
    click->setVolume(0.4f);
    click->setPitch(1.5f);
    click->pause();
    EXPECT_EQ(playbackOf(clickInstance), Fmod::TPlaybackState::Starting);
    ASSERT_EQ(clickInstance->getPaused(&paused), Fmod::RESULT_OK);
    EXPECT_TRUE(paused);
    click->play();
    step(0.01f);
    EXPECT_NEAR(volumeOf(clickInstance), 0.4f, 1e-6f);
    float pitch = 0.0f;
    ASSERT_EQ(clickInstance->getPitch(&pitch), Fmod::RESULT_OK);
    EXPECT_EQ(pitch, 1.5f);
}

// Listener and sound share the x of 5 and the y velocity of 1, so their difference is simple: a
// position of (0, 0, 10) and a velocity of (1000, 0, 0). The limit shortens that velocity but
// keeps its direction.
TEST_F(FMODSoundManagerTest, PlacementIsRelativeToTheActiveListenerWithLimitedDoppler)
{
    CRefPtr<CSoundListener> listener = manager->addListener();
    manager->setListener(listener.get());
    listener->setPosition(SVec3DD(5.0, 0.0, 0.0));
    listener->setVelocity(SVec3DD(0.0, 1.0, 0.0));
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/Ambience/Wind", false);
    Fmod::CEventInstance* instance = fmod3D(sound)->getInstance();
    sound->setPosition(SVec3DD(5.0, 0.0, 10.0));
    sound->setVelocity(SVec3DD(1000.0, 1.0, 0.0));
    sound->setDistanceRange(SVec2DF(2.0f, 40.0f));
    float distance = 0.0f;
    ASSERT_EQ(instance->getProperty(Fmod::TEventProperty::MaximumDistance, &distance), Fmod::RESULT_OK);
    EXPECT_EQ(distance, 40.0f);

    manager->setListenerRelative(true);
    // Sends the listener to the library in the new mode. Sounds are then placed around an ear that
    // rests at the origin.
    manager->updateListeners(0.0f);
    sound->play();
    step(0.01f);
    Fmod::S3DAttributes attributes = attributesOf(instance);
    EXPECT_FLOAT_EQ(attributes.position.x, 0.0f);
    EXPECT_FLOAT_EQ(attributes.position.z, 10.0f);
    // 0.5 (the manager's limit, below the sound's 1000000) x 0.33 / Doppler scale 1.
    const double speed = std::sqrt(attributes.velocity.x * attributes.velocity.x +
                                   attributes.velocity.y * attributes.velocity.y +
                                   attributes.velocity.z * attributes.velocity.z);
    EXPECT_NEAR(speed, 0.165, 1e-6);
    // The speed alone has no direction, so the sign is checked separately.
    EXPECT_GT(attributes.velocity.x, 0.0f);
    EXPECT_EQ(attributes.forward.z, 1.0f);
    Fmod::S3DAttributes ear;
    ASSERT_EQ(manager->getStudioSystem()->getListenerAttributes(0, &ear), Fmod::RESULT_OK);
    // In relative mode the listener's own place and motion are already taken out of the sounds, so
    // sending them too would count them twice.
    EXPECT_EQ(ear.position.x, 0.0f);
    EXPECT_EQ(ear.velocity.y, 0.0f);

    // In world space the sound keeps its place and moves with the listener plus the limited speed.
    manager->setListenerRelative(false);
    sound->setDopplerLimit(0.1f);
    step(0.01f);
    attributes = attributesOf(instance);
    EXPECT_FLOAT_EQ(attributes.position.x, 5.0f);
    // The sound's own limit of 0.1 is now below the manager's 0.5: 0.1 * 0.33 = 0.033 along x. The
    // y velocity of 1 is the listener's, added back in world space.
    EXPECT_NEAR(attributes.velocity.x, 0.033f, 1e-6f);
    EXPECT_NEAR(attributes.velocity.y, 1.0f, 1e-6f);
    ASSERT_EQ(manager->getStudioSystem()->getListenerAttributes(0, &ear), Fmod::RESULT_OK);
    EXPECT_EQ(ear.position.x, 5.0f);
    EXPECT_EQ(ear.velocity.y, 1.0f);

    // Every listener is sent as listener 0, in pool order: the last one wins.
    CRefPtr<CSoundListener> second = manager->addListener();
    // This listener is not the active one, yet its values replace those of the first.
    second->setPosition(SVec3DD(-7.0, 0.0, 0.0));
    second->setOrientation(SMatrix44F::rotationY(static_cast<float>(M_PI / 2.0)));
    manager->updateListeners(0.0f);
    step(0.01f);
    ASSERT_EQ(manager->getStudioSystem()->getListenerAttributes(0, &ear), Fmod::RESULT_OK);
    EXPECT_EQ(ear.position.x, -7.0f);
    // Forward is the third row of the orientation. Comparing with the matrix itself keeps the test
    // independent of the direction in which rotationY turns.
    EXPECT_NEAR(ear.forward.x, SMatrix44F::rotationY(static_cast<float>(M_PI / 2.0))(2, 0), 1e-6f);
    // The local references end before the fixture's manager does, so the active listener is
    // cleared while it is certainly alive.
    manager->setListener(nullptr);
}

// The reverb exists only while the decay is above zero. Seconds become milliseconds, capped at
// 20000, so 30 seconds gives 20000 and 2 seconds gives 2000.
TEST_F(FMODSoundManagerTest, ListenerReverbFollowsTheDecay)
{
    CRefPtr<CSoundListener> listener = manager->addListener();
    auto* ear = static_cast<CFMODSoundListener*>(listener.get());
    listener->setReverbDecay(30.0f);
    ASSERT_NE(ear->getReverb(), nullptr);
    Fmod::SReverbProperties properties;
    ASSERT_EQ(ear->getReverb()->getProperties(&properties), Fmod::RESULT_OK);
    EXPECT_EQ(properties.decayTime, 20000.0f);
    EXPECT_EQ(properties.highCut, 14500.0f);
    EXPECT_EQ(properties.wetLevel, -8.0f);
    // Switched off behind the listener's back, to show that the next change of decay also turns
    // the reverb on again.
    ASSERT_EQ(ear->getReverb()->setActive(false), Fmod::RESULT_OK);
    listener->setReverbDecay(2.0f);
    bool active = false;
    ASSERT_EQ(ear->getReverb()->getActive(&active), Fmod::RESULT_OK);
    EXPECT_TRUE(active);
    ASSERT_EQ(ear->getReverb()->getProperties(&properties), Fmod::RESULT_OK);
    EXPECT_EQ(properties.decayTime, 2000.0f);
    listener->setReverbDecay(0.0f);
    // A decay of 0 gives the reverb up, so a pointer obtained from getReverb() must not be kept
    // across such a change.
    EXPECT_EQ(ear->getReverb(), nullptr);
}

// Heat's range is 0 to 10, so 99 is stored as 10. Setting an unknown name does nothing, and
// reading one gives 0.
TEST_F(FMODSoundManagerTest, ParametersAreFoundByNameWithoutRegardToCase)
{
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/Weapons/Laser", false);
    EXPECT_EQ(sound->getParameterIndex(CNameTag("heat")), 0);
    EXPECT_EQ(sound->getParameter(CNameTag("Heat")), 2.0f);
    sound->setParameter(CNameTag("HEAT"), 7.5f);
    EXPECT_EQ(sound->getParameterByIndex(0), 7.5f);
    sound->setParameterByIndex(0, 99.0f);
    EXPECT_EQ(sound->getParameter(CNameTag("heat")), 10.0f);
    sound->setParameter(CNameTag("Cold"), 1.0f);
    EXPECT_EQ(sound->getParameter(CNameTag("Cold")), 0.0f);
    EXPECT_EQ(sound->queryBackEnd(), 0u);
}

// The temporary references end with their statements, so from then on the manager alone keeps both
// sounds alive until they have ended.
TEST_F(FMODSoundManagerTest, AutoReleasedSoundsFreeTheirInstances)
{
    // The manager's event cache holds a reference, so the plain pointer stays valid while the bank
    // is loaded.
    CFMODSoundEvent* event = manager->getEvent("event:/UI/Click").get();
    manager->add2DSound("event:/UI/Click", true)->play();
    manager->add3DSound("event:/Ambience/Blip", true)->play();
    int count = 0;
    ASSERT_EQ(event->getDescription()->getInstanceCount(&count), Fmod::RESULT_OK);
    // Only Click's instance is counted, as Blip belongs to another event.
    EXPECT_EQ(count, 1);
    step(0.01f);
    step(0.6f);
    step(0.6f);
    // Blip's end is noticed one pass after the library reaches it, so a further pass is needed
    // before the sound can be released.
    step(0.01f);
    EXPECT_EQ(manager->getAutoReleaseCount(), 0u);
    EXPECT_EQ(manager->get3DSounds().getSize(), 0u);
    EXPECT_EQ(manager->get2DSounds().getSize(), 0u);
    ASSERT_EQ(event->getDescription()->getInstanceCount(&count), Fmod::RESULT_OK);
    EXPECT_EQ(count, 0);
}

// An exception inside a pass must not end the thread. The manager's time shows this: it can reach
// 0.05 only if passes go on after the failures.
TEST_F(FMODSoundManagerTest, TheSoundThreadOutlivesLibraryErrors)
{
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/Ambience/Wind", false);
    sound->setLooping(true);
    sound->play();
    // The bank goes while its sound plays: every pass now meets an invalid instance.
    ASSERT_TRUE(manager->unloadBank(bankPath.c_str()));
    manager->start();
    // The deadline of 10 seconds keeps a dead thread from hanging the test; the check of the time
    // then fails instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (manager->getTime() < 0.05f && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread is stopped before the time and the log are read, so neither changes during the
    // checks.
    manager->stop();
    EXPECT_GE(manager->getTime(), 0.05f);
    const std::string text = log.read();
    EXPECT_NE(text.find("Sound thread: update failed: FMOD Error: The object has been released or unloaded."),
              std::string::npos)
        << text;
}

// Creates, moves, searches and stops sounds while the sound thread updates them. Little is
// asserted, because errors in the locking would show as a crash, a hang or an exception.
TEST_F(FMODSoundManagerTest, GameThreadAndSoundThreadShareSounds)
{
    CRefPtr<CSoundListener> listener = manager->addListener();
    manager->setListener(listener.get());
    manager->start();
    for (int round = 0; round < 200; ++round)
    {
        // Even rounds create auto-released sounds and odd rounds ordinary ones, so both ways of
        // ending a sound's life meet the running thread.
        CRefPtr<C3DSound> sound = manager->add3DSound("event:/Ambience/Blip", round % 2 == 0);
        sound->setPosition(SVec3DD(round, 0.0, 1.0));
        sound->setVelocity(SVec3DD(0.0, round, 0.0));
        sound->setFadeTime(0.01f);
        sound->play();
        CRefPtr<C2DSound> click = manager->add2DSound("event:/UI/Click", true);
        click->play();
        listener->setPosition(SVec3DD(0.0, round, 0.0));
        manager->updateListeners(0.001f);
        manager->findSounds(SVec3DD(), 1000.0f, 0.0f, SVec2DF(0.0f, 10.0f), "blip", 127, nullptr);
        if (round % 3 == 0)
        {
            sound->stop();
        }
        if (round % 50 == 0)
        {
            // Rounds 0 and 100 clear the active listener and create its reverb; rounds 50 and 150
            // set the listener again and remove the reverb.
            manager->setListener(round % 100 == 0 ? nullptr : listener.get());
            manager->setDopplerLimit(0.4f);
            listener->setReverbDecay(round % 100 == 0 ? 1.0f : 0.0f);
        }
    }
    manager->setListener(nullptr);
    // The rounds may end before the sound thread's second pass (its first measures no time): wait for it.
    for (int wait = 0; wait < 500 && manager->getTime() <= 0.0f; ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    manager->stop();
    EXPECT_GT(manager->getTime(), 0.0f);
}

// The whole way from a game's sound to rendered samples: the manager on OpenAL Soft's loopback device
// (5.1: front left, front right, centre, LFE, side left, side right).
TEST(FMODSoundOutput, SoundsAreHeardWhereAndHowLoudTheGameSetsThem)
{
    Testing::CLogCapture log;
    Testing::CTempFolder folder;
    ASSERT_TRUE(Orvane::Fmod::Testing::writeSineWave(folder / "sine.wav", 500.0, 1.0));
    // The extra last field names the sample file, which lies in the same folder as the bank.
    Testing::writeText(folder / "Out.bank", "event event:/Engine 1000 3d sine.wav\n");
    Orvane::Fmod::Testing::keepOpenALOffTheHost();
    // The output is chosen while the manager is constructed, so the variable has to be set before
    // that. It is removed right after the attempt, whether that succeeded or threw, so that later
    // tests are not affected.
    setenv("ORVANE_SOUND_OUTPUT", "loopback", 1);
    CRefPtr<CFMODSoundManager> manager;
    std::string failure;
    try
    {
        manager = CRefPtr<CFMODSoundManager>::adopt(new CFMODSoundManager(64, 1.0f, 1.0f, false));
    }
    catch (const CException& exception)
    {
        // The text is kept rather than failing at once: a missing loopback device only skips the
        // test, while any other failure leaves the manager null and is reported by the assertion
        // below.
        failure = exception.getMessage().getBuffer();
    }
    unsetenv("ORVANE_SOUND_OUTPUT");
    if (failure == "FMOD Error: The output could not be opened.")
    {
        GTEST_SKIP() << "OpenAL Soft has no loopback device here";
    }
    ASSERT_TRUE(manager) << failure;
    ASSERT_TRUE(manager->loadBank((folder / "Out.bank").c_str()));
    CRefPtr<CSoundListener> listener = manager->addListener();
    manager->setListener(listener.get());
    CRefPtr<C3DSound> sound = manager->add3DSound("event:/Engine", false);
    sound->setPosition(SVec3DD(3.0, 0.0, 0.0));
    manager->updateListeners(0.0f);
    sound->play();
    // A pass of no length carries the sound's start and placement to the library before the first
    // samples are rendered.
    manager->update(0.0f);

    // Renders the next block of interleaved samples, six per frame. Successive calls continue the
    // same sound, so a change must be passed on before the block that is to show it.
    const auto render = [&](int frames) {
        std::vector<float> samples(static_cast<std::size_t>(frames) * 6);
        EXPECT_EQ(manager->getCoreSystem()->renderLoopback(samples.data(), frames), Fmod::RESULT_OK);
        return samples;
    };
    using Orvane::Fmod::Testing::channelRms;
    std::vector<float> right = render(9600);
    // Channel 1 is front right, the side the sound is on. The first 2400 frames are left out, so
    // that the start of the sound or a change just made does not weigh on the level.
    const double loud = channelRms(right, 6, 1, 2400, 9600);
    EXPECT_GT(loud, 2.0 * channelRms(right, 6, 0, 2400, 9600));

    // Half the game's volume, half the amplitude.
    sound->setVolume(0.5f);
    manager->updateListeners(0.0f);
    manager->update(0.0f);
    std::vector<float> half = render(9600);
    // The ratio to the first block's level is independent of the sample's own loudness.
    EXPECT_NEAR(channelRms(half, 6, 1, 2400, 9600) / loud, 0.5, 0.03);

    // Turning the listener round puts the sound on its left.
    listener->setOrientation(SMatrix44F::rotationY(static_cast<float>(M_PI)));
    manager->updateListeners(0.0f);
    manager->update(0.0f);
    std::vector<float> left = render(9600);
    // Both channels come from the same block, so the volume still being halved has no effect on
    // the comparison.
    EXPECT_GT(channelRms(left, 6, 0, 2400, 9600), 2.0 * channelRms(left, 6, 1, 2400, 9600));
    manager->setListener(nullptr);
}
} // namespace FMODSoundTest
