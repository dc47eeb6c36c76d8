#pragma once
// Python checks without a Python start-up each: one worker per test process imports numpy once and
// runs every "/usr/bin/python3 ..." command in a forked child of its own (PythonWorker.py), with the
// same arguments, folder, output and exit status as the shell would give it. A command the worker
// cannot take apart safely (pipes, redirections other than a final 2>&1, expansions) still runs in
// /bin/sh from the worker.

#include "IKernel/Tests/ChildEnvironment.h"
#include "OrvaneTestPaths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace Orvane::Engine::Testing
{
    class CPythonWorker
    {
    public:
        static CPythonWorker& instance()
        {
            static CPythonWorker worker;
            return worker;
        }

        // The command's wait status, as std::system gives it; its output goes to `outputPath` when given.
        int run(const std::string& command, const std::string& outputPath)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_owner != getpid())
            {
                // A forked copy of the test program never shares its parent's worker.
                m_pid = -1;
                m_requests = m_replies = -1;
            }
            if (m_pid < 0 && !start())
            {
                return std::system(withOutput(command, outputPath).c_str());
            }
            char folder[PATH_MAX];
            const std::string cwd = getcwd(folder, sizeof(folder)) != nullptr ? folder : "/";
            std::string request;
            for (const std::string* field : {&command, &outputPath, &cwd})
            {
                request += std::to_string(field->size()) + "\n" + *field;
            }
            std::string reply;
            if (writeAll(request) && readLine(reply))
            {
                return std::atoi(reply.c_str());
            }
            stop();
            std::fprintf(stderr, "the Python worker stopped; running the command in a shell\n");
            return std::system(withOutput(command, outputPath).c_str());
        }

        CPythonWorker(const CPythonWorker&) = delete;
        CPythonWorker& operator=(const CPythonWorker&) = delete;

    private:
        CPythonWorker() = default;
        ~CPythonWorker() { stop(); }

        static std::string withOutput(const std::string& command, const std::string& outputPath)
        {
            return outputPath.empty() ? command : "(" + command + ") > '" + outputPath + "'";
        }

        bool start()
        {
            int requests[2];
            int replies[2];
            if (pipe2(requests, O_CLOEXEC) != 0)
            {
                return false;
            }
            if (pipe2(replies, O_CLOEXEC) != 0)
            {
                close(requests[0]);
                close(requests[1]);
                return false;
            }
            CChildEnvironment environment;
            // One BLAS thread: the checks are small, and threads made before a fork do not follow it.
            environment.add("OPENBLAS_NUM_THREADS=1");
            const std::string script = std::string(ORVANE_SOURCE_DIR) + "/Engine/IKernel/Tests/PythonWorker.py";
            const std::string readEnd = std::to_string(requests[0]);
            const std::string writeEnd = std::to_string(replies[1]);
            const char* arguments[] = {"/usr/bin/python3", script.c_str(), readEnd.c_str(), writeEnd.c_str(), nullptr};
            char** env = environment.get();
            // Spawned rather than forked: a fork would write-protect every page of this large process,
            // and each page it wrote afterwards would fault once. The spawned interpreter keeps the two
            // pipe ends (a dup2 onto itself clears close-on-exec) and reads nothing from standard input.
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, requests[0], requests[0]);
            posix_spawn_file_actions_adddup2(&actions, replies[1], replies[1]);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            pid_t pid = -1;
            const int spawned = posix_spawn(&pid, arguments[0], &actions, nullptr, const_cast<char**>(arguments), env);
            posix_spawn_file_actions_destroy(&actions);
            close(requests[0]);
            close(replies[1]);
            if (spawned != 0)
            {
                close(requests[1]);
                close(replies[0]);
                return false;
            }
            m_pid = pid;
            m_owner = getpid();
            m_requests = requests[1];
            m_replies = replies[0];
            return true;
        }

        void stop()
        {
            if (m_pid < 0 || m_owner != getpid())
            {
                return;
            }
            close(m_requests);
            close(m_replies);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }

        bool writeAll(const std::string& text)
        {
            // A worker that died must not end the test program with SIGPIPE.
            struct sigaction ignore = {};
            struct sigaction previous = {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &ignore, &previous);
            std::size_t done = 0;
            while (done < text.size())
            {
                const ssize_t written = write(m_requests, text.data() + done, text.size() - done);
                if (written < 0 && errno == EINTR)
                {
                    continue;
                }
                if (written <= 0)
                {
                    break;
                }
                done += static_cast<std::size_t>(written);
            }
            sigaction(SIGPIPE, &previous, nullptr);
            return done == text.size();
        }

        bool readLine(std::string& line)
        {
            char character = 0;
            for (;;)
            {
                const ssize_t got = read(m_replies, &character, 1);
                if (got < 0 && errno == EINTR)
                {
                    continue;
                }
                if (got <= 0)
                {
                    return false;
                }
                if (character == '\n')
                {
                    return true;
                }
                line += character;
            }
        }

        std::mutex m_mutex;
        pid_t m_pid = -1;
        pid_t m_owner = -1;
        int m_requests = -1;
        int m_replies = -1;
    };

    // std::system for a "/usr/bin/python3 ..." command: the same output and wait status.
    inline int runPython(const std::string& command)
    {
        return CPythonWorker::instance().run(command, "");
    }

    // popen for a "/usr/bin/python3 ..." command: what it printed on standard output (with " 2>&1" at
    // the end, its errors too); its wait status goes to `status`.
    inline std::string runPythonOutput(const std::string& command, int* status = nullptr)
    {
        char path[] = "/tmp/orvane-python-XXXXXX";
        const int file = mkstemp(path);
        if (file < 0)
        {
            if (status != nullptr)
            {
                *status = -1;
            }
            return "";
        }
        close(file);
        const int result = CPythonWorker::instance().run(command, path);
        std::ifstream input(path, std::ios::binary);
        std::string output((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        std::remove(path);
        if (status != nullptr)
        {
            *status = result;
        }
        return output;
    }
} // namespace Orvane::Engine::Testing
