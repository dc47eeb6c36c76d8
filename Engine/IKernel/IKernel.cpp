/*
 * Brings the engine's kernel up and down for a process. The first install fills the application
 * strings, opens the main log, sets folders and locale, creates the singletons, then measures and
 * self-tests the maths routines; the last uninstall takes these down again. A use count pairs the
 * calls, so nested installs cost nothing and only the outermost pair does work. The order of steps
 * matters in both directions: the log needs the names, folders need the path aliases, and the
 * log's writer must finish before the aliases go.
 */
#include "IKernel/IKernel.h"

#include "IKernel/Debugging/CCallStack.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Debugging/CMiniDump.h"
#include "IKernel/Maths/CSampledSpectrum.h"
#include "IKernel/Maths/FastMath.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CLocale.h"
#include "IKernel/Resources/CProgress.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Images/ImageResource.h"
#include "IKernel/Resources/Procedural/CFractalNoise.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/System/CFileName.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CMainThread.h"
#include "IKernel/System/CModuleManager.h"
#include "IKernel/System/CMonitor.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CTaskManager.h"
#include "IKernel/System/CTimer.h"

#include <bit>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/statvfs.h>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

namespace Orvane::Engine
{
    namespace
    {
        // Counts installs not yet matched by an uninstall. It is a plain integer without a lock,
        // so install and uninstall must not run at the same time on different threads.
        std::int32_t g_useCount = 0;
        // Holds the objects created by install until uninstall takes them over and deletes them.
        IKernel::SSingletons g_singletons;

        // Megabytes free to this user on the volume of the folder; 0 when unknown.
        double freeMegabytes(const CString& folder)
        {
            // Aliases can be expanded only once CFileUtils is initialised; before that the folder
            // is taken as given.
            CString expanded = CFileUtils::isInitialised() ? CFileUtils::expandAliases(folder) : folder;
            CString system = CFileUtils::_toSystemPath(expanded);
            struct statvfs volume = {};
            // An empty path would make statvfs fail, so it stands for the current directory.
            if (statvfs(system.isEmpty() ? "." : system.getBuffer(), &volume) != 0)
            {
                return 0.0;
            }
            // f_bavail counts blocks available to unprivileged users in units of f_frsize. Both
            // are widened to double first, so the product cannot overflow an integer: 512 blocks
            // of 4096 bytes give 2.0.
            return static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize) / 1048576.0;
        }

        // The x87 unit's precision field (the unit the report is named after) and the rounding mode of
        // the floating-point environment, which the conversions of the self tests follow.
        void logFloatingPointControl()
        {
            // Stays as it is on processors without an x87 unit.
            const char* precision = "Unknown";
#if defined(__x86_64__) || defined(__i386__)
            fpu_control_t control = 0;
            _FPU_GETCW(control);
            // Bits 8 and 9 of the control word hold the precision field. One of its four values is
            // reserved and falls to the default, leaving "Unknown".
            switch (control & 0x300)
            {
            case _FPU_EXTENDED:
                precision = "64-bit extended precision";
                break;
            case _FPU_DOUBLE:
                precision = "53-bit double precision";
                break;
            case _FPU_SINGLE:
                precision = "24-bit single precision";
                break;
            default:
                break;
            }
#endif
            const char* rounding = "Unknown";
            // fegetround returns a negative value when the mode cannot be determined, which also
            // leaves "Unknown".
            switch (std::fegetround())
            {
            case FE_TONEAREST:
                rounding = "Round to nearest";
                break;
            case FE_DOWNWARD:
                rounding = "Round down toward negative infinity";
                break;
            case FE_UPWARD:
                rounding = "Round up toward positive infinity";
                break;
            case FE_TOWARDZERO:
                rounding = "Truncate toward 0";
                break;
            default:
                break;
            }
            logPrint("\nx87 FPU Flags\n-------------\nPrecision Control: %s\nRounding Control: %s\n\n", precision,
                     rounding);
        }

