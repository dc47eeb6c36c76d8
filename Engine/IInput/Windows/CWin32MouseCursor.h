#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "Platform/Window/WindowTypes.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C2DImage;

    // The process's mouse cursor: an image cursor cut from an RGBA image (at most 64 x 64) or a standard
    // one. Every operation holds one recursive lock, so any thread may call it.
    class CWin32MouseCursor
    {
    public:
        enum TKind : std::uint32_t
        {
            Image = 0,
            Arrow = 1,
            Wait = 2,
            Cross = 3,
            Size = 4,
        };

        // Makes the rectangle of the source the cursor with the hot spot and shows it. The rectangle must
        // lie inside the source, which must have 4 bytes per pixel.
        static void setImage(const C2DImage* source, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                             std::uint32_t height, std::int32_t hotX, std::int32_t hotY);
        // Shows the current cursor again: the image cursor, else the standard cursor of the kind.
        static void refreshCursor();
        // A cursor of the window layer from the cursor image; the caller destroys it.
        static Platform::CursorHandle createAlphaCursor(std::int32_t hotX, std::int32_t hotY);

        static std::uint32_t getKind();
        static CRefPtr<C2DImage> getImage();
        static void getHotSpot(std::int32_t& x, std::int32_t& y);
    };
} // namespace Orvane::Engine
