/*
 * Installs and uninstalls the engine kernel inside the test process and checks what each step
 * leaves behind: published instances, noise images, application names, working directory and log
 * file. The fixture gives a test its own HOME, temporary folder and settings; a test then
 * installs, reads the log and uninstalls. The kernel's use count belongs to the whole process, and
 * even a failed install raises it, so installs and uninstalls must balance before the next test.
 * One test runs a copy of the test program as a child process, to see the names an install picks
 * without settings. The last test checks fast number conversions without a kernel.
 */
#include "IKernel/IKernel.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Debugging/CMiniDump.h"
#include "IKernel/Maths/FastMath.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CProgress.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CMainThread.h"
#include "IKernel/System/CModuleManager.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CTaskManager.h"
#include "IKernel/TestSupport/CPattern.h"
#include "IKernel/Types/CNameTag.h"

#include "ChildEnvironment.h"
#include "CommaLocale.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // One environment variable set (or removed) for the life of the object.
    class CInstallEnvironmentValue
    {
    public:
        // A null value removes the variable, while an empty text would leave it set but empty.
        CInstallEnvironmentValue(const char* name, const char* value) : m_name(name)
        {
            if (const char* old = std::getenv(name))
            {
                // Copied into a string, because setenv may change the storage that getenv points
                // into.
                m_old = old;
            }
            if (value != nullptr)
            {
                setenv(name, value, 1);
            }
            else
            {
                unsetenv(name);
            }
        }
        // Restores the state found by the constructor: a variable that was missing before is
        // removed again, not set to an empty text. Two objects for the same name must go in
        // reverse order of their making.
        ~CInstallEnvironmentValue()
        {
            if (m_old)
            {
                setenv(m_name.c_str(), m_old->c_str(), 1);
            }
            else
            {
                unsetenv(m_name.c_str());
            }
        }
        // A copy would restore the old value a second time, possibly over a newer one.
        CInstallEnvironmentValue(const CInstallEnvironmentValue&) = delete;
        CInstallEnvironmentValue& operator=(const CInstallEnvironmentValue&) = delete;

    private:
        std::string m_name;
        std::optional<std::string> m_old;
    };

    // A temporary HOME and temporary folder for the installs of one test; puts back the process-wide
    // values an install changes, and uninstalls what a test left installed.
    class KernelInstallTest : public ::testing::Test
    {
    protected:
        // The members are built in the order of their declaration: m_folder comes first because
        // the HOME and TMPDIR paths are made from it, and the names and the working directory are
        // saved before a test can install anything.
        KernelInstallTest()
            : m_home("HOME", (m_folder / "home").c_str()), m_temp("TMPDIR", (m_folder / "tmp").c_str()),
              m_documents("XDG_DOCUMENTS_DIR", nullptr), m_config("XDG_CONFIG_HOME", nullptr)
              // A language of the table, so that the install leaves the once-only "not found" message alone.
              ,
              m_language("LANG", "en_US.UTF-8"), m_messages("LC_MESSAGES", nullptr), m_all("LC_ALL", nullptr),
              m_application(getApplicationStrings()), m_systemName(CSystem::getApplicationName()),
              m_logName(CSystem::getLogName()), m_directory(std::filesystem::current_path())
        {
            // HOME and TMPDIR already point at these two folders, but they exist only from here
            // on, so no install may come earlier.
            std::filesystem::create_directories(m_folder / "home");
            std::filesystem::create_directories(m_folder / "tmp");
            // The same "logs" folder that readLog looks in.
            m_settings.logFolder = (m_folder / "logs").c_str();
        }

        // Runs before the members are destroyed, so the uninstalls below still see the temporary
        // environment and folder.
        ~KernelInstallTest() override
        {
            // Comes first so that a test that stopped early in another rounding mode does not run
            // its uninstalls in that mode.
            std::fesetround(FE_TONEAREST);
            // A loop, because nested or failed installs can leave the count above one. A test that
            // stops after two installs needs two rounds here.
            while (IKernel::_getUseCount() > 0)
            {
                IKernel::uninstall();
            }
            // A "-dir" install may have made a subfolder of m_folder the working directory, so it
            // is left before m_folder is destroyed.
            std::filesystem::current_path(m_directory);
            getApplicationStrings() = m_application;
            CSystem::setApplicationName(m_systemName);
            CSystem::setLogName(m_logName);
        }

        // The main log file of an application named name, as written so far.
        std::string readLog(const std::string& name)
        {
            // Lines may still wait for the writer, so they are flushed before the file is read.
            // After the last uninstall there is no main log, and the file is read as it stands.
            if (CLog* log = CLog::getMainLog())
            {
                log->flush();
            }
            return readText(m_folder / ("logs/" + name + "_log.txt"));
        }

        // Must stay the first member: the environment values are built from it, and it is
        // destroyed after they have been put back.
        CTempFolder m_folder;
        CInstallEnvironmentValue m_home;
        CInstallEnvironmentValue m_temp;
        CInstallEnvironmentValue m_documents;
        CInstallEnvironmentValue m_config;
        CInstallEnvironmentValue m_language;
        CInstallEnvironmentValue m_messages;
        CInstallEnvironmentValue m_all;
        // This and the three members below are copies taken before the test; the destructor writes
        // them back.
        SApplicationStrings m_application;
        CString m_systemName;
        CString m_logName;
        std::filesystem::path m_directory;
        // Passed to the install by address. A test fills in what it needs; the log folder is
        // already set.
        SKernelSettings m_settings;
    };

    // The floating-point control report as the log holds it, one prefixed line after another.
    std::vector<std::string> floatingPointReport(const std::string& rounding)
    {
        // Each text starts with the "] " that ends a log line's prefix, so the first and last
        // entries stand for lines that are empty after it. Only the rounding text differs between
        // callers.
        return {"] \n",
                "] x87 FPU Flags\n",
                "] -------------\n",
                "] Precision Control: 64-bit extended precision\n",
                "] Rounding Control: " + rounding + "\n",
                "] \n"};
    }

    // Where each of needles starts in text, in order; npos from the first one missing or out of order.
    std::size_t expectInOrder(const std::string& text, const std::vector<std::string>& needles)
    {
        // Moves past each match, so equal needles need separate places in the text. The
        // floating-point report begins and ends with the same "] \n" and therefore needs two such
        // lines, one before and one after the rest.
        std::size_t at = 0;
        for (const std::string& needle : needles)
        {
            at = text.find(needle, at);
            if (at == std::string::npos)
            {
                // A non-fatal failure, since the fatal gtest macros can't be used in a function
                // that returns a value.
                ADD_FAILURE() << "missing or out of order: " << needle << "\n--- log ---\n" << text;
                return at;
            }
            at += needle.size();
        }
        // The position just behind the last needle, or 0 when there are no needles.
        return at;
    }

    // Passes only if action throws a CException whose message and source both match exactly,
    // including the message's closing line break. An exception of an unrelated type leaves this
    // function and fails the test in gtest.
    void expectInstallRaise(const std::function<void()>& action, const char* message, const char* source)
    {
        try
        {
            action();
            ADD_FAILURE() << "no exception, expected " << message;
        }
        catch (const CException& error)
        {
            EXPECT_STREQ(error.getMessage().getBuffer(), message);
            EXPECT_STREQ(error.getSourceFile().getBuffer(), source);
        }
    }
} // namespace