        // Samples are read through volatile so that the compiler cannot fold the conversions at build time:
        // the tests are about the processor's behaviour in the rounding mode it runs in.
        void runFastOperationTests()
        {
            static volatile float floatSamples[4] = {4.06f, -0.95f, 8.87f, -11.27f};
            static volatile double doubleSamples[4] = {4.06, -0.95, 8.87, -11.27};
            static const char* const truncateFloat[4] = {
                "Fast float-to-int test 1 failure\n", "Fast float-to-int test 2 failure\n",
                "Fast float-to-int test 3 failure\n", "Fast float-to-int test 4 failure\n"};
            static const char* const truncateDouble[4] = {
                "Fast double-to-int test 1 failure\n", "Fast double-to-int test 2 failure\n",
                "Fast double-to-int test 3 failure\n", "Fast double-to-int test 4 failure\n"};
            static const char* const nearestFloat[4] = {
                "Fast float-to-nearest-int test 1 failure\n", "Fast float-to-nearest-int test 2 failure\n",
                "Fast float-to-nearest-int test 3 failure\n", "Fast float-to-nearest-int test 4 failure\n"};
            static const char* const nearestDouble[4] = {
                "Fast double-to-nearest-int test 1 failure\n", "Fast double-to-nearest-int test 2 failure\n",
                "Fast double-to-nearest-int test 3 failure\n", "Fast double-to-nearest-int test 4 failure\n"};
            static const char* const floorMessages[4] = {"Fast floor test 1 failure\n", "Fast floor test 2 failure\n",
                                                         "Fast floor test 3 failure\n", "Fast floor test 4 failure\n"};
            // The expected rows tell the three conversions apart on the same samples: -0.95 gives
            // 0 truncated, -1 to nearest and -1 floored, while -11.27 gives -11, -11 and -12. A
            // change to a sample needs all three rows checked.
            const std::int32_t truncated[4] = {4, 0, 8, -11};
            const std::int32_t nearest[4] = {4, -1, 9, -11};
            const float floors[4] = {4.0f, -1.0f, 8.0f, -12.0f};

            for (int i = 0; i < 4; ++i)
            {
                // Each sample has its own message, so the text of a failure names both the
                // conversion and the sample that broke.
                if (MFastFloatToInt(floatSamples[i]) != truncated[i])
                {
                    ORVANE_RAISE(CInvalidOperationException, truncateFloat[i]);
                }
            }
            for (int i = 0; i < 4; ++i)
            {
                if (MFastDoubleToInt(doubleSamples[i]) != truncated[i])
                {
                    ORVANE_RAISE(CInvalidOperationException, truncateDouble[i]);
                }
            }
            for (int i = 0; i < 4; ++i)
            {
                // No sample lies halfway between two integers, so these checks do not settle how a
                // tie such as 2.5 is rounded.
                if (MFastFloatToNearestInt(floatSamples[i]) != nearest[i])
                {
                    ORVANE_RAISE(CInvalidOperationException, nearestFloat[i]);
                }
            }
            for (int i = 0; i < 4; ++i)
            {
                if (MFastDoubleToNearestInt(doubleSamples[i]) != nearest[i])
                {
                    ORVANE_RAISE(CInvalidOperationException, nearestDouble[i]);
                }
            }

            static volatile std::uint32_t powerSamples[3] = {512, 72, 2047};
            // The result is strictly greater than the input: 512 is already a power of two and
            // still gives 1024, while 72 goes up to 128 and 2047 to 2048.
            const std::uint32_t powers[3] = {1024, 128, 2048};
            static const char* const powerMessages[3] = {
                "Next pow-of-2 test 1 failure\n", "Next pow-of-2 test 2 failure\n", "Next pow-of-2 test 3 failure\n"};
            for (int i = 0; i < 3; ++i)
            {
                if (MNextPowerOfTwo(powerSamples[i]) != powers[i])
                {
                    ORVANE_RAISE(CInvalidOperationException, powerMessages[i]);
                }
            }

            for (int i = 0; i < 4; ++i)
            {
                // The tolerance is 2 to the power of -23. The expected floors are whole numbers,
                // so a result one step off misses by 1 and is caught.
                if (std::fabs(MFastFloor(floatSamples[i]) - floors[i]) > 1.0f / 8388608.0f)
                {
                    ORVANE_RAISE(CInvalidOperationException, floorMessages[i]);
                }
            }

            static volatile float byteSamples[3] = {4.06f, 87.6f, 254.7f};
            // Conversion to a byte rounds to nearest instead of truncating: 87.6 gives 88 and
            // 254.7 gives 255. The samples all stay within 0 to 255, so values outside that range
            // are not covered.
            const std::uint8_t bytes[3] = {4, 88, 255};
            static const char* const byteMessages[3] = {"Fast float-to-byte test 1 failure\n",
                                                        "Fast float-to-byte test 2 failure\n",
                                                        "Fast float-to-byte test 3 failure\n"};
            for (int i = 0; i < 3; ++i)
            {
                if (MFastFloatToByte(byteSamples[i]) != bytes[i])
                {
                    ORVANE_RAISE(CInvalidOperationException, byteMessages[i]);
                }
            }
        }

