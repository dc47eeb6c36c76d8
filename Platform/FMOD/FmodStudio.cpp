/*
 * Keeps the state of an event sound system, moves it on with a clock and passes changes to an
 * OpenAL output when one is open. A system owns its banks, instances and reverbs, and a bank owns
 * the events read from its text file. The public handles are members of these state structs and
 * point back at them. A normal run is create, initialize, loadBankFile, getEvent, createInstance
 * and start, with update called regularly, since playback states and positions advance only there.
 * Releasing an instance marks it for update to free, while an unloaded bank stays in memory until
 * the system is released.
 */
#include "Platform/FMOD/FmodStudio.h"

#include "Platform/FMOD/FmodOpenAL.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Orvane::Fmod
{
    namespace
    {
        // errorString uses the result code as the index, so the texts must stay in the order of
        // the codes. A code added without a text would leave a null entry at the end, because
        // RESULT_CODE_COUNT sets the size.
        const char* const s_resultTexts[RESULT_CODE_COUNT] = {
            "No errors.",
            "An invalid parameter was passed.",
            "The object has been released or unloaded.",
            "The system has not been initialised.",
            "The system is already initialised.",
            "The header version does not match the library.",
            "The structure's size field is wrong.",
            "The output could not be opened.",
            "The output failed.",
            "No loaded bank has an event with this path.",
            "The call needs another output type.",
            "The event is not a 3D event.",
            "Reverb is not available on this output.",
            "The sample file cannot be read.",
            "Only listener 0 exists.",
            "The system has been released.",
            "The file could not be read.",
            "The bank file is malformed.",
            "File not found.",
        };

        // Indexed by the value of TOutputType, so the names must keep the order of its members.
        const char* const s_outputNames[static_cast<int>(TOutputType::Count)] = {"Auto", "Null", "OpenAL", "Loopback"};

        // Shared by all systems in the process and read by initialize. It is atomic because
        // setInitializeFailure writes it without holding any system's lock.
        std::atomic<TResult> s_initializeFailure{RESULT_OK};

        // True only for a regular file: a directory gives false, and a symbolic link is followed
        // to its target. A true result does not mean the file can be opened, so the readers still
        // need their own failure results.
        bool fileExists(const std::string& path)
        {
            struct stat info;
            return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        }
    }

    // Makes later calls of initialize, on any system, return this result before they open an
    // output. RESULT_OK turns that off again; systems already initialised are not affected.
    void setInitializeFailure(TResult result)
    {
        s_initializeFailure = result;
    }

    // Returns static text, which the caller must not free. Codes outside the table get a fixed
    // text, so the result is not null for an unknown code.
    const char* errorString(TResult result)
    {
        if (result < 0 || result >= RESULT_CODE_COUNT)
        {
            return "Unknown error.";
        }
        return s_resultTexts[result];
    }

    const char* outputTypeName(TOutputType type)
    {
        // The enum is turned into an int first so that a value cast from a bad number, below zero
        // or from Count upwards, is caught before it indexes the table.
        const int index = static_cast<int>(type);
        if (index < 0 || index >= static_cast<int>(TOutputType::Count))
        {
            return "Unknown";
        }
        return s_outputNames[index];
    }

    // Any mode other than Mono and FivePointOne, including a value outside the enum, counts as two
    // channels.
    int speakerModeChannels(TSpeakerMode mode)
    {
        switch (mode)
        {
        case TSpeakerMode::Mono:
            return 1;
        case TSpeakerMode::FivePointOne:
            return 6;
        default:
            return 2;
        }
    }

    // One parameter line of a bank file. parseBank makes sure that minimum <= defaultValue <=
    // maximum, and setParameterByIndex needs minimum <= maximum for its clamp.
    struct SParameterState
    {
        std::string name;
        float minimum = 0.0f;
        float maximum = 0.0f;
        float defaultValue = 0.0f;
    };

    // One event of a bank, shared by its instances. It is held through a unique_ptr, so its
    // address, and with it the handle's back pointer, stays the same when the bank's list grows.
    struct SDescriptionState
    {
        CEventDescription handle;
        SBankState* bank = nullptr;
        std::string path;
        // In milliseconds. 0 means the event has no end of its own: update then never stops it for
        // reaching its length.
        int length = 0;
        bool is3D = false;
        // Empty when the event line names no sample; instances of such an event get no source and
        // only their state advances.
        std::string samplePath;
        std::vector<SParameterState> parameters;
        // Cleared by CBank::unload. Calls on the description and most calls on its instances check
        // it and return RESULT_INVALID_HANDLE from then on.
        bool loaded = true;
        // 0 until the first createInstance needs the sample. Later instances reuse the buffer, and
        // it is kept until freeAll.
        unsigned int buffer = 0;
        // Goes up in createInstance and down in freeInstance, so a released instance is still
        // counted here until update frees it. getInstanceCount does its own count, which leaves
        // released ones out.
        int instanceCount = 0;
    };

    // One playing or playable copy of an event. The description pointer does not own anything; it
    // stays valid because freeAll clears the instances before the banks.
    struct SInstanceState
    {
        CEventInstance handle;
        SDescriptionState* description = nullptr;
        bool released = false;
        TPlaybackState playback = TPlaybackState::Stopped;
        bool paused = false;
        // In milliseconds, as a double so that parts of a millisecond from short updates add up
        // instead of being lost.
        double position = 0.0;
        float volume = 1.0f;
        float pitch = 1.0f;
        S3DAttributes attributes;
        float minDistance = 1.0f;
        float maxDistance = 20.0f;
        // Current values in the order of description->parameters and of the same size, so one
        // index serves both lists.
        std::vector<float> parameters;
        // 0 when there is no OpenAL output or the event has no sample. Code that touches the
        // output tests for this first.
        unsigned int source = 0;
    };

    // A new reverb is active from the start, so createReverb3D can already change what is heard.
    struct SReverbState
    {
        CReverb3D handle;
        SSystemState* system = nullptr;
        SReverbProperties properties;
        bool active = true;
    };

    // Stays in the system's list after unload with loaded set to false. Descriptions, instances
    // and handles that still point at it therefore do not dangle before the system is released.
    struct SBankState
    {
        CBank handle;
        SSystemState* system = nullptr;
        std::string path;
        std::vector<std::unique_ptr<SDescriptionState>> events;
        bool loaded = true;
    };

    // Everything behind one system. CStudioSystem::create allocates it and CStudioSystem::release
    // deletes it; the studio and core handles live inside it and go with it.
    struct SSystemState
    {
        std::mutex lock;
        CStudioSystem studio;
        CCoreSystem core;
        bool initialized = false;
        bool released = false;

        int sampleRate = 48000;
        TSpeakerMode speakerMode = TSpeakerMode::Stereo;
        int rawSpeakers = 0;
        SAdvancedSettings advanced;
        // Auto until a type is set. initialize replaces it with the type really in use, so
        // getOutput does not return Auto afterwards.
        TOutputType output = TOutputType::Auto;
        float dopplerScale = 1.0f;
        float distanceFactor = 1.0f;
        float rolloffScale = 1.0f;
        int maxChannels = 0;
        std::uint32_t studioFlags = 0;
        std::uint32_t coreFlags = 0;

        std::vector<std::unique_ptr<SBankState>> banks;
        std::vector<std::unique_ptr<SInstanceState>> instances;
        // The order matters: applyReverb uses the first active entry, which is the oldest one.
        std::vector<std::unique_ptr<SReverbState>> reverbs;
        S3DAttributes listener;

        bool manualClock = false;
        double manualSeconds = 0.0;
        // The clock reading at the last update, in seconds, on whichever clock now() is using.
        double lastUpdate = 0.0;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

        // Null with the Null output and before initialize. State is kept in the same way without
        // it, so playback states and positions work with no sound device.
        std::unique_ptr<COpenALOutput> openAL;

        SSystemState()
        {
            studio.m_state = this;
            core.m_state = this;
            // With the size filled in here, a struct returned by getAdvancedSettings passes the
            // size check when it is handed back to setAdvancedSettings.
            advanced.cbSize = sizeof(SAdvancedSettings);
        }

        // Seconds on the manual clock, or since this state was made. The steady clock is used so
        // that a change of the wall clock cannot make playback jump.
        double now() const
        {
            if (manualClock)
            {
                return manualSeconds;
            }
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }

        // Follows the owning pointers from instance to description to bank to system. The call
        // macros need the result before they can lock, so this runs without the lock.
        static SSystemState* of(SInstanceState* instance) { return instance->description->bank->system; }
        static SSystemState* systemOf(SDescriptionState* description) { return description->bank->system; }

        // The instance's source follows its state; callers hold the lock.
        void applySource(SInstanceState& instance)
        {
            if (openAL == nullptr || instance.source == 0)
            {
                return;
            }
            float volume = instance.volume;
            // With the flag set and vol0VirtualVolume at 0.01, a volume of 0.005 is sent as 0
            // while one of 0.01 is sent unchanged. Only the local copy is changed, so getVolume
            // still returns what the caller set.
            if ((coreFlags & INIT_VOL0_BECOMES_VIRTUAL) != 0 && volume < advanced.vol0VirtualVolume)
            {
                volume = 0.0f;
            }
            openAL->setSource(instance.source, volume, instance.pitch, instance.attributes, instance.minDistance,
                              instance.maxDistance, instance.description->is3D);
        }

        // Silences the source but leaves the instance's playback state alone, so callers set that
        // themselves. It does nothing for an instance without a source.
        void stopSource(SInstanceState& instance)
        {
            if (openAL != nullptr && instance.source != 0)
            {
                openAL->stop(instance.source);
            }
        }

        // Only one reverb can be heard at a time. This picks it again from the list, so it must
        // run after any change to the list, to a reverb's properties or to its active flag.
        void applyReverb()
        {
            if (openAL == nullptr)
            {
                return;
            }
            // Stays null when no reverb is active, which makes setReverb remove the current one.
            const SReverbProperties* properties = nullptr;
            for (const auto& reverb : reverbs)
            {
                if (reverb->active)
                {
                    properties = &reverb->properties;
                    break;
                }
            }
            // Read before setReverb so that the change from no reverb to one can be seen. Sources
            // made before that moment must be attached now. The second test of hasReverb covers
            // the case where setReverb did not get a reverb going.
            const bool had = openAL->hasReverb();
            openAL->setReverb(properties);
            if (!had && openAL->hasReverb())
            {
                for (const auto& instance : instances)
                {
                    if (instance->source != 0)
                    {
                        openAL->attachReverb(instance->source);
                    }
                }
            }
        }

        // Gives back the source and the count but leaves the entry in the instance list. The
        // caller must remove it afterwards, because a second call would lower instanceCount again.
        void freeInstance(SInstanceState& instance)
        {
            if (openAL != nullptr && instance.source != 0)
            {
                openAL->deleteSource(instance.source);
            }
            instance.source = 0;
            --instance.description->instanceCount;
        }

        // The order matters. OpenAL refuses to delete a buffer that is still attached to a source,
        // so the instances go first. They also reach their descriptions through plain pointers, so
        // the banks must outlive them. The output goes last because the deletions above need it.
        void freeAll()
        {
            for (auto& instance : instances)
            {
                freeInstance(*instance);
            }
            instances.clear();
            for (auto& bank : banks)
            {
                for (auto& event : bank->events)
                {
                    if (openAL != nullptr && event->buffer != 0)
                    {
                        openAL->deleteBuffer(event->buffer);
                    }
                }
            }
            banks.clear();
            reverbs.clear();
            openAL.reset();
        }

        TResult parseBank(const std::string& path, std::unique_ptr<SBankState>& bank);
    };

    // Reads a text file line by line and stops at the first bad line. An event line such as "event
    // door 1500 3d door.wav" starts an event, and the parameter lines after it belong to that
    // event. On failure after opening, the partly filled bank is left in the argument; it is not
    // in the system's list, so loadBankFile simply lets it go.
    TResult SSystemState::parseBank(const std::string& path, std::unique_ptr<SBankState>& bank)
    {
        std::ifstream file(path);
        if (!file)
        {
            return RESULT_FILE_READ;
        }
        bank = std::make_unique<SBankState>();
        bank->handle.m_state = bank.get();
        bank->system = this;
        bank->path = path;
        const std::size_t slash = path.find_last_of('/');
        // Keeps the trailing slash, so "banks/main.txt" gives "banks/". A path without a slash
        // gives an empty folder, and samples are then looked up from the working directory.
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        std::string line;
        while (std::getline(file, line))
        {
            // A # starts a comment anywhere in a line, so event paths, parameter names and sample
            // names cannot contain one.
            const std::size_t comment = line.find('#');
            if (comment != std::string::npos)
            {
                line.erase(comment);
            }
            std::istringstream words(line);
            std::string keyword;
            // True for blank lines and for those that held only a comment.
            if (!(words >> keyword))
            {
                continue;
            }
            if (keyword == "event")
            {
                auto event = std::make_unique<SDescriptionState>();
                event->handle.m_state = event.get();
                event->bank = bank.get();
                std::string kind;
                // Path, length and kind are all required. A length of 0 is accepted and a negative
                // one is refused, and the kind must be exactly 2d or 3d in lower case.
                if (!(words >> event->path >> event->length >> kind) || event->length < 0 ||
                    (kind != "2d" && kind != "3d"))
                {
                    return RESULT_FILE_BAD;
                }
                event->is3D = kind == "3d";
                std::string sample;
                if (words >> sample)
                {
                    // Reading a word gives at least one character, so sample[0] exists. In the
                    // folder "banks/", door.wav becomes banks/door.wav, while /snd/door.wav is
                    // kept as it is.
                    event->samplePath = sample[0] == '/' ? sample : folder + sample;
                    // Checked at load time so that a missing sample fails the whole bank here
                    // rather than a later createInstance.
                    if (!fileExists(event->samplePath))
                    {
                        return RESULT_FILE_NOT_FOUND;
                    }
                }
                std::string extra;
                // Names are split at white space, so a sample name with a space in it ends up here
                // and is refused.
                if (words >> extra)
                {
                    return RESULT_FILE_BAD;
                }
                bank->events.push_back(std::move(event));
            }
            else if (keyword == "parameter")
            {
                SParameterState parameter;
                // The parameter joins the last event read, so one before the first event is an
                // error. Minimum and maximum may be equal, but a reversed range is refused.
                if (bank->events.empty() || !(words >> parameter.name >> parameter.minimum >> parameter.maximum) ||
                    !(parameter.minimum <= parameter.maximum))
                {
                    return RESULT_FILE_BAD;
                }
                // The default is optional. When the line ends after the maximum, the read below
                // leaves this value untouched: "parameter speed 2 10" gives a default of 2, and
                // "parameter speed 2 10 5" gives 5.
                parameter.defaultValue = parameter.minimum;
                if (words >> parameter.defaultValue)
                {
                    if (!(parameter.defaultValue >= parameter.minimum && parameter.defaultValue <= parameter.maximum))
                    {
                        return RESULT_FILE_BAD;
                    }
                }
                else if (!words.eof())
                {
                    // The read failed with text still left on the line, so the default was a word
                    // such as x and not just absent.
                    return RESULT_FILE_BAD;
                }
                bank->events.back()->parameters.push_back(parameter);
            }
            else
            {
                return RESULT_FILE_BAD;
            }
        }
        return RESULT_OK;
    }

    // Every call takes the system's lock and refuses released or unloaded objects.
#define ORVANE_FMOD_INSTANCE_CALL                                                                                      \
    if (m_state == nullptr)                                                                                            \
    {                                                                                                                  \
        return RESULT_INVALID_HANDLE;                                                                                  \
    }                                                                                                                  \
    SSystemState* system = SSystemState::of(m_state);                                                                  \
    if (system == nullptr)                                                                                             \
    {                                                                                                                  \
        return RESULT_INVALID_HANDLE;                                                                                  \
    }                                                                                                                  \
    std::lock_guard<std::mutex> guard(system->lock);                                                                   \
    SInstanceState& instance = *m_state;                                                                               \
    if (instance.released || !instance.description->loaded)                                                            \
    {                                                                                                                  \
        return RESULT_INVALID_HANDLE;                                                                                  \
    }

    // Starts from the beginning even when the instance is already playing. The state stays
    // Starting until the next update, which turns it into Playing without moving the position.
    TResult CEventInstance::start()
    {
        ORVANE_FMOD_INSTANCE_CALL
        instance.playback = TPlaybackState::Starting;
        instance.position = 0.0;
        if (system->openAL != nullptr && instance.source != 0)
        {
            // Volume, pitch and placement are set before play so that the first sound heard
            // already has them. Stopping and going back to offset 0 comes next, because a
            // restarted source may be in the middle of its sample.
            system->applySource(instance);
            system->openAL->stop(instance.source);
            system->openAL->setOffset(instance.source, 0.0);
            // A paused instance is made ready but not played; setPaused(false) plays the source
            // later.
            if (!instance.paused)
            {
                system->openAL->play(instance.source);
            }
        }
        return RESULT_OK;
    }

    // Immediate stops the source during this call. Any other mode leaves it sounding until the
    // next update that finds the instance not paused. Stopping an instance that is already stopped
    // succeeds and changes nothing.
    TResult CEventInstance::stop(TStopMode mode)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (instance.playback == TPlaybackState::Stopped)
        {
            return RESULT_OK;
        }
        if (mode == TStopMode::Immediate)
        {
            instance.playback = TPlaybackState::Stopped;
            system->stopSource(instance);
        }
        else
        {
            instance.playback = TPlaybackState::Stopping;
        }
        return RESULT_OK;
    }

    TResult CEventInstance::setPaused(bool paused)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (instance.paused == paused)
        {
            return RESULT_OK;
        }
        instance.paused = paused;
        // A stopped instance only remembers the flag, and start looks at it later.
        if (system->openAL != nullptr && instance.source != 0 && instance.playback != TPlaybackState::Stopped)
        {
            if (paused)
            {
                system->openAL->pause(instance.source);
            }
            else
            {
                system->openAL->play(instance.source);
            }
        }
        return RESULT_OK;
    }

    TResult CEventInstance::getPaused(bool* paused)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (paused == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *paused = instance.paused;
        return RESULT_OK;
    }

    TResult CEventInstance::getPlaybackState(TPlaybackState* state)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (state == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *state = instance.playback;
        return RESULT_OK;
    }

    // The position is in milliseconds and a value past the end is cut to the length: with a length
    // of 5000, 8000 becomes 5000. An event of length 0 has no upper limit. A playing instance
    // placed at its end is stopped by the next update unless it is paused.
    TResult CEventInstance::setTimelinePosition(int position)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (position < 0)
        {
            return RESULT_INVALID_PARAM;
        }
        const int length = instance.description->length;
        instance.position = length > 0 ? std::min(position, length) : position;
        if (system->openAL != nullptr && instance.source != 0)
        {
            // The output takes seconds, so a position of 1500 becomes 1.5.
            system->openAL->setOffset(instance.source, instance.position / 1000.0);
        }
        return RESULT_OK;
    }

    TResult CEventInstance::getTimelinePosition(int* position)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (position == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *position = static_cast<int>(std::llround(instance.position));
        return RESULT_OK;
    }

    // Values above 1 are accepted. The comparison is written with a negation so that NaN fails it
    // too, and infinity is caught by the second test.
    TResult CEventInstance::setVolume(float volume)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (!(volume >= 0.0f) || std::isinf(volume))
        {
            return RESULT_INVALID_PARAM;
        }
        instance.volume = volume;
        system->applySource(instance);
        return RESULT_OK;
    }

    TResult CEventInstance::getVolume(float* volume)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (volume == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *volume = instance.volume;
        return RESULT_OK;
    }

    // Zero is refused along with negative values, NaN and infinity. Pitch goes to the source only;
    // update moves the timeline position by clock time whatever the pitch is.
    TResult CEventInstance::setPitch(float pitch)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (!(pitch > 0.0f) || std::isinf(pitch))
        {
            return RESULT_INVALID_PARAM;
        }
        instance.pitch = pitch;
        system->applySource(instance);
        return RESULT_OK;
    }

    TResult CEventInstance::getPitch(float* pitch)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (pitch == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *pitch = instance.pitch;
        return RESULT_OK;
    }

    TResult CEventInstance::set3DAttributes(const S3DAttributes* attributes)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (attributes == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        // An event marked 2d in its bank has no placement to set, so the call is refused and the
        // stored attributes stay as they were.
        if (!instance.description->is3D)
        {
            return RESULT_NOT_3D;
        }
        instance.attributes = *attributes;
        system->applySource(instance);
        return RESULT_OK;
    }

    TResult CEventInstance::get3DAttributes(S3DAttributes* attributes)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (attributes == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *attributes = instance.attributes;
        return RESULT_OK;
    }

    // Sets one of the two distances for this instance only. Negative values and NaN are refused
    // for either property, and an unknown property returns before anything is changed or sent to
    // the output.
    TResult CEventInstance::setProperty(TEventProperty property, float value)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (!(value >= 0.0f))
        {
            return RESULT_INVALID_PARAM;
        }
        switch (property)
        {
        case TEventProperty::MinimumDistance:
            instance.minDistance = value;
            break;
        case TEventProperty::MaximumDistance:
            instance.maxDistance = value;
            break;
        default:
            return RESULT_INVALID_PARAM;
        }
        system->applySource(instance);
        return RESULT_OK;
    }

    TResult CEventInstance::getProperty(TEventProperty property, float* value)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (value == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        switch (property)
        {
        case TEventProperty::MinimumDistance:
            *value = instance.minDistance;
            return RESULT_OK;
        case TEventProperty::MaximumDistance:
            *value = instance.maxDistance;
            return RESULT_OK;
        default:
            return RESULT_INVALID_PARAM;
        }
    }

    // Out-of-range values are clamped rather than refused: with a range of 0 to 10, 12 is stored
    // as 10. NaN must be refused first, because clamp would let it through. The value is only
    // stored, and nothing is sent to the output.
    TResult CEventInstance::setParameterByIndex(int index, float value)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (index < 0 || index >= static_cast<int>(instance.parameters.size()) || std::isnan(value))
        {
            return RESULT_INVALID_PARAM;
        }
        const SParameterState& parameter = instance.description->parameters[static_cast<std::size_t>(index)];
        instance.parameters[static_cast<std::size_t>(index)] = std::clamp(value, parameter.minimum, parameter.maximum);
        return RESULT_OK;
    }

    TResult CEventInstance::getParameterByIndex(int index, float* value)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (value == nullptr || index < 0 || index >= static_cast<int>(instance.parameters.size()))
        {
            return RESULT_INVALID_PARAM;
        }
        *value = instance.parameters[static_cast<std::size_t>(index)];
        return RESULT_OK;
    }

    TResult CEventInstance::getDescription(CEventDescription** description)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (description == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *description = &instance.description->handle;
        return RESULT_OK;
    }

    // Uses the same test as applySource, so it is true just when the volume is being sent as 0 by
    // that rule. The comparison is strict: with a threshold of 0, even a volume of 0 is not
    // virtual.
    TResult CEventInstance::isVirtual(bool* isVirtual)
    {
        ORVANE_FMOD_INSTANCE_CALL
        if (isVirtual == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *isVirtual = (system->coreFlags & INIT_VOL0_BECOMES_VIRTUAL) != 0 &&
                     instance.volume < system->advanced.vol0VirtualVolume;
        return RESULT_OK;
    }

    // Does its own checks instead of using the macro, because an instance whose bank was unloaded
    // must still be releasable. A second release before the next update returns
    // RESULT_INVALID_HANDLE.
    TResult CEventInstance::release()
    {
        if (m_state == nullptr)
        {
            return RESULT_INVALID_HANDLE;
        }
        SSystemState* system = SSystemState::of(m_state);
        if (system == nullptr)
        {
            return RESULT_INVALID_HANDLE;
        }
        std::lock_guard<std::mutex> guard(system->lock);
        if (m_state->released)
        {
            return RESULT_INVALID_HANDLE;
        }
        // Only a mark: the memory and the source stay until the next update removes the instance.
        // The handle must not be used after that update, since it is part of the freed state.
        m_state->released = true;
        m_state->playback = TPlaybackState::Stopped;
        system->stopSource(*m_state);
        return RESULT_OK;
    }

#undef ORVANE_FMOD_INSTANCE_CALL

// Declares system and guard in the calling method, so the lock is held until that method returns.
// The code after it can use m_state and system without further checks.
#define ORVANE_FMOD_DESCRIPTION_CALL                                                                                   \
    if (m_state == nullptr)                                                                                            \
    {                                                                                                                  \
        return RESULT_INVALID_HANDLE;                                                                                  \
    }                                                                                                                  \
    SSystemState* system = SSystemState::systemOf(m_state);                                                            \
    if (system == nullptr)                                                                                             \
    {                                                                                                                  \
        return RESULT_INVALID_HANDLE;                                                                                  \
    }                                                                                                                  \
    std::lock_guard<std::mutex> guard(system->lock);                                                                   \
    if (!m_state->loaded)                                                                                              \
    {                                                                                                                  \
        return RESULT_INVALID_HANDLE;                                                                                  \
    }

    // The pointer refers to the description's own string. It stays valid until the system is
    // released, even after the bank is unloaded, and the caller must not free it.
    TResult CEventDescription::getPath(const char** path)
    {
        ORVANE_FMOD_DESCRIPTION_CALL
        if (path == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *path = m_state->path.c_str();
        return RESULT_OK;
    }

    TResult CEventDescription::getLength(int* length)
    {
        ORVANE_FMOD_DESCRIPTION_CALL
        if (length == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *length = m_state->length;
        return RESULT_OK;
    }

    TResult CEventDescription::is3D(bool* is3D)
    {
        ORVANE_FMOD_DESCRIPTION_CALL
        if (is3D == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *is3D = m_state->is3D;
        return RESULT_OK;
    }

    TResult CEventDescription::getParameterDescriptionCount(int* count)
    {
        ORVANE_FMOD_DESCRIPTION_CALL
        if (count == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *count = static_cast<int>(m_state->parameters.size());
        return RESULT_OK;
    }

    // The index is the one setParameterByIndex takes, following the order of the parameter lines
    // in the bank. The name points into the description and lives as long as it does.
    TResult CEventDescription::getParameterDescriptionByIndex(int index, SParameterDescription* parameter)
    {
        ORVANE_FMOD_DESCRIPTION_CALL
        if (parameter == nullptr || index < 0 || index >= static_cast<int>(m_state->parameters.size()))
        {
            return RESULT_INVALID_PARAM;
        }
        const SParameterState& source = m_state->parameters[static_cast<std::size_t>(index)];
        parameter->name = source.name.c_str();
        parameter->index = index;
        parameter->minimum = source.minimum;
        parameter->maximum = source.maximum;
        parameter->defaultValue = source.defaultValue;
        return RESULT_OK;
    }

    // Builds the instance completely before adding it to the system, so a failed sample load
    // leaves neither an instance nor a changed count behind.
    TResult CEventDescription::createInstance(CEventInstance** instance)
    {
        ORVANE_FMOD_DESCRIPTION_CALL
        if (instance == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        auto made = std::make_unique<SInstanceState>();
        made->handle.m_state = made.get();
        made->description = m_state;
        for (const SParameterState& parameter : m_state->parameters)
        {
            // Fills the list in description order, which is what keeps the indexes of the two
            // lists equal.
            made->parameters.push_back(parameter.defaultValue);
        }
        if (system->openAL != nullptr && !m_state->samplePath.empty())
        {
            // The sample is read on first use and the buffer kept for later instances. After a
            // failure buffer is still 0, so the next createInstance tries again.
            if (m_state->buffer == 0)
            {
                // 3D events ask for a mono buffer because OpenAL places only single-channel sounds
                // in space; stereo buffers are played without positioning.
                m_state->buffer = system->openAL->loadBuffer(m_state->samplePath, m_state->is3D);
                if (m_state->buffer == 0)
                {
                    return RESULT_SAMPLE_UNREADABLE;
                }
            }
            made->source = system->openAL->createSource(m_state->buffer, m_state->is3D);
            system->applySource(*made);
        }
        ++m_state->instanceCount;
        *instance = &made->handle;
        // Moving the unique_ptr does not move the instance itself, so the handle already given to
        // the caller stays valid.
        system->instances.push_back(std::move(made));
        return RESULT_OK;
    }

    TResult CEventDescription::getInstanceCount(int* count)
    {
        ORVANE_FMOD_DESCRIPTION_CALL
        if (count == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *count = 0;
        // Released instances stay in the list until the next update, so they have to be skipped
        // here.
        for (const auto& instance : system->instances)
        {
            if (instance->description == m_state && !instance->released)
            {
                ++*count;
            }
        }
        return RESULT_OK;
    }

#undef ORVANE_FMOD_DESCRIPTION_CALL

    // Marks the bank and its events as unloaded instead of deleting them, because descriptions and
    // instances may still be pointed at by callers. Calls on those handles then fail cleanly with
    // RESULT_INVALID_HANDLE.
    TResult CBank::unload()
    {
        SSystemState* system = m_state != nullptr ? m_state->system : nullptr;
        if (system == nullptr)
        {
            return RESULT_INVALID_HANDLE;
        }
        std::lock_guard<std::mutex> guard(system->lock);
        if (!m_state->loaded)
        {
            return RESULT_INVALID_HANDLE;
        }
        m_state->loaded = false;
        for (auto& event : m_state->events)
        {
            event->loaded = false;
        }
        // Instances of its events stop now; their memory goes at the next update.
        for (auto& instance : system->instances)
        {
            if (instance->description->bank == m_state)
            {
                instance->playback = TPlaybackState::Stopped;
                system->stopSource(*instance);
            }
        }
        return RESULT_OK;
    }

    TResult CBank::getEventCount(int* count)
    {
        SSystemState* system = m_state != nullptr ? m_state->system : nullptr;
        if (system == nullptr)
        {
            return RESULT_INVALID_HANDLE;
        }
        std::lock_guard<std::mutex> guard(system->lock);
        if (!m_state->loaded)
        {
            return RESULT_INVALID_HANDLE;
        }
        if (count == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *count = static_cast<int>(m_state->events.size());
        return RESULT_OK;
    }

// Leaves system and guard declared in the calling method. There is no released mark to test,
// because releasing a reverb deletes its state at once.
#define ORVANE_FMOD_REVERB_CALL                                                                                        \
    SSystemState* system = m_state != nullptr ? m_state->system : nullptr;                                      \
    if (system == nullptr)                                                                                             \
    {                                                                                                                  \
        return RESULT_INVALID_HANDLE;                                                                                  \
    }                                                                                                                  \
    std::lock_guard<std::mutex> guard(system->lock);

    // The properties are kept even while the reverb is inactive or another one is in use;
    // applyReverb decides whether they are heard.
    TResult CReverb3D::setProperties(const SReverbProperties* properties)
    {
        ORVANE_FMOD_REVERB_CALL
        if (properties == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        m_state->properties = *properties;
        system->applyReverb();
        return RESULT_OK;
    }

    TResult CReverb3D::getProperties(SReverbProperties* properties)
    {
        ORVANE_FMOD_REVERB_CALL
        if (properties == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *properties = m_state->properties;
        return RESULT_OK;
    }

    // Switching off the reverb in use hands over to the next active one in creation order. With A
    // and B both active, A is used; after A is set inactive, B is.
    TResult CReverb3D::setActive(bool active)
    {
        ORVANE_FMOD_REVERB_CALL
        m_state->active = active;
        system->applyReverb();
        return RESULT_OK;
    }

    TResult CReverb3D::getActive(bool* active)
    {
        ORVANE_FMOD_REVERB_CALL
        if (active == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *active = m_state->active;
        return RESULT_OK;
    }

    // Erasing the entry destroys the state and this handle inside it, so nothing after the erase
    // may touch m_state. That is why system and reverb are local copies, and the guard locks a
    // mutex that belongs to the system.
    TResult CReverb3D::release()
    {
        ORVANE_FMOD_REVERB_CALL
        SReverbState* reverb = m_state;
        std::erase_if(system->reverbs, [reverb](const std::unique_ptr<SReverbState>& held) {
            return held.get() == reverb;
        });
        // Run after the erase so that the next active reverb takes over, or the output's reverb is
        // removed when none is left.
        system->applyReverb();
        return RESULT_OK;
    }

#undef ORVANE_FMOD_REVERB_CALL

// Leaves guard declared in the calling method, so the lock lasts until it returns. The mutex is
// not recursive, so a method using this must not call another one that does on the same system.
#define ORVANE_FMOD_SYSTEM_CALL                                                                                        \
    if (m_state == nullptr)                                                                                            \
    {                                                                                                                  \
        return RESULT_INVALID_HANDLE;                                                                                  \
    }                                                                                                                  \
    std::lock_guard<std::mutex> guard(m_state->lock);                                                                  \
    if (m_state->released)                                                                                             \
    {                                                                                                                  \
        return RESULT_ALREADY_RELEASED;                                                                                \
    }

    // Allowed only before initialize, because the output is opened with this rate and speaker
    // mode. A rate of 0 is stored as 48000, so getSoftwareFormat returns 48000 and not 0.
    TResult CCoreSystem::setSoftwareFormat(int sampleRate, TSpeakerMode speakerMode, int rawSpeakers)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (m_state->initialized)
        {
            return RESULT_ALREADY_INITIALIZED;
        }
        if (sampleRate < 0 || rawSpeakers < 0 || static_cast<int>(speakerMode) < 0 ||
            static_cast<int>(speakerMode) > static_cast<int>(TSpeakerMode::FivePointOne))
        {
            return RESULT_INVALID_PARAM;
        }
        m_state->sampleRate = sampleRate > 0 ? sampleRate : 48000;
        m_state->speakerMode = speakerMode;
        m_state->rawSpeakers = rawSpeakers;
        return RESULT_OK;
    }

    // Any of the pointers may be null when the caller does not need that value.
    TResult CCoreSystem::getSoftwareFormat(int* sampleRate, TSpeakerMode* speakerMode, int* rawSpeakers)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (sampleRate != nullptr)
        {
            *sampleRate = m_state->sampleRate;
        }
        if (speakerMode != nullptr)
        {
            *speakerMode = m_state->speakerMode;
        }
        if (rawSpeakers != nullptr)
        {
            *rawSpeakers = m_state->rawSpeakers;
        }
        return RESULT_OK;
    }

    // The caller must fill in cbSize before the call. The check makes sure both sides agree on the
    // size of the struct before it is overwritten.
    TResult CCoreSystem::getAdvancedSettings(SAdvancedSettings* settings)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (settings == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        if (settings->cbSize != static_cast<int>(sizeof(SAdvancedSettings)))
        {
            return RESULT_BAD_STRUCT_SIZE;
        }
        *settings = m_state->advanced;
        return RESULT_OK;
    }

    TResult CCoreSystem::setAdvancedSettings(const SAdvancedSettings* settings)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (settings == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        if (settings->cbSize != static_cast<int>(sizeof(SAdvancedSettings)))
        {
            return RESULT_BAD_STRUCT_SIZE;
        }
        m_state->advanced = *settings;
        return RESULT_OK;
    }

    // Only possible before initialize. Auto may be set and is resolved there; Count is the number
    // of types and not a type, so it is refused.
    TResult CCoreSystem::setOutput(TOutputType output)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (m_state->initialized)
        {
            return RESULT_ALREADY_INITIALIZED;
        }
        if (static_cast<int>(output) < 0 || output >= TOutputType::Count)
        {
            return RESULT_INVALID_PARAM;
        }
        m_state->output = output;
        return RESULT_OK;
    }

    TResult CCoreSystem::getOutput(TOutputType* output)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (output == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *output = m_state->output;
        return RESULT_OK;
    }

    // The distance factor must be above 0, while the other two may be 0; NaN fails all three
    // tests. The values are kept when no output is open yet, and initialize hands them over.
    TResult CCoreSystem::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f))
        {
            return RESULT_INVALID_PARAM;
        }
        m_state->dopplerScale = dopplerScale;
        m_state->distanceFactor = distanceFactor;
        m_state->rolloffScale = rolloffScale;
        if (m_state->openAL != nullptr)
        {
            m_state->openAL->set3DSettings(dopplerScale, distanceFactor, rolloffScale);
            // Goes through the existing sources after the output has the new settings, so that
            // they are set again under them.
            for (auto& instance : m_state->instances)
            {
                m_state->applySource(*instance);
            }
        }
        return RESULT_OK;
    }

    TResult CCoreSystem::get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (dopplerScale != nullptr)
        {
            *dopplerScale = m_state->dopplerScale;
        }
        if (distanceFactor != nullptr)
        {
            *distanceFactor = m_state->distanceFactor;
        }
        if (rolloffScale != nullptr)
        {
            *rolloffScale = m_state->rolloffScale;
        }
        return RESULT_OK;
    }

    // Reports fixed values: 1024 samples and 4 buffers, whatever the output or the software
    // format.
    TResult CCoreSystem::getDSPBufferSize(std::uint32_t* length, int* count)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (length != nullptr)
        {
            *length = 1024;
        }
        if (count != nullptr)
        {
            *count = 4;
        }
        return RESULT_OK;
    }

    TResult CCoreSystem::createReverb3D(CReverb3D** reverb)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (reverb == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        auto made = std::make_unique<SReverbState>();
        made->handle.m_state = made.get();
        // Must be set before the reverb is handed out, since the calls on it find the system and
        // its lock through this pointer.
        made->system = m_state;
        *reverb = &made->handle;
        m_state->reverbs.push_back(std::move(made));
        m_state->applyReverb();
        return RESULT_OK;
    }

    TResult CCoreSystem::renderLoopback(float* samples, int frames)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (m_state->openAL == nullptr)
        {
            // Without an output object the state tells the two cases apart: before initialize
            // nothing is open yet, and after it the Null output is in use.
            return m_state->initialized ? RESULT_WRONG_OUTPUT : RESULT_NOT_INITIALIZED;
        }
        return m_state->openAL->render(samples, frames);
    }

    // Clears the caller's pointer before checking the version, so a mismatch leaves it null. The
    // new state is owned by nobody but itself until CStudioSystem::release deletes it, so each
    // successful create needs one release.
    TResult CStudioSystem::create(CStudioSystem** system, std::uint32_t headerVersion)
    {
        if (system == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *system = nullptr;
        if (headerVersion != STUDIO_VERSION)
        {
            return RESULT_HEADER_MISMATCH;
        }
        SSystemState* state = new SSystemState();
        *system = &state->studio;
        return RESULT_OK;
    }

    TResult CStudioSystem::getCoreSystem(CCoreSystem** core)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (core == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *core = &m_state->core;
        return RESULT_OK;
    }

    // Settings are stored only after the output has opened. If that fails, the system stays
    // uninitialised with its chosen output type unchanged, and initialize can be called again. The
    // last argument is ignored.
    TResult CStudioSystem::initialize(int maxChannels, std::uint32_t studioFlags, std::uint32_t coreFlags, void*)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (m_state->initialized)
        {
            return RESULT_ALREADY_INITIALIZED;
        }
        if (maxChannels <= 0)
        {
            return RESULT_INVALID_PARAM;
        }
        if (const TResult failure = s_initializeFailure; failure != RESULT_OK)
        {
            return failure;
        }
        TOutputType output = m_state->output;
        if (output == TOutputType::Auto)
        {
            // Auto means Null unless the environment variable says openal or loopback, in exactly
            // that spelling. A type set through setOutput is not overridden by the variable.
            output = TOutputType::Null;
            if (const char* chosen = std::getenv("ORVANE_SOUND_OUTPUT"))
            {
                if (std::strcmp(chosen, "openal") == 0)
                {
                    output = TOutputType::OpenAL;
                }
                else if (std::strcmp(chosen, "loopback") == 0)
                {
                    output = TOutputType::Loopback;
                }
            }
        }
        if (output == TOutputType::OpenAL || output == TOutputType::Loopback)
        {
            const TResult opened = COpenALOutput::open(output, m_state->sampleRate, m_state->speakerMode, m_state->openAL);
            if (opened != RESULT_OK)
            {
                return opened;
            }
            // Hands over what was set while there was no output to receive it.
            m_state->openAL->set3DSettings(m_state->dopplerScale, m_state->distanceFactor, m_state->rolloffScale);
            m_state->openAL->setListener(m_state->listener);
        }
        m_state->output = output;
        m_state->maxChannels = maxChannels;
        m_state->studioFlags = studioFlags;
        m_state->coreFlags = coreFlags;
        m_state->initialized = true;
        // Starts counting here, so time that passed between create and initialize is not added to
        // the first update.
        m_state->lastUpdate = m_state->now();
        return RESULT_OK;
    }

    TResult CStudioSystem::getInitSettings(int* maxChannels, std::uint32_t* studioFlags, std::uint32_t* coreFlags)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (maxChannels != nullptr)
        {
            *maxChannels = m_state->maxChannels;
        }
        if (studioFlags != nullptr)
        {
            *studioFlags = m_state->studioFlags;
        }
        if (coreFlags != nullptr)
        {
            *coreFlags = m_state->coreFlags;
        }
        return RESULT_OK;
    }

    // Moves the playing instances on by the time since the last update and then frees the released
    // ones. A handle to a released instance is no longer valid after this call.
    TResult CStudioSystem::update()
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (!m_state->initialized)
        {
            return RESULT_NOT_INITIALIZED;
        }
        const double now = m_state->now();
        // In milliseconds, like positions and lengths, and not below 0 even if the clock reads
        // less than before.
        const double elapsed = std::max(0.0, now - m_state->lastUpdate) * 1000.0;
        m_state->lastUpdate = now;
        for (auto& held : m_state->instances)
        {
            SInstanceState& instance = *held;
            // lastUpdate has already moved on, so time spent paused is not made up later. A paused
            // instance also keeps its state, so a pending Starting or Stopping waits until it is
            // resumed.
            if (instance.released || instance.paused)
            {
                continue;
            }
            switch (instance.playback)
            {
            // The first update after start only changes the state. The time before it is not
            // counted, so the position is still 0 unless it was set in between.
            case TPlaybackState::Starting:
                instance.playback = TPlaybackState::Playing;
                break;
            case TPlaybackState::Playing:
                instance.position += elapsed;
                break;
            case TPlaybackState::Stopping:
                instance.playback = TPlaybackState::Stopped;
                m_state->stopSource(instance);
                break;
            default:
                break;
            }
            const int length = instance.description->length;
            // With a length of 250, a position of 200 and 100 elapsed, the position reaches 300
            // and is set back to 250 as the instance stops. The test runs after the switch, so it
            // also catches one that has just become Playing at its end.
            if (instance.playback == TPlaybackState::Playing && length > 0 && instance.position >= length)
            {
                instance.position = length;
                instance.playback = TPlaybackState::Stopped;
                m_state->stopSource(instance);
            }
        }
        // Sources are given back in a separate pass before the erase, because destroying an
        // instance does not delete its source.
        for (auto& held : m_state->instances)
        {
            if (held->released)
            {
                m_state->freeInstance(*held);
            }
        }
        std::erase_if(m_state->instances, [](const std::unique_ptr<SInstanceState>& held) { return held->released; });
        return RESULT_OK;
    }

    // The flags argument is ignored. The caller's pointer is null after any failure past the
    // argument check, and a bank that fails to parse does not join the list. Nothing prevents
    // loading the same path twice, which gives two separate banks.
    TResult CStudioSystem::loadBankFile(const char* path, std::uint32_t, CBank** bank)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (path == nullptr || bank == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *bank = nullptr;
        if (!m_state->initialized)
        {
            return RESULT_NOT_INITIALIZED;
        }
        // Tested before parsing so that a missing file gives RESULT_FILE_NOT_FOUND, and one that
        // exists but cannot be opened gives RESULT_FILE_READ.
        if (!fileExists(path))
        {
            return RESULT_FILE_NOT_FOUND;
        }
        std::unique_ptr<SBankState> loaded;
        const TResult parsed = m_state->parseBank(path, loaded);
        if (parsed != RESULT_OK)
        {
            return parsed;
        }
        *bank = &loaded->handle;
        m_state->banks.push_back(std::move(loaded));
        return RESULT_OK;
    }

    // Unloaded banks are still in the list, so they are filtered out rather than taking the size
    // of the list.
    TResult CStudioSystem::getBankCount(int* count)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (count == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *count = static_cast<int>(std::count_if(m_state->banks.begin(), m_state->banks.end(),
                                                [](const std::unique_ptr<SBankState>& bank) { return bank->loaded; }));
        return RESULT_OK;
    }

    // Compares whole paths, case included, and returns the first match in the order the banks were
    // loaded. If two loaded banks hold the same path, the later one is found only after the
    // earlier is unloaded.
    TResult CStudioSystem::getEvent(const char* path, CEventDescription** description)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (path == nullptr || description == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *description = nullptr;
        for (const auto& bank : m_state->banks)
        {
            if (!bank->loaded)
            {
                continue;
            }
            for (const auto& event : bank->events)
            {
                if (event->path == path)
                {
                    *description = &event->handle;
                    return RESULT_OK;
                }
            }
        }
        return RESULT_EVENT_NOT_FOUND;
    }

    TResult CStudioSystem::setListenerAttributes(int listener, const S3DAttributes* attributes)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (listener != 0)
        {
            return RESULT_TOO_MANY_LISTENERS;
        }
        if (attributes == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        // Kept here as well as sent on, so that a listener set before initialize reaches the
        // output when it opens.
        m_state->listener = *attributes;
        if (m_state->openAL != nullptr)
        {
            m_state->openAL->setListener(*attributes);
        }
        return RESULT_OK;
    }

    TResult CStudioSystem::getListenerAttributes(int listener, S3DAttributes* attributes)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (listener != 0)
        {
            return RESULT_TOO_MANY_LISTENERS;
        }
        if (attributes == nullptr)
        {
            return RESULT_INVALID_PARAM;
        }
        *attributes = m_state->listener;
        return RESULT_OK;
    }

    // Replaces real time with a counter that only advanceClock moves. lastUpdate goes back to 0
    // with it, since a reading from the real clock would swallow the first manual seconds.
    TResult CStudioSystem::useManualClock()
    {
        ORVANE_FMOD_SYSTEM_CALL
        m_state->manualClock = true;
        m_state->manualSeconds = 0.0;
        m_state->lastUpdate = 0.0;
        return RESULT_OK;
    }

    // Only adds to the counter; instances move at the next update. After advanceClock(0.5), that
    // update sees 500 milliseconds. Negative values and NaN are refused, so the clock cannot run
    // backwards.
    TResult CStudioSystem::advanceClock(double seconds)
    {
        ORVANE_FMOD_SYSTEM_CALL
        if (!m_state->manualClock || !(seconds >= 0.0))
        {
            return RESULT_INVALID_PARAM;
        }
        m_state->manualSeconds += seconds;
        return RESULT_OK;
    }

    TResult CStudioSystem::release()
    {
        if (m_state == nullptr)
        {
            return RESULT_INVALID_HANDLE;
        }
        // This handle is a member of the state it deletes, so the pointer is copied and m_state is
        // not read after the delete.
        SSystemState* state = m_state;
        {
            // The inner block ends before the delete so that the guard unlocks the mutex while it
            // still exists.
            std::lock_guard<std::mutex> guard(state->lock);
            if (state->released)
            {
                return RESULT_ALREADY_RELEASED;
            }
            state->released = true;
            state->freeAll();
        }
        delete state;
        return RESULT_OK;
    }

#undef ORVANE_FMOD_SYSTEM_CALL
} // namespace Orvane::Fmod
