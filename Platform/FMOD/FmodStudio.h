#pragma once

// The event-based audio service the engine's sound back end was written against, in the shape that
// back end expects: a studio system over a core system, banks of events, event descriptions and
// their instances, one listener, 3D reverbs. Banks are text lists of events (see CBank). Instances
// move along their timeline when the studio system is updated, by a clock that tests may drive.
// Output goes to nowhere (the default), to OpenAL Soft's default device, or to OpenAL Soft's
// loopback device, rendered into memory on request. Every object is safe to call from any thread:
// one lock per studio system serialises them.

#include <cstdint>

namespace Orvane::Fmod
{
    using TResult = int;

    // Result codes; errorString gives their texts.
    enum : TResult
    {
        RESULT_OK = 0,
        RESULT_INVALID_PARAM = 1,
        RESULT_INVALID_HANDLE = 2,
        RESULT_NOT_INITIALIZED = 3,
        RESULT_ALREADY_INITIALIZED = 4,
        RESULT_HEADER_MISMATCH = 5,
        RESULT_BAD_STRUCT_SIZE = 6,
        RESULT_OUTPUT_INIT = 7,
        RESULT_OUTPUT_FAILED = 8,
        RESULT_EVENT_NOT_FOUND = 9,
        RESULT_WRONG_OUTPUT = 10,
        RESULT_NOT_3D = 11,
        RESULT_REVERB_UNAVAILABLE = 12,
        RESULT_SAMPLE_UNREADABLE = 13,
        RESULT_TOO_MANY_LISTENERS = 14,
        RESULT_ALREADY_RELEASED = 15,
        RESULT_FILE_READ = 16,
        RESULT_FILE_BAD = 17,
        RESULT_FILE_NOT_FOUND = 18,
        RESULT_CODE_COUNT = 19
    };

    // The text of a result code; "Unknown error." for a code outside the table.
    const char* errorString(TResult result);

    // Test switch: while it holds a code other than RESULT_OK, every system's initialize answers that code
    // and starts nothing, as on a machine whose audio cannot start. RESULT_OK switches it off.
    void setInitializeFailure(TResult result);

    // The version the caller was built against; create refuses any other.
    constexpr std::uint32_t STUDIO_VERSION = 0x11011;

    enum class TOutputType : int
    {
        // Resolved at initialisation: $ORVANE_SOUND_OUTPUT ("null", "openal", "loopback"), else Null.
        Auto = 0,
        Null = 1,
        OpenAL = 2,
        Loopback = 3,
        Count = 4
    };
    // "Auto", "Null", "OpenAL", "Loopback"; "Unknown" outside the list.
    const char* outputTypeName(TOutputType type);

    enum class TSpeakerMode : int
    {
        Default = 0,
        Mono = 1,
        Stereo = 2,
        FivePointOne = 3
    };
    // Channels of a mode as the output renders it (Default is stereo).
    int speakerModeChannels(TSpeakerMode mode);

    // Core initialisation flags.
    enum : std::uint32_t
    {
        INIT_NORMAL = 0,
        INIT_VOL0_BECOMES_VIRTUAL = 0x2,
        INIT_PROFILE_ENABLE = 0x10000
    };
    // Studio initialisation flags.
    enum : std::uint32_t
    {
        STUDIO_INIT_NORMAL = 0
    };
    // Bank loading flags.
    enum : std::uint32_t
    {
        LOAD_BANK_NORMAL = 0
    };

