#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ORVANE_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define ORVANE_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

namespace Orvane::Engine
{
    class CUCString;
    template <typename T>
    class CArray;

    // The engine's 8-bit string: one exact-size block from the C allocator, a length and a flag that
    // says whether the bytes are UTF-8 (1) or one character a byte (0). Case-insensitive work uses the
    // engine's own byte tables, never the C locale, so that hashes of lowered text match everywhere.
    class CString
    {
    public:
        CString();
        CString(const char* text, bool utf8 = false);
        // The first length bytes of the buffer, zero bytes included; a negative length is refused.
        CString(const char* buffer, int length, bool utf8);
        CString(const CString& other);
        CString(CString&& other) noexcept;
        CString(const CUCString& wide);
        explicit CString(float value);
        explicit CString(double value);
        ~CString();

        static CString fromUInt(unsigned int value, bool hex = false);

        CString& operator=(const char* text);
        CString& operator=(const CString& other);
        CString& operator=(CString&& other) noexcept;
        CString& operator=(const CUCString& wide);

        CString concat(const char* text, int textFlag) const;
        CString operator+(const CString& other) const;
        CString operator+(const char* text) const;
        CString& operator+=(const CString& other);
        CString& operator+=(const char* text);
        CString& operator+=(char c);
        static CString repeat(const CString& text, int count);

        CString left(int n) const;
        // Bytes start..end, both inclusive; throws CInvalidArgumentException when out of range.
        CString substring(int start, int end) const;
        CString toLower() const;
        int findNoCase(const CString& pattern, int start = 0) const;
        CString replace(const CString& what, const CString& with) const;

        CString& trim();
        CString& trim(const CString& characters);
        bool popToken(const CString& delimiters, CString& token);
        static CArray<CString> splitLines(const char* text);

        CString& format(const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);
        char* formatInPlace(const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);

        bool toBool() const;
        double toDouble() const;
        const char* getBuffer() const;
        int getLength() const { return m_length; }
        bool isUTF8() const { return m_utf8 == 1; }
        bool isEmpty() const { return m_length == 0; }

        bool operator==(const char* text) const;
        bool operator==(const CString& other) const;

        unsigned int getHash() const;

        // The process-wide empty strings that lookups return when they find nothing; never changed.
        static const CString& getEmpty();
        static const CString& getEmptyUTF8();

        // The engine's case tables (256 entries, indexed by byte value).
        static unsigned char toUpperByte(unsigned char c);
        static unsigned char toLowerByte(unsigned char c);
        // Lowers count bytes with the same table as toLower, into a buffer of the caller's.
        static void lowerBytes(char* destination, const char* source, int count);

        // A string over bytes it does not own, for containers that keep many short texts in blocks of their
        // own: buffer holds length bytes and a zero after them and must stay valid while this string, or one
        // moved from it, lives. Copies own their bytes; a string that grows or is reassigned takes a block of
        // its own first.
        static CString _borrow(char* buffer, int length, bool utf8);
        // A borrowed string copies its bytes into a block of its own; any other is left as it is.
        void _own();

    private:
        void _assign(const char* text, int length, int utf8);
        void _free();

        char* m_buffer;
        int m_length;
        unsigned char m_utf8;
        bool m_borrowed = false;
    };

    // The text (flagged UTF-8) followed by s; the result is always flagged.
    CString operator+(const char* text, const CString& s);

    // MurmurHash3 (x86, 32-bit, seed 0xbadf00d) of a C string; 0 for null or empty.
    unsigned int hashString(const char* text);
}
