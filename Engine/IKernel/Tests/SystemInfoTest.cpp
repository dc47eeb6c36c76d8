/*
 * Checks what the system layer reports about the machine it runs on: processor, memory, disk,
 * user, paths, libraries, display adapters and monitors. Real figures are compared with
 * independent sources, such as /proc/cpuinfo, shell commands and a longer time-stamp measurement,
 * while monitors are read from a temporary folder laid out like the kernel's connectors. The
 * CSystem values and the installed adapter and monitor sources are process-wide state, so tests
 * initialise what they need and remove the sources they install.
 */
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CMonitor.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/SCPUInfo.h"
#include "IKernel/Types/CStringWriter.h"

#include "AffinityTestSupport.h"
#include "IKernel/System/CThreadPool.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Runs a shell command and returns what it prints, without trailing newlines and spaces. A
    // tool that is missing prints nothing on standard output, so callers see an empty string and
    // can skip or fail on it.
    std::string systemRunCommand(const char* command)
    {
        std::string output;
        FILE* pipe = popen(command, "r");
        if (pipe == nullptr)
        {
            return output;
        }
        char chunk[256];
        while (fgets(chunk, sizeof(chunk), pipe) != nullptr)
        {
            output += chunk;
        }
        pclose(pipe);
        while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        {
            output.pop_back();
        }
        return output;
    }

    // Returns the value of the first line that begins with key, so with several processors the
    // first one answers. The text after the colon loses its leading spaces; a missing key, colon
    // or value gives an empty string. The key is a bare prefix, so a short key can stop at a
    // longer field's line.
    std::string cpuInfoField(const char* key)
    {
        std::ifstream file("/proc/cpuinfo");
        std::string line;
        while (std::getline(file, line))
        {
            if (line.rfind(key, 0) == 0)
            {
                std::size_t colon = line.find(':');
                std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
                std::size_t begin = value.find_first_not_of(' ');
                return begin == std::string::npos ? "" : value.substr(begin);
            }
        }
        return "";
    }

    // A folder shaped like the kernel's display-connector folders.
    class CDrmFixture
    {
    public:
        CDrmFixture()
        {
            // mkdtemp replaces the X characters in place, so the template must be a writable
            // array.
            char path[] = "/tmp/orvane-drm-XXXXXX";
            m_root = mkdtemp(path);
        }
        ~CDrmFixture() { std::filesystem::remove_all(m_root); }

        // Creates one connector folder. An empty edid writes no edid file at all, which stands for
        // a display whose size is unknown; modes are written as given, so the caller supplies the
        // newlines.
        void addConnector(const std::string& name, const std::string& status, const std::string& modes,
                          const std::vector<unsigned char>& edid)
        {
            std::filesystem::path folder = std::filesystem::path(m_root) / name;
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "status") << status << "\n";
            std::ofstream(folder / "modes") << modes;
            if (!edid.empty())
            {
                std::ofstream(folder / "edid", std::ios::binary)
                    .write(reinterpret_cast<const char*>(edid.data()), static_cast<std::streamsize>(edid.size()));
            }
        }

        const char* root() const { return m_root.c_str(); }

    private:
        std::string m_root;
    };

    // Builds a 128-byte EDID block with its fixed eight-byte header and the image size of the
    // first detailed descriptor. Bytes 66 and 67 hold the low eight bits of width and height in
    // millimetres, and byte 68 the upper four of each, width in the high half.
    std::vector<unsigned char> edidWithSize(unsigned char byte66, unsigned char byte67, unsigned char byte68)
    {
        std::vector<unsigned char> edid(128, 0);
        const unsigned char header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        std::memcpy(edid.data(), header, sizeof(header));
        edid[66] = byte66;
        edid[67] = byte67;
        edid[68] = byte68;
        return edid;
    }
} // namespace