    struct SVector
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };

    // Left-handed: x right, y up, z forward.
    struct S3DAttributes
    {
        SVector position;
        SVector velocity;
        SVector forward{0.0f, 0.0f, 1.0f};
        SVector up{0.0f, 1.0f, 0.0f};
    };

    // Read and written whole; cbSize must be sizeof(SAdvancedSettings) (120).
    struct SAdvancedSettings
    {
        int cbSize = 0;
        int maxSoftwareChannels = 0;
        // Instances quieter than this play as virtual voices when INIT_VOL0_BECOMES_VIRTUAL is set.
        float vol0VirtualVolume = 0.0f;
        std::uint32_t defaultDecodeBufferSize = 400;
        float distanceFilterCenterFrequency = 1500.0f;
        int reserved[25] = {};
    };
    static_assert(sizeof(SAdvancedSettings) == 120);

    // Reverb settings; times in ms, gains in dB, ratios and shapes in percent.
    struct SReverbProperties
    {
        float decayTime = 1500.0f;
        float earlyDelay = 7.0f;
        float lateDelay = 11.0f;
        float hfReference = 5000.0f;
        float hfDecayRatio = 50.0f;
        float diffusion = 50.0f;
        float density = 100.0f;
        float lowShelfFrequency = 250.0f;
        float lowShelfGain = 0.0f;
        float highCut = 20000.0f;
        float earlyLateMix = 50.0f;
        float wetLevel = -6.0f;
    };

    struct SParameterDescription
    {
        const char* name = nullptr;
        int index = -1;
        float minimum = 0.0f;
        float maximum = 0.0f;
        float defaultValue = 0.0f;
    };

    enum class TPlaybackState : int
    {
        Playing = 0,
        Stopped = 2,
        Starting = 3,
        Stopping = 4
    };

    enum class TStopMode : int
    {
        AllowFadeOut = 0,
        Immediate = 1
    };

    enum class TEventProperty : int
    {
        MinimumDistance = 0,
        MaximumDistance = 1
    };

    struct SSystemState;
    struct SDescriptionState;
    struct SInstanceState;
    struct SReverbState;
    struct SBankState;
    class CEventDescription;

    // A reverb of the core system; it applies to everything that plays while it is active.
    class CReverb3D
    {
    public:
        TResult setProperties(const SReverbProperties* properties);
        TResult getProperties(SReverbProperties* properties);
        TResult setActive(bool active);
        TResult getActive(bool* active);
        TResult release();

    private:
        friend struct SSystemState;
        friend class CCoreSystem;
        SReverbState* m_state = nullptr;
    };

    // One playing copy of an event.
    class CEventInstance
    {
    public:
        // From the start of the timeline; an instance already playing starts again.
        TResult start();
        // AllowFadeOut passes through Stopping until the next update; Immediate stops at once.
        TResult stop(TStopMode mode);
        TResult setPaused(bool paused);
        TResult getPaused(bool* paused);
        TResult getPlaybackState(TPlaybackState* state);
        // Milliseconds, clamped to the event's length when it has one.
        TResult setTimelinePosition(int position);
        TResult getTimelinePosition(int* position);
        // 0 or more; 1 is the event's own level.
        TResult setVolume(float volume);
        TResult getVolume(float* volume);
        // More than 0.
        TResult setPitch(float pitch);
        TResult getPitch(float* pitch);
        TResult set3DAttributes(const S3DAttributes* attributes);
        TResult get3DAttributes(S3DAttributes* attributes);
        TResult setProperty(TEventProperty property, float value);
        TResult getProperty(TEventProperty property, float* value);
        // Clamped to the parameter's range.
        TResult setParameterByIndex(int index, float value);
        TResult getParameterByIndex(int index, float* value);
        TResult getDescription(CEventDescription** description);
        // The instance stops and is freed at the next update; the pointer is not to be used after.
        TResult release();

        // Whether the instance plays as a virtual voice (nothing rendered).
        TResult isVirtual(bool* isVirtual);

    private:
        friend struct SSystemState;
        friend class CEventDescription;
        SInstanceState* m_state = nullptr;
    };

    // An event of a loaded bank.
    class CEventDescription
    {
    public:
        // Valid while the bank stays loaded.
        TResult getPath(const char** path);
        // Milliseconds; 0 for an event without an end.
        TResult getLength(int* length);
        TResult is3D(bool* is3D);
        TResult getParameterDescriptionCount(int* count);
        TResult getParameterDescriptionByIndex(int index, SParameterDescription* parameter);
        TResult createInstance(CEventInstance** instance);
        TResult getInstanceCount(int* count);

    private:
        friend struct SSystemState;
        SDescriptionState* m_state = nullptr;
    };

    // A loaded bank: a text file, one statement a line ('#' starts a comment):
    //   event <path> <length ms> <2d|3d> [<sample file>]
    //   parameter <name> <minimum> <maximum> [<default>]   (belongs to the event above)
    // A sample file is a sound file libsndfile reads, relative to the bank's folder unless absolute;
    // a 3D event's sample is mixed down to one channel.
    class CBank
    {
    public:
        // Its events and their instances go with it.
        TResult unload();
        TResult getEventCount(int* count);

    private:
        friend struct SSystemState;
        SBankState* m_state = nullptr;
    };

    class CCoreSystem
    {
    public:
        // Before initialisation; sample rate 0 keeps the default 48000.
        TResult setSoftwareFormat(int sampleRate, TSpeakerMode speakerMode, int rawSpeakers);
        TResult getSoftwareFormat(int* sampleRate, TSpeakerMode* speakerMode, int* rawSpeakers);
        TResult getAdvancedSettings(SAdvancedSettings* settings);
        TResult setAdvancedSettings(const SAdvancedSettings* settings);
        // Before initialisation.
        TResult setOutput(TOutputType output);
        TResult getOutput(TOutputType* output);
        TResult set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
        TResult get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale);
        TResult getDSPBufferSize(std::uint32_t* length, int* count);
        TResult createReverb3D(CReverb3D** reverb);
        // Loopback output only: renders frames (interleaved float, channels of the speaker mode).
        TResult renderLoopback(float* samples, int frames);

    private:
        friend struct SSystemState;
        SSystemState* m_state = nullptr;
    };

    class CStudioSystem
    {
    public:
        static TResult create(CStudioSystem** system, std::uint32_t headerVersion);

        TResult getCoreSystem(CCoreSystem** core);
        TResult initialize(int maxChannels, std::uint32_t studioFlags, std::uint32_t coreFlags, void* extraDriverData);
        TResult getInitSettings(int* maxChannels, std::uint32_t* studioFlags, std::uint32_t* coreFlags);
        // Advances every instance by the time since the previous update.
        TResult update();
        TResult loadBankFile(const char* path, std::uint32_t flags, CBank** bank);
        TResult getBankCount(int* count);
        TResult getEvent(const char* path, CEventDescription** description);
        // Only listener 0 exists.
        TResult setListenerAttributes(int listener, const S3DAttributes* attributes);
        TResult getListenerAttributes(int listener, S3DAttributes* attributes);
        // Frees everything the system made.
        TResult release();

        // Test hooks: from now on the update clock moves only by advanceClock.
        TResult useManualClock();
        TResult advanceClock(double seconds);

    private:
        friend struct SSystemState;
        SSystemState* m_state = nullptr;
    };
} // namespace Orvane::Fmod