// Goes through a whole life cycle: install, a nested install with other settings, its uninstall,
// the last uninstall, one uninstall too many, and a fresh install.
TEST_F(KernelInstallTest, OnlyTheFirstInstallAndTheLastUninstallWork)
{
    // Made while no kernel is installed; its text is checked again at the very end, after two
    // complete install rounds.
    const CNameTag madeBefore("KernelInstallTestTagMadeBefore");

    m_settings.applicationName = "First";
    m_settings.applicationTitle = "First Title";
    IKernel::install(nullptr, 0, &m_settings);
    const IKernel::SSingletons kernel = IKernel::_getSingletons();

    // The eight objects exist and are the published instances.
    ASSERT_NE(kernel.mainLog, nullptr);
    EXPECT_EQ(CLog::getMainLog(), kernel.mainLog);
    EXPECT_EQ(CMiniDump::getInstalled(), kernel.miniDump);
    EXPECT_EQ(CProgress::getInstance(), kernel.progress);
    EXPECT_EQ(CTaskManager::getInstance(), kernel.taskManager);
    EXPECT_EQ(CResourceLocationManager::getInstance(), kernel.resourceLocationManager);
    EXPECT_EQ(CModuleManager::getInstance(), kernel.moduleManager);
    EXPECT_EQ(CImageManager::getInstance(), kernel.imageManager);
    EXPECT_EQ(CMainThread::getInstance(), kernel.mainThread);
    // The comparisons above would also hold with null on both sides, so these seven pointers get
    // their own check. The log was checked first because the test uses it.
    for (const void* object :
         {static_cast<const void*>(kernel.miniDump), static_cast<const void*>(kernel.progress),
          static_cast<const void*>(kernel.taskManager), static_cast<const void*>(kernel.resourceLocationManager),
          static_cast<const void*>(kernel.moduleManager), static_cast<const void*>(kernel.imageManager),
          static_cast<const void*>(kernel.mainThread)})
    {
        EXPECT_NE(object, nullptr);
    }
    EXPECT_TRUE(CNameManager::isInstalled());
    EXPECT_EQ(kernel.mainLog->getMinimumLevel(), 1u);
    EXPECT_EQ(kernel.mainLog->getPrefixMode(), CLog::C_PREFIX_SECONDS_AND_MEMORY);

    // The two noise images live in the kernel's image manager.
    for (const char* name : {"gpuPermTable", "_orvane_randomNoiseImg"})
    {
        CImage* image = kernel.imageManager->find(CNameTag(name));
        // Fatal, because the next lines use the pointer.
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->getWidth(), 256u);
        EXPECT_EQ(image->getHeight(), 256u);
    }
    EXPECT_EQ(getGpuPermImage()->getPixels(), g_gpuPermPixels);
    EXPECT_EQ(getRandomNoiseImage()->getPixels(), g_randomNoisePixels);
    EXPECT_EQ(g_simdNoise, 1);

    // Names of the "Image" type load on demand into the kernel's image manager: a 1 x 1 TGA file.
    const std::string tile = m_folder / "tile.tga";
    // The length is passed because the data contains zero bytes. Without it the string would end
    // at the first one, which is the very first byte, and the file would be empty.
    writeText(tile, std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x20\x28\x10\x20\x30\x40", 22));
    CRefPtr<CFileResourceLocation> location =
        CRefPtr<CFileResourceLocation>::adopt(new CFileResourceLocation(CString(tile.c_str())));
    CNameManager::registerNamed(CNameTag("KernelInstallTile"), CNameTag("Image"), location.get(), nullptr, false);
    {
        // The block drops this reference before the uninstalls further down, so the test holds no
        // image when the image manager goes.
        CRefPtr<C2DImage> image = kernel.imageManager->findImage(CNameTag("KernelInstallTile"));
        ASSERT_NE(image.get(), nullptr);
        EXPECT_EQ(image->getManager(), kernel.imageManager);
        EXPECT_EQ(image->getWidth(), 1u);
    }

    // A second install with other settings changes nothing; its uninstall neither.
    SKernelSettings other;
    other.applicationName = "Second";
    other.logFolder = (m_folder / "other").c_str();
    IKernel::install(nullptr, 0, &other);
    // The nested install is counted, although it changes nothing else that is checked here.
    EXPECT_EQ(IKernel::_getUseCount(), 2);
    EXPECT_STREQ(getApplicationStrings().name.getBuffer(), "First");
    EXPECT_STREQ(getApplicationStrings().title.getBuffer(), "First Title");
    IKernel::uninstall();
    EXPECT_EQ(IKernel::_getUseCount(), 1);
    EXPECT_EQ(CLog::getMainLog(), kernel.mainLog);
    EXPECT_EQ(IKernel::_getSingletons().imageManager, kernel.imageManager);
    // Had the second install opened a log of its own, its folder would exist now.
    EXPECT_FALSE(pathExists(m_folder / "other"));

    // The last uninstall takes everything down and writes its line last.
    const std::string log = readLog("First");
    // Brings the count from 1 to 0, and only this step clears the published instances.
    IKernel::uninstall();
    EXPECT_EQ(CLog::getMainLog(), nullptr);
    EXPECT_EQ(CMiniDump::getInstalled(), nullptr);
    EXPECT_EQ(CProgress::getInstance(), nullptr);
    EXPECT_EQ(CTaskManager::getInstance(), nullptr);
    EXPECT_EQ(CResourceLocationManager::getInstance(), nullptr);
    EXPECT_EQ(CModuleManager::getInstance(), nullptr);
    EXPECT_EQ(CImageManager::getInstance(), nullptr);
    EXPECT_EQ(CMainThread::getInstance(), nullptr);
    EXPECT_FALSE(CNameManager::isInstalled());
    EXPECT_FALSE(CFileUtils::isInitialised());
    EXPECT_EQ(getGpuPermImage(), nullptr);
    EXPECT_EQ(getRandomNoiseImage(), nullptr);
    // Read straight from the file, as there is no main log left to flush: the uninstall has to
    // finish its writing before it returns.
    EXPECT_TRUE(endsWith(readText(m_folder / "logs/First_log.txt"), "IKernel uninstalled\n"));
    // This copy of the log was read before the last uninstall, so it shows that the nested
    // uninstall did not write the closing line.
    EXPECT_EQ(log.find("IKernel uninstalled"), std::string::npos);

    // The command line read for the install is given back.
    EXPECT_EQ(CSystem::getArgumentCount(), 0);
    EXPECT_EQ(CSystem::getArguments(), nullptr);

    // One uninstall too many raises and must not push the count below zero, which the check after
    // these two calls confirms.
    expectInstallRaise([] { IKernel::uninstall(); }, "Module has not been installed properly\n", "IKernel");
    // What the uninstall raises when the alias table was taken down behind its back.
    expectInstallRaise([] { CFileUtils::shutdown(); }, "Alias array does not exist\n", "System/CFileUtils");
    EXPECT_EQ(IKernel::_getUseCount(), 0);

    // After a full uninstall the next install runs every step again, and names made before keep their text.
    IKernel::install(nullptr, 0, &m_settings);
    EXPECT_NE(CMiniDump::getInstalled(), nullptr);
    EXPECT_NE(getGpuPermImage(), nullptr);
    IKernel::uninstall();
    // The kernel is down again here, so the text must not depend on an installed name manager.
    EXPECT_STREQ(madeBefore.getString().getBuffer(), "KernelInstallTestTagMadeBefore");
}

