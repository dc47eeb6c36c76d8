/*
 * Parses a URI with uriparser and copies its scheme or path out as strings, with percent-decoding
 * on request. A parse must succeed first; before that, and after a failed one, both getters give
 * an empty string. The parser's result points into the text instead of copying it, so the object
 * keeps its own text for as long as the result is in use.
 */
#include "IKernel/Resources/CUri.h"

#include "IKernel/Debugging/CException.h"

#include <uriparser/Uri.h>

#include <vector>

namespace Orvane::Engine
{
    struct CUri::SParsed
    {
        UriUriA uri{};
    };

    namespace
    {
        int hexValue(char c)
        {
            if (c >= '0' && c <= '9')
            {
                return c - '0';
            }
            if (c >= 'a' && c <= 'f')
            {
                return c - 'a' + 10;
            }
            if (c >= 'A' && c <= 'F')
            {
                return c - 'A' + 10;
            }
            return -1;
        }

        // "%" and two hex digits become that byte; anything else stays as it is.
        int percentDecode(char* text, int length)
        {
            // Decodes in place, as out never runs ahead of i. In "a%20b" the characters at 1 to 3
            // become one space, b moves to index 2, and the new length 3 is returned.
            int out = 0;
            for (int i = 0; i < length; ++i)
            {
                if (text[i] == '%' && i + 2 < length && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0)
                {
                    text[out++] = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
                    i += 2;
                }
                else
                {
                    text[out++] = text[i];
                }
            }
            return out;
        }
    }

    CUri::CUri() : m_uri(new SParsed()) {}

    CUri::~CUri()
    {
        _free();
    }

    void CUri::_free()
    {
        if (m_parsed)
        {
            uriFreeUriMembersA(&m_uri->uri);
            m_parsed = false;
        }
    }

    bool CUri::parse(const CString& text)
    {
        // The old result goes before m_text is replaced, because its ranges point into that text.
        _free();
        m_text = text;
        const char* errorPosition = nullptr;
        const char* first = m_text.getBuffer();
        // Stays false on failure, so a later _free does not touch the members.
        m_parsed = uriParseSingleUriExA(&m_uri->uri, first, first + m_text.getLength(), &errorPosition) == URI_SUCCESS;
        return m_parsed;
    }

    void CUri::getScheme(CString& out, bool decode) const
    {
        if (!m_parsed)
        {
            out = CString::getEmpty();
            return;
        }
        copyRange(m_uri->uri.scheme.first, m_uri->uri.scheme.afterLast, out, decode);
    }

    void CUri::getPath(CString& out, bool decode) const
    {
        out = CString::getEmpty();
        if (!m_parsed)
        {
            return;
        }
        CString joined;
        bool firstSegment = true;
        // The segments carry no slashes and no leading one is added, so "/a/b" gives "a/b". Each
        // is decoded before joining, so a decoded %2F looks like a divider in the result.
        for (const UriPathSegmentA* segment = m_uri->uri.pathHead; segment != nullptr; segment = segment->next)
        {
            CString part;
            copyRange(segment->text.first, segment->text.afterLast, part, decode);
            if (!firstSegment)
            {
                joined += "/";
            }
            joined += part;
            firstSegment = false;
        }
        out = joined;
    }

    void CUri::copyRange(const char* first, const char* afterLast, CString& out, bool decode)
    {
        if (first == nullptr || afterLast == nullptr || afterLast <= first)
        {
            out = CString::getEmpty();
            return;
        }
        const std::ptrdiff_t length = afterLast - first;
        // The limit holds for each range, not for a whole path: 9999 characters pass, 10000 raise.
        if (length > 9999)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Uri copy to string has too many characters..\n");
        }
        std::vector<char> buffer(first, afterLast);
        int used = static_cast<int>(length);
        if (decode)
        {
            used = percentDecode(buffer.data(), used);
        }
        buffer.resize(static_cast<std::size_t>(used));
        // The assignment below takes a plain char pointer, so the text needs a terminator.
        buffer.push_back(0);
        out = buffer.data();
    }
} // namespace Orvane::Engine
