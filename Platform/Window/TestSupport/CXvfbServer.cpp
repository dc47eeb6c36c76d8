#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Orvane::Platform::Testing
{
    CXvfbServer::CXvfbServer()
    {
        const char* binary = "/usr/bin/Xvfb";
        if (access(binary, X_OK) != 0)
        {
            m_error = "Xvfb is not installed";
            return;
        }
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
        {
            m_error = "pipe failed";
            return;
        }
        pid_t pid = fork();
        if (pid < 0)
        {
            m_error = "fork failed";
            return;
        }
        if (pid == 0)
        {
            close(pipeFds[0]);
            std::string fd = std::to_string(pipeFds[1]);
            int devNull = open("/dev/null", O_WRONLY);
            if (devNull >= 0)
            {
                dup2(devNull, 1);
                dup2(devNull, 2);
            }
            // Without GLX the server loads no OpenGL driver: nothing here draws through it, and loading
            // llvmpipe was most of the server's start-up.
            execl(binary, binary, "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  "-noreset", "-extension", "GLX", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        std::string number;
        pollfd descriptor{pipeFds[0], POLLIN, 0};
        // The server writes its display number once it accepts connections.
        for (int waited = 0; waited < 100; ++waited)
        {
            if (poll(&descriptor, 1, 100) > 0)
            {
                char c = 0;
                ssize_t got = read(pipeFds[0], &c, 1);
                if (got <= 0 || c == '\n')
                {
                    break;
                }
                number += c;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                break;
            }
        }
        close(pipeFds[0]);
        if (pid < 0 || number.empty())
        {
            if (pid > 0)
            {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            m_error = "Xvfb did not start";
            return;
        }
        m_pid = pid;
        m_displayName = ":" + number;
    }

    CXvfbServer::~CXvfbServer()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    std::string CXvfbServer::run(const std::string& command) const
    {
        std::string text;
        FILE* pipe = popen(("DISPLAY=" + m_displayName + " " + command + " 2>/dev/null").c_str(), "r");
        if (pipe == nullptr)
        {
            return text;
        }
        char buffer[4096];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        {
            text.append(buffer, got);
        }
        pclose(pipe);
        return text;
    }
} // namespace Orvane::Platform::Testing
