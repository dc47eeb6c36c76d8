#pragma once

#include "IGUI/Text/CUIFont.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    // Hands out shared fonts by face, height, style and quality and keeps every font it made.
    class CUIFontManager : public CReferenced
    {
    public:
        explicit CUIFontManager(const CString& defaultFaceName);

        virtual CRefPtr<CUIFont> getDefaultFont(int height, bool bold, bool italic, float quality);
        // Faces compare byte for byte (case counts), qualities exactly.
        virtual CRefPtr<CUIFont> getFont(const CString& faceName, int height, bool bold, bool italic, float quality);

        CArray<CRefPtr<CUIFont>> m_fonts;
        CString m_defaultFaceName;
        // -1: the default character set.
        int m_charset = -1;
    };
} // namespace Orvane::Engine
