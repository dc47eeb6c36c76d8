#pragma once

#include "IKernel/Types/CString.h"

#include <memory>

namespace Orvane::Engine
{
    // A URI in uriparser's parsed form; the parsed ranges point into the kept text.
    class CUri
    {
    public:
        CUri();
        ~CUri();
        CUri(const CUri&) = delete;
        CUri& operator=(const CUri&) = delete;

        // False (and no parsed URI) when the text is not a URI.
        bool parse(const CString& text);
        bool isParsed() const { return m_parsed; }

        void getScheme(CString& out, bool decode) const;
        // The path segments joined with "/", without a leading slash.
        void getPath(CString& out, bool decode) const;

        // Copies the range [first, afterLast) into out, percent-decoded when asked. A null range gives
        // an empty string; more than 9999 characters raise CInvalidArgumentException.
        static void copyRange(const char* first, const char* afterLast, CString& out, bool decode);

    private:
        void _free();

        struct SParsed;
        std::unique_ptr<SParsed> m_uri;
        CString m_text;
        bool m_parsed = false;
    };
} // namespace Orvane::Engine
