/*
 * Builds one zero-terminated text in a growing array out of plain and printf-style writes. Plain
 * text goes straight to putChar, while formatted text is first laid out in a scratch buffer by
 * _vprintf and then copied through putChar as well. The write position equals the array's size,
 * except after getString, when a terminator sits at the position and the next character replaces
 * it.
 */
#include "IKernel/Types/CStringWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        constexpr unsigned int s_firstFormatBufferSize = 4096;
        // Formatting keeps this many bytes of the buffer unused.
        constexpr unsigned int s_formatReserve = 4;
    }

    CStringWriter::CStringWriter()
        : m_formatBuffer(nullptr)
        , m_position(0)
        , m_formatBufferSize(0)
    {
    }

    CStringWriter::~CStringWriter()
    {
        delete[] m_formatBuffer;
    }

    void CStringWriter::putChar(char c)
    {
        if (m_position < m_text.getSize())
        {
            m_text[m_position] = c;
        }
        else
        {
            m_text.add(c);
        }
        ++m_position;
    }

    void CStringWriter::write(const char* text)
    {
        if (text == nullptr)
        {
            return;
        }
        for (; *text != 0; ++text)
        {
            putChar(*text);
        }
    }

    void CStringWriter::writeLine(const char* text)
    {
        if (text == nullptr || *text == 0)
        {
            putChar('\n');
            return;
        }
        // The text is passed as an argument, not as the format, so percent signs in it come out
        // unchanged.
        printf("%s\n", text);
    }

    void CStringWriter::printf(const char* format, ...)
    {
        if (format == nullptr || *format == 0)
        {
            return;
        }
        va_list arguments;
        va_start(arguments, format);
        _vprintf(format, arguments);
        va_end(arguments);
    }

    void CStringWriter::printLine(const char* format, ...)
    {
        if (format == nullptr || *format == 0)
        {
            putChar('\n');
            return;
        }
        // The newline joins the format itself, so a line takes one formatting pass; the two extra
        // bytes hold the newline and the terminator.
        std::size_t length = std::strlen(format);
        char* extended = static_cast<char*>(std::malloc(length + 2));
        std::memcpy(extended, format, length);
        extended[length] = '\n';
        extended[length + 1] = 0;
        va_list arguments;
        va_start(arguments, format);
        _vprintf(extended, arguments);
        va_end(arguments);
        std::free(extended);
    }

    void CStringWriter::_vprintf(const char* format, va_list arguments)
    {
        if (m_formatBuffer == nullptr)
        {
            m_formatBuffer = new char[s_firstFormatBufferSize]();
            m_formatBufferSize = s_firstFormatBufferSize;
        }
        for (;;)
        {
            // vsnprintf uses up the list it is given, so each pass works on a copy and the
            // original stays fresh for a retry.
            va_list attempt;
            va_copy(attempt, arguments);
            int written = std::vsnprintf(m_formatBuffer, m_formatBufferSize - s_formatReserve + 1, format, attempt);
            va_end(attempt);
            if (written < 0)
            {
                return; // the C runtime rejected the format: nothing is written
            }
            // With 4096 bytes the limit is 4092 characters: a text of 5000 fails here, the buffer
            // doubles to 8192 and the second pass fits.
            if (static_cast<unsigned int>(written) <= m_formatBufferSize - s_formatReserve)
            {
                break;
            }
            if (m_formatBufferSize > 0x80000000u / 2)
            {
                return; // a text of gigabytes: give up rather than overflow the size
            }
            delete[] m_formatBuffer;
            m_formatBufferSize *= 2;
            m_formatBuffer = new char[m_formatBufferSize]();
        }
        for (const char* p = m_formatBuffer; *p != 0; ++p)
        {
            putChar(*p);
        }
    }

    const char* CStringWriter::getString()
    {
        // After "ab" the position is 2 and the zero goes to index 2; a second call just rewrites
        // it, so the array does not grow again.
        if (m_position < m_text.getSize())
        {
            m_text[m_position] = 0;
        }
        else
        {
            m_text.add(0);
        }
        return m_text.getData();
    }
}