// Switches the log to a new file right before the uninstall, so that the closing line may be the
// one that makes the writer open it.
TEST_F(KernelInstallTest, TheUninstallsLastLineReachesAFileNotYetOpenWhenThePathAliasesGo)
{
    // A new main log file is opened by the writer at its next line; the uninstall's own last line comes
    // after the path aliases are gone. Whether the writer got to the file before that is a race, so the
    // round is run a few times.
    m_settings.applicationName = "Late";
    for (int round = 0; round < 5; ++round)
    {
        IKernel::install(nullptr, 0, &m_settings);
        // Each round gets a new name, Late_0_log.txt to Late_4_log.txt, so the file can't already
        // be there or hold the line of an earlier round.
        const std::string path = (m_folder / ("logs/Late_" + std::to_string(round) + "_log.txt")).c_str();
        CLog::setMainLogFile(path.c_str());
        // Wraps just the uninstall, where the writer would report on the error stream that it gave
        // up its file. The capture has to be ended in the same round, as gtest allows one at a
        // time.
        testing::internal::CaptureStderr();
        IKernel::uninstall();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors.find("stopped writing its file"), std::string::npos) << errors;
        const std::string text = readText(path);
        EXPECT_NE(text.find("IKernel uninstalled\n"), std::string::npos) << "round " << round << "\n" << text;
    }
}

