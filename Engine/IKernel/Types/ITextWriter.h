#pragma once

#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    // A text sink with printf-style entries.
    class ITextWriter
    {
    public:
        virtual ~ITextWriter() = default;
        // The text followed by a newline.
        virtual void writeLine(const char* text) = 0;
        // The formatted text followed by a newline.
        virtual void printLine(const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3) = 0;
        // The text unchanged.
        virtual void write(const char* text) = 0;
        // The formatted text.
        virtual void printf(const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3) = 0;
    };
}
