#pragma once

#include "IKernel/Types/CArray.h"
#include "IKernel/Types/ITextWriter.h"

#include <cstdarg>

namespace Orvane::Engine
{
    // Writes text into a growing character array at a write position; formatted writes go through a
    // buffer that starts at 4096 bytes, doubles when a text does not fit, and is kept for later writes.
    class CStringWriter : public ITextWriter
    {
    public:
        CStringWriter();
        CStringWriter(const CStringWriter&) = delete;
        CStringWriter& operator=(const CStringWriter&) = delete;
        ~CStringWriter() override;

        void writeLine(const char* text) override;
        void printLine(const char* format, ...) override ORVANE_PRINTF_FORMAT(2, 3);
        void write(const char* text) override;
        void printf(const char* format, ...) override ORVANE_PRINTF_FORMAT(2, 3);

        // Replaces the character at the position, or appends at the end; the position advances.
        void putChar(char c);
        // Terminates the text at the position (without advancing it) and returns it; later writes
        // overwrite the terminator.
        const char* getString();

        unsigned int getPosition() const { return m_position; }
        unsigned int getFormatBufferSize() const { return m_formatBufferSize; }

    private:
        void _vprintf(const char* format, va_list arguments);

        CArray<char> m_text;
        char* m_formatBuffer;
        unsigned int m_position;
        unsigned int m_formatBufferSize;
    };
}