TEST_F(KernelInstallTest, InstancesRegisteredBeforeTheInstallStayPublished)
{
    // These objects live on the test's stack and are published by hand before the kernel exists.
    CTaskManager tasks;
    CProgress progress;
    CTaskManager::setInstance(&tasks);
    CProgress::setInstance(&progress);

    IKernel::install(nullptr, 0, &m_settings);
    EXPECT_EQ(CTaskManager::getInstance(), &tasks);
    EXPECT_EQ(CProgress::getInstance(), &progress);
    // The kernel still makes its own task manager but leaves the published one in place, so the
    // singletons list and getInstance differ.
    EXPECT_NE(IKernel::_getSingletons().taskManager, nullptr);
    EXPECT_NE(IKernel::_getSingletons().taskManager, &tasks);
    IKernel::uninstall();

    // The uninstall may withdraw only what the install published, so both hand-made instances must
    // still be there.
    EXPECT_EQ(CTaskManager::getInstance(), &tasks);
    EXPECT_EQ(CProgress::getInstance(), &progress);
    // Taken back before the two locals end, or getInstance would go on returning pointers to dead
    // objects.
    CTaskManager::setInstance(nullptr);
    CProgress::setInstance(nullptr);
}

TEST_F(KernelInstallTest, DateStampedLogNameCarriesTheStartTime)
{
    // The tm_year field counts from 1900 and tm_mon from 0, so month 2 is written as 3. The
    // numbers get no leading zeros: minute 5 appears as 5, not 05.
    std::tm march = {};
    march.tm_year = 2026 - 1900;
    march.tm_mon = 2;
    march.tm_mday = 3;
    march.tm_hour = 9;
    march.tm_min = 5;
    march.tm_sec = 7;
    EXPECT_STREQ(IKernel::_logDateStamp(march).getBuffer(), "3-3-2026-9-5-7");

    m_settings.applicationName = "Stamped";
    m_settings.dateStamp = 1;
    // The install reads the clock at some moment between this reading and the one after it, so the
    // second in the file name is known only as a range.
    const std::time_t before = std::time(nullptr);
    IKernel::install(nullptr, 0, &m_settings);
    const std::time_t after = std::time(nullptr);
    IKernel::uninstall();

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder / "logs"))
    {
        names.push_back(entry.path().filename().string());
    }
    // Exactly one file also means that no log without a stamp was made beside it. Fatal, because
    // names[0] is used next.
    ASSERT_EQ(names.size(), 1u);
    bool matched = false;
    // Tries each second of the range, both ends included. If the clock passed from 100 to 102
    // during the install, the names for 100, 101 and 102 are all accepted.
    for (std::time_t second = before; second <= after; ++second)
    {
        std::tm local = {};
        localtime_r(&second, &local);
        matched =
            matched || names[0] == "Stamped_log_" + std::string(IKernel::_logDateStamp(local).getBuffer()) + ".txt";
    }
    EXPECT_TRUE(matched) << names[0];
}

