#pragma once

#include <functional>

namespace Orvane::Platform
{
    // The yes/no question box the engine shows for reports and crash dumps. On Linux the answer comes,
    // in this order, from an installed answer handler (tests), from the ORVANE_MESSAGE_BOX_ANSWERS
    // environment variable (a comma-separated list of "yes"/"no", one per question, for unattended
    // runs), from the terminal when stdin is one, and otherwise is "No".
    class CMessageBox
    {
    public:
        using AnswerHandler = std::function<bool(const char* text, const char* caption)>;

        // Blocks until answered; true for Yes. The owner window may be null.
        static bool askYesNo(void* ownerWindow, const char* text, const char* caption);

        // Replaces every later answer by the handler's; an empty handler removes it.
        static void setAnswerHandler(AnswerHandler handler);

        using MessageHandler = std::function<void(const char* text, const char* caption)>;

        // The box with an OK button: shown to an installed message handler (tests), otherwise written to
        // stderr. Asks nothing, so it takes no scripted answer.
        static void showMessage(void* ownerWindow, const char* text, const char* caption);
        static void setMessageHandler(MessageHandler handler);
    };
}
