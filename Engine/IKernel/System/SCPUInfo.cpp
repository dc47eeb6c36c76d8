/*
 * Identifies the processor through CPUID, times its cycle counter against the steady clock and
 * prints the findings as text. detect runs its body once, guarded by m_detected: it reads the
 * vendor string, lets the vendor decide where features, signature and name come from, and measures
 * the speed last if asked to. The text report calls detect itself when nothing has been detected
 * yet, and the log report renders that text into a string and hands it on line by line. In builds
 * without CPUID the registers and the cycle counter read as zero, so the identification fields
 * keep their defaults.
 */
#include "IKernel/System/SCPUInfo.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Types/CStringWriter.h"
#include "IKernel/Types/ITextWriter.h"

#include <chrono>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define ORVANE_HAS_CPUID 1
#else
#define ORVANE_HAS_CPUID 0
#endif

namespace Orvane::Engine
{
    namespace
    {
        struct SRegisters
        {
            std::uint32_t eax = 0;
            std::uint32_t ebx = 0;
            std::uint32_t ecx = 0;
            std::uint32_t edx = 0;
        };

        // Where CPUID is not compiled in, the registers keep their zero defaults, so callers need
        // no platform check of their own.
        SRegisters cpuid(std::uint32_t function)
        {
            SRegisters r;
#if ORVANE_HAS_CPUID
            __cpuid(function, r.eax, r.ebx, r.ecx, r.edx);
#else
            (void)function;
#endif
            return r;
        }

        // The constant 0 of the other builds makes the measured speed come out as 0.
        std::uint64_t readTimeStampCounter()
        {
#if ORVANE_HAS_CPUID
            return __rdtsc();
#else
            return 0;
#endif
        }

        using TClock = std::chrono::steady_clock;

        struct SClockPair
        {
            std::uint64_t cycles = 0;
            TClock::time_point time;
        };

        // A counter reading and a clock reading taken as close together as a few tries allow, so a
        // preemption between the two cannot skew a short measurement.
        SClockPair readClockPair()
        {
            SClockPair best;
            // Starts at the largest value so that the first try is normally taken; later tries
            // replace it only with a strictly smaller spread.
            std::uint64_t bestSpread = ~std::uint64_t(0);
            for (int i = 0; i < 8; ++i)
            {
                std::uint64_t before = readTimeStampCounter();
                TClock::time_point time = TClock::now();
                std::uint64_t after = readTimeStampCounter();
                if (after - before < bestSpread)
                {
                    bestSpread = after - before;
                    // The clock was read somewhere between the two counter readings, so the
                    // midpoint halves the worst error: 1000 and 1040 give 1020, at most 20 cycles
                    // off. Adding half the difference also avoids overflowing a sum of two large
                    // counts.
                    best.cycles = before + (after - before) / 2;
                    best.time = time;
                }
            }
            return best;
        }

