/*
 * Builds the engine's two kinds of errors and the steps that the raise and assertion macros run. A
 * CException logs its own line as it is built and can later ask the user whether to go on, while a
 * COrvaneException records the call stack in its constructor and keeps it as its text. A raise
 * logs the stack, stops in an attached debugger and then throws; a failed assertion logs, stops
 * there too and returns to its caller. CAggregateException folds a list of held failures into one
 * text.
 */
#include "IKernel/Debugging/CException.h"

#include "IKernel/Debugging/CCallStack.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CStringWriter.h"
#include "Platform/Win32/CMessageBox.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Goes into the box only; the report is logged without it.
        const char* const s_question = "\nDo you want to continue executing the program ? Press NO to exit the program";

        // Logs the report, adds the question and asks it with the application's caption.
        bool showReportBox(void* ownerWindow, const CString& report)
        {
            // Logged before the box opens, so the report is already handed to the log while the
            // user decides.
            logPrint("Exception:\n");
            logPrint("%s", report.getBuffer());
            logPrint("\n");
            CString text = report + s_question;
            CString caption = getApplicationStrings().name + ": exception detected";
            return Platform::CMessageBox::askYesNo(ownerWindow, text.getBuffer(), caption.getBuffer());
        }
    }

    // Logging at construction means that an exception which is caught and dropped still leaves a
    // line. The defaulted copies do not log again.
    CException::CException(const CString& message, const char* sourceFile, int line)
        : m_sourceFile(sourceFile, true), m_line(line), m_message(message)
    {
        // Always the base description: the subclass is not built yet while this runs.
        logPrint("Exception (%s) %s::%d -> %s\n", CException::getDescription(), m_sourceFile.getBuffer(), m_line,
                 m_message.getBuffer());
    }

    bool CException::showReport(void* ownerWindow) const
    {
        // The longest int, -2147483648, takes 11 characters and the terminator, so 16 are enough.
        char line[16];
        std::snprintf(line, sizeof(line), "%d", m_line);
        // The virtual call gives the subclass's own description here, unlike in the constructor's
        // log line.
        CString report = CString("Exception in:\n- File: ") + m_sourceFile + "\n- Line: " + line + "\n" +
                         getDescription() + "\n\nDetails:\n" + m_message;
        return showReportBox(ownerWindow, report);
    }

    const char* CException::getDescription() const
    {
        return "Unknown";
    }

    const char* CInvalidArgumentException::getDescription() const
    {
        return "Some function arguments are invalid or out of range";
    }

    const char* CInvalidOperationException::getDescription() const
    {
        return "The operation is invalid";
    }

    const char* CInternalErrorException::getDescription() const
    {
        return "An internal error has been detected";
    }

    const char* CInvalidDataException::getDescription() const
    {
        return "The input data is invalid";
    }

    const char* CNotFoundException::getDescription() const
    {
        return "A resource or some data is missing or could not be located";
    }

    const char* CNotImplementedException::getDescription() const
    {
        return "The operation has not been implemented yet";
    }

    const char* CNotSupportedException::getDescription() const
    {
        return "The operation is not supported by your system/configuration";
    }

    bool showErrorReport(const CString& message)
    {
        return showReportBox(nullptr, CString("Application raised an exception: ") + message);
    }

    // The walk starts at this constructor, because it calls captureProcessorContext() itself. The
    // given text comes after the stack, register and system sections; a null or empty text adds
    // nothing.
    COrvaneException::COrvaneException(const char* text)
    {
        ucontext_t context;
        captureProcessorContext(context);
        CStringWriter writer;
        writeCallStack(writer, context);
        if (text != nullptr && text[0] != 0)
        {
            writer.printf("\n%s\n", text);
        }
        m_message = writer.getString();
    }

    COrvaneException::~COrvaneException() = default;

    const char* COrvaneException::what() const noexcept
    {
        return m_message.getLength() > 0 ? m_message.getBuffer() : "";
    }

    // An exception pointer shows its content only when rethrown, so each failure is thrown and
    // caught here to read its text. The base is built first: what() has the stack of the thread
    // that gathers the failures.
    CAggregateException::CAggregateException(const CArray<std::exception_ptr>& failures)
        : COrvaneException("One or more jobs failed during CDX11RenderingDevice::update().")
    {
        CString details;
        for (unsigned long long i = 0; i < failures.getSize(); ++i)
        {
            const char* failureText = "";
            CString failureMessage;
            try
            {
                // Rethrowing a null pointer is undefined. Such an entry still gets a banner, so
                // the printed number remains the index in the list, counted from 0.
                if (failures[i])
                {
                    std::rethrow_exception(failures[i]);
                }
            }
            catch (const std::exception& failure)
            {
                // The two families share no base class, so each needs its own handler.
                failureMessage = CString(failure.what());
            }
            catch (const CException& failure)
            {
                failureMessage = failure.getMessage();
            }
            catch (...)
            {
            }
            failureText = failureMessage.getBuffer();
            CString banner;
            banner.format("\n******************************** Exception %u ********************************\n%s",
                          static_cast<unsigned int>(i), failureText);
            details += banner;
        }
        m_details = details;
    }

    CAggregateException::~CAggregateException() = default;

    void logCurrentCallStack()
    {
        ucontext_t context;
        captureProcessorContext(context);
        writeCallStack(context);
        // Waits until the log's writer is done, so the stack is written before a debugger stop or
        // a throw.
        if (CLog* mainLog = CLog::getMainLog())
        {
            mainLog->flush();
        }
    }

    // Linux gives the tracing process in this file: "TracerPid: 4312" returns true, a value of 0
    // false. An unreadable file counts as no debugger.
    bool isDebuggerAttached()
    {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        if (status == nullptr)
        {
            return false;
        }
        char line[256];
        long tracer = 0;
        while (std::fgets(line, sizeof(line), status) != nullptr)
        {
            if (std::strncmp(line, "TracerPid:", 10) == 0)
            {
                tracer = std::strtol(line + 10, nullptr, 10);
                break;
            }
        }
        std::fclose(status);
        return tracer != 0;
    }

    void breakIntoAttachedDebugger()
    {
        // Without a debugger the default action of SIGTRAP would end the process.
        if (isDebuggerAttached())
        {
            std::raise(SIGTRAP);
        }
    }

    CString makeRaiseMessage(const char* message)
    {
        return CString(message, true);
    }

    CString makeRaiseMessage(const CString& message)
    {
        return CString(message.getBuffer(), true);
    }

    void logAssertFailure(const char* condition, const char* sourceFile, int line)
    {
        // The condition is an argument and not the format, since its source text may hold a
        // percent sign, as in "count % 4 == 0".
        logPrint("Assert failed: %s (%s:%d)\n", condition, sourceFile, line);
    }

    void failAssertion(std::atomic<bool>& stackLogged, const char* condition, const char* sourceFile, int line)
    {
        // exchange() returns the old value, so of several threads failing here at once only one
        // logs the stack. Relaxed order is enough: the flag guards no other data.
        if (!stackLogged.exchange(true, std::memory_order_relaxed))
        {
            logCurrentCallStack();
        }
        logAssertFailure(condition, sourceFile, line);
        breakIntoAttachedDebugger();
    }
}
