/*
 * Starts a helper program with pipes on its stdin and stdout, talks to it line by line and ends it
 * by closing its stdin. The HTTP server wrapper builds on this: it starts a Python script and
 * reads the port from the first line printed.
 */
#include "CTestProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Orvane::Testing
{
    CTestProcess::CTestProcess(const std::vector<std::string>& arguments)
    {
        int input[2];
        int output[2];
        // Close-on-exec keeps the test's pipe ends out of the helper. If it inherited the write
        // end of its own stdin, it would not see end of input when the test closes its side. The
        // dup2 copies on 0 and 1 do not carry the flag.
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
        {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        {
            // Marks the helper as not running, so the destructor does not wait for it.
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The helper's ends are closed here, so that reading its output reports the end once the
        // helper exits.
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }

    CTestProcess::~CTestProcess()
    {
        if (m_input >= 0)
        {
            close(m_input);
        }
        if (m_pid > 0)
        {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            int status = 0;
            // With WNOHANG the result is 0 while the helper still runs, so this polls every 5 ms
            // until it ends or the deadline passes.
            while (waitpid(m_pid, &status, WNOHANG) == 0)
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    kill(m_pid, SIGKILL);
                    // Collects the killed process, which would otherwise remain as a zombie.
                    waitpid(m_pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (m_output >= 0)
        {
            close(m_output);
        }
    }

    std::string CTestProcess::readLine()
    {
        // The deadline covers the whole call, not each read.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_output >= 0)
        {
            // Looks in the kept text before reading, since one read can bring several lines:
            // "8080\nok\n" returns "8080" and leaves "ok" for the next call.
            std::size_t end = m_pending.find('\n');
            if (end != std::string::npos)
            {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                break;
            }
            pollfd item{m_output, POLLIN, 0};
            if (poll(&item, 1, static_cast<int>(left.count())) <= 0)
            {
                break;
            }
            char buffer[256];
            ssize_t count = read(m_output, buffer, sizeof(buffer));
            // The output has ended or failed; an unfinished line stays in the kept text and an
            // empty string is returned.
            if (count <= 0)
            {
                break;
            }
            m_pending.append(buffer, static_cast<std::size_t>(count));
        }
        return {};
    }

    void CTestProcess::writeLine(const std::string& line)
    {
        std::string text = line + "\n";
        std::size_t done = 0;
        // A pipe may take only part of the text, so the rest is sent in further rounds.
        while (m_input >= 0 && done < text.size())
        {
            ssize_t count = write(m_input, text.data() + done, text.size() - done);
            if (count <= 0)
            {
                break;
            }
            done += static_cast<std::size_t>(count);
        }
    }

    CHttpTestServer::CHttpTestServer() : m_process({"/usr/bin/python3", ORVANE_WINHTTP_TEST_SERVER})
    {
        // Waits until the server has printed its port, so requests can follow at once. If no line
        // comes, the port is 0.
        m_port = std::atoi(m_process.readLine().c_str());
    }

    std::string CHttpTestServer::url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
} // namespace Orvane::Testing
