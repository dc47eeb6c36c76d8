#pragma once

#include <string>
#include <sys/types.h>

namespace Orvane::Platform::Testing
{
    // A private Xvfb server for one test: started on a free display number (chosen by the server, or the first
    // free one of ORVANE_XVFB_DISPLAYS, "first-last"), stopped when the object goes. isRunning() is false, with the reason in getError(), when Xvfb cannot start.
    class CXvfbServer
    {
    public:
        CXvfbServer();
        ~CXvfbServer();
        CXvfbServer(const CXvfbServer&) = delete;
        CXvfbServer& operator=(const CXvfbServer&) = delete;

        bool isRunning() const { return m_pid > 0; }
        // ":N"
        const std::string& getDisplayName() const { return m_displayName; }
        const std::string& getError() const { return m_error; }
        // Runs a command with DISPLAY set to this server and returns what it printed (stdout).
        std::string run(const std::string& command) const;
        // The part of the window (an id as xdotool prints it) that the screen shows, read from the server and
        // saved as a binary PPM picture; false when the window is not shown or the file cannot be written.
        bool captureWindow(const std::string& window, const std::string& path) const;

    private:
        // Starts the server on that display (null: the lowest free one); m_pid stays -1 when it does not start.
        void start(const char* display);

        pid_t m_pid = -1;
        std::string m_displayName;
        std::string m_error;
    };
} // namespace Orvane::Platform::Testing
