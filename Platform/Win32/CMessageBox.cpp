/*
 * Answers yes/no questions and shows messages, with no window system involved. Each call turns
 * null strings into empty ones and then prefers an installed handler. Without one, a message goes
 * to stderr, while a question falls through to the scripted list and then to the terminal. One
 * mutex guards both handlers and the list position.
 */
#include "Platform/Win32/CMessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace Orvane::Platform
{
    namespace
    {
        std::mutex g_lock;
        CMessageBox::AnswerHandler g_handler;
        CMessageBox::MessageHandler g_messageHandler;
        // The environment list last seen and the index of its next answer.
        std::string g_script;
        std::size_t g_scriptPosition = 0;

        // Trims blanks at both ends and line breaks at the end, then accepts "y" or "yes" in
        // either letter case. An empty entry, " No" and "maybe" all count as No. The length is
        // passed in because a list entry may end at a comma instead of a terminator.
        bool isYes(const char* answer, std::size_t length)
        {
            while (length > 0 && (*answer == ' ' || *answer == '\t'))
            {
                ++answer;
                --length;
            }
            while (length > 0 && (answer[length - 1] == ' ' || answer[length - 1] == '\t' ||
                                  answer[length - 1] == '\n' || answer[length - 1] == '\r'))
            {
                --length;
            }
            return (length == 1 && (answer[0] == 'y' || answer[0] == 'Y')) ||
                   (length == 3 && strncasecmp(answer, "yes", 3) == 0);
        }

        // Takes the next entry of the environment's answer list; false when there is none left.
        bool takeScriptedAnswer(bool& answer)
        {
            const char* script = std::getenv("ORVANE_MESSAGE_BOX_ANSWERS");
            if (script == nullptr)
            {
                return false;
            }
            // A changed list restarts at its first entry; an unchanged one carries on from the
            // kept position.
            if (g_script != script)
            {
                g_script = script;
                g_scriptPosition = 0;
            }
            std::size_t length = g_script.size();
            if (g_scriptPosition >= length)
            {
                return false;
            }
            const char* start = g_script.c_str() + g_scriptPosition;
            const char* comma = std::strchr(start, ',');
            std::size_t entryLength = comma != nullptr ? static_cast<std::size_t>(comma - start) : std::strlen(start);
            // Steps over the entry and its comma. For "yes, No" the position goes 0, 4, 8, and 8
            // is past the length of 7, so the list counts as used up although its last entry has
            // no comma.
            g_scriptPosition += entryLength + 1;
            answer = isYes(start, entryLength);
            return true;
        }
    }

    bool CMessageBox::askYesNo(void* /*ownerWindow*/, const char* text, const char* caption)
    {
        text = text != nullptr ? text : "";
        caption = caption != nullptr ? caption : "";

        std::unique_lock<std::mutex> lock(g_lock);
        if (g_handler)
        {
            // The handler is copied and then called without the lock, so it may call back into
            // this class; the mutex is not recursive.
            AnswerHandler handler = g_handler;
            lock.unlock();
            return handler(text, caption);
        }
        bool answer = false;
        if (takeScriptedAnswer(answer))
        {
            return answer;
        }
        // The lock stays held while the terminal is asked, so that two questions never interleave.
        std::fprintf(stderr, "\n[%s]\n%s\n", caption, text);
        if (isatty(STDIN_FILENO) == 0)
        {
            std::fprintf(stderr, "(no terminal to answer: No)\n");
            return false;
        }
        std::fprintf(stderr, "Yes or No [y/N]? ");
        std::fflush(stderr);
        char line[64] = {};
        if (std::fgets(line, sizeof(line), stdin) == nullptr)
        {
            // End of input or a read error counts as No.
            return false;
        }
        return isYes(line, std::strlen(line));
    }

    void CMessageBox::setAnswerHandler(AnswerHandler handler)
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_handler = std::move(handler);
    }

    void CMessageBox::showMessage(void* /*ownerWindow*/, const char* text, const char* caption)
    {
        text = text != nullptr ? text : "";
        caption = caption != nullptr ? caption : "";
        std::unique_lock<std::mutex> lock(g_lock);
        if (g_messageHandler)
        {
            MessageHandler handler = g_messageHandler;
            lock.unlock();
            handler(text, caption);
            return;
        }
        std::fprintf(stderr, "\n[%s]\n%s\n", caption, text);
    }

    void CMessageBox::setMessageHandler(MessageHandler handler)
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_messageHandler = std::move(handler);
    }
}
