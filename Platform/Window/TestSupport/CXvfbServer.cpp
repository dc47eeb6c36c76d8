#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Orvane::Platform::Testing
{
    namespace
    {
        int s_captureErrors = 0;

        int countCaptureError(Display*, XErrorEvent*)
        {
            ++s_captureErrors;
            return 0;
        }

        // The shift that brings a channel's mask down to its lowest set bit, and its width.
        void maskShape(unsigned long mask, int& shift, int& bits)
        {
            shift = 0;
            bits = 0;
            while (mask != 0 && (mask & 1) == 0)
            {
                mask >>= 1;
                ++shift;
            }
            while ((mask & 1) != 0)
            {
                mask >>= 1;
                ++bits;
            }
        }
    } // namespace

    CXvfbServer::CXvfbServer()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
        {
            m_error = "Xvfb is not installed";
            return;
        }
        // ORVANE_XVFB_DISPLAYS ("60-64") keeps the servers to those display numbers, for machines where several
        // people's tests share the display space; without it the server takes the lowest free one.
        int first = -1;
        int last = -1;
        const char* range = std::getenv("ORVANE_XVFB_DISPLAYS");
        if (range != nullptr && std::sscanf(range, "%d-%d", &first, &last) < 2)
        {
            last = first;
        }
        if (first < 0 || last < first)
        {
            start(nullptr);
            return;
        }
        for (int number = first; number <= last && m_pid <= 0; ++number)
        {
            start((":" + std::to_string(number)).c_str());
        }
    }

    void CXvfbServer::start(const char* display)
    {
        const char* binary = "/usr/bin/Xvfb";
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
        {
            m_error = "pipe failed";
            return;
        }
        // Spawned rather than forked: a fork of a large test program write-protects all of its pages, and each
        // page the program writes afterwards faults once. The server keeps only the pipe's writing end (a dup2
        // onto itself clears close-on-exec).
        const std::string fd = std::to_string(pipeFds[1]);
        // Without GLX the server loads no OpenGL driver: nothing here draws through it, and loading
        // llvmpipe was most of the server's start-up.
        std::vector<const char*> arguments = {binary,      "-displayfd", fd.c_str(), "-screen",    "0",   "1280x1024x24",
                                              "-nolisten", "tcp",        "-noreset", "-extension", "GLX"};
        if (display != nullptr)
        {
            arguments.insert(arguments.begin() + 1, display);
        }
        arguments.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], pipeFds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, binary, &actions, nullptr, const_cast<char**>(arguments.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
        {
            close(pipeFds[0]);
            close(pipeFds[1]);
            m_error = "Xvfb could not be started";
            return;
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

    // Read in this process instead of by ImageMagick's import: a capture was a shell and an import start,
    // about 0.13 CPU-s.
    bool CXvfbServer::captureWindow(const std::string& window, const std::string& path) const
    {
        const Window id = std::strtoul(window.c_str(), nullptr, 0);
        Display* display = id != 0 ? XOpenDisplay(m_displayName.c_str()) : nullptr;
        if (display == nullptr)
        {
            return false;
        }
        // A window that went away is an answer, not the end of the test program.
        XSync(display, False);
        s_captureErrors = 0;
        const auto previous = XSetErrorHandler(countCaptureError);
        XImage* image = nullptr;
        XWindowAttributes attributes = {};
        if (XGetWindowAttributes(display, id, &attributes) != 0 && attributes.map_state == IsViewable)
        {
            // Only what lies on the screen can be read.
            int x = 0;
            int y = 0;
            Window child = 0;
            XTranslateCoordinates(display, id, attributes.root, 0, 0, &x, &y, &child);
            const int left = std::max(0, -x);
            const int top = std::max(0, -y);
            const int width = std::min(attributes.width, WidthOfScreen(attributes.screen) - x) - left;
            const int height = std::min(attributes.height, HeightOfScreen(attributes.screen) - y) - top;
            if (width > 0 && height > 0)
            {
                image = XGetImage(display, id, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
            }
        }
        XSync(display, False);
        XSetErrorHandler(previous);
        bool written = false;
        if (image != nullptr && s_captureErrors == 0)
        {
            int shifts[3];
            int bits[3];
            maskShape(image->red_mask, shifts[0], bits[0]);
            maskShape(image->green_mask, shifts[1], bits[1]);
            maskShape(image->blue_mask, shifts[2], bits[2]);
            std::vector<unsigned char> pixels;
            pixels.reserve(static_cast<std::size_t>(image->width) * image->height * 3);
            for (int row = 0; row < image->height; ++row)
            {
                for (int column = 0; column < image->width; ++column)
                {
                    const unsigned long pixel = XGetPixel(image, column, row);
                    for (int channel = 0; channel < 3; ++channel)
                    {
                        const unsigned long most = (1ul << bits[channel]) - 1;
                        const unsigned long value = (pixel >> shifts[channel]) & most;
                        pixels.push_back(static_cast<unsigned char>(most != 0 ? value * 255 / most : 0));
                    }
                }
            }
            std::ofstream file(path, std::ios::binary);
            file << "P6\n" << image->width << " " << image->height << "\n255\n";
            file.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
            written = static_cast<bool>(file);
        }
        if (image != nullptr)
        {
            XDestroyImage(image);
        }
        XCloseDisplay(display);
        return written;
    }
} // namespace Orvane::Platform::Testing
