#include "Platform/D3D11/X11Window.h"

#if defined(ORVANE_D3D11_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>
#endif

namespace Orvane::D3D11
{
#if defined(ORVANE_D3D11_X11)
    namespace
    {
        std::mutex g_lock;

        // True once the server closed the connection: any later call on it would end the process through
        // Xlib's I/O error handler.
        bool serverGone(Display* d)
        {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
        }

        // The connection to the server $DISPLAY names, opened again when the variable names another server
        // or the server went away (test programs start and stop servers of their own). Called under g_lock.
        Display* display()
        {
            static Display* d = nullptr;
            static std::string name;
            static bool opened = false;
            // Dead connections are kept, never used: closing one would call the server. Never destroyed, so
            // they stay reachable after the static destructors.
            static auto* dead = new std::vector<Display*>();
            const char* wanted = std::getenv("DISPLAY");
            const bool gone = d != nullptr && serverGone(d);
            if (opened && (gone || wanted == nullptr || name != wanted))
            {
                if (gone)
                {
                    dead->push_back(d);
                }
                else if (d != nullptr)
                {
                    XCloseDisplay(d);
                }
                d = nullptr;
                opened = false;
            }
            if (!opened && wanted != nullptr)
            {
                d = XOpenDisplay(wanted);
                name = wanted;
                opened = true;
            }
            return d;
        }
    } // namespace

    bool x11WindowSize(WindowHandle window, std::uint32_t& width, std::uint32_t& height)
    {
        std::lock_guard lock(g_lock);
        Display* d = display();
        if (d == nullptr || window == 0)
        {
            return false;
        }
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, static_cast<Window>(window), &a))
        {
            return false;
        }
        width = static_cast<std::uint32_t>(a.width);
        height = static_cast<std::uint32_t>(a.height);
        return true;
    }

    bool x11PutImage(WindowHandle window, std::uint32_t width, std::uint32_t height, const std::uint8_t* bgra)
    {
        std::lock_guard lock(g_lock);
        Display* d = display();
        if (d == nullptr || window == 0)
        {
            return false;
        }
        const int screen = DefaultScreen(d);
        // XPutImage only reads the pixels: the image points at the caller's, and lets go of them
        // before it is destroyed.
        XImage* image = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<std::uint8_t*>(bgra)), width, height, 32, 0);
        if (image == nullptr)
        {
            return false;
        }
        GC gc = XCreateGC(d, static_cast<Window>(window), 0, nullptr);
        XPutImage(d, static_cast<Window>(window), gc, image, 0, 0, 0, 0, width, height);
        XFreeGC(d, gc);
        image->data = nullptr;
        XDestroyImage(image);
        XFlush(d);
        return true;
    }
#else
    bool x11WindowSize(WindowHandle, std::uint32_t&, std::uint32_t&)
    {
        return false;
    }

    bool x11PutImage(WindowHandle, std::uint32_t, std::uint32_t, const std::uint8_t*)
    {
        return false;
    }
#endif
} // namespace Orvane::D3D11