// A program that names its log (one per process) gets that file and leaves the application's alone.
TEST_F(KernelInstallTest, AGivenLogNameNamesTheMainLogFile)
{
    m_settings.applicationName = "Named";
    // The whole file name without its extension. The readLog helper adds "_log.txt" itself, so it
    // is asked for "Named_42" below.
    m_settings.logName = "Named_42_log";
    IKernel::install(nullptr, 0, &m_settings);
    logPrint("own file\n");
    EXPECT_NE(readLog("Named_42").find("own file\n"), std::string::npos);
    IKernel::uninstall();
    // The name the log would have had from the application name alone.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "logs/Named_log.txt"));
}

TEST_F(KernelInstallTest, DirOptionChangesTheWorkingDirectory)
{
    const std::string a = m_folder / "a";
    const std::string b = m_folder / "b";
    // Not created on purpose, so that changing into it fails.
    const std::string missing = m_folder / "missing";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    struct
    {
        // The arguments as a program would get them, and below them the folder the install should
        // end in. An empty expected text marks the case where the install must raise.
        std::vector<std::string> given;
        std::string expected;
    } cases[] = {
        // The capital form is not the option; a final "-dir" without a folder is ignored.
        {{"prog", "-DIR", b, "-dir", a, "-dir"}, a},
        // Every "-dir" is applied, the last one wins.
        {{"prog", "-dir", a, "-dir", b}, b},
        // A folder that cannot be entered stops the install.
        {{"prog", "-dir", missing}, ""},
    };
    // CSystem keeps the argument arrays beyond the test.
    static std::vector<std::string> storage[std::size(cases)];
    // Holds pointers into the strings of storage, so it must live as long as they do, and the
    // strings must not change while the pointers are in use.
    static std::vector<char*> arguments[std::size(cases)];
    for (std::size_t index = 0; index < std::size(cases); ++index)
    {
        storage[index] = cases[index].given;
        // Static arrays keep their entries if the test is repeated in the same process. The
        // strings are overwritten by assignment, but these pointers are appended and would pile
        // up.
        arguments[index].clear();
        for (std::string& argument : storage[index])
        {
            arguments[index].push_back(argument.data());
        }
        // The array ends with a null pointer, as main's does, and the count passed on leaves it
        // out: the last case has 3 arguments and 4 pointers.
        arguments[index].push_back(nullptr);
        // The previous case changed the working directory; starting from the same place lets the
        // failing case show that it left the directory alone.
        std::filesystem::current_path(m_directory);
        auto install = [&]
        { IKernel::install(arguments[index].data(), static_cast<int>(storage[index].size()), &m_settings); };

        if (cases[index].expected.empty())
        {
            expectInstallRaise(install, ("Cannot set current directory '" + missing + "'\n").c_str(),
                               "System/CFileUtils");
            EXPECT_EQ(std::filesystem::current_path(), m_directory);
            // The failed install is still counted, so it must be undone before the loop or the
            // test goes on.
            IKernel::uninstall();
            continue;
        }
        install();
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(cases[index].expected)) << index;
        // This test sets no application name, so the name the install settled on is asked for to
        // find the log.
        const std::string log = readLog(std::string(getApplicationStrings().name.getBuffer()));
        IKernel::uninstall();
        // The "[" right after the path keeps a longer path that merely begins with the expected
        // one from matching.
        EXPECT_NE(log.find("] Changed directory: " + cases[index].expected + "["), std::string::npos) << index << log;
        // Only the first case names b with the capital form. In the second case b is the folder
        // that should be logged.
        if (index == 0)
        {
            EXPECT_EQ(log.find("Changed directory: " + b), std::string::npos);
        }
    }
}

