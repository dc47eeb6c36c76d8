/*
 * Checks the studio system through its public calls, from creation and settings to banks,
 * timelines and rendered sound. Most tests write a small text bank into a fresh folder, load it
 * into a system on a manual clock, start instances and read back their state. State and position
 * change through explicit clock steps, so the expected milliseconds are exact. The last test
 * renders through the loopback device instead and judges the samples by level and by zero
 * crossings. Settings have to be in place before initialisation, which is why the shared fixture
 * does its work in a fixed order.
 */
#include "Platform/FMOD/FmodStudio.h"
#include "Platform/FMOD/TestSupport/FmodTestSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>


namespace FmodStudioTest
{
    using namespace Orvane::Fmod;
    using Orvane::Fmod::Testing::channelRms;

    // A fresh folder for one test's banks and samples.
    class CFolder
    {
    public:
        CFolder()
        {
            // mkdtemp replaces the X characters in place, so this has to be a writable array, and
            // the result is copied into the member before the array goes away.
            char path[] = "/tmp/orvane-fmod-XXXXXX";
            const char* made = mkdtemp(path);
            m_path = made != nullptr ? made : "/tmp";
        }
        ~CFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
        CFolder(const CFolder&) = delete;
        CFolder& operator=(const CFolder&) = delete;

        // The stream closes as the function returns, so the caller can load the file at once.
        // Writing a name again replaces the old text, which the loop over malformed banks relies
        // on.
        std::string write(const std::string& name, const std::string& text) const
        {
            std::ofstream file(m_path + "/" + name, std::ios::binary);
            file << text;
            return m_path + "/" + name;
        }
        std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    private:
        std::string m_path;
    };

    std::string writeSine(const CFolder& folder, const std::string& name, double frequency, double seconds)
    {
        const std::string path = folder / name;
        EXPECT_TRUE(Testing::writeSineWave(path, frequency, seconds));
        return path;
    }

    // A system ready for one test, on the null output unless told otherwise. Format and output are
    // set before initialize because both are refused or fixed afterwards. The destructor's release
    // also frees the banks, instances and reverbs the test made, so tests need not do so
    // themselves.
    struct SSystem
    {
        CStudioSystem* studio = nullptr;
        CCoreSystem* core = nullptr;

        explicit SSystem(TOutputType output = TOutputType::Null, TSpeakerMode mode = TSpeakerMode::Stereo)
        {
            EXPECT_EQ(CStudioSystem::create(&studio, STUDIO_VERSION), RESULT_OK);
            EXPECT_EQ(studio->getCoreSystem(&core), RESULT_OK);
            EXPECT_EQ(core->setSoftwareFormat(48000, mode, 0), RESULT_OK);
            EXPECT_EQ(core->setOutput(output), RESULT_OK);
            m_initialized = studio->initialize(64, STUDIO_INIT_NORMAL, INIT_NORMAL, nullptr);
            EXPECT_EQ(studio->useManualClock(), RESULT_OK);
        }
        ~SSystem() { studio->release(); }
        SSystem(const SSystem&) = delete;
        SSystem& operator=(const SSystem&) = delete;

        // The clock alone changes nothing in an instance; the update that follows applies the
        // elapsed time. A failed ASSERT here leaves this function but not the test that called it.
        void step(double seconds)
        {
            ASSERT_EQ(studio->advanceClock(seconds), RESULT_OK);
            ASSERT_EQ(studio->update(), RESULT_OK);
        }

        // Makes a new instance on each call; the path must name an event of a bank already loaded.
        // The system keeps ownership of the result. The checks are EXPECT because ASSERT does not
        // compile in a function that returns a value.
        CEventInstance* instance(const char* path)
        {
            CEventDescription* description = nullptr;
            EXPECT_EQ(studio->getEvent(path, &description), RESULT_OK);
            CEventInstance* made = nullptr;
            EXPECT_EQ(description->createInstance(&made), RESULT_OK);
            return made;
        }

        // Kept instead of being checked in the constructor, so that a test can skip when the
        // output cannot start on the host.
        TResult m_initialized = RESULT_OK;
    };

    TPlaybackState stateOf(CEventInstance* instance)
    {
        TPlaybackState state = TPlaybackState::Stopped;
        EXPECT_EQ(instance->getPlaybackState(&state), RESULT_OK);
        return state;
    }

    int positionOf(CEventInstance* instance)
    {
        // -1 lies outside the timeline, so a position that was not written cannot pass for 0.
        int position = -1;
        EXPECT_EQ(instance->getTimelinePosition(&position), RESULT_OK);
        return position;
    }

