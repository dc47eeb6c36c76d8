/*
 * Gives tests a sine file written by a generated Python script, a level meter for interleaved
 * samples, an instance count per event, and a switch that points OpenAL Soft at its null driver.
 */
#include "Platform/FMOD/TestSupport/FmodTestSamples.h"

#include "Platform/FMOD/FmodStudio.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace Orvane::Fmod::Testing
{
    void keepOpenALOffTheHost()
    {
        setenv("ALSOFT_DRIVERS", "null", 0);
    }

    bool writeSineWave(const std::string& path, double frequency, double seconds)
    {
        // The inner scope closes the stream, so the script is fully on disk before Python runs it.
        const std::string scriptPath = path + ".py";
        {
            std::ofstream script(scriptPath, std::ios::binary);
            script << "import wave, struct, math\n"
                   << "w = wave.open('" << path << "', 'wb')\n"
                   << "w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)\n"
                   << "n = int(48000 * " << seconds << ")\n"
                   << "w.writeframes(b''.join(struct.pack('<h', int(16000 * math.sin(2 * math.pi * " << frequency
                   << " * i / 48000))) for i in range(n)))\n"
                   << "w.close()\n";
        }
        return std::system(("/usr/bin/python3 '" + scriptPath + "'").c_str()) == 0;
    }

    double channelRms(const std::vector<float>& samples, int channels, int channel, int first, int end)
    {
        double sum = 0.0;
        for (int frame = first; frame < end; ++frame)
        {
            // With 2 channels, frame 3 of channel 1 is sample 3 * 2 + 1 = 7.
            const double value = samples[static_cast<std::size_t>(frame * channels + channel)];
            sum += value * value;
        }
        // The sum is divided by the number of frames, so end must be greater than first.
        return std::sqrt(sum / (end - first));
    }

    int eventInstanceCount(CStudioSystem& system, const std::string& path)
    {
        CEventDescription* description = nullptr;
        // The -1 keeps an unknown event apart from a known event with 0 instances.
        if (system.getEvent(path.c_str(), &description) != RESULT_OK)
        {
            return -1;
        }
        int count = 0;
        description->getInstanceCount(&count);
        return count;
    }
} // namespace Orvane::Fmod::Testing
