#pragma once

#include "IKernel/Maths/2D/SRect.h"
#include "IKernel/Patterns/CReferenced.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The dependency-property UI's handle on a native top-level window. Rectangles are x, y, width, height.
    class CPlatformWindowHandle : public CReferenced
    {
    public:
        // Serves one waiting message of the thread's queue: 1 when none waits, 2 for the quit message, else 0.
        virtual int pumpMessage() = 0;
        virtual void setOpacity(float opacity) = 0;
        // UTF-8; null or empty gives an empty title.
        virtual void setTitle(const char* title) = 0;
        virtual bool setSize(std::int32_t width, std::int32_t height) = 0;
        virtual bool isValid() = 0;
        // False, with a zero rectangle, when the window cannot answer.
        virtual bool getClientRect(SRect<std::int32_t>& rect) = 0;
        virtual bool getWindowRect(SRect<std::int32_t>& rect) = 0;
        virtual bool setRect(const SRect<std::int32_t>& rect) = 0;
    };
} // namespace Orvane::Engine