TEST(SystemInfo, CpuSpeedRoundsToTheNearerUsualFraction)
{
    // The last two digits move to the nearer allowed ending, and a tie goes up: 2341 is 8 from
    // 2333 and 9 from 2350, so it becomes 2333, while 2310 lies midway between 2300 and 2320 and
    // becomes 2320.
    const std::uint32_t cases[][2] = {{2317, 2320}, {2341, 2333}, {2343, 2350}, {2310, 2320}, {2394, 2390},
                                      {2395, 2400}, {2396, 2400}, {2300, 2300}, {2363, 2366}, {3599, 3600}};
    for (const auto& entry : cases)
    {
        EXPECT_EQ(SCPUInfo::roundSpeed(entry[0]), entry[1]) << entry[0];
    }
}

#if defined(__x86_64__) || defined(__i386__)
TEST(SystemInfo, TheShortSpeedMeasurementAgreesWithAHalfSecondOne)
{
    // The reference: time-stamp counts over 500 ms of the steady clock, as a long busy wait measures.
    // Each end keeps the clock reading whose bracketing counter reads lie closest, so a preemption
    // between the two reads on a loaded machine cannot skew the reference by milliseconds.
    struct SEnd
    {
        double cycles = 0.0;
        std::chrono::steady_clock::time_point time;
    };
    auto readEnd = []
    {
        SEnd best;
        std::uint64_t bestSpread = ~std::uint64_t(0);
        for (int i = 0; i < 16; ++i)
        {
            std::uint64_t before = __rdtsc();
            auto time = std::chrono::steady_clock::now();
            std::uint64_t after = __rdtsc();
            if (after - before < bestSpread)
            {
                bestSpread = after - before;
                // The clock was read somewhere between the two counter reads, so their midpoint is
                // paired with it.
                best = {static_cast<double>(before) + static_cast<double>(after - before) / 2.0, time};
            }
        }
        return best;
    };
    SEnd start = readEnd();
    SCPUInfo info;
    // Detection runs inside the reference window, so both measure the same stretch of time. The
    // sleep below counts from the start, so time spent here is not added to the 500 ms.
    info.detect(true);
    std::this_thread::sleep_until(start.time + std::chrono::milliseconds(500));
    SEnd end = readEnd();
    double microseconds = std::chrono::duration<double, std::micro>(end.time - start.time).count();
    // Counter ticks per microsecond are megahertz, the unit of m_speed.
    double reference = (end.cycles - start.cycles) / microseconds;
    // Within half the widest gap of the rounding (17 MHz) and a little of the reference's own error.
    EXPECT_NEAR(static_cast<double>(info.m_speed), reference, 12.0);
    // At 2400 MHz a cycle lasts 1e-6 / 2400, about 4.17e-10 seconds.
    EXPECT_FLOAT_EQ(info.m_secondsPerCycle, static_cast<float>(1e-6 / info.m_speed));
}
#endif

TEST(SystemInfo, IntelModelNames)
{
    SCPUInfo info;
    EXPECT_STREQ(info.getModelName(0, 4, 8, 0), "DX4(TM) processor");
    EXPECT_STREQ(info.getModelName(1, 4, 8, 0), "DX4(TM) OverDrive(R) processor");
    EXPECT_STREQ(info.getModelName(0, 6, 15, 7), "Core 2 Quad Processor Q6600");
    EXPECT_STREQ(info.getModelName(0, 6, 15, 6), "");
    EXPECT_STREQ(info.getModelName(0, 7, 3, 0), "Unknown Itanium");
    EXPECT_STREQ(info.getModelName(0, 15, 4, 0), "Pentium D");
    EXPECT_STREQ(info.getModelName(0, 15, 9, 0), "Unknown Pentium");
    // The same arguments gave another name above, so the result also depends on this field, and
    // the order of these checks matters.
    info.m_extendedFamily = 1;
    EXPECT_STREQ(info.getModelName(0, 15, 4, 0), "Unknown Itanium 2");
    EXPECT_STREQ(info.getModelName(0, 5, 6, 0), "");
}

