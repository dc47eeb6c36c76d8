#pragma once

#include <string>
#include <vector>

namespace Orvane::Fmod
{
    class CStudioSystem;
}

namespace Orvane::Fmod::Testing
{
    // Tests render through the loopback device only: OpenAL Soft is kept from probing the host's
    // playback systems (a sound server it would connect to and start threads for). A value the
    // caller's environment already has is kept. Call before the first output opens.
    void keepOpenALOffTheHost();

    // Writes a mono 16-bit, 48 kHz sine (amplitude 16000) with Python's wave module, so the sample
    // reader is checked against a file the project did not write. False when Python failed.
    bool writeSineWave(const std::string& path, double frequency, double seconds);

    // Root mean square of one channel of interleaved samples over frames [first, end).
    double channelRms(const std::vector<float>& samples, int channels, int channel, int first, int end);

    // Instances of the event at that path: under a manual clock that never moves, every sound made of it.
    // -1 when the system has no such event.
    int eventInstanceCount(CStudioSystem& system, const std::string& path);
} // namespace Orvane::Fmod::Testing
