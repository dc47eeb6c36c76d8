#pragma once

// OpenAL Soft behind the studio system: one device and context per system, a buffer per event
// sample, a source per instance with a sample. Callers hold the system's lock.

#include "Platform/FMOD/FmodStudio.h"

#include <memory>
#include <string>

namespace Orvane::Fmod
{
    class COpenALOutput
    {
    public:
        // type is OpenAL or Loopback; rate 0 means 48000.
        static TResult open(TOutputType type, int sampleRate, TSpeakerMode speakerMode,
                            std::unique_ptr<COpenALOutput>& output);
        ~COpenALOutput();
        COpenALOutput(const COpenALOutput&) = delete;
        COpenALOutput& operator=(const COpenALOutput&) = delete;

        // A buffer holding the file's samples (mixed down to one channel for mono); 0 on failure.
        unsigned int loadBuffer(const std::string& path, bool mono);
        void deleteBuffer(unsigned int buffer);

        unsigned int createSource(unsigned int buffer, bool is3D);
        void deleteSource(unsigned int source);
        void play(unsigned int source);
        void pause(unsigned int source);
        void stop(unsigned int source);
        void setOffset(unsigned int source, double seconds);
        // Volume, pitch, placement and distances of one source; 2D sources stay on the listener.
        void setSource(unsigned int source, float volume, float pitch, const S3DAttributes& attributes,
                       float minDistance, float maxDistance, bool is3D);
        void setListener(const S3DAttributes& attributes);
        void set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
        // The reverb every source sends to; null removes it.
        void setReverb(const SReverbProperties* properties);
        bool hasReverb() const { return m_slot != 0; }
        // Sends the source to the reverb, once there is one.
        void attachReverb(unsigned int source);

        TResult render(float* samples, int frames);
        int getChannels() const { return m_channels; }

    private:
        COpenALOutput() = default;
        struct SContextScope;

        void* m_device = nullptr;
        void* m_context = nullptr;
        bool m_loopback = false;
        int m_channels = 2;
        float m_rolloffScale = 1.0f;
        unsigned int m_slot = 0;
        unsigned int m_effect = 0;
    };
} // namespace Orvane::Fmod
