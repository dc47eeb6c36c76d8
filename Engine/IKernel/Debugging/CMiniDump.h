#pragma once

#include <csignal>
#include <cstdint>
#include <ucontext.h>

namespace Orvane::Engine
{
    // What is known of an unhandled failure: the fatal signal and its details, and the processor
    // context of the failing point (for an unhandled exception, the point where it was found unhandled).
    struct SExceptionPointers
    {
        int signalNumber = 0;
        const siginfo_t* signalInfo = nullptr;
        const ucontext_t* context = nullptr;
        // The failing thread's id when it is not the calling thread (a fault reported for it), else 0.
        long threadId = 0;
    };

    // The unhandled-failure handler: fatal signals (on an alternate stack) and std::terminate log the
    // stack of the failing point, offer to save a crash dump next to the log, and end the process.
    // Only one may exist; the handlers stay registered after it is gone. The signal handler itself makes
    // only async-signal-safe calls: it hands the fault to a reporting thread made beforehand, which logs,
    // asks and writes the dump while the failing thread waits, for m_reportTimeout at most.
    //
    // The dump is a compact file of our own (see writeDump): sections of tagged records with the
    // failure, the registers, the symbolised stack walk with the system report, the memory map, the
    // threads and the raw stack memory of the failing thread.
    class CMiniDump
    {
    public:
        CMiniDump();
        ~CMiniDump();
        CMiniDump(const CMiniDump&) = delete;
        CMiniDump& operator=(const CMiniDump&) = delete;

        // Asks (unless the installed handler is silent), writes and reports one dump; true when a dump
        // was saved. The pointers may be null: the dump then describes the calling point.
        bool writeDump(const SExceptionPointers* exceptionPointers);

        // When silent, the user is neither asked nor told anything.
        bool m_silent;
        // When set, the process ends (exit code 1) after the dump.
        bool m_forcedExit;
        // Owner of the boxes; the application sets it while its main window exists.
        void* m_ownerWindow;
        // How long the failing thread waits for the reporting thread (not counting the user's answer) before
        // it writes a short dump of its own (no stack walk) and ends the process: the reporter may be stuck on
        // a lock the failing thread holds.
        std::uint32_t m_reportTimeout = 30000;

        // The installed handler object, or null.
        static CMiniDump* getInstalled();
        // The address named in the message that tells where a dump was saved.
        static const char* getSupportAddress();

        // Logs the failure's stack, asks for and writes a dump; ends the process on forced exit.
        // Returns 1 when a dump was saved, 0 otherwise.
        static int _unhandledExceptionFilter(const SExceptionPointers* exceptionPointers);
    };

    // Asks for and writes a dump as the installed handler would (the installed one's settings, or
    // not silent without one); true when a dump was saved.
    bool writeCrashDump(const SExceptionPointers* exceptionPointers);
}