        // Counter cycles per microsecond. The counter runs at a constant rate, so timing it against
        // the steady clock to the nanosecond over 20 ms is as exact as whole milliseconds over
        // 500 ms, and every process that writes the system report pays 20 ms, not half a second.
        std::uint32_t measureRawSpeed()
        {
            SClockPair start = readClockPair();
            std::int64_t nanoseconds = 0;
            SClockPair end;
            // Polls instead of sleeping. The pair that first passes 20 ms supplies both the end
            // time and the end count, so running over the limit lengthens both sides of the
            // quotient and does not distort the speed.
            do
            {
                end = readClockPair();
                nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time - start.time).count();
            } while (nanoseconds < 20000000);
            // Cycles per nanosecond times 1000 is cycles per microsecond, which is MHz: 60,000,000
            // cycles in 20,000,000 ns give 3000. Multiplying before the integer division keeps the
            // digits that dividing first would lose.
            return static_cast<std::uint32_t>((end.cycles - start.cycles) * 1000 / static_cast<std::uint64_t>(nanoseconds));
        }
    } // namespace

    // Splits the speed into whole hundreds and a remainder, then picks the nearer of the two
    // boundaries around the remainder. 2667 leaves 67, between 66 and 80, and becomes 2666; 2995
    // leaves 95, a tie between 90 and 100, and becomes 3000.
    std::uint32_t SCPUInfo::roundSpeed(std::uint32_t rawSpeed)
    {
        static const std::uint32_t boundaries[] = {0, 20, 33, 50, 60, 66, 80, 90, 100};
        std::uint32_t base = rawSpeed - rawSpeed % 100;
        std::uint32_t rest = rawSpeed % 100;
        // Starts at 1 because each step also looks at the boundary before it. The final boundary,
        // 100, lies above every remainder and carries into the next hundred.
        for (std::size_t i = 1; i < sizeof(boundaries) / sizeof(boundaries[0]); ++i)
        {
            if (boundaries[i] > rest)
            {
                std::uint32_t below = boundaries[i - 1];
                std::uint32_t above = boundaries[i];
                // A tie goes up.
                return base + (above - rest <= rest - below ? above : below);
            }
        }
        return rawSpeed;
    }

    void SCPUInfo::readBrandString(char (&brand)[49])
    {
        // Clearing all 49 bytes gives the empty result for the early return and the terminator
        // after the 48 characters copied below.
        std::memset(brand, 0, sizeof(brand));
        // Function 0x80000000 returns the highest extended function in EAX; the brand string needs
        // all of 0x80000002 to 0x80000004.
        if (cpuid(0x80000000u).eax < 0x80000004u)
        {
            return;
        }
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            // Each function delivers 16 characters in the order EAX, EBX, ECX, EDX, so the second
            // one fills bytes 16 to 31.
            SRegisters r = cpuid(0x80000002u + i);
            std::memcpy(brand + i * 16 + 0, &r.eax, 4);
            std::memcpy(brand + i * 16 + 4, &r.ebx, 4);
            std::memcpy(brand + i * 16 + 8, &r.ecx, 4);
            std::memcpy(brand + i * 16 + 12, &r.edx, 4);
        }
    }

    void SCPUInfo::detect(bool measureSpeed)
    {
        if (m_detected != 0)
        {
            return;
        }
        // Set whatever measureSpeed is, so the first call decides: after detect(false), a later
        // detect(true) returns at once and m_speed stays 0.
        m_detected = 1;

#if ORVANE_HAS_CPUID
        SRegisters r = cpuid(0);
        m_highestFunction = static_cast<std::int32_t>(r.eax);
        std::memset(m_vendor, 0, sizeof(m_vendor));
        // CPUID spreads the 12 vendor characters over EBX, EDX and ECX, in that order and not in
        // register order. The cleared array ends the string for the comparisons below.
        std::memcpy(m_vendor + 0, &r.ebx, 4);
        std::memcpy(m_vendor + 4, &r.edx, 4);
        std::memcpy(m_vendor + 8, &r.ecx, 4);

        // Unpacks the processor signature from EAX of function 1. For example, 0x683 gives type 0,
        // family 6 and model 8, which getModelName lists as a Pentium III (Coppermine).
        auto readSignature = [this](std::uint32_t eax)
        {
            m_type = static_cast<std::int32_t>((eax >> 12) & 0x3);
            m_family = static_cast<std::int32_t>((eax >> 8) & 0xF);
            m_model = static_cast<std::int32_t>((eax >> 4) & 0xF);
            m_stepping = static_cast<std::int32_t>(eax & 0x7);
        };

        // For a vendor matching neither branch, the features, signature and name keep their
        // defaults, and the report then leaves out the name line.
        if (std::strcmp(m_vendor, "GenuineIntel") == 0)
        {
            SRegisters f1 = cpuid(1);
            m_features = f1.edx;
            readSignature(f1.eax);
            // Must be stored before getModelName is called, which reads this field for family 15.
            m_extendedFamily = static_cast<std::int32_t>((f1.eax >> 20) & 0xFF);
            // The copy stops one short of the array, whose last byte is still zero from its
            // initializer, so the name stays terminated.
            std::strncpy(m_name, getModelName(m_type, m_family, m_model, m_stepping), sizeof(m_name) - 1);
        }
        else if (std::strcmp(m_vendor, "AuthenticAMD") == 0)
        {
            // The feature bits come from the extended function 0x80000001 if the processor reports
            // extended functions, otherwise from the standard function 1. Only the first case has
            // a brand string to use as the name.
            if (cpuid(0x80000000u).eax != 0)
            {
                m_features = cpuid(0x80000001u).edx;
                char brand[49];
                readBrandString(brand);
                std::memcpy(m_name, brand, sizeof(brand));
            }
            else
            {
                m_features = cpuid(1).edx;
            }
            readSignature(cpuid(1).eax);
        }
#endif
        // The engine's performance counter counts nanoseconds.
        m_counterFrequency = 1.0e9f;

        if (measureSpeed)
        {
            m_speed = roundSpeed(measureRawSpeed());
        }
        else
        {
            m_speed = 0;
        }
        m_secondsPerCycle = static_cast<float>(1e-6 / static_cast<double>(m_speed));
    }

    // Selects by family, then by model. Type 1 marks an OverDrive part and changes a few of the
    // names; the stepping matters only for family 6, model 15. An unlisted combination gives an
    // empty string, not null, so the result can be copied without a check.
    const char* SCPUInfo::getModelName(int type, int family, int model, int stepping) const
    {
        bool overDrive = type == 1;
        switch (family)
        {
        case 4:
            switch (model)
            {
            case 0:
                return "486 DX-25/33";
            case 1:
                return "486 DX-50";
            case 2:
                return "486 SX";
            case 3:
                return "486 DX/2";
            case 4:
                return "486(TM) SL processor";
            case 5:
                return "486 SX/2";
            case 7:
                return "Write-Back Enhanced DX2(TM) processor";
            case 8:
                return overDrive ? "DX4(TM) OverDrive(R) processor" : "DX4(TM) processor";
            case 9:
                return "486 DX/4-WB";
            default:
                return "";
            }
        case 5:
            switch (model)
            {
            case 0:
                return "Pentium 60/66 A-step";
            case 1:
                return overDrive ? "Pentium(R) OverDrive(R) processor" : "Pentium 60/66";
            case 2:
                return overDrive ? "Pentium(R) OverDrive(R) processor" : "Pentium 75 - 200";
            case 3:
                return "OverDrive PODP5V83";
            case 4:
                return overDrive ? "Pentium(R) OverDrive(R) processor" : "Pentium MMX";
            case 7:
                return "Mobile Pentium 75 - 200";
            case 8:
                return "Mobile Pentium MMX";
            default:
                return "";
            }
        case 6:
            switch (model)
            {
            case 0:
                return "Pentium Pro A-step";
            case 1:
                return "Pentium(R) Pro processor";
            case 3:
                return overDrive ? "Pentium(R) II OverDrive(R) processor" : "Pentium II (Klamath)";
            case 5:
                return "Pentium II (Deschutes), Celeron (Covington), Mobile Pentium II (Dixon)";
            case 6:
                return "Mobile Pentium II, Celeron (Mendocino)";
            case 7:
                return "Pentium III (Katmai)";
            case 8:
                return "Pentium III (Coppermine), Celeron w/SSE";
            case 9:
                return "Mobile Pentium III";
            case 10:
                return "Pentium III Xeon (Cascades)";
            case 11:
                return "Pentium III (130 nm)";
            case 15:
                return stepping == 7 ? "Core 2 Quad Processor Q6600" : "";
            default:
                return "";
            }
        case 7:
            return "Unknown Itanium";
        case 15:
            // The extended family separates processors that all report family 15: 1 is Itanium 2,
            // any other nonzero value is unlisted, and only 0 goes on to the model table.
            if (m_extendedFamily == 1)
            {
                return "Unknown Itanium 2";
            }
            if (m_extendedFamily != 0)
            {
                return "";
            }
            switch (model)
            {
            case 0:
            case 1:
                return "Pentium IV (180 nm)";
            case 2:
                return "Pentium IV (130 nm)";
            case 3:
                return "Pentium IV (90 nm)";
            case 4:
                return "Pentium D";
            default:
                return model >= 5 && model <= 15 ? "Unknown Pentium" : "";
            }
        default:
            return "";
        }
    }

    void SCPUInfo::writeReport(ITextWriter& writer)
    {
        if (m_detected == 0)
        {
            detect(true);
        }
        writer.printf("Vendor: %s\n", m_vendor);
        writer.printf("Number of CPUs: %u\n", CSystem::getProcessorCount());
        if (m_name[0] != 0)
        {
            writer.printf("CPU(s) name: %s\n", m_name);
        }
        writer.printf("CPU(s) speed: %u Mhz\n", m_speed);

        struct SFlag
        {
            const char* name;
            int bit;
        };
        static const SFlag group1[] = {{"FPU ", 0},  {"VME ", 1},   {"DE ", 2},   {"PSE ", 3},  {"TSC ", 4},
                                       {"MSR ", 5},  {"PAE ", 6},   {"MCE ", 7},  {"CX8 ", 8},  {"SEP ", 11},
                                       {"APIC ", 9}, {"MTRR ", 12}, {"PGE ", 13}, {"MCA ", 14}, {"CMOV ", 15},
                                       {"PAT ", 16}, {"PSE36 ", 17}};
        static const SFlag group2[] = {{"MMX ", 23}, {"FXSR ", 24}, {"SSE ", 25}, {"SSE2 ", 26}, {"64BIT ", 30}};
        static const SFlag group3[] = {{"AMD3DNOW ", 31}, {"AMD3DNOWEXT ", 30}, {"AMIE ", 30}};
        // Prints the names whose bit is set in m_features, in table order. With 0x00800001, the
        // first group shows FPU and the second MMX; a group with no set bit still gets its title
        // line.
        auto writeGroup = [&](const char* title, const SFlag* flags, std::size_t count)
        {
            writer.write(title);
            for (std::size_t i = 0; i < count; ++i)
            {
                if ((m_features >> flags[i].bit) & 1u)
                {
                    writer.write(flags[i].name);
                }
            }
            writer.write(" \n");
        };
        writeGroup("Features1: ", group1, sizeof(group1) / sizeof(group1[0]));
        writeGroup("Features2: ", group2, sizeof(group2) / sizeof(group2[0]));
        writeGroup("Features3: ", group3, sizeof(group3) / sizeof(group3[0]));
    }

    void SCPUInfo::writeReport(CLog& log)
    {
        CStringWriter writer;
        writeReport(writer);
        const char* line = writer.getString();
        while (*line != 0)
        {
            const char* end = std::strchr(line, '\n');
            // The length includes the newline, so adding it to line lands on the next line or on
            // the terminator. A last piece without a newline is taken whole.
            int length = end != nullptr ? static_cast<int>(end - line + 1) : static_cast<int>(std::strlen(line));
            // The report text is passed as an argument, not as the format, so a percent sign in it
            // is printed as it stands. The precision is needed because the piece is not terminated
            // at its own end.
            log.print("%.*s", length, line);
            line += length;
        }
    }
} // namespace Orvane::Engine