        // The runtime's classification of the platform's NaN and infinity bit patterns.
        void runPlatformChecks()
        {
            // Both patterns have the sign bit, all exponent bits and the top mantissa bit set,
            // which is a quiet NaN. They are kept as integers, so no floating-point load touches
            // them before the check.
            static volatile std::uint32_t floatNaN = 0xffc00000u;
            static volatile std::uint64_t doubleNaN = 0xfff8000000000000ull;
            static volatile float floatInfinity = HUGE_VALF;
            static volatile double doubleInfinity = HUGE_VAL;

            // The cast reads the volatile once into a plain value, and bit_cast then reinterprets
            // the bits; a numeric conversion would give a large ordinary number instead of a NaN.
            if (std::fpclassify(std::bit_cast<float>(static_cast<std::uint32_t>(floatNaN))) != FP_NAN)
            {
                ORVANE_RAISE(CInternalErrorException, "Platform float NaN mismatch.\n");
            }
            if (std::fpclassify(std::bit_cast<double>(static_cast<std::uint64_t>(doubleNaN))) != FP_NAN)
            {
                ORVANE_RAISE(CInternalErrorException, "Platform double NaN mismatch.\n");
            }
            if (std::fpclassify(static_cast<float>(floatInfinity)) != FP_INFINITE)
            {
                ORVANE_RAISE(CInternalErrorException, "Platform float +INF mismatch.\n");
            }
            // Negating the positive sample gives negative infinity. fpclassify answers FP_INFINITE
            // for either sign, so this checks the class and not the sign.
            if (std::fpclassify(-static_cast<float>(floatInfinity)) != FP_INFINITE)
            {
                ORVANE_RAISE(CInternalErrorException, "Platform float -INF mismatch.\n");
            }
            if (std::fpclassify(static_cast<double>(doubleInfinity)) != FP_INFINITE)
            {
                ORVANE_RAISE(CInternalErrorException, "Platform double +INF mismatch.\n");
            }
            if (std::fpclassify(-static_cast<double>(doubleInfinity)) != FP_INFINITE)
            {
                ORVANE_RAISE(CInternalErrorException, "Platform double -INF mismatch.\n");
            }
        }