    // The channel count must match the system's speaker mode, since that decides how many floats
    // are written: 9600 stereo frames fill 19200.
    std::vector<float> render(SSystem& system, int frames, int channels)
    {
        std::vector<float> samples(static_cast<std::size_t>(frames * channels));
        EXPECT_EQ(system.core->renderLoopback(samples.data(), frames), RESULT_OK);
        return samples;
    }


TEST(FmodStudio, ResultTextsAndVersionCheck)
{
    EXPECT_STREQ(errorString(RESULT_OK), "No errors.");
    // The bare number pins the value of RESULT_FILE_NOT_FOUND, not just its text; the next check
    // takes the first code past the table.
    EXPECT_STREQ(errorString(18), "File not found.");
    EXPECT_STREQ(errorString(RESULT_CODE_COUNT), "Unknown error.");
    EXPECT_STREQ(errorString(-1), "Unknown error.");
    EXPECT_STREQ(outputTypeName(TOutputType::Loopback), "Loopback");
    EXPECT_STREQ(outputTypeName(TOutputType::Count), "Unknown");

    // Starts as a non-null dummy, so the null afterwards proves that a refused create clears the
    // caller's pointer.
    CStudioSystem* studio = reinterpret_cast<CStudioSystem*>(1);
    EXPECT_EQ(CStudioSystem::create(&studio, STUDIO_VERSION + 1), RESULT_HEADER_MISMATCH);
    EXPECT_EQ(studio, nullptr);
}

TEST(FmodStudio, SettingsAreStoredAndChecked)
{
    CStudioSystem* studio = nullptr;
    ASSERT_EQ(CStudioSystem::create(&studio, STUDIO_VERSION), RESULT_OK);
    CCoreSystem* core = nullptr;
    ASSERT_EQ(studio->getCoreSystem(&core), RESULT_OK);

    SAdvancedSettings settings;
    // cbSize is still 0 here: the caller has to fill in the size even for a call that only reads
    // the settings.
    EXPECT_EQ(core->getAdvancedSettings(&settings), RESULT_BAD_STRUCT_SIZE);
    settings.cbSize = 120;
    ASSERT_EQ(core->getAdvancedSettings(&settings), RESULT_OK);
    settings.vol0VirtualVolume = 0.001f;
    ASSERT_EQ(core->setAdvancedSettings(&settings), RESULT_OK);
    ASSERT_EQ(core->setSoftwareFormat(0, TSpeakerMode::FivePointOne, 0), RESULT_OK);
    ASSERT_EQ(core->set3DSettings(2.0f, 0.001f, 1.0f), RESULT_OK);
    // A distance factor of 0 is refused, and the values of the call before must survive; they are
    // read back below as 2 and 0.001.
    EXPECT_EQ(core->set3DSettings(1.0f, 0.0f, 1.0f), RESULT_INVALID_PARAM);
    EXPECT_EQ(studio->update(), RESULT_NOT_INITIALIZED);
    ASSERT_EQ(studio->initialize(1024, STUDIO_INIT_NORMAL, INIT_VOL0_BECOMES_VIRTUAL, nullptr), RESULT_OK);
    EXPECT_EQ(studio->initialize(1024, STUDIO_INIT_NORMAL, 0, nullptr), RESULT_ALREADY_INITIALIZED);
    EXPECT_EQ(core->setOutput(TOutputType::OpenAL), RESULT_ALREADY_INITIALIZED);

    // A second struct, so the value compared comes from the system and not from what the test set.
    SAdvancedSettings read;
    read.cbSize = sizeof(read);
    ASSERT_EQ(core->getAdvancedSettings(&read), RESULT_OK);
    EXPECT_FLOAT_EQ(read.vol0VirtualVolume, 0.001f);
    int rate = 0;
    TSpeakerMode mode = TSpeakerMode::Default;
    // A null output pointer means the value is not wanted; the call still succeeds. The rate was
    // set as 0, so the 48000 read here is the default.
    ASSERT_EQ(core->getSoftwareFormat(&rate, &mode, nullptr), RESULT_OK);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(mode, TSpeakerMode::FivePointOne);
    float doppler = 0.0f;
    float distance = 0.0f;
    ASSERT_EQ(core->get3DSettings(&doppler, &distance, nullptr), RESULT_OK);
    EXPECT_FLOAT_EQ(doppler, 2.0f);
    EXPECT_FLOAT_EQ(distance, 0.001f);
    int channels = 0;
    std::uint32_t coreFlags = 0;
    ASSERT_EQ(studio->getInitSettings(&channels, nullptr, &coreFlags), RESULT_OK);
    EXPECT_EQ(channels, 1024);
    EXPECT_EQ(coreFlags, INIT_VOL0_BECOMES_VIRTUAL);
    // Without ORVANE_SOUND_OUTPUT the automatic output is the null one.
    TOutputType output = TOutputType::Auto;
    ASSERT_EQ(core->getOutput(&output), RESULT_OK);
    if (std::getenv("ORVANE_SOUND_OUTPUT") == nullptr)
    {
        EXPECT_EQ(output, TOutputType::Null);
    }
    float samples[4];
    EXPECT_EQ(core->renderLoopback(samples, 2), RESULT_WRONG_OUTPUT);

    S3DAttributes listener;
    listener.position = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(studio->setListenerAttributes(1, &listener), RESULT_TOO_MANY_LISTENERS);
    ASSERT_EQ(studio->setListenerAttributes(0, &listener), RESULT_OK);
    S3DAttributes back;
    ASSERT_EQ(studio->getListenerAttributes(0, &back), RESULT_OK);
    EXPECT_FLOAT_EQ(back.position.z, 3.0f);
    EXPECT_EQ(studio->release(), RESULT_OK);
}

TEST(FmodStudio, InitializeFailureSwitchFailsTheStartUntilCleared)
{
    CStudioSystem* studio = nullptr;
    ASSERT_EQ(CStudioSystem::create(&studio, STUDIO_VERSION), RESULT_OK);
    setInitializeFailure(RESULT_OUTPUT_INIT);
    // EXPECT lets the test run on to the line that clears the switch. The switch acts on every
    // system in the process, so leaving it set would fail the tests that run later.
    EXPECT_EQ(studio->initialize(64, STUDIO_INIT_NORMAL, INIT_NORMAL, nullptr), RESULT_OUTPUT_INIT);
    EXPECT_EQ(studio->update(), RESULT_NOT_INITIALIZED);
    setInitializeFailure(RESULT_OK);
    // The same system starts now: a failed initialize does not use it up.
    EXPECT_EQ(studio->initialize(64, STUDIO_INIT_NORMAL, INIT_NORMAL, nullptr), RESULT_OK);
    EXPECT_EQ(studio->release(), RESULT_OK);
}

TEST(FmodStudio, BanksAreTextListsOfEvents)
{
    // Declared before the system, so it is destroyed after it, and the files outlive the system
    // that loaded them.
    CFolder folder;
    SSystem system;
    CBank* bank = nullptr;
    EXPECT_EQ(system.studio->loadBankFile((folder / "missing.bank").c_str(), LOAD_BANK_NORMAL, &bank),
              RESULT_FILE_NOT_FOUND);

    // In order: no 2d or 3d, a negative length, an unknown dimension, a parameter with no event
    // above it, a minimum above the maximum, a default outside the range, a default that is no
    // number, an unknown statement, and a sample file that does not exist. That last one reports
    // the missing file, not a bad bank.
    const struct
    {
        const char* text;
        TResult result;
    } malformed[] = {
        {"event event:/a 100\n", RESULT_FILE_BAD},
        {"event event:/a -1 2d\n", RESULT_FILE_BAD},
        {"event event:/a 100 4d\n", RESULT_FILE_BAD},
        {"parameter Speed 0 1\n", RESULT_FILE_BAD},
        {"event event:/a 100 2d\nparameter Speed 2 1\n", RESULT_FILE_BAD},
        {"event event:/a 100 2d\nparameter Speed 0 1 5\n", RESULT_FILE_BAD},
        {"event event:/a 100 2d\nparameter Speed 0 1 x\n", RESULT_FILE_BAD},
        {"sound event:/a\n", RESULT_FILE_BAD},
        {"event event:/a 100 2d nosuch.wav\n", RESULT_FILE_NOT_FOUND},
    };
    for (const auto& entry : malformed)
    {
        const std::string path = folder.write("bad.bank", entry.text);
        EXPECT_EQ(system.studio->loadBankFile(path.c_str(), LOAD_BANK_NORMAL, &bank), entry.result) << entry.text;
    }

    // Covers a whole-line comment, a comment after a statement, indented lines, a parameter
    // without a default and an event without an end.
    const std::string path = folder.write("good.bank", "# weapons\n"
                                                       "event event:/Weapons/Laser 2000 3d\n"
                                                       "  parameter Speed 0 100 25  # rpm\n"
                                                       "  parameter Heat -1 1\n"
                                                       "event event:/UI/Click 0 2d\n");
    ASSERT_EQ(system.studio->loadBankFile(path.c_str(), LOAD_BANK_NORMAL, &bank), RESULT_OK);
    int count = 0;
    ASSERT_EQ(bank->getEventCount(&count), RESULT_OK);
    EXPECT_EQ(count, 2);

    CEventDescription* description = nullptr;
    // Paths are matched by case: "laser" does not find "Laser".
    EXPECT_EQ(system.studio->getEvent("event:/Weapons/laser", &description), RESULT_EVENT_NOT_FOUND);
    ASSERT_EQ(system.studio->getEvent("event:/Weapons/Laser", &description), RESULT_OK);
    int length = 0;
    bool is3D = false;
    ASSERT_EQ(description->getLength(&length), RESULT_OK);
    ASSERT_EQ(description->is3D(&is3D), RESULT_OK);
    EXPECT_EQ(length, 2000);
    EXPECT_TRUE(is3D);
    ASSERT_EQ(description->getParameterDescriptionCount(&count), RESULT_OK);
    ASSERT_EQ(count, 2);
    SParameterDescription parameter;
    ASSERT_EQ(description->getParameterDescriptionByIndex(1, &parameter), RESULT_OK);
    EXPECT_STREQ(parameter.name, "Heat");
    EXPECT_FLOAT_EQ(parameter.minimum, -1.0f);
    // Two parameters have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(description->getParameterDescriptionByIndex(2, &parameter), RESULT_INVALID_PARAM);

    CEventInstance* instance = nullptr;
    ASSERT_EQ(description->createInstance(&instance), RESULT_OK);
    float value = 0.0f;
    ASSERT_EQ(instance->getParameterByIndex(0, &value), RESULT_OK);
    // A new instance starts from the default in the bank, 25.
    EXPECT_FLOAT_EQ(value, 25.0f);
    // 250 is accepted but clamped to the maximum of the range 0 to 100.
    ASSERT_EQ(instance->setParameterByIndex(0, 250.0f), RESULT_OK);
    ASSERT_EQ(instance->getParameterByIndex(0, &value), RESULT_OK);
    EXPECT_FLOAT_EQ(value, 100.0f);

    // Unloading takes the events and their instances with it.
    ASSERT_EQ(bank->unload(), RESULT_OK);
    // The old instance and bank pointers still answer after the unload, with an error code.
    EXPECT_EQ(instance->start(), RESULT_INVALID_HANDLE);
    EXPECT_EQ(system.studio->getEvent("event:/Weapons/Laser", &description), RESULT_EVENT_NOT_FOUND);
    EXPECT_EQ(bank->unload(), RESULT_INVALID_HANDLE);
    // An update after the unload must still succeed, with the instances gone.
    system.step(0.0);
}

TEST(FmodStudio, InstancesMoveAlongTheirTimelineWithTheClock)
{
    CFolder folder;
    SSystem system;
    CBank* bank = nullptr;
    const std::string path = folder.write("t.bank", "event event:/a 1000 3d\nevent event:/b 0 2d\n");
    ASSERT_EQ(system.studio->loadBankFile(path.c_str(), LOAD_BANK_NORMAL, &bank), RESULT_OK);
    CEventInstance* instance = system.instance("event:/a");
    EXPECT_EQ(stateOf(instance), TPlaybackState::Stopped);

    ASSERT_EQ(instance->start(), RESULT_OK);
    EXPECT_EQ(stateOf(instance), TPlaybackState::Starting);
    // The first update after start moves Starting to Playing and leaves the position at 0; its 0.1
    // s is not counted. The next step of 0.25 s gives 250 ms.
    system.step(0.1);
    EXPECT_EQ(stateOf(instance), TPlaybackState::Playing);
    EXPECT_EQ(positionOf(instance), 0);
    system.step(0.25);
    EXPECT_EQ(positionOf(instance), 250);

    // Paused time does not count.
    ASSERT_EQ(instance->setPaused(true), RESULT_OK);
    system.step(0.5);
    EXPECT_EQ(positionOf(instance), 250);
    ASSERT_EQ(instance->setPaused(false), RESULT_OK);

    // The event is 1000 ms long, so 5000 is clamped to 1000.
    ASSERT_EQ(instance->setTimelinePosition(5000), RESULT_OK);
    EXPECT_EQ(positionOf(instance), 1000);
    ASSERT_EQ(instance->setTimelinePosition(900), RESULT_OK);
    // 900 + 200 ms would pass the end, so the instance stops with its position held at 1000.
    system.step(0.2);
    EXPECT_EQ(stateOf(instance), TPlaybackState::Stopped);
    EXPECT_EQ(positionOf(instance), 1000);

    // Fading out lasts until the next update; an immediate stop is at once.
    ASSERT_EQ(instance->start(), RESULT_OK);
    ASSERT_EQ(instance->stop(TStopMode::AllowFadeOut), RESULT_OK);
    EXPECT_EQ(stateOf(instance), TPlaybackState::Stopping);
    system.step(0.01);
    EXPECT_EQ(stateOf(instance), TPlaybackState::Stopped);
    ASSERT_EQ(instance->start(), RESULT_OK);
    ASSERT_EQ(instance->stop(TStopMode::Immediate), RESULT_OK);
    EXPECT_EQ(stateOf(instance), TPlaybackState::Stopped);

    // An event of length 0 has no end.
    CEventInstance* endless = system.instance("event:/b");
    ASSERT_EQ(endless->start(), RESULT_OK);
    // A step of no time is enough to leave Starting, so the 100 s after it count in full.
    system.step(0.0);
    system.step(100.0);
    EXPECT_EQ(stateOf(endless), TPlaybackState::Playing);

    // Checks of values and of 3D calls on a 2D event.
    S3DAttributes attributes;
    EXPECT_EQ(endless->set3DAttributes(&attributes), RESULT_NOT_3D);
    EXPECT_EQ(instance->setVolume(-0.5f), RESULT_INVALID_PARAM);
    EXPECT_EQ(instance->setPitch(0.0f), RESULT_INVALID_PARAM);
    ASSERT_EQ(instance->setProperty(TEventProperty::MaximumDistance, 250.0f), RESULT_OK);
    float distance = 0.0f;
    ASSERT_EQ(instance->getProperty(TEventProperty::MaximumDistance, &distance), RESULT_OK);
    EXPECT_FLOAT_EQ(distance, 250.0f);

    CEventDescription* description = nullptr;
    ASSERT_EQ(instance->getDescription(&description), RESULT_OK);
    int count = 0;
    ASSERT_EQ(description->getInstanceCount(&count), RESULT_OK);
    // The endless instance belongs to the other event and is not counted here.
    EXPECT_EQ(count, 1);
    ASSERT_EQ(instance->release(), RESULT_OK);
    ASSERT_EQ(description->getInstanceCount(&count), RESULT_OK);
    // The count drops as soon as release is called, although the instance is freed by the update
    // that follows.
    EXPECT_EQ(count, 0);
    system.step(0.0);
}

// The clock is not stepped here: sound advances with the frames rendered, and start takes effect
// without an update.
TEST(FmodStudio, LoopbackRendersVolumePlacementDopplerAndReverb)
{
    CFolder folder;
    writeSine(folder, "sine.wav", 1000.0, 1.0);
    // 0.05 s at 48 kHz is 2400 frames.
    writeSine(folder, "short.wav", 1000.0, 0.05);
    // Has to come before the system below, whose constructor opens the output.
    Testing::keepOpenALOffTheHost();
    const std::string path = folder.write("s.bank", "event event:/flat 1000 2d sine.wav\n"
                                                    "event event:/placed 1000 3d sine.wav\n"
                                                    "event event:/short 1000 2d short.wav\n");
    SSystem system(TOutputType::Loopback);
    if (system.m_initialized == RESULT_OUTPUT_INIT)
    {
        GTEST_SKIP() << "OpenAL Soft has no loopback device here";
    }
    ASSERT_EQ(system.m_initialized, RESULT_OK);
    CBank* bank = nullptr;
    ASSERT_EQ(system.studio->loadBankFile(path.c_str(), LOAD_BANK_NORMAL, &bank), RESULT_OK);

    // Volume is linear: half the volume, half the amplitude. Gains settle within a few ms, so the
    // first 2400 frames are not measured.
    CEventInstance* flat = system.instance("event:/flat");
    ASSERT_EQ(flat->start(), RESULT_OK);
    std::vector<float> full = render(system, 9600, 2);
    ASSERT_EQ(flat->setVolume(0.5f), RESULT_OK);
    // Starting again rewinds to the beginning, so both renders cover the same part of the sample.
    ASSERT_EQ(flat->start(), RESULT_OK);
    std::vector<float> half = render(system, 9600, 2);
    ASSERT_EQ(flat->stop(TStopMode::Immediate), RESULT_OK);
    const double fullRms = channelRms(full, 2, 0, 2400, 9600);
    // Guards the ratio below: silence would make it meaningless.
    ASSERT_GT(fullRms, 0.01);
    EXPECT_NEAR(channelRms(half, 2, 0, 2400, 9600) / fullRms, 0.5, 0.02);
    // A 2D mono sample comes out equally loud on both sides.
    EXPECT_NEAR(channelRms(full, 2, 1, 2400, 9600), fullRms, fullRms * 0.01);

    // The listener looks along +z with y up, so +x is its right.
    S3DAttributes listener;
    ASSERT_EQ(system.studio->setListenerAttributes(0, &listener), RESULT_OK);
    CEventInstance* placed = system.instance("event:/placed");
    S3DAttributes right;
    right.position = {3.0f, 0.0f, 0.0f};
    ASSERT_EQ(placed->set3DAttributes(&right), RESULT_OK);
    ASSERT_EQ(placed->start(), RESULT_OK);
    std::vector<float> placedSamples = render(system, 9600, 2);
    // Channel 1 is the right one; it must be more than twice as loud as the left.
    EXPECT_GT(channelRms(placedSamples, 2, 1, 2400, 9600), 2.0 * channelRms(placedSamples, 2, 0, 2400, 9600));

    // Coming straight at the listener at 100 units/s (speed of sound 343.3) raises 1 kHz by
    // 343.3 / 243.3; crossings of zero count the frequency while the 1 s sample lasts.
    ASSERT_EQ(system.core->set3DSettings(1.0f, 1.0f, 0.0f), RESULT_OK);
    S3DAttributes approaching;
    approaching.position = {0.0f, 0.0f, 10.0f};
    approaching.velocity = {0.0f, 0.0f, -100.0f};
    ASSERT_EQ(placed->set3DAttributes(&approaching), RESULT_OK);
    ASSERT_EQ(placed->start(), RESULT_OK);
    // 28800 frames are 0.6 s. Raised by about 1.41, the 1 s sample lasts about 0.71 s, so it still
    // sounds at the end of the render.
    std::vector<float> moving = render(system, 28800, 2);
    ASSERT_EQ(placed->stop(TStopMode::Immediate), RESULT_OK);
    int crossings = 0;
    // Leaves out the first 0.1 s while the pitch settles, then compares neighbouring left samples
    // over 24000 frames, or 0.5 s.
    for (int frame = 4800; frame < 28800; ++frame)
    {
        const bool before = moving[static_cast<std::size_t>((frame - 1) * 2)] >= 0.0f;
        const bool now = moving[static_cast<std::size_t>(frame * 2)] >= 0.0f;
        crossings += before != now ? 1 : 0;
    }
    // A sine crosses zero twice a period, so about 1411 crossings in 0.5 s give the expected 1411
    // Hz.
    const double frequency = crossings / 2.0 / 0.5;
    EXPECT_NEAR(frequency, 1000.0 * 343.3 / 243.3, 15.0);

    // A short burst leaves silence after it, unless a reverb carries it on.
    CEventInstance* burst = system.instance("event:/short");
    ASSERT_EQ(burst->start(), RESULT_OK);
    // The burst ends near frame 2400 and measuring starts at 4800. The other two instances were
    // stopped above; either one still sounding would break the silence.
    std::vector<float> dry = render(system, 4800 + 9600, 2);
    EXPECT_LT(channelRms(dry, 2, 0, 4800, 4800 + 9600), 1e-4);
    CReverb3D* reverb = nullptr;
    ASSERT_EQ(system.core->createReverb3D(&reverb), RESULT_OK);
    SReverbProperties properties;
    // A decay of 3 s far outlasts the 0.3 s rendered, so the tail is still there in the measured
    // part.
    properties.decayTime = 3000.0f;
    properties.wetLevel = 0.0f;
    ASSERT_EQ(reverb->setProperties(&properties), RESULT_OK);
    ASSERT_EQ(burst->start(), RESULT_OK);
    std::vector<float> wet = render(system, 4800 + 9600, 2);
    // The bound is ten times the one for the dry render, so leftover noise cannot pass for reverb.
    EXPECT_GT(channelRms(wet, 2, 0, 4800, 4800 + 9600), 1e-3);
    ASSERT_EQ(reverb->release(), RESULT_OK);
}
} // namespace FmodStudioTest