TEST(SystemInfo, DetectionAgreesWithTheKernelsProcessorReport)
{
    SCPUInfo info;
    info.detect(true);
    CStringWriter writer;
    info.writeReport(writer);
    std::string report = writer.getString();
    std::string vendor = cpuInfoField("vendor_id");
    if (vendor.empty())
    {
        GTEST_SKIP() << "no x86 processor report";
    }
    EXPECT_STREQ(info.m_vendor, vendor.c_str());
    EXPECT_GT(info.m_speed, 0u);
    EXPECT_NE(info.m_features & 1u, 0u) << "every x86-64 processor has an FPU";

    std::string expectedStart =
        "Vendor: " + vendor + "\nNumber of CPUs: " + std::to_string(CSystem::getProcessorCount()) + "\n";
    EXPECT_EQ(report.rfind(expectedStart, 0), 0u) << report;
    EXPECT_NE(report.find("CPU(s) speed: " + std::to_string(info.m_speed) + " Mhz\n"), std::string::npos);
    EXPECT_NE(report.find("Features1: FPU "), std::string::npos) << report;
    EXPECT_NE(report.find(" \nFeatures2: "), std::string::npos);
    // A space follows the last feature name too, so the report ends in a space and a newline.
    EXPECT_EQ(report.substr(report.size() - 2), " \n");
}

TEST(SystemInfo, ProcessorCountFollowsTheAffinityMask)
{
    std::uint32_t narrowed = 0;
    bool pinned = false;
    // Linux keeps the affinity mask per thread, so the pinning is done in a short-lived thread and
    // the count is read there; the main thread keeps its own mask for the last check.
    std::thread thread([&]() {
        pinned = Orvane::Engine::Testing::pinCallingThreadToOneProcessor();
        narrowed = CSystem::getProcessorCount();
    });
    thread.join();
    ASSERT_TRUE(pinned);
    EXPECT_EQ(narrowed, 1u);
    EXPECT_EQ(CSystem::getProcessorCount(), static_cast<std::uint32_t>(getThreadPoolProcessorCount()));
}

TEST(SystemInfo, CpuNameFromTheKernelElseTheBrandString)
{
    std::string fromKernel = cpuInfoField("model name");
    if (fromKernel.empty())
    {
        GTEST_SKIP() << "no processor name in /proc/cpuinfo";
    }
    EXPECT_EQ(std::string(CSystem::getCPUName().getBuffer()), fromKernel);
    // Without the kernel's report the processor's own brand string is read: printable text, no padding.
    std::string brand = CSystem::_cpuNameFrom("/nonexistent/cpuinfo").getBuffer();
    ASSERT_FALSE(brand.empty());
    EXPECT_NE(brand.front(), ' ');
    EXPECT_NE(brand.back(), ' ');
    for (char c : brand)
    {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << brand;
    }
}

TEST(SystemInfo, ApplicationNameIsTheFileNameUpToItsLastDot)
{
    // A leading dot counts too, so .exe leaves an empty name.
    const char* cases[][2] = {{"Game.Client.exe", "Game.Client"}, {".exe", ""}, {"Tool", "Tool"}, {"a.b", "a"}};
    for (const auto& entry : cases)
    {
        EXPECT_STREQ(CSystem::_nameWithoutExtension(CString(entry[0], true)).getBuffer(), entry[1]) << entry[0];
    }
}

TEST(SystemInfo, InitializeReadsTheProcessAndSetsMonoPath)
{
    // Cleared first so that the value checked below must come from initialize.
    unsetenv("MONO_PATH");
    CSystem::initialize(nullptr, 0);
    ASSERT_GE(CSystem::getArgumentCount(), 1);
    // readlink adds no terminator; the zeroed array is one byte longer than the limit given, so
    // the text still ends in a zero.
    char exe[1025] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, 1024), 0);
    EXPECT_STREQ(CSystem::getExecutablePath().getBuffer(), exe);
    EXPECT_EQ(CSystem::getExecutableDirectory() + "/" + CSystem::getExecutableName(), CSystem::getExecutablePath());
    EXPECT_STREQ(CSystem::getExecutableName().getBuffer(), "IKernelTests");
    EXPECT_STREQ(CSystem::getApplicationName().getBuffer(), "IKernelTests");
    EXPECT_STREQ(CSystem::getLogName().getBuffer(), "IKernelTests");
    EXPECT_TRUE(CSystem::getExecutablePath().isUTF8());
    ASSERT_NE(getenv("MONO_PATH"), nullptr);
    EXPECT_STREQ(getenv("MONO_PATH"), "./Mono");
    EXPECT_EQ(CSystem::getProcessorCount(), static_cast<std::uint32_t>(getThreadPoolProcessorCount()));

    char first[] = "game";
    char second[] = "-window";
    char* given[] = {first, second, nullptr};
    CSystem::initialize(given, 2);
    EXPECT_EQ(CSystem::getArgumentCount(), 2);
    // The pointer passed in is kept, not a copy, so the array must live as long as the arguments
    // are read.
    EXPECT_EQ(CSystem::getArguments(), given);
}

