#pragma once

#include "IKernel/Types/CString.h"

#include <cstdint>
#include <ctime>

namespace Orvane::Engine
{
    class CImageManager;
    class CLog;
    class CMainThread;
    class CMiniDump;
    class CModuleManager;
    class CProgress;
    class CResourceLocationManager;
    class CTaskManager;

    // The application's identity, process-wide; the kernel install fills it in and the report and
    // crash boxes, log files and window read it.
    struct SApplicationStrings
    {
        CString title{"Unknown Application"};
        CString name;
        CString executableName;
        CString executablePath;
        CString executableFolder{"."};
        CString monoPath{"./Mono"};
    };

    SApplicationStrings& getApplicationStrings();

    // What the program entry tells the kernel install about the application. An empty field keeps what
    // the system reports (or the default).
    struct SKernelSettings
    {
        CString applicationName;
        CString applicationTitle;
        CString executableName;
        CString executableFolder;
        CString executablePath;
        // The value of $User; "$Documents/<application name>" when empty.
        CString userFolder;
        // The folder of the main log file; the executable folder when empty.
        CString logFolder;
        // The main log file's base name; "<application name>_log" when empty.
        CString logName;
        // 1: the main log's file name carries the start time.
        std::uint8_t dateStamp = 0;
    };

    // The kernel module: every engine module's install calls install first and its uninstall calls
    // uninstall last. Calls are counted and only the first install and the last uninstall work; they run
    // on the thread that starts the application, which becomes the main (render) thread.
    class IKernel
    {
    public:
        // The kernel's own objects, made by the first install in this order and deleted by the last
        // uninstall. Each of the last six is also published as its class's instance when none is.
        struct SSingletons
        {
            CLog* mainLog = nullptr;
            CMiniDump* miniDump = nullptr;
            CProgress* progress = nullptr;
            CTaskManager* taskManager = nullptr;
            CResourceLocationManager* resourceLocationManager = nullptr;
            CModuleManager* moduleManager = nullptr;
            CImageManager* imageManager = nullptr;
            CMainThread* mainThread = nullptr;
        };

        // arguments (count of them, the program's own first) may be null: the process's command line is
        // read instead and "-dir" is not looked for. settings may be null for all defaults. A failing step
        // throws and leaves the kernel as far as it got, counted as installed.
        static void install(char** arguments = nullptr, int count = 0, const SKernelSettings* settings = nullptr);
        // Throws CInvalidOperationException when the kernel is not installed.
        static void uninstall();

        static std::int32_t _getUseCount();
        static const SSingletons& _getSingletons();
        // The start time as the date-stamped log name carries it: "M-D-YYYY-h-m-s", nothing padded.
        static CString _logDateStamp(const std::tm& time);
    };
} // namespace Orvane::Engine