        // Measured at the first install of the process and logged again by later ones: it describes
        // the machine, and a 50 ms busy loop at every install made a program that installs the kernel
        // many times (every test of a test program) pay it each time.
        void measureNoiseSpeed()
        {
            struct SNoiseSpeed
            {
                int rows = 0;
                float sum = 0.0f;
            };
            // A function-local static runs its initialiser once per process, so later installs go
            // straight to the log line with the stored figures.
            static const SNoiseSpeed s_speed = []
            {
                CFractalNoise noise(TNoiseType::Improved, 8, 2.0f, 1.0f, 64);
                CTimer timer;
                timer.start();
                SNoiseSpeed speed;
                float z = 0.0f;
                // The clock is read once per row of 100 evaluations, which keeps the timer's cost
                // out of the inner loop; the last row may therefore run slightly past the 50 ms.
                while (timer.getElapsed() <= 0.05f)
                {
                    float x = 0.0f;
                    for (int i = 0; i < 100; ++i)
                    {
                        // Every value goes into a sum that is logged at the end, so the
                        // evaluations have a visible result and cannot be dropped as unused.
                        speed.sum += noise.getValue(SVec3DF(x, 0.5812f, z));
                        x += 0.001f;
                    }
                    z += 0.001f;
                    ++speed.rows;
                }
                return speed;
            }();
            logPrint("Raw monocore performance: %d points [%.3f]\n", s_speed.rows, static_cast<double>(s_speed.sum));
        }