TEST_F(KernelInstallTest, LowDiskSpaceIsOnlyAWarning)
{
    // A volume with no free blocks at all.
    m_settings.applicationName = "Full";
    // On Linux this is a virtual file system that reports no free blocks. The log is unaffected,
    // as its folder is set separately.
    m_settings.executableFolder = "/proc";
    IKernel::install(nullptr, 0, &m_settings);
    EXPECT_EQ(IKernel::_getUseCount(), 1);
    const std::string log = readLog("Full");
    IKernel::uninstall();
    // The order matters: the self-test and DPI lines after the warning show that the install
    // carried on. The warning uses the default title, because the test sets only the name.
    expectInOrder(log, {"Free disk space: 0.0 Mb\n",
                        "Low disk space: Orvane Application requires at least 1.0 Mb of free disk space\n",
                        "Fast operations tests: passed\n", "Process DPI awareness is:"});
}

TEST_F(KernelInstallTest, RoundingModeOtherThanNearestFailsTheFastOperationTests)
{
    const struct
    {
        // The mode to set, its wording in the floating-point report, and the first self-test that
        // fails under it. Each mode trips a different one.
        int mode;
        const char* report;
        const char* message;
    } cases[] = {
        {FE_UPWARD, "Round up toward positive infinity", "Fast float-to-nearest-int test 1 failure\n"},
        {FE_TOWARDZERO, "Truncate toward 0", "Fast float-to-nearest-int test 2 failure\n"},
        {FE_DOWNWARD, "Round down toward negative infinity", "Fast float-to-nearest-int test 3 failure\n"},
    };
    for (const auto& test : cases)
    {
        m_settings.applicationName = "Rounding";
        std::fesetround(test.mode);
        expectInstallRaise([this] { IKernel::install(nullptr, 0, &m_settings); }, test.message, "IKernel");
        // Put back at once, so that reading the log and uninstalling run in the normal mode.
        std::fesetround(FE_TONEAREST);
        // The failed install stays counted, as far as it got.
        EXPECT_EQ(IKernel::_getUseCount(), 1);
        const std::string log = readLog("Rounding");
        IKernel::uninstall();
        // The report is written before the self-tests, so it is in the log even though the install
        // stopped at them.
        expectInOrder(log, floatingPointReport(test.report));
        EXPECT_EQ(log.find("Fast operations tests: passed"), std::string::npos);
    }
}

