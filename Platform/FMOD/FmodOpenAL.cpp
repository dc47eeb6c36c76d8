/*
 * Plays sounds through OpenAL, either on the default device or on a loopback device whose mixed
 * samples the caller fetches with render. open builds the device and context; after that
 * loadBuffer makes a buffer, createSource binds it to a source, and setSource and setListener
 * place both in space. Methods that issue al calls first make this object's context current
 * through SContextScope. One reverb slot serves all sources: setReverb creates it on first use,
 * new sources join it by themselves, and older ones need attachReverb.
 */
#define AL_ALEXT_PROTOTYPES
#include "Platform/FMOD/FmodOpenAL.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Orvane::Fmod
{
    namespace
    {
        ALCdevice* deviceOf(void* device)
        {
            return static_cast<ALCdevice*>(device);
        }

        // The service is left-handed with z forward; OpenAL is right-handed with -z forward.
        void toOpenAL(const SVector& vector, float* output)
        {
            // Mirrors z, so (1, 2, 3) becomes (1, 2, -3). Positions, velocities and directions
            // must all pass through here, or they would disagree about front and back.
            output[0] = vector.x;
            output[1] = vector.y;
            output[2] = -vector.z;
        }

        ALCint channelLayoutOf(TSpeakerMode mode)
        {
            switch (mode)
            {
            case TSpeakerMode::Mono:
                return ALC_MONO_SOFT;
            case TSpeakerMode::FivePointOne:
                return ALC_5POINT1_SOFT;
            // Other modes fall back to stereo. open uses the layout just for loopback; a real
            // device keeps its own.
            default:
                return ALC_STEREO_SOFT;
            }
        }
    }

    // Several systems (and threads) share the process: each call makes its context current for the
    // calling thread only, and puts the previous one back.
    struct COpenALOutput::SContextScope
    {
        // The previous context is read before the body replaces it. Scopes may nest, as when
        // createSource calls attachReverb: the inner one puts back the context the outer one set.
        explicit SContextScope(const COpenALOutput& output) : m_previous(alcGetThreadContext())
        {
            alcSetThreadContext(static_cast<ALCcontext*>(output.m_context));
        }
        ~SContextScope() { alcSetThreadContext(m_previous); }
        // A copy would restore the old context a second time, at the wrong moment.
        SContextScope(const SContextScope&) = delete;
        SContextScope& operator=(const SContextScope&) = delete;

        ALCcontext* m_previous;
    };

    // Sets output only on success; a failure returns RESULT_OUTPUT_INIT and leaves the caller's
    // pointer as it was.
    TResult COpenALOutput::open(TOutputType type, int sampleRate, TSpeakerMode speakerMode,
                                std::unique_ptr<COpenALOutput>& output)
    {
        std::unique_ptr<COpenALOutput> made(new COpenALOutput());
        made->m_loopback = type == TOutputType::Loopback;
        made->m_channels = speakerModeChannels(speakerMode);
        // A rate of zero or less means 48000.
        const ALCint rate = sampleRate > 0 ? sampleRate : 48000;
        if (made->m_loopback)
        {
            if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_FALSE)
            {
                return RESULT_OUTPUT_INIT;
            }
            made->m_device = alcLoopbackOpenDeviceSOFT(nullptr);
        }
        else
        {
            made->m_device = alcOpenDevice(nullptr);
        }
        if (made->m_device == nullptr)
        {
            return RESULT_OUTPUT_INIT;
        }
        std::vector<ALCint> attributes;
        if (made->m_loopback)
        {
            const ALCint layout = channelLayoutOf(speakerMode);
            if (alcIsRenderFormatSupportedSOFT(deviceOf(made->m_device), rate, layout, ALC_FLOAT_SOFT) == ALC_FALSE)
            {
                alcCloseDevice(deviceOf(made->m_device));
                // Set to null so that the destructor of made does not close the device again.
                made->m_device = nullptr;
                return RESULT_OUTPUT_INIT;
            }
            attributes.insert(attributes.end(),
                              {ALC_FORMAT_CHANNELS_SOFT, layout, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT});
            // Rendered levels must be exactly what the gains say.
            attributes.insert(attributes.end(), {ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
        }
        // The list is made of key and value pairs ended by a 0, so this part must be added last.
        // One auxiliary send is enough: attachReverb uses send 0 alone.
        attributes.insert(attributes.end(), {ALC_FREQUENCY, rate, ALC_MAX_AUXILIARY_SENDS, 1, 0});
        made->m_context = alcCreateContext(deviceOf(made->m_device), attributes.data());
        if (made->m_context == nullptr)
        {
            alcCloseDevice(deviceOf(made->m_device));
            made->m_device = nullptr;
            return RESULT_OUTPUT_INIT;
        }
        {
            SContextScope scope(*made);
            // The distance model belongs to the context, so it is set once here and then holds for
            // all its sources.
            alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        }
        output = std::move(made);
        return RESULT_OK;
    }

    COpenALOutput::~COpenALOutput()
    {
        if (m_context != nullptr)
        {
            {
                // The inner block ends the scope before the context is destroyed, so it is no
                // longer the one set by this scope. The slot goes before the effect it uses, and
                // the context before its device.
                SContextScope scope(*this);
                if (m_slot != 0)
                {
                    alDeleteAuxiliaryEffectSlots(1, &m_slot);
                }
                if (m_effect != 0)
                {
                    alDeleteEffects(1, &m_effect);
                }
            }
            alcDestroyContext(static_cast<ALCcontext*>(m_context));
        }
        if (m_device != nullptr)
        {
            alcCloseDevice(deviceOf(m_device));
        }
    }

    // Reads the whole file into a 16-bit buffer and returns its name, or 0 on failure. OpenAL
    // places only mono buffers in space, so a sound meant for 3D must be loaded with mono set.
    unsigned int COpenALOutput::loadBuffer(const std::string& path, bool mono)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr)
        {
            return 0;
        }
        std::vector<short> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
        const sf_count_t read = sf_readf_short(file, frames.data(), info.frames);
        sf_close(file);
        if (read <= 0 || info.channels <= 0)
        {
            return 0;
        }
        const int channels = info.channels;
        // Two channels are kept only when mono is not asked for; any other count is mixed down to
        // one.
        const bool keepStereo = !mono && channels == 2;
        std::vector<short> samples;
        if (keepStereo)
        {
            // Uses the frames really read, which can be fewer than the header announced.
            samples.assign(frames.begin(), frames.begin() + read * 2);
        }
        else
        {
            samples.resize(static_cast<std::size_t>(read));
            for (sf_count_t frame = 0; frame < read; ++frame)
            {
                int sum = 0;
                for (int channel = 0; channel < channels; ++channel)
                {
                    // Samples are interleaved: in a stereo file, channel 1 of frame 2 is at 2 * 2
                    // + 1 = 5. The int sum holds 30000 + 30000, which a short could not, and the
                    // average is 30000 again.
                    sum += frames[static_cast<std::size_t>(frame * channels + channel)];
                }
                samples[static_cast<std::size_t>(frame)] = static_cast<short>(sum / channels);
            }
        }
        SContextScope scope(*this);
        ALuint buffer = 0;
        // Clears an older error, so the check below speaks only of the calls in between.
        alGetError();
        alGenBuffers(1, &buffer);
        alBufferData(buffer, keepStereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples.data(),
                     static_cast<ALsizei>(samples.size() * sizeof(short)), info.samplerate);
        if (alGetError() != AL_NO_ERROR)
        {
            alDeleteBuffers(1, &buffer);
            return 0;
        }
        return buffer;
    }

    // Delete the sources that use the buffer first: OpenAL refuses to delete one that is still
    // attached.
    void COpenALOutput::deleteBuffer(unsigned int buffer)
    {
        SContextScope scope(*this);
        alDeleteBuffers(1, &buffer);
    }

    unsigned int COpenALOutput::createSource(unsigned int buffer, bool is3D)
    {
        SContextScope scope(*this);
        ALuint source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        // A 2D source is relative to the listener and so moves with it. setSource does not change
        // this flag, so it must be given the same is3D.
        alSourcei(source, AL_SOURCE_RELATIVE, is3D ? AL_FALSE : AL_TRUE);
        attachReverb(source);
        return source;
    }

    // Does nothing until setReverb has created the slot. Sources made before that stay dry until
    // this is called for them.
    void COpenALOutput::attachReverb(unsigned int source)
    {
        if (m_slot != 0)
        {
            SContextScope scope(*this);
            alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_slot), 0, AL_FILTER_NULL);
        }
    }

    void COpenALOutput::deleteSource(unsigned int source)
    {
        SContextScope scope(*this);
        alSourceStop(source);
        alDeleteSources(1, &source);
    }

    void COpenALOutput::play(unsigned int source)
    {
        SContextScope scope(*this);
        alSourcePlay(source);
    }

    void COpenALOutput::pause(unsigned int source)
    {
        SContextScope scope(*this);
        alSourcePause(source);
    }

    void COpenALOutput::stop(unsigned int source)
    {
        SContextScope scope(*this);
        alSourceStop(source);
    }

    void COpenALOutput::setOffset(unsigned int source, double seconds)
    {
        SContextScope scope(*this);
        alSourcef(source, AL_SEC_OFFSET, static_cast<float>(seconds));
    }

    void COpenALOutput::setSource(unsigned int source, float volume, float pitch, const S3DAttributes& attributes,
                                  float minDistance, float maxDistance, bool is3D)
    {
        SContextScope scope(*this);
        alSourcef(source, AL_GAIN, volume);
        // Keeps the pitch above zero, as OpenAL requires.
        alSourcef(source, AL_PITCH, std::clamp(pitch, 0.0001f, 1000.0f));
        if (is3D)
        {
            float position[3];
            float velocity[3];
            toOpenAL(attributes.position, position);
            toOpenAL(attributes.velocity, velocity);
            alSourcefv(source, AL_POSITION, position);
            alSourcefv(source, AL_VELOCITY, velocity);
            alSourcef(source, AL_REFERENCE_DISTANCE, std::max(minDistance, 0.0f));
            // The maximum never falls below the minimum: 5 and 2 give 5. With minimum 1, maximum
            // 20 and rolloff 1, a source at distance 4 plays at 1 / (1 + 3) = 0.25 of its gain,
            // and beyond 20 it stays at 0.05.
            alSourcef(source, AL_MAX_DISTANCE, std::max(maxDistance, minDistance));
            // Read at each call, so a new scale from set3DSettings reaches a source only at its
            // next setSource.
            alSourcef(source, AL_ROLLOFF_FACTOR, m_rolloffScale);
        }
        else
        {
            // At the listener's own position, without speed or rolloff, the source has no
            // attenuation or Doppler shift.
            alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
        }
    }

    void COpenALOutput::setListener(const S3DAttributes& attributes)
    {
        SContextScope scope(*this);
        float position[3];
        float velocity[3];
        float orientation[6];
        toOpenAL(attributes.position, position);
        toOpenAL(attributes.velocity, velocity);
        // OpenAL takes the orientation as six floats, forward first and then up.
        toOpenAL(attributes.forward, orientation);
        toOpenAL(attributes.up, orientation + 3);
        alListenerfv(AL_POSITION, position);
        alListenerfv(AL_VELOCITY, velocity);
        alListenerfv(AL_ORIENTATION, orientation);
    }

    void COpenALOutput::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
    {
        SContextScope scope(*this);
        alDopplerFactor(std::max(dopplerScale, 0.0f));
        // The distance factor is units per metre: sound travels 343.3 m/s.
        if (distanceFactor > 0.0f)
        {
            // With 100 units per metre this gives 34330 units per second. A factor of zero or less
            // keeps the former speed.
            alSpeedOfSound(343.3f * distanceFactor);
        }
        m_rolloffScale = std::max(rolloffScale, 0.0f);
    }

    void COpenALOutput::setReverb(const SReverbProperties* properties)
    {
        SContextScope scope(*this);
        if (properties == nullptr)
        {
            if (m_slot != 0)
            {
                // Takes the effect out but keeps the slot and the sources' sends, so a later
                // setReverb is heard without attaching them again.
                alAuxiliaryEffectSloti(m_slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
            }
            return;
        }
        if (alcIsExtensionPresent(deviceOf(m_device), "ALC_EXT_EFX") == ALC_FALSE)
        {
            // Without the extension no slot is ever made, and attachReverb stays without effect.
            return;
        }
        if (m_slot == 0)
        {
            alGenAuxiliaryEffectSlots(1, &m_slot);
            alGenEffects(1, &m_effect);
            alEffecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        }
        // Times arrive in milliseconds and ratios in percent: 1500 becomes 1.5 seconds, 50 becomes
        // 0.5. The clamps keep each value within what OpenAL accepts.
        alEffectf(m_effect, AL_REVERB_DECAY_TIME,
                  std::clamp(properties->decayTime / 1000.0f, AL_REVERB_MIN_DECAY_TIME, AL_REVERB_MAX_DECAY_TIME));
        alEffectf(m_effect, AL_REVERB_DECAY_HFRATIO,
                  std::clamp(properties->hfDecayRatio / 100.0f, AL_REVERB_MIN_DECAY_HFRATIO, AL_REVERB_MAX_DECAY_HFRATIO));
        alEffectf(m_effect, AL_REVERB_DIFFUSION, std::clamp(properties->diffusion / 100.0f, 0.0f, 1.0f));
        alEffectf(m_effect, AL_REVERB_DENSITY, std::clamp(properties->density / 100.0f, 0.0f, 1.0f));
        alEffectf(m_effect, AL_REVERB_REFLECTIONS_DELAY,
                  std::clamp(properties->earlyDelay / 1000.0f, 0.0f, AL_REVERB_MAX_REFLECTIONS_DELAY));
        alEffectf(m_effect, AL_REVERB_LATE_REVERB_DELAY,
                  std::clamp(properties->lateDelay / 1000.0f, 0.0f, AL_REVERB_MAX_LATE_REVERB_DELAY));
        // Decibels to linear gain: 0 gives 1, -20 gives 0.1, and levels above 0 are held at the
        // maximum.
        alEffectf(m_effect, AL_REVERB_GAIN,
                  std::clamp(std::pow(10.0f, properties->wetLevel / 20.0f), 0.0f, AL_REVERB_MAX_GAIN));
        // The slot takes a copy of the effect's values at this call, so it must follow every
        // change to them.
        alAuxiliaryEffectSloti(m_slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_effect));
    }

    // frames counts sample frames, so the buffer must hold frames times the channel count: 480
    // stereo frames need 960 floats. It works on the device and therefore needs no context scope.
    TResult COpenALOutput::render(float* samples, int frames)
    {
        if (!m_loopback)
        {
            return RESULT_WRONG_OUTPUT;
        }
        if (samples == nullptr || frames < 0)
        {
            return RESULT_INVALID_PARAM;
        }
        alcRenderSamplesSOFT(deviceOf(m_device), samples, frames);
        return RESULT_OK;
    }
} // namespace Orvane::Fmod