        // An empty value means "not given" and leaves the target alone, so a setting can replace a
        // detected name but cannot blank it.
        void copyIfGiven(CString& target, const CString& value)
        {
            if (!value.isEmpty())
            {
                target = value;
            }
        }
    } // namespace

    // Returns the same object on each call. A new install after a full uninstall overwrites its
    // fields, so callers who need the old texts must copy them.
    SApplicationStrings& getApplicationStrings()
    {
        // Built on first use, so that start-up code of any file may read it, and never destroyed: the crash
        // reporter's thread reads it for a fault during exit, after the statics' destructors have run.
        static SApplicationStrings* strings = new SApplicationStrings();
        return *strings;
    }

    // Only the call that raises the count from 0 to 1 does anything; later ones return at once and
    // their arguments and settings are ignored. Null settings mean defaults, and null arguments
    // are tolerated by the option loop below.
    void IKernel::install(char** arguments, int count, const SKernelSettings* settings)
    {
        // The count goes up before the work starts, so an install made from within one of the
        // steps below returns instead of starting over.
        if (++g_useCount > 1)
        {
            return;
        }
        const SKernelSettings defaults;
        // The reference may point at the local defaults, which is why they are declared in the
        // scope of the whole function.
        const SKernelSettings& given = settings != nullptr ? *settings : defaults;

        // Comes first because the executable's path, folder and names are read from CSystem right
        // after.
        CSystem::initialize(arguments, count);
        SApplicationStrings& application = getApplicationStrings();
        application.executablePath = CSystem::getExecutablePath();
        application.executableFolder = CSystem::getExecutableDirectory();
        application.executableName = CSystem::getExecutableName();
        application.name = CSystem::getApplicationName();

        application.title = "Orvane Application";
        // The overrides are applied after the detected values, so a given setting wins. Each
        // stands alone: a new executable folder does not change the executable path.
        copyIfGiven(application.title, given.applicationTitle);
        copyIfGiven(application.name, given.applicationName);
        copyIfGiven(application.executableName, given.executableName);
        copyIfGiven(application.executableFolder, given.executableFolder);
        copyIfGiven(application.executablePath, given.executablePath);
        // The profiler names its log after the application, as the main log is.
        CSystem::setApplicationName(application.name);
        CSystem::setLogName(application.name);

        // This path is provisional: setMainLogFile replaces it once the log folder, name and date
        // stamp are known.
        CLog* mainLog = new CLog((application.executableFolder + "\\" + application.name + "_log.txt").getBuffer(), 2);
        CLog::installMainLog(mainLog);
        g_singletons.mainLog = mainLog;
        mainLog->setPrefixMode(CLog::C_PREFIX_SECONDS_AND_MEMORY);

        CLocale::initialize();
        CFileUtils::initialise();

        // An application named Demo without a user folder setting gets "$Documents/Demo". The
        // alias has to be set before the next call can resolve "$User".
        CString userFolder = given.userFolder.isEmpty() ? CString("$Documents/") + application.name : given.userFolder;
        CFileUtils::setAlias("User", userFolder);
        CFileUtils::createDirectory("$User");

        // The result is kept for later because the log does not have its final file yet.
        const bool localeSet = std::setlocale(LC_ALL, "C") != nullptr;

        {
            // Holding the settings lock across the three calls keeps other holders of that lock
            // from seeing a half-configured log.
            std::lock_guard<std::recursive_mutex> lock(mainLog->getSettingsLock());
            mainLog->setDebuggerOutput(true);
            mainLog->setFileOutput(true);
            mainLog->setMinimumLevel(1);
        }

        CString logFolder = (given.logFolder.isEmpty() ? application.executableFolder : given.logFolder) + "\\";
        CFileUtils::createDirectory(logFolder);
        // For an application named Demo without a log name this ends in "Demo_log.txt".
        CFileName logFile(logFolder + (given.logName.isEmpty() ? application.name + "_log" : given.logName) + ".txt");
        if (given.dateStamp != 0)
        {
            std::time_t now = std::time(nullptr);
            std::tm local = {};
            localtime_r(&now, &local);
            // The stamp joins the base name, so it stands before the extension and each start at a
            // different second gets its own file.
            logFile.setBaseName(logFile.getBaseName() + "_" + _logDateStamp(local));
        }
        // Done before the first message below, so that the install report goes to the chosen file.
        CLog::setMainLogFile(logFile.getPath().getBuffer());

        logPrint("Installing IKernel\n");
        logPrint("Working directory is '%s'\n", CFileUtils::getCurrentDirectory().getBuffer());
        // A null locale only queries the current one and changes nothing.
        const char* localeName = std::setlocale(LC_ALL, nullptr);
        logPrint("Engine Locale is: %s (Set Locale: %s)\n", localeName != nullptr ? localeName : "",
                 localeSet ? "success" : "failure - engine might not run as expected");

        // Starts at 1 because the first argument is the program itself. An option at the very end
        // has no value after it and is ignored; if "-dir" is given several times, the changes are
        // applied in turn.
        for (int i = 1; arguments != nullptr && i < count; ++i)
        {
            if (arguments[i] != nullptr && std::strcmp(arguments[i], "-dir") == 0 && i + 1 < count)
            {
                // Steps onto the folder, so the loop does not examine it as an option afterwards.
                ++i;
                if (CFileUtils::setCurrentDirectory(CString(arguments[i], true)))
                {
                    logPrint("Changed directory: %s", arguments[i]);
                }
            }
        }

        // Configuration files are read with atof, which follows the locale of the calling thread.
        if (std::fabs(std::atof("0.5821") - 0.5821) >= 2.220446049250313e-16)
        {
            ORVANE_RAISE(CInvalidOperationException,
                         "Invalid locale / language setting: expected decimal dot for reading numbers in configuration "
                         "files\n");
        }

        loadDbgHelp();

        // freeMegabytes answers 0 for a volume it cannot query, so that case logs the warning too.
        // The install goes on either way.
        if (freeMegabytes(application.executableFolder) < 1.0)
        {
            logPrintLevel(2, "Low disk space: %s requires at least %.1f Mb of free disk space\n",
                          application.title.getBuffer(), 1.0);
        }

        g_singletons.miniDump = new CMiniDump();
        g_singletons.progress = new CProgress();
        // An instance that is already set stays the current one. The object made here is kept in
        // g_singletons regardless, so uninstall deletes it in both cases.
        if (CProgress::getInstance() == nullptr)
        {
            CProgress::setInstance(g_singletons.progress);
        }
        g_singletons.taskManager = new CTaskManager();
        if (CTaskManager::getInstance() == nullptr)
        {
            CTaskManager::setInstance(g_singletons.taskManager);
        }
        // Has to come before registerTypeManager below, which adds the image type to the name
        // manager.
        CNameManager::install();

        const int language = CLocale::getUserLanguage();
        logPrint("Default language locale: %s (%d)\n", CLocale::getLanguageName(language), language);

        CResourceLocationManager::registerFactory(CNameTag("File"), &CFileResourceLocation::createFromXML);
        g_singletons.resourceLocationManager = new CResourceLocationManager();
        g_singletons.moduleManager = new CModuleManager();

        CNameManager::registerTypeManager(CNameTag("Image"), getImageResourceCallbacks(), nullptr);
        g_singletons.imageManager = new CImageManager();
        g_singletons.mainThread = new CMainThread();

        // The noise tables come before the speed measurement and the noise self test, which
        // evaluate noise.
        initNoiseTables();
        initRandomNoiseImage();

        measureNoiseSpeed();
        logFloatingPointControl();
        // Runs after the rounding mode has been logged, so the log already shows the mode when one
        // of these tests fails. The "passed" line is reached only if none of them raised.
        runFastOperationTests();
        logPrint("Fast operations tests: passed\n");
        runNoiseSelfTest();
        CSampledSpectrum::initTables();
        runPlatformChecks();
        CMonitorWin32::initDpiSupport();
    }

    // Each install needs one uninstall, and one call too many raises. Only the call that brings
    // the count to 0 tears the kernel down.
    void IKernel::uninstall()
    {
        if (g_useCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--g_useCount != 0)
        {
            return;
        }
        // The globals are emptied before anything is deleted, so code that calls _getSingletons
        // during the teardown does not find pointers to objects already destroyed.
        SSingletons singletons = g_singletons;
        g_singletons = SSingletons();

        // Mirrors the install, where the noise image is made after the image manager; it is
        // released while that manager still exists.
        releaseNoiseImages();
        delete singletons.imageManager;
        // The log's writer opens its file through the path aliases: it is done with them before they go.
        if (CLog* mainLog = CLog::getMainLog())
        {
            mainLog->prepareForShutdown();
        }
        CFileUtils::shutdown();
        delete singletons.taskManager;
        delete singletons.progress;
        delete singletons.mainThread;
        // Follows the deletion of the image manager, whose type was registered with the name
        // manager.
        CNameManager::uninstall();
        delete singletons.resourceLocationManager;
        delete singletons.moduleManager;
        // The name-tag table stays: tags made before the install (kind names, constants) keep their
        // text for a later install, and texts handed out by reference stay valid.
        logPrint("IKernel uninstalled\n");
        delete singletons.miniDump;
        // The log goes after the last message above. It is taken down through CLog, where it was
        // installed, so singletons.mainLog must not be deleted here as well.
        CLog::uninstallMainLog();
        // Last, as CSystem::initialize was the first step of the install.
        CSystem::shutdown();
    }

    std::int32_t IKernel::_getUseCount()
    {
        return g_useCount;
    }

    // Returns a reference to the live set, not a copy: its pointers are reset by the final
    // uninstall, and the caller owns none of them.
    const IKernel::SSingletons& IKernel::_getSingletons()
    {
        return g_singletons;
    }

    // tm counts months from 0 and years from 1900, hence the two corrections. Month 2, day 7, year
    // 100 at 14:05:09 gives "3-7-2000-14-5-9"; the fields are not zero-padded, so sorting by name
    // does not sort by time.
    CString IKernel::_logDateStamp(const std::tm& time)
    {
        // Six 32-bit integers of at most 11 characters, five dashes and the terminator need 72
        // bytes, so the text is never cut off.
        char text[96];
        std::snprintf(text, sizeof(text), "%d-%d-%d-%d-%d-%d", time.tm_mon + 1, time.tm_mday, time.tm_year + 1900,
                      time.tm_hour, time.tm_min, time.tm_sec);
        return CString(text);
    }
} // namespace Orvane::Engine