TEST_F(KernelInstallTest, CommaDecimalLocaleIsRefused)
{
    // A thread locale outlives the install's setlocale, as a host program's would.
    locale_t comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"})
    {
        // Keeps the first locale that could be made and asks for no further one, so there is a
        // single locale to free later.
        comma = comma != nullptr ? comma : newlocale(LC_ALL_MASK, name, nullptr);
    }
    // Declared outside the block below so that LOCPATH, if it is needed, stays set until the test
    // ends.
    std::optional<CInstallEnvironmentValue> localePath;
    if (comma == nullptr && !commaLocaleFolder().empty())
    {
        // Has to be set before newlocale, which searches this folder for the locale named "comma".
        localePath.emplace("LOCPATH", commaLocaleFolder().c_str());
        comma = newlocale(LC_ALL_MASK, "comma", nullptr);
    }
    if (comma == nullptr)
    {
        GTEST_SKIP() << "No comma-decimal locale: none is installed and localedef could not build one";
    }
    // Affects this thread only and returns the locale to go back to.
    const locale_t previous = uselocale(comma);
    // Makes sure the comma locale is really in force. Under a decimal-point locale atof would stop
    // at the comma and give 0.
    ASSERT_EQ(std::atof("0,5"), 0.5);

    m_settings.applicationName = "Comma";
    expectInstallRaise(
        [this] { IKernel::install(nullptr, 0, &m_settings); },
        "Invalid locale / language setting: expected decimal dot for reading numbers in configuration files\n",
        "IKernel");
    // Must come before freelocale, since a locale that is still in use may not be freed.
    uselocale(previous);
    freelocale(comma);

    // Nothing after the check ran, and later installs do nothing until the failed one is undone.
    EXPECT_EQ(IKernel::_getUseCount(), 1);
    EXPECT_EQ(CMiniDump::getInstalled(), nullptr);
    // The decimal point is back, so the check would pass now. This call still only raises the
    // count to 2, because the failed install has not been undone.
    IKernel::install(nullptr, 0, &m_settings);
    EXPECT_EQ(CMiniDump::getInstalled(), nullptr);
    const std::string log = readLog("Comma");
    // Two calls, one for the failed install and one for the install that did nothing.
    IKernel::uninstall();
    IKernel::uninstall();
    // The log reports the C locale as set, since setlocale works on the whole process, while the
    // thread's own locale still took precedence when numbers were read.
    expectInOrder(log, {"Installing IKernel\n", "Engine Locale is: C (Set Locale: success)\n"});
    EXPECT_EQ(log.find("Default language locale"), std::string::npos);
}

// Runs only inside the copy of this program named Demo that the next test starts, in that test's HOME.
TEST(KernelInstallDemo, DISABLED_Program)
{
    // No arguments and no settings, so the names and paths checked below come from the program
    // file and the defaults.
    IKernel::install();
    const SApplicationStrings& application = getApplicationStrings();
    EXPECT_STREQ(application.name.getBuffer(), "Demo");
    EXPECT_STREQ(application.title.getBuffer(), "Orvane Application");
    EXPECT_STREQ(application.executableName.getBuffer(), "Demo");
    // The expected paths come from the parent test through the environment, as only the parent
    // knows its temporary folder.
    EXPECT_STREQ(application.executablePath.getBuffer(), std::getenv("ORVANE_DEMO_PATH"));
    EXPECT_STREQ(CFileUtils::getAlias("User").getBuffer(), std::getenv("ORVANE_DEMO_USER"));
    IKernel::uninstall();
}

