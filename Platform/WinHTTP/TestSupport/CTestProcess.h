#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace Orvane::Testing
{
    // A helper program run for one test (a loopback server): its stdin is a pipe that the test holds
    // open, its first stdout line is read back (servers print their port there). The destructor
    // closes stdin, which ends the helper, and waits for it, killing it after two seconds.
    class CTestProcess
    {
    public:
        explicit CTestProcess(const std::vector<std::string>& arguments);
        ~CTestProcess();
        CTestProcess(const CTestProcess&) = delete;
        CTestProcess& operator=(const CTestProcess&) = delete;

        // The next stdout line, without its line break; empty after ten seconds without one.
        std::string readLine();
        // Writes one line to the helper's stdin.
        void writeLine(const std::string& line);
        bool isRunning() const { return m_pid > 0; }

    private:
        pid_t m_pid = -1;
        int m_input = -1;
        int m_output = -1;
        std::string m_pending;
    };

    // The loopback HTTP server of the HTTP tests (http_test_server.py), with its port.
    class CHttpTestServer
    {
    public:
        CHttpTestServer();
        int port() const { return m_port; }
        std::string url(const std::string& path) const;

    private:
        CTestProcess m_process;
        int m_port = 0;
    };
} // namespace Orvane::Testing