TEST(SystemInfo, MachineFiguresMatchOutsideTools)
{
    CSystem::initialize(nullptr, 0);
    float total = CSystem::getTotalPhysicalMemory();
    float available = CSystem::getAvailablePhysicalMemory();
    EXPECT_GT(total, 1.0f);
    EXPECT_GT(available, 0.99f);
    EXPECT_LE(available, total);
    std::string freeTotal = systemRunCommand("free -b | awk '/^Mem:/ {print $2}'");
    if (!freeTotal.empty())
    {
        double megabytes = std::stod(freeTotal) / 1048576.0;
        // The total is rounded up to whole megabytes: 16000000000 bytes are 15258.79 and give
        // 15259.
        EXPECT_EQ(static_cast<long long>(total), static_cast<long long>(std::ceil(megabytes)));
    }

    // f_bavail counts the blocks open to ordinary users and f_frsize is their size in bytes, so
    // the division gives megabytes. The margin of 64 below allows for other programs writing
    // between the two readings.
    std::string command = "/usr/bin/python3 -c \"import os;s=os.statvfs('" +
                          std::string(CSystem::getExecutableDirectory().getBuffer()) +
                          "');print(s.f_bavail*s.f_frsize/1048576)\"";
    std::string pythonFree = systemRunCommand(command.c_str());
    // std::stod throws on an empty string, so the test stops here instead.
    ASSERT_FALSE(pythonFree.empty());
    EXPECT_NEAR(CSystem::getFreeDiskSpace(), std::stod(pythonFree), 64.0);

    EXPECT_EQ(std::string(CSystem::getUserName().getBuffer()), systemRunCommand("id -un"));
    EXPECT_TRUE(CSystem::getUserName().isUTF8());
    EXPECT_EQ(std::string(CSystem::getOSName().getBuffer()), systemRunCommand("uname -sr"));
}

TEST(SystemInfo, LoadLibraryExpandsPathAliases)
{
    void* library = CSystem::loadLibrary(CString("libz.so.1"));
    ASSERT_NE(library, nullptr);
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(library, RTLD_DI_LINKMAP, &map), 0);
    std::filesystem::path real = map->l_name;
    EXPECT_EQ(CSystem::loadLibrary(CString("/nonexistent/library.so")), nullptr);

    Testing::CAliasScope aliases;
    CFileUtils::setAlias("Libs", real.parent_path().string().c_str());
    // The alias is written with a dollar sign and the path with a backslash, so loading must both
    // expand the name and convert the separator. The loader gives the same handle for a library
    // already open, which is why the result can be compared with the first load.
    std::string aliased = "$Libs\\" + real.filename().string();
    EXPECT_EQ(CSystem::loadLibrary(CString(aliased.c_str())), library);
}

TEST(SystemInfo, ReportsGoToTheLog)
{
    Testing::CLogCapture log;
    CMonitorWin32::initDpiSupport();
    SCPUInfo info;
    info.detect(false);
    // Set by hand so that the expected speed line is the same on each machine.
    info.m_speed = 2400;
    info.writeReport(*CLog::getMainLog());
    std::string text = log.read();
    EXPECT_NE(text.find("Process DPI awareness is: Unaware\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CPU(s) speed: 2400 Mhz\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Features3: "), std::string::npos) << text;
}

