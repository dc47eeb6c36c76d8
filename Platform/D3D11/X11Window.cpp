#include "Platform/D3D11/X11Window.h"

#if defined(ORVANE_D3D11_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#endif

namespace Orvane::D3D11
{
#if defined(ORVANE_D3D11_X11)
    namespace
    {
        Display* display()
        {
            static std::once_flag once;
            static Display* d = nullptr;
            std::call_once(once,
                           []
                           {
                               if (std::getenv("DISPLAY") != nullptr)
                               {
                                   d = XOpenDisplay(nullptr);
                               }
                           });
            return d;
        }
        std::mutex g_lock;
    } // namespace

    bool x11WindowSize(WindowHandle window, std::uint32_t& width, std::uint32_t& height)
    {
        Display* d = display();
        if (d == nullptr || window == 0)
        {
            return false;
        }
        std::lock_guard lock(g_lock);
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
        Display* d = display();
        if (d == nullptr || window == 0)
        {
            return false;
        }
        std::lock_guard lock(g_lock);
        const int screen = DefaultScreen(d);
        auto* pixels = static_cast<char*>(std::malloc(std::size_t(width) * height * 4));
        std::memcpy(pixels, bgra, std::size_t(width) * height * 4);
        XImage* image = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, pixels, width, height, 32, 0);
        if (image == nullptr)
        {
            std::free(pixels);
            return false;
        }
        GC gc = XCreateGC(d, static_cast<Window>(window), 0, nullptr);
        XPutImage(d, static_cast<Window>(window), gc, image, 0, 0, 0, 0, width, height);
        XFreeGC(d, gc);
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
