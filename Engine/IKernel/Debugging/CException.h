#pragma once

#include "IKernel/Debugging/SourceFile.h"
#include "IKernel/Types/CString.h"

#include <atomic>
#include <exception>

namespace Orvane::Engine
{
    template <typename T>
    class CArray;

    // The engine's ordinary errors: thrown by value, caught by reference as CException. Not derived
    // from std::exception on purpose; subclasses add no field, only their fixed description.
    class CException
    {
    public:
        // Stores the values and writes "Exception (Unknown) <file>::<line> -> <message>" to the main log.
        CException(const CString& message, const char* sourceFile, int line);
        CException(const CException& other) = default;
        CException& operator=(const CException& other) = default;

        // Shows the report box (owner may be null); true when the user answers Yes.
        virtual bool showReport(void* ownerWindow) const;
        virtual const char* getDescription() const;

        const CString& getMessage() const { return m_message; }
        const CString& getSourceFile() const { return m_sourceFile; }
        int getLine() const { return m_line; }

        // Not virtual: the family is thrown by value and destroyed through its static type.
        ~CException() = default;

    private:
        CString m_sourceFile;
        int m_line;
        CString m_message;
    };

#define ORVANE_DECLARE_EXCEPTION(Name)                                                                                 \
    class Name : public CException                                                                                     \
    {                                                                                                                  \
    public:                                                                                                            \
        Name(const CString& message, const char* sourceFile, int line) : CException(message, sourceFile, line) {}      \
        const char* getDescription() const override;                                                                   \
    }

    ORVANE_DECLARE_EXCEPTION(CInvalidArgumentException);
    ORVANE_DECLARE_EXCEPTION(CInvalidOperationException);
    ORVANE_DECLARE_EXCEPTION(CInternalErrorException);
    ORVANE_DECLARE_EXCEPTION(CInvalidDataException);
    ORVANE_DECLARE_EXCEPTION(CNotFoundException);
    ORVANE_DECLARE_EXCEPTION(CNotImplementedException);
    ORVANE_DECLARE_EXCEPTION(CNotSupportedException);

    // The same report box for a plain message; true when the user answers Yes.
    bool showErrorReport(const CString& message);

    // Errors whose message carries the call stack of the thread that built them.
    class COrvaneException : public std::exception
    {
    public:
        explicit COrvaneException(const char* text);
        COrvaneException(const COrvaneException& other) = default;
        COrvaneException& operator=(const COrvaneException& other) = default;
        ~COrvaneException() override;

        const char* what() const noexcept override;

    private:
        CString m_message;
    };

    // One exception for the failures of several jobs; what() gives the base message, the failures'
    // texts are in the details. Failures are held as exception pointers: a sliced std::exception copy
    // would lose its text here.
    class CAggregateException : public COrvaneException
    {
    public:
        explicit CAggregateException(const CArray<std::exception_ptr>& failures);
        CAggregateException(const CAggregateException& other) = default;
        CAggregateException& operator=(const CAggregateException& other) = default;
        ~CAggregateException() override;

        const CString& getDetails() const { return m_details; }

    private:
        CString m_details;
    };

    // Steps of the raise and assertion sequences, used through the macros below.
    void logCurrentCallStack();
    bool isDebuggerAttached();
    void breakIntoAttachedDebugger();
    CString makeRaiseMessage(const char* message);
    CString makeRaiseMessage(const CString& message);
    void logAssertFailure(const char* condition, const char* sourceFile, int line);
    // The assertion sequence of one site: its first failure logs the call stack, later ones only their line, so an
    // assertion that fails every frame does not fill the log with the same walk.
    void failAssertion(std::atomic<bool>& stackLogged, const char* condition, const char* sourceFile, int line);
}

// Raises an engine exception: logs the call stack and waits for the log, breaks into an attached
// debugger, then throws ExceptionClass(message flagged UTF-8, source file, line) by value.
#define ORVANE_RAISE(ExceptionClass, message)                                                                          \
    do                                                                                                                 \
    {                                                                                                                  \
        ::Orvane::Engine::logCurrentCallStack();                                                                       \
        ::Orvane::Engine::breakIntoAttachedDebugger();                                                                 \
        throw ExceptionClass(::Orvane::Engine::makeRaiseMessage(message), ORVANE_SOURCE_FILE, __LINE__);               \
    } while (false)

// Checks an invariant: when it fails, logs the call stack (the site's first failure only) and "Assert failed: ..."
// and goes on.
#define ORVANE_ASSERT(condition)                                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
        {                                                                                                              \
            static std::atomic<bool> orvaneAssertStackLogged{false};                                                   \
            ::Orvane::Engine::failAssertion(orvaneAssertStackLogged, #condition, ORVANE_SOURCE_FILE, __LINE__);        \
        }                                                                                                              \
    } while (false)

// The same with the logged text given rather than taken from the condition, where the report names
// the rule in the words of the data it guards.
#define ORVANE_ASSERT_TEXT(condition, text)                                                                            \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
        {                                                                                                              \
            static std::atomic<bool> orvaneAssertStackLogged{false};                                                   \
            ::Orvane::Engine::failAssertion(orvaneAssertStackLogged, text, ORVANE_SOURCE_FILE, __LINE__);              \
        }                                                                                                              \
    } while (false)