TEST(SystemInfo, DisplayAdaptersComeFromTheDeviceLayer)
{
    EXPECT_EQ(CSystem::getDisplayAdapters().getSize(), 0u);
    CSystem::setDisplayAdapterSource(
        []
        {
            TDisplayAdapterList list;
            std::shared_ptr<CDisplayAdapterInfo> adapter = std::make_shared<CDisplayAdapterInfo>();
            adapter->m_description = CString("Software rasteriser", true);
            adapter->m_kind = 2;
            list.add(adapter);
            return list;
        });
    TDisplayAdapterList adapters = CSystem::getDisplayAdapters();
    // The source is removed as soon as the list is fetched, before an assertion can end the test,
    // so later tests do not see it.
    CSystem::setDisplayAdapterSource(nullptr);
    ASSERT_EQ(adapters.getSize(), 1u);
    EXPECT_STREQ(adapters[0]->m_description.getBuffer(), "Software rasteriser");
    EXPECT_EQ(adapters[0]->m_kind, 2u);
}

TEST(SystemInfo, EdidImageSize)
{
    // Width is 0x3C plus the high half of 0x21 shifted up, 60 + 512 = 572 mm; height is 0x2A plus
    // the low half, 42 + 256 = 298 mm. Both need byte 68, so a length of 68 falls one short.
    std::vector<unsigned char> edid = edidWithSize(0x3C, 0x2A, 0x21);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(CMonitor::physicalSizeFromEdid(edid.data(), edid.size(), width, height));
    EXPECT_EQ(width, 572u);
    EXPECT_EQ(height, 298u);
    // A block too short to hold the first descriptor is refused rather than read past its end.
    EXPECT_FALSE(CMonitor::physicalSizeFromEdid(edid.data(), 68, width, height));
    EXPECT_FALSE(CMonitor::physicalSizeFromEdid(nullptr, 0, width, height));
}

TEST(SystemInfo, MonitorsFromConnectorFolders)
{
    CDrmFixture drm;
    drm.addConnector("card0-HDMI-A-1", "connected", "1920x1080\n1280x720\n", edidWithSize(0x3C, 0x2A, 0x21));
    drm.addConnector("card0-DP-1", "disconnected", "", {});
    drm.addConnector("card1-eDP-1", "connected", "2560x1440\n", {});
    // Connected but not named like a connector, so it must be skipped; with the disconnected one
    // also left out, two of the four folders remain.
    drm.addConnector("version", "connected", "", {});

    CArray<CRefPtr<CMonitor>> monitors;
    TMonitorCallback collect = [&](CMonitor* monitor)
    {
        // The monitors are read after enumMonitors returns, so the callback keeps each in a
        // CRefPtr.
        monitors.add(CRefPtr<CMonitor>(monitor));
        return TIterationContinueState::Continue;
    };
    enumMonitors(&collect, drm.root());
    ASSERT_EQ(monitors.getSize(), 2u);

    SMonitorInfo info;
    ASSERT_TRUE(monitors[0]->getInfo(info));
    EXPECT_STREQ(info.m_deviceName.getBuffer(), "card0-HDMI-A-1");
    // The first listed mode gives the size, and the work area has the full height.
    EXPECT_EQ(info.m_width, 1920);
    EXPECT_EQ(info.m_height, 1080);
    EXPECT_EQ(info.m_workHeight, 1080);
    EXPECT_TRUE(info.m_primary);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(monitors[0]->getPhysicalSize(width, height));
    EXPECT_EQ(width, 572u);
    EXPECT_EQ(height, 298u);
    double pitch = 0.0;
    ASSERT_TRUE(monitors[0]->getPixelPitch(pitch));
    // Pitch is inches per pixel, taken from the height: 298 mm over 1080 pixels is about 0.2759
    // mm, or 0.01086 inches. Dots per inch is its reciprocal, about 92.05, and the same figure
    // serves both directions.
    EXPECT_NEAR(pitch, 298.0 / 1080.0 / 25.4, 1e-12);
    double horizontal = 0.0;
    double vertical = 0.0;
    ASSERT_TRUE(monitors[0]->getDpi(2, horizontal, vertical));
    EXPECT_NEAR(horizontal, 1080.0 * 25.4 / 298.0, 1e-9);
    EXPECT_EQ(vertical, horizontal);

    ASSERT_TRUE(monitors[1]->getInfo(info));
    EXPECT_FALSE(info.m_primary);
    EXPECT_FALSE(monitors[1]->getPhysicalSize(width, height));
    // With no physical size to divide by, both directions fall back to 96.
    ASSERT_TRUE(monitors[1]->getDpi(0, horizontal, vertical));
    EXPECT_EQ(horizontal, 96.0);
    EXPECT_EQ(vertical, 96.0);

    try
    {
        monitors[0]->getDpi(3, horizontal, vertical);
        ADD_FAILURE() << "no exception for dpi type 3";
    }
    catch (const std::invalid_argument& exception)
    {
        EXPECT_STREQ(exception.what(), "Invalid dpiType.");
    }

    int calls = 0;
    TMonitorCallback stopAtFirst = [&](CMonitor*)
    {
        ++calls;
        return TIterationContinueState::Stop;
    };
    enumMonitors(&stopAtFirst, drm.root());
    EXPECT_EQ(calls, 1);
    enumMonitors(nullptr, drm.root());

    // With no window to locate, the primary monitor is returned; a folder that cannot be found
    // gives null.
    CRefPtr<CMonitorWin32> nearest = CRefPtr<CMonitorWin32>::adopt(CMonitorWin32::fromWindow(nullptr, drm.root()));
    ASSERT_NE(nearest.get(), nullptr);
    ASSERT_TRUE(nearest->getInfo(info));
    EXPECT_STREQ(info.m_deviceName.getBuffer(), "card0-HDMI-A-1");
    EXPECT_EQ(CMonitorWin32::fromWindow(nullptr, "/nonexistent/drm"), nullptr);
}

