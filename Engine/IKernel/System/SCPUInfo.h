#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    class CLog;
    class ITextWriter;

    // Processor identification from CPUID and a measured clock speed.
    struct SCPUInfo
    {
        std::uint8_t m_detected = 0;
        std::uint32_t m_features = 0;
        std::uint32_t m_speed = 0;
        float m_counterFrequency = 1.0f;
        float m_secondsPerCycle = 1.0f;
        std::int32_t m_highestFunction = 0;
        char m_vendor[64] = {};
        char m_name[256] = {};
        std::int32_t m_type = 0;
        std::int32_t m_family = 0;
        std::int32_t m_model = 0;
        std::int32_t m_stepping = 0;
        std::int32_t m_extendedFamily = 0;

        // Does nothing once detected. Measuring the speed blocks the caller for about 20 ms.
        void detect(bool measureSpeed);
        // The Intel model name of a type, family, model and stepping (family 15 also looks at the
        // detected extended family); empty when the combination is not listed.
        const char* getModelName(int type, int family, int model, int stepping) const;
        // Detects with speed measurement when not yet done, then writes the processor report.
        void writeReport(ITextWriter& writer);
        // The same report, one log line per line.
        void writeReport(CLog& log);

        // A raw speed in MHz rounded to the nearer of the usual fractions of 100 MHz.
        static std::uint32_t roundSpeed(std::uint32_t rawSpeed);
        // The 48-character brand string of the extended CPUID functions (empty when there is none).
        static void readBrandString(char (&brand)[49]);
    };
} // namespace Orvane::Engine