TEST_F(KernelInstallTest, ProgramWithoutSettingsIsNamedAfterItsFile)
{
    const std::string games = m_folder / "Games";
    const std::string program = games + "/Demo";
    std::filesystem::create_directories(games);
    // Copies the running test program itself; its new file name "Demo" is what the install should
    // take as the application name.
    std::filesystem::copy_file("/proc/self/exe", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    // The fixture removed the XDG variables, so the documents folder is expected below the
    // temporary HOME.
    const std::string user = m_folder / "home/Documents/Demo";
    CInstallEnvironmentValue path("ORVANE_DEMO_PATH", program.c_str());
    CInstallEnvironmentValue userValue("ORVANE_DEMO_USER", user.c_str());
    // The child must run this one test only, and as it is marked disabled, the filter alone would
    // not start it.
    std::string filter = "--gtest_filter=KernelInstallDemo.DISABLED_Program";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* arguments[] = {const_cast<char*>(program.c_str()), filter.data(), disabled.data(), nullptr};
    CChildEnvironment environment;
    pid_t child = 0;
    // Returns an error number directly, with 0 for success.
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.get()), 0);
    int status = 0;
    // Waits for the child to end, so its log is complete before it is read below.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    // A failed check in the child gives a non-zero status. Zero could also mean that the filter
    // matched no test, which the log checks below would reveal.
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The log sits beside the program, and the user folder was made under $Documents.
    const std::string log = readText(games + "/Demo_log.txt");
    EXPECT_TRUE(std::filesystem::is_directory(user));
    // Texts that end early, such as "Free disk space: ", leave out the part that differs between
    // machines and runs.
    std::vector<std::string> lines = {"Log file of '" + program + "'\n",
                                      "Free disk space: ",
                                      "Total disk space: ",
                                      "System time is ",
                                      program + ", run by ",
                                      "Operating system:",
                                      "] Installing IKernel\n",
                                      "] Working directory is '",
                                      "] Engine Locale is: C (Set Locale: success)\n",
                                      "] Default language locale: ",
                                      "] Raw monocore performance: "};
    // The report belongs between the performance line and the self-test results, so it is added
    // before those.
    for (const std::string& line : floatingPointReport("Round to nearest"))
    {
        lines.push_back(line);
    }
    for (const char* line : {"] Fast operations tests: passed\n", "] SIMD Noise test success!\n",
                             "] Process DPI awareness is: ", "] IKernel uninstalled\n"})
    {
        lines.push_back(line);
    }
    expectInOrder(log, lines);
    // Accepts, for example, "1250 points [-0.125]": a whole number above zero, then a value with
    // exactly three decimals.
    EXPECT_TRUE(
        CPattern(R"(Raw monocore performance: [1-9][0-9]* points \[-?[0-9]+\.[0-9]{3}\]\n)").foundIn(log))
        << log;
    EXPECT_EQ(log.find("Low disk space"), std::string::npos);
}

// Needs no kernel, but relies on the thread being in the default rounding mode, which the rounding
// test above puts back.
TEST(KernelFastOperations, EdgesOfTheSelfTestedOperations)
{
    // Always strictly greater; nothing fits above the top bit, where a plain shift would be undefined.
    const std::uint32_t powers[][2] = {{0, 1}, {1, 2}, {2, 4}, {0x7FFFFFFFu, 0x80000000u}, {0x80000000u, 0}};
    for (const auto& power : powers)
    {
        EXPECT_EQ(MNextPowerOfTwo(power[0]), power[1]) << power[0];
    }
    // Halves go to the even neighbour in the default rounding mode.
    EXPECT_EQ(MFastFloatToNearestInt(2.5f), 2);
    // The value lies halfway between -3 and -4, and -4 is the even one.
    EXPECT_EQ(MFastDoubleToNearestInt(-3.5), -4);
    // Goes up to 128, the even neighbour. Adding a half and cutting off would give 128 too, but
    // would turn the 2.5 above into 3.
    EXPECT_EQ(MFastFloatToByte(127.5f), 128);
    EXPECT_EQ(MFastFloatToByte(0.4f), 0);
}