TEST(SystemInfo, AnInstalledMonitorSourceAnswersBeforeTheConnectorFolders)
{
    CDrmFixture drm;
    drm.addConnector("card0-HDMI-A-1", "connected", "1920x1080\n", edidWithSize(0x3C, 0x2A, 0x21));
    SMonitorDescription wide;
    wide.m_info.m_deviceName = "DP-1";
    wide.m_info.m_width = 2560;
    wide.m_info.m_height = 1440;
    wide.m_info.m_primary = true;
    wide.m_widthMm = 597;
    wide.m_heightMm = 336;
    SMonitorDescription unsized;
    unsized.m_info.m_deviceName = "HDMI-2";
    unsized.m_info.m_left = 2560;
    unsized.m_info.m_height = 1080;
    std::vector<SMonitorDescription> listed{wide, unsized};
    // listed is captured by reference, so clearing it later changes what the source returns, and
    // the source must be removed before listed goes out of scope.
    setMonitorSource([&] { return listed; });

    std::vector<std::string> names;
    std::vector<double> dpis;
    TMonitorCallback collect = [&](CMonitor* monitor)
    {
        SMonitorInfo info;
        EXPECT_TRUE(monitor->getInfo(info));
        names.push_back(info.m_deviceName.getBuffer());
        double horizontal = 0.0;
        double vertical = 0.0;
        EXPECT_TRUE(monitor->getDpi(1, horizontal, vertical));
        dpis.push_back(vertical);
        return TIterationContinueState::Continue;
    };
    enumMonitors(&collect, drm.root());
    // The connected folder is absent from the names: a source with monitors replaces the folders
    // and is not merged with them.
    EXPECT_EQ(names, (std::vector<std::string>{"DP-1", "HDMI-2"}));
    ASSERT_EQ(dpis.size(), 2u);
    EXPECT_NEAR(dpis[0], 1440.0 * 25.4 / 336.0, 1e-9);
    // No physical size: the usual 96.
    EXPECT_EQ(dpis[1], 96.0);

    // A source that lists nothing, and no source at all, leave the connector folders to answer.
    listed.clear();
    names.clear();
    enumMonitors(&collect, drm.root());
    EXPECT_EQ(names, std::vector<std::string>{"card0-HDMI-A-1"});
    setMonitorSource(nullptr);
    names.clear();
    enumMonitors(&collect, drm.root());
    EXPECT_EQ(names, std::vector<std::string>{"card0-HDMI-A-1"});
}
